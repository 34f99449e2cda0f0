// The real program started with hostile and broken inputs, one case each on a display of its own.
// Whatever it is handed, three seconds later it still runs, its window answers (the about box
// opens and closes), the recording plays only where there is one to play, nothing is fetched from
// the loopback listener the input names, and closing the window ends it with status 0.

#include <fcntl.h>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "connection_counter.h"
#include "program_on_display.h"
#include "screen_points.h"

namespace {

constexpr int kSettleMs = 3000;
const QColor Green(0, 255, 0);

enum class Expect { Plays, DoesNotPlay };

/// Where a case makes its input.
struct Workshop {
    QString dir;      ///< a fresh temporary folder, readable by anyone
    QString fixtures; ///< the test recordings
    quint16 port = 0; ///< the loopback listener that counts connections
};

/// The program's argument, and where it is started.
struct Input {
    Input(QString arg, QString dir = {})
        : argument(std::move(arg)), workingDirectory(std::move(dir)) {}
    QString argument;
    QString workingDirectory;
};

struct HostileCase {
    using Make = std::function<Input(const Workshop&)>;
    using Check = std::function<void(const Input&)>;
    HostileCase(const char* n, Expect e, Make m, bool u = false, Check k = {})
        : name(n), expect(e), make(std::move(m)), unprivileged(u), check(std::move(k)) {}

    const char* name;
    Expect expect;
    Make make;
    /// Started as an unprivileged user (when the test runs as root, as CI does).
    bool unprivileged;
    /// A further check while the program runs.
    Check check;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

QString fixture(const Workshop& w, const char* name) {
    return w.fixtures + "/" + name;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/// A copy of the 10 s recording at `path` (made relative to the workshop), creating folders.
Input recordingAt(const Workshop& w, const QString& relative) {
    const QString path = w.dir + "/" + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!QFile::copy(fixture(w, "h264_10s.trp"), path)) {
        ADD_FAILURE() << "cannot copy the recording to " << path.toStdString();
    }
    return {path, {}};
}

Input textFile(const Workshop& w, const QString& text) {
    const QString path = w.dir + "/x.trp";
    if (!writeFile(path, QString(text).arg(w.port).toUtf8())) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
    }
    return {path, {}};
}

/// A path of exactly `length` characters below the workshop: folders of 200 characters, then a
/// file name that takes the rest.
QString longPath(const Workshop& w, int length) {
    QString path = w.dir;
    while (length - path.size() > 250) {
        path += "/" + QString(200, QLatin1Char('v'));
    }
    const int name = length - static_cast<int>(path.size()) - 1 - 4;
    return path + "/" + QString(name, QLatin1Char('A')) + ".trp";
}

const HostileCase kCases[] = {
    {"empty", Expect::DoesNotPlay,
     [](const Workshop& w) { return Input{fixture(w, "empty.trp")}; }},
    {"random_1mb", Expect::DoesNotPlay,
     [](const Workshop& w) { return Input{fixture(w, "random_1mb.trp")}; }},
    // About a third of a second of pictures: what is there plays.
    {"first_300k_of_a_recording", Expect::Plays,
     [](const Workshop& w) { return Input{fixture(w, "mpeg2_head_300k.trp")}; }},
    {"png_named_trp", Expect::DoesNotPlay,
     [](const Workshop& w) {
         QImage picture(64, 48, QImage::Format_RGB32);
         picture.fill(Qt::blue);
         picture.save(w.dir + "/x.trp", "PNG");
         return Input{w.dir + "/x.trp"};
     }},
    {"directory_named_trp", Expect::DoesNotPlay,
     [](const Workshop& w) {
         QDir(w.dir).mkpath("x.trp/inner");
         QFile::copy(fixture(w, "h264_10s.trp"), w.dir + "/x.trp/inner/film.trp");
         return Input{w.dir + "/x.trp"};
     }},
    {"fifo_named_trp", Expect::DoesNotPlay,
     [](const Workshop& w) {
         ::mkfifo(QFile::encodeName(w.dir + "/x.trp").constData(), 0644);
         return Input{w.dir + "/x.trp"};
     },
     false,
     [](const Input& input) {
         // Opening for writing fails unless someone has it open for reading.
         const int writer = ::open(QFile::encodeName(input.argument).constData(),
                                   O_WRONLY | O_NONBLOCK | O_CLOEXEC);
         EXPECT_LT(writer, 0) << "the program holds the FIFO open";
         if (writer >= 0) {
             ::close(writer);
         }
     }},
    {"symlink_to_dev_zero", Expect::DoesNotPlay,
     [](const Workshop& w) {
         QFile::link("/dev/zero", w.dir + "/x.trp");
         return Input{w.dir + "/x.trp"};
     }},
    {"missing_file", Expect::DoesNotPlay,
     [](const Workshop& w) { return Input{w.dir + "/nicht da.trp"}; }},
    {"unreadable_file", Expect::DoesNotPlay,
     [](const Workshop& w) {
         Input input = recordingAt(w, "gesperrt.trp");
         QFile::setPermissions(input.argument, {});
         return input;
     },
     true},
    {"spaces", Expect::Plays,
     [](const Workshop& w) {
         return recordingAt(w, "Aufnahmen vom  Sonntag/Der Film  (HD) .trp");
     }},
    {"umlauts", Expect::Plays,
     [](const Workshop& w) {
         return recordingAt(w, QStringLiteral("Sendungen für Köln/Tatort – Übergriff ßäöü.trp"));
     }},
    {"double_quote", Expect::Plays,
     [](const Workshop& w) { return recordingAt(w, "Der \"Tatort\" am \"Sonntag\".trp"); }},
    {"newline", Expect::Plays,
     [](const Workshop& w) { return recordingAt(w, "Zeile\nUmbruch.trp"); }},
    // Named relative to the working directory, as typed in a shell.
    {"leading_dash", Expect::Plays,
     [](const Workshop& w) {
         recordingAt(w, "-Film.trp");
         return Input{"-Film.trp", w.dir};
     }},
    // Spelled like one of Qt's own options (-stylesheet=FILE): still a recording, not an option.
    {"qt_option_lookalike", Expect::Plays,
     [](const Workshop& w) {
         recordingAt(w, "-stylesheet=Film.trp");
         return Input{"-stylesheet=Film.trp", w.dir};
     }},
    {"path_of_4000_characters", Expect::Plays,
     [](const Workshop& w) {
         const QString path = longPath(w, 4000);
         EXPECT_EQ(path.size(), 4000);
         return recordingAt(w, path.mid(w.dir.size() + 1));
     }},
    {"m3u_playlist_naming_loopback", Expect::DoesNotPlay,
     [](const Workshop& w) {
         return textFile(w, "#EXTM3U\n#EXTINF:-1,Film\nhttp://127.0.0.1:%1/film.ts\n");
     }},
    {"hls_manifest_naming_loopback", Expect::DoesNotPlay,
     [](const Workshop& w) {
         return textFile(w, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n"
                            "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:10.0,\n"
                            "http://127.0.0.1:%1/seg0.ts\n#EXT-X-ENDLIST\n");
     }},
    {"edl_naming_loopback", Expect::DoesNotPlay,
     [](const Workshop& w) {
         return textFile(w, "# mpv EDL v0\nhttp://127.0.0.1:%1/film.ts,0,10\n");
     }},
    {"url_as_content", Expect::DoesNotPlay,
     [](const Workshop& w) { return textFile(w, "http://127.0.0.1:%1/film.ts\n"); }},
};

/// The program (its executable and the library it loads, in the same layout) copied into `dir`,
/// for a user who may not read the build tree; "" where the copy fails.
QString ProgramCopiedTo(const QString& dir) {
    const QString binary = dir + "/bin/vantiro";
    const QString library = QDir::cleanPath(dir + "/bin/" + VANTIRO_PROGRAM_PATH);
    if (!QDir().mkpath(dir + "/bin") || !QDir().mkpath(QFileInfo(library).path()) ||
        !QFile::copy(QStringLiteral(VANTIRO_BINARY), binary) ||
        !QFile::copy(QStringLiteral(VANTIRO_PROGRAM_LIBRARY), library)) {
        return {};
    }
    return binary;
}

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, LeavesTheProgramWorking) {
    const HostileCase& c = GetParam();
    const QString binary = QStringLiteral(VANTIRO_BINARY);
    ASSERT_TRUE(QFileInfo(binary).isExecutable()) << binary.toStdString();
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // An unprivileged user must get as far as the file itself.
    QFile::setPermissions(temp.path(), QFile::permissions(temp.path()) | QFile::ReadOther |
                                           QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    ConnectionCounter listener;
    ASSERT_NE(listener.port(), 0);
    const Workshop workshop{temp.path(), QStringLiteral(VANTIRO_FIXTURES), listener.port()};
    ASSERT_TRUE(QFileInfo::exists(fixture(workshop, "h264_10s.trp"))) << "no test recordings";
    const Input input = c.make(workshop);
    if (HasFatalFailure()) {
        return;
    }

    ProgramOnDisplay program;
    ProgramOnDisplay::Launch launch;
    launch.command = QStringList{binary, input.argument};
    launch.workingDirectory = input.workingDirectory;
    if (c.unprivileged && ::geteuid() == 0) {
        const QString copy = ProgramCopiedTo(temp.path() + "/program");
        ASSERT_FALSE(copy.isEmpty()) << "cannot copy the program for an unprivileged user";
        launch.command =
            QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                        copy,      input.argument};
        launch.environment.insert("HOME", "/nonexistent");
        launch.environment.remove("XDG_RUNTIME_DIR");
    }
    ASSERT_TRUE(program.start(launch));
    ASSERT_TRUE(program.waitForWindow(15000)) << program.output().toStdString();
    ASSERT_TRUE(program.runsAfter(kSettleMs)) << "ended within " << kSettleMs << " ms:\n"
                                              << program.output().toStdString();

    // The argument reached the window whole: the title names it, made absolute.
    const QString named =
        QDir::cleanPath(QDir(input.workingDirectory).absoluteFilePath(input.argument));
    EXPECT_EQ(program.title().toStdString(), ("Vantiro - " + named).toStdString());

    // The window answers: "?" opens the about box, Enter closes it.
    ASSERT_TRUE(program.click(screen::kInfoMiddle));
    unsigned long box = 0;
    ASSERT_TRUE(program.waitForOtherWindows(1, 10000, &box)) << "no about box";
    ASSERT_TRUE(program.key("Return", box));
    const bool boxClosed = program.waitForOtherWindows(0, 10000);
    EXPECT_TRUE(boxClosed) << "the about box stays open";
    if (!boxClosed) {
        std::cout << "the about box did not close; the program's threads:\n"
                  << program.stacks().toStdString() << "\n";
    }

    const QImage shot = program.screenshot();
    shot.save(QStringLiteral(VANTIRO_SHOTS "/%1.png").arg(c.name));
    const bool green = shot.pixelColor(screen::kPlayCorner) == Green;
    EXPECT_EQ(green, c.expect == Expect::Plays)
        << "ComPlay is " << (green ? "green" : "not green") << "; program output:\n"
        << program.output().toStdString();

    if (c.check) {
        c.check(input);
    }

    EXPECT_TRUE(program.closeAndWait(15000)) << "still running after closing";
    EXPECT_TRUE(program.exitedNormally());
    EXPECT_EQ(program.exitCode(), 0) << program.output().toStdString();
    EXPECT_EQ(listener.count(), 0) << "the program connected to the address in the file";
    std::cout << c.name << ": " << (green ? "plays" : "does not play") << "; program output:\n"
              << program.output().toStdString() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileInput, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
