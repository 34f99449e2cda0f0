/*
 * Starts a program as a child process and then drives and watches it from outside, through the X
 * server and helper tools run to their end by runTool(). start() has to come first, since it sets
 * the process and the clock that the waits use. waitForWindow() then records the main window's id
 * and geometry, from which titles, screenshots and click positions are worked out. Waiting is done
 * by polling while this process's events run, so the child's output keeps being drained.
 */
#include "program_on_display.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdlib>

namespace {

constexpr int kPollMs = 50;

/// Polls `done` every few milliseconds for at most `ms`.
template <typename Done> bool waitFor(Done done, int ms) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (done()) {
            return true;
        }
        // Checked after the condition, so a limit of 0 still gets one look.
        if (clock.elapsed() >= ms) {
            return false;
        }
        // Lets QProcess empty the program's output pipe, so a chatty program never blocks.
        QCoreApplication::processEvents(QEventLoop::AllEvents, kPollMs);
        QThread::msleep(kPollMs);
    }
}

} // namespace

bool runTool(const QString& program, const QStringList& arguments, int ms, QByteArray* output) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    // Also false when the tool could not be started. On this path `output` is left as it was.
    if (!tool.waitForFinished(ms)) {
        tool.kill();
        tool.waitForFinished(1000);
        return false;
    }
    // Filled before the exit code is judged, because otherWindows() reads it whatever runTool()
    // returns.
    if (output) {
        *output = tool.readAll();
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

ProgramOnDisplay::ProgramOnDisplay() {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ProgramOnDisplay::~ProgramOnDisplay() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ProgramOnDisplay::start(const Launch& launch) {
    if (!m_x.isOpen() || launch.command.isEmpty()) {
        return false;
    }
    m_programIsChild = launch.programIsChild;
    m_process.setProcessEnvironment(launch.environment);
    m_process.setWorkingDirectory(launch.workingDirectory);
    // Started before the process, so runsAfter() counts the launch time too.
    m_clock.start();
    m_process.start(launch.command.first(), launch.command.mid(1));
    return m_process.waitForStarted(5000);
}

bool ProgramOnDisplay::runsAfter(int ms) {
    // The time counts from start(), not from this call: asked for 3000 ms when 1000 have passed,
    // it waits about 2000 more. A program that ends earlier stops the wait at once.
    waitFor([&] { return m_clock.elapsed() >= ms || !running(); }, ms);
    return running();
}

qint64 ProgramOnDisplay::programPid() const {
    const qint64 pid = m_process.processId();
    if (!m_programIsChild) {
        return pid;
    }
    // The kernel lists the child pids separated by spaces, and the first is taken: "4712 4713 "
    // gives 4712. With no child yet the list is empty and the result is 0.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return children.readAll().trimmed().split(' ').first().toLongLong();
}

bool ProgramOnDisplay::waitForWindow(int ms) {
    return waitFor(
               [this] {
                   // The pid is looked up again in each round, since a wrapper's child may not
                   // exist yet. The wait also ends when the program does, hence the second check
                   // of the id below.
                   m_window = m_x.findWindow(programPid());
                   return m_window.id != 0 || !running();
               },
               ms) &&
           m_window.id != 0;
}

bool PollWithEvents(const std::function<bool()>& done, int ms, int everyMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, everyMs);
        QThread::msleep(static_cast<unsigned long>(everyMs));
    }
    return true;
}

QString ProgramOnDisplay::title() const {
    return m_window.id ? m_x.title(m_window.id) : QString();
}

QImage ProgramOnDisplay::screenshot() const {
    // The geometry is the one waitForWindow() recorded. The grab is of the screen, so a window
    // lying over this area shows up in the image.
    const QRect area = m_window.geometry;
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool ProgramOnDisplay::click(QPoint inClient) {
    const QPoint at = m_window.geometry.topLeft() + inClient;
    // "mousemove --sync" waits for the pointer to move, for ever when it is there already.
    QByteArray where;
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("getmouselocation"), QStringLiteral("--shell")}, 10000, &where);
    // The newline ends the number, so that X=12 does not match X=120. If the query failed, `where`
    // is empty and the pointer is moved.
    const bool there = where.contains("X=" + QByteArray::number(at.x()) + "\n") &&
                       where.contains("Y=" + QByteArray::number(at.y()) + "\n");
    QStringList arguments;
    if (!there) {
        arguments << QStringLiteral("mousemove") << QStringLiteral("--sync")
                  << QString::number(at.x()) << QString::number(at.y());
    }
    arguments << QStringLiteral("click") << QStringLiteral("1");
    return runTool(QStringLiteral("xdotool"), arguments);
}

bool ProgramOnDisplay::wheel(QPoint inClient, int notches) {
    const QPoint at = m_window.geometry.topLeft() + inClient;
    // Without --sync, which waits for a motion that does not come when the pointer is there.
    QStringList arguments = {QStringLiteral("mousemove"), QString::number(at.x()),
                             QString::number(at.y())};
    // X reports the wheel as buttons 4 (up) and 5 (down).
    for (int i = 0; i < std::abs(notches); ++i) {
        arguments << QStringLiteral("click") << QString::number(notches > 0 ? 4 : 5);
    }
    return runTool(QStringLiteral("xdotool"), arguments);
}

bool ProgramOnDisplay::focus(unsigned long window) {
    // Without a window manager a new window gets the focus only once the program asks for it,
    // which under load can come after the key.
    return window == 0 ||
           runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"),
                                               QStringLiteral("--sync"), QString::number(window)});
}

bool ProgramOnDisplay::key(const QString& name, unsigned long window) {
    // If the focus cannot be set, no key is sent, so it cannot land in another window.
    return focus(window) && runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), name});
}

bool ProgramOnDisplay::type(const QString& text, unsigned long window) {
    return focus(window) && runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), text});
}

QList<unsigned long> ProgramOnDisplay::otherWindows() const {
    QByteArray ids;
    // Exits with 1 when it finds nothing.
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
             QString::number(programPid())},
            5000, &ids);
    QList<unsigned long> others;
    for (const QByteArray& line : ids.split('\n')) {
        bool ok = false;
        const unsigned long id = line.trimmed().toULong(&ok);
        // Drops the empty piece after the last newline and any message text merged into the
        // output.
        if (ok && id != m_window.id) {
            others.append(id);
        }
    }
    return others;
}

bool ProgramOnDisplay::waitForOtherWindows(int count, int ms, unsigned long* first) {
    QList<unsigned long> shown;
    const bool done = waitFor(
        [&] {
            shown = otherWindows();
            // The count must match exactly, so 0 waits until the other windows are gone.
            return shown.size() == count;
        },
        ms);
    if (first) {
        *first = shown.isEmpty() ? 0 : shown.first();
    }
    return done;
}

bool ProgramOnDisplay::closeAndWait(int ms) {
    if (m_window.id) {
        m_x.requestClose(m_window.id);
    }
    // QProcess also returns false here when the program had already ended before the call.
    return m_process.waitForFinished(ms);
}

bool ProgramOnDisplay::exitedNormally() const {
    // The state is checked first because the exit status says nothing about a program still
    // running. A non-zero exit code still counts as normal.
    return m_process.state() == QProcess::NotRunning &&
           m_process.exitStatus() == QProcess::NormalExit;
}

QString ProgramOnDisplay::output() {
    // readAll() empties the process's buffer, so the bytes are kept for later calls. Decoding the
    // whole again keeps a character split between two reads intact.
    m_output += m_process.readAll();
    return QString::fromLocal8Bit(m_output);
}

QString ProgramOnDisplay::stacks() const {
    QByteArray trace;
    runTool(QStringLiteral("gdb"),
            {QStringLiteral("-p"), QString::number(programPid()), QStringLiteral("-batch"),
             QStringLiteral("-nx"), QStringLiteral("-ex"),
             QStringLiteral("thread apply all bt 30")},
            60000, &trace);
    return QString::fromLocal8Bit(trace);
}
