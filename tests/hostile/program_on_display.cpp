/*
 * Starts a program as a child process and handles it from outside as a user would, with clicks,
 * keys, screenshots and a request to close. The order is start(), then waitForWindow(), which
 * stores the window found in m_window; title(), screenshot(), click() and closeAndWait() work from
 * that stored window and its geometry. Clicks, keys and the search for further windows go through
 * runTool() to the xdotool command, while window lookup, titles and the close request go through
 * m_x.
 */
#include "program_on_display.h"

#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

namespace {

constexpr int kPollMs = 50;

/// Polls `done` every few milliseconds for at most `ms`.
template <typename Done> bool waitFor(Done done, int ms) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The condition is tested before the time, so it is tried at least once even with an `ms`
        // of 0. The wait can run over by one poll and the time the condition itself takes.
        if (done()) {
            return true;
        }
        if (clock.elapsed() >= ms) {
            return false;
        }
        QThread::msleep(kPollMs);
    }
}

} // namespace

bool runTool(const QString& program, const QStringList& arguments, int ms, QByteArray* output) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(ms)) {
        // A tool that could not be started also ends here, since waitForFinished() is false for
        // it; `output` is left untouched.
        tool.kill();
        tool.waitForFinished(1000);
        return false;
    }
    if (output) {
        *output = tool.readAll();
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

ProgramOnDisplay::ProgramOnDisplay() { m_process.setProcessChannelMode(QProcess::MergedChannels); }

ProgramOnDisplay::~ProgramOnDisplay() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ProgramOnDisplay::start(const QStringList& command, const QString& workingDirectory,
                             const QProcessEnvironment& environment) {
    if (!m_x.isOpen() || command.isEmpty()) {
        return false;
    }
    m_process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty()) {
        m_process.setWorkingDirectory(workingDirectory);
    }
    // Started before the process, so elapsed() includes the launch.
    m_clock.start();
    m_process.start(command.first(), command.mid(1));
    return m_process.waitForStarted(5000);
}

qint64 ProgramOnDisplay::elapsed() const { return m_clock.elapsed(); }

qint64 ProgramOnDisplay::programPid() const {
    const qint64 pid = m_process.processId();
    // A tracer runs the program as its child; a wrapper that execs keeps the pid.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly)) {
        // Splitting an empty text still gives one empty element, so first() is valid while there
        // is no child. Until strace has one, its own pid is returned.
        const QList<QByteArray> pids = children.readAll().trimmed().split(' ');
        if (!pids.first().isEmpty() && m_process.program().endsWith(QLatin1String("strace"))) {
            return pids.first().toLongLong();
        }
    }
    return pid;
}

bool ProgramOnDisplay::waitForWindow(int ms) {
    return waitFor(
        [this] {
            // The pid is asked for at each poll because a traced program's pid appears only after
            // strace has started it. A program that ends stops the wait early, hence the second
            // look at the id below.
            m_window = m_x.findWindow(programPid());
            return m_window.id != 0 || !running();
        },
        ms) &&
           m_window.id != 0;
}

QString ProgramOnDisplay::title() const { return m_window.id ? m_x.title(m_window.id) : QString(); }

QImage ProgramOnDisplay::screenshot() const {
    const QRect area = m_window.geometry;
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool ProgramOnDisplay::click(QPoint inClient) {
    // A window at (100, 50) clicked at (10, 20) gives (110, 70) on the screen.
    const QPoint at = m_window.geometry.topLeft() + inClient;
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                               QString::number(at.x()), QString::number(at.y()),
                                               QStringLiteral("click"), QStringLiteral("1")});
}

bool ProgramOnDisplay::key(const QString& name) {
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), name});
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
        // The empty piece after the last newline is not a number and drops out here.
        const unsigned long id = line.trimmed().toULong(&ok);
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
            // Exactly `count`: one window too many keeps it waiting, and 0 waits until the others
            // are gone.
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
    return m_process.waitForFinished(ms);
}

bool ProgramOnDisplay::exitedNormally() const {
    return m_process.state() == QProcess::NotRunning &&
           m_process.exitStatus() == QProcess::NormalExit;
}

QString ProgramOnDisplay::output() {
    // readAll() empties the process's buffer, so the bytes are collected across calls. Decoding
    // the whole collection keeps a character split between two reads intact.
    m_output += m_process.readAll();
    return QString::fromLocal8Bit(m_output);
}
