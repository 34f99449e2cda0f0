// The real program under strace while it plays a recording and the file-open dialog comes and
// goes: every socket it creates is a local one (its X server, the sound server), none of the
// internet families, whatever the network namespace it happens to run in would allow.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "program_on_display.h"
#include "screen_points.h"

namespace {

TEST(NoNetwork, PlayingAndTheOpenDialogCreateNoInternetSocket) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString recording = QStringLiteral(VANTIRO_FIXTURES "/mpeg2_60s.trp");
    ASSERT_TRUE(QFileInfo::exists(recording)) << "no test recordings";
    const QString log = temp.filePath("strace.log");

    ProgramOnDisplay program;
    ProgramOnDisplay::Launch launch;
    // Only the two calls stop the program (seccomp-bpf); -f follows every thread it starts.
    launch.command =
        QStringList{"strace", "-f", "--seccomp-bpf", "-qq",    "-e", "trace=socket,connect",
                    "-o",     log,  VANTIRO_BINARY,  recording};
    launch.programIsChild = true;
    // A leak check at exit would need ptrace, which strace holds.
    launch.environment.insert("ASAN_OPTIONS",
                              launch.environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    ASSERT_TRUE(program.start(launch));
    ASSERT_TRUE(program.waitForWindow(20000)) << program.output().toStdString();

    // It plays.
    QColor play;
    for (int i = 0; i < 200 && play != QColor(0, 255, 0); ++i) {
        QThread::msleep(50);
        play = program.screenshot().pixelColor(screen::kPlayCorner);
    }
    EXPECT_EQ(play, QColor(0, 255, 0)) << "the recording does not play";

    // The file-open dialog comes up, shows the folder, and goes with Escape.
    ASSERT_TRUE(program.click(screen::kOpenMiddle));
    unsigned long dialog = 0;
    ASSERT_TRUE(program.waitForOtherWindows(1, 15000, &dialog)) << "no file-open dialog";
    QThread::msleep(1000);
    ASSERT_TRUE(program.key("Escape", dialog));
    EXPECT_TRUE(program.waitForOtherWindows(0, 10000)) << "the dialog stays open";

    EXPECT_TRUE(program.closeAndWait(20000));
    EXPECT_TRUE(program.exitedNormally());
    EXPECT_EQ(program.exitCode(), 0) << program.output().toStdString();

    QFile trace(log);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromLocal8Bit(trace.readAll()).split('\n');
    const QRegularExpression family(QStringLiteral("\\b(?:socket\\(|sa_family=)(AF_[A-Z0-9]+)"));
    QStringList families;
    QStringList internet;
    for (const QString& line : lines) {
        for (auto it = family.globalMatch(line); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (!families.contains(name)) {
                families.append(name);
            }
            if (name == QLatin1String("AF_INET") || name == QLatin1String("AF_INET6")) {
                internet.append(line);
            }
        }
    }
    std::cout << "socket families used: " << families.join(", ").toStdString() << "\n";
    // The X connection is traced too, or the trace saw nothing.
    EXPECT_TRUE(families.contains(QStringLiteral("AF_UNIX"))) << "the trace is empty";
    EXPECT_TRUE(internet.isEmpty()) << internet.join('\n').toStdString();
}

} // namespace
