// The real program as a user's desktop meets it: it writes nothing under HOME, the Open dialog
// included, and its command line answers --help and --version as its man page says, without a
// window; --help lists the keys.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

#include "key_help.h"
#include "program_on_display.h"
#include "screen_points.h"

namespace {

const QColor kGreen(0, 255, 0);

/// Everything below `dir`, hidden entries included, relative to it.
QStringList EntriesBelow(const QString& dir) {
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries << QDir(dir).relativeFilePath(it.next());
    }
    return entries;
}

bool WaitForGreenPlay(ProgramOnDisplay& program) {
    for (int i = 0; i < 200; ++i) {
        if (program.screenshot().pixelColor(screen::kPlayCorner) == kGreen) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

TEST(NoFilesWritten, HomeStaysEmptyAfterPlayingWithTheOpenDialogUsed) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString recording = QStringLiteral(VANTIRO_FIXTURES "/mpeg2_60s.trp");
    ASSERT_TRUE(QFileInfo::exists(recording)) << "no test recordings";

    ProgramOnDisplay program;
    ProgramOnDisplay::Launch launch;
    launch.command = QStringList{VANTIRO_BINARY, recording};
    // A fresh user of a desktop session: the XDG folders default to HOME's, and the session has
    // its runtime folder (without one, libpulse and Qt make stand-ins of their own, libpulse's
    // under HOME). libpulse makes its folder there, as the session's sound server has.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    launch.environment.insert(QStringLiteral("HOME"), home.path());
    launch.environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        launch.environment.remove(QString::fromLatin1(name));
    }
    ASSERT_TRUE(program.start(launch));
    ASSERT_TRUE(program.waitForWindow(20000)) << program.output().toStdString();
    EXPECT_TRUE(WaitForGreenPlay(program)) << "the recording does not play";

    // The dialog twice, cancelled each time; then the about box.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(program.click(screen::kOpenMiddle));
        unsigned long dialog = 0;
        ASSERT_TRUE(program.waitForOtherWindows(1, 15000, &dialog)) << "no file-open dialog";
        QThread::msleep(500);
        ASSERT_TRUE(program.key(QStringLiteral("Escape"), dialog));
        ASSERT_TRUE(program.waitForOtherWindows(0, 10000)) << "the dialog stays open";
    }
    ASSERT_TRUE(program.click(screen::kInfoMiddle));
    unsigned long box = 0;
    ASSERT_TRUE(program.waitForOtherWindows(1, 10000, &box)) << "no about box";
    ASSERT_TRUE(program.key(QStringLiteral("Return"), box));
    ASSERT_TRUE(program.waitForOtherWindows(0, 10000));

    EXPECT_TRUE(program.closeAndWait(20000));
    EXPECT_TRUE(program.exitedNormally());
    EXPECT_EQ(program.exitCode(), 0) << program.output().toStdString();
    EXPECT_EQ(EntriesBelow(home.path()).join(", ").toStdString(), "") << "written under HOME";
}

struct CommandLineCase {
    const char* argument;
    const char* expected; ///< a line the output holds
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

// Without any display: a program that tried to open a window would fail to start.
TEST_P(CommandLine, PrintsAndExitsWithoutAWindow) {
    QProcess vantiro;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    vantiro.setProcessEnvironment(environment);
    vantiro.start(QStringLiteral(VANTIRO_BINARY), {QString::fromLatin1(GetParam().argument)});
    ASSERT_TRUE(vantiro.waitForFinished(10000));
    const QString out = QString::fromUtf8(vantiro.readAllStandardOutput());
    EXPECT_EQ(vantiro.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vantiro.exitCode(), 0) << vantiro.readAllStandardError().toStdString();
    EXPECT_TRUE(out.split('\n').contains(QString::fromUtf8(GetParam().expected)))
        << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(CommandLineCase{"--help", "Aufruf: vantiro [AUFNAHME.trp]"},
                    CommandLineCase{"--help", "Usage:  vantiro [RECORDING.trp]"},
                    CommandLineCase{"--version", "vantiro " VANTIRO_VERSION}));

QString Output(const QString& argument) {
    QProcess vantiro;
    vantiro.start(QStringLiteral(VANTIRO_BINARY), {argument});
    vantiro.waitForFinished(10000);
    return QString::fromUtf8(vantiro.readAllStandardOutput());
}

// The man page tells the same: the version, the argument and every option, and no other.
/// A recording that cannot be played: the window appears at once and says why over the black
/// picture (read from the program's trace, which writes each message shown), whatever the size
/// of the file.
struct Unplayable {
    const char* name;
    const char* message;
    std::function<bool(const QString& path)> make;
};

class UnplayableRecording : public testing::TestWithParam<Unplayable> {};

TEST_P(UnplayableRecording, SaysWhyOverTheBlackPicture) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("aufnahme.trp"));
    ASSERT_TRUE(GetParam().make(path));

    ProgramOnDisplay program;
    ProgramOnDisplay::Launch launch;
    launch.command = QStringList{VANTIRO_BINARY, path};
    launch.environment.insert(QStringLiteral("VANTIRO_TRACE"), QStringLiteral("1"));
    ASSERT_TRUE(program.start(launch));
    ASSERT_TRUE(program.waitForWindow(20000)) << program.output().toStdString();
    const QString line = QStringLiteral("vantiro-trace message ") +
                         QString::fromUtf8(GetParam().message) + QStringLiteral("\n");
    EXPECT_TRUE(PollWithEvents([&] { return program.output().contains(line); }, 10000))
        << program.output().toStdString();
    EXPECT_NE(program.screenshot().pixelColor(screen::kPlayCorner), kGreen);
    EXPECT_TRUE(program.closeAndWait(10000));
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnplayableRecording,
                         testing::Values(Unplayable{"missing", "Datei nicht gefunden",
                                                    [](const QString&) { return true; }},
                                         Unplayable{"folder", "Keine DVB-Aufnahme",
                                                    [](const QString& path) {
                                                        return QDir().mkdir(path);
                                                    }},
                                         // A gigabyte of zeros, as a pre-allocated file that was
                                         // never written: sparse, so the test costs no disk.
                                         Unplayable{"gigabyte_of_zeros", "Keine DVB-Aufnahme",
                                                    [](const QString& path) {
                                                        QFile file(path);
                                                        return file.open(QIODevice::WriteOnly) &&
                                                               file.resize(qint64{1} << 30);
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program prints the key section the key table makes, after the options.
TEST(Help, EndsWithTheKeys) {
    const QString help = Output(QStringLiteral("--help"));
    EXPECT_TRUE(help.endsWith(QStringLiteral("\n\n") + QString::fromStdString(KeyHelpText())))
        << help.toStdString();
}

TEST(ManPage, KeepsInStepWithHelpAndVersion) {
    QFile file(QStringLiteral(VANTIRO_MAN_PAGE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString page = QString::fromUtf8(file.readAll());

    const QString version = Output(QStringLiteral("--version")).trimmed();
    EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("^\\.TH VANTIRO 1 \"[^\"]*\" \"") +
                                                     QRegularExpression::escape(version) + "\"",
                                                 QRegularExpression::MultilineOption)))
        << "the man page is not of " << version.toStdString();

    const QString help = Output(QStringLiteral("--help"));
    QStringList helpOptions;
    for (const auto& match :
         QRegularExpression(QStringLiteral("^  (--[a-z-]+)"), QRegularExpression::MultilineOption)
             .globalMatch(help)) {
        helpOptions << match.captured(1);
    }
    QStringList pageOptions;
    const qsizetype options = page.indexOf(QStringLiteral(".SH OPTIONS"));
    ASSERT_GE(options, 0);
    const QString optionsSection = page.mid(options, page.indexOf(".SH ", options + 1) - options);
    for (const auto& match : QRegularExpression(QStringLiteral("^\\.TP\\n\\.B (\\S+)"),
                                                QRegularExpression::MultilineOption)
                                 .globalMatch(optionsSection)) {
        pageOptions << match.captured(1).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    }
    EXPECT_FALSE(helpOptions.isEmpty());
    EXPECT_EQ(pageOptions, helpOptions);
    for (const char* argument : {"RECORDING.trp", "AUFNAHME.trp"}) {
        EXPECT_TRUE(help.contains(QString::fromLatin1(argument))) << argument;
        EXPECT_TRUE(page.contains(QString::fromLatin1(argument))) << argument;
    }
}

} // namespace
