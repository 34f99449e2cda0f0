// The player reads the one named local file and nothing else: no other file, no network, no
// configuration, and it writes nothing. A local listener counts connection attempts and inotify
// counts opens of the files a recording names.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "mpv_player.h"
#include "test_support.h"

namespace {

/// Accepts and counts connections on 127.0.0.1 at a free port.
class CountingListener {
  public:
    // Binds to port 0 so that the kernel picks a free one, which getsockname then reads back into
    // `addr`. If a step fails, m_port stays 0 and no thread runs; SetUp checks the port for that.
    CountingListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        m_port = ntohs(addr.sin_port);
        // Started last, once m_fd and m_port are set. The thread shares only m_stop and
        // m_connections as changing state, hence the atomics.
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                // The 50 ms limit lets the loop look at m_stop again even when nobody connects; a
                // bare accept would block the destructor's join for good.
                if (::poll(&p, 1, 50) > 0) {
                    const int client = ::accept(m_fd, nullptr, nullptr);
                    if (client >= 0) {
                        ++m_connections;
                        ::close(client);
                    }
                }
            }
        });
    }
    // The order matters: stop, join, then close. Closed first, the descriptor's number could be
    // reused while the thread still polls it. After a failed constructor there is no thread to
    // join.
    ~CountingListener() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int Port() const { return m_port; }
    int Connections() const { return m_connections; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
    }

  private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

/// Counts opens and reads of one file.
class OpenCounter {
  public:
    explicit OpenCounter(const std::string& path) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0) {
            ::inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_ACCESS);
        }
    }
    ~OpenCounter() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    bool Ok() const { return m_fd >= 0; }
    // Empties the queue and returns the total since construction, not since the last call. The
    // descriptor does not block, so read gives -1 once nothing is left, which ends the loop. The
    // kernel may merge equal events in a row, so the total can be low.
    int Events() {
        // Aligned because the bytes are read in place as inotify_event.
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0) {
                return m_events;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                ++m_events;
                // Each event is a 16-byte header plus `len` bytes of name, so the step varies.
                // Three events without a name give n = 48 and `at` goes 0, 16, 32.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

  private:
    int m_fd = -1;
    int m_events = 0;
};

class PlayerRules : public testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running, so the tests can rely on the folder,
    // the port and the copied recording.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_GT(listener.Port(), 0);
        // A playable recording for the bad ones to name: were it followed, Duration would be > 0.
        other = Path("other.trp");
        ASSERT_TRUE(QFile::copy(QString::fromStdString(Fixture("mpeg2_head_300k.trp")),
                                QString::fromStdString(other)));
        // Relative names resolve in the empty temporary folder.
        ASSERT_EQ(::chdir(dir.path().toLocal8Bit().constData()), 0);
    }

    std::string Path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    // Returns the full path. The file is closed on leaving, so the content is complete before the
    // caller plays it. EXPECT, since ASSERT cannot be used in a function that returns a value.
    std::string Write(const std::string& name, const std::string& content) const {
        QFile f(QString::fromStdString(Path(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), static_cast<qint64>(content.size()));
        return Path(name);
    }

    /// Plays `file` and checks that it failed without waiting for the demuxer.
    void ExpectFailsAtOnce(const std::string& file) {
        QElapsedTimer timer;
        timer.start();
        player.PlayFile(file);
        // A fixed second, where ExpectRefused grants the whole load timeout.
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_EQ(player.Duration(), 0.0);
        // 1 is the state PlayerHome expects of a recording that plays.
        EXPECT_NE(player.PlayState(), 1);
    }

    /// Plays `file` and checks that it failed within the bound and that nothing it names was
    /// reached, allowing time for anything late.
    void ExpectRefused(const std::string& file) {
        // Watches from here on, so SetUp's own copying is not counted. `other` is read at each
        // call: a test that moves the file must update it first.
        OpenCounter opens(other);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(opens.Ok());
        QElapsedTimer timer;
        timer.start();
        player.PlayFile(file);
        EXPECT_LT(timer.elapsed(), MpvPlayer::kLoadTimeoutMs + 3000);
        EXPECT_EQ(player.Duration(), 0.0);
        EXPECT_NE(player.PlayState(), 1);
        Pump(500);
        EXPECT_EQ(player.Duration(), 0.0);
        // Counts over the whole test, unlike `opens`: in a loop, a connection made for one name
        // also fails the names after it.
        EXPECT_EQ(listener.Connections(), 0);
        EXPECT_EQ(opens.Events(), 0) << "the other local file was opened";
    }

    QTemporaryDir dir;
    CountingListener listener;
    std::string other;
    // Declared last and so destroyed first, while the listener and the folder still exist.
    MpvPlayer player{MpvPlayer::Output::None};
};

// The text is a function because the port and the folder are known only once the fixture exists,
// long after the parameters are listed.
struct Content {
    const char* name;
    std::function<std::string(const CountingListener&, const std::string& other)> text;
    friend void PrintTo(const Content& c, std::ostream* os) { *os << c.name; }
};

class PlayerRecordingContent : public PlayerRules, public testing::WithParamInterface<Content> {};

TEST_P(PlayerRecordingContent, IsNotFollowed) {
    // Every content gets the same .trp name, so only what is inside the file could lead the player
    // elsewhere.
    const std::string file = Write("x.trp", GetParam().text(listener, other));
    ExpectRefused(file);
}

// Some contents name the listener and others the local file, so both counters in ExpectRefused are
// put to use. The last lambda names the instances, which must be unique.
INSTANTIATE_TEST_SUITE_P(
    Manifests, PlayerRecordingContent,
    testing::Values(
        Content{"m3u",
                [](const auto& l, const auto&) { return "#EXTM3U\n" + l.Url("a.ts") + "\n"; }},
        Content{"m3u_local", [](const auto&, const auto& o) { return "#EXTM3U\n" + o + "\n"; }},
        Content{"pls",
                [](const auto& l, const auto&) {
                    return "[playlist]\nFile1=" + l.Url("a.ts") + "\nNumberOfEntries=1\n";
                }},
        Content{"hls",
                [](const auto& l, const auto&) {
                    return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n"
                           "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:10.0,\n" +
                           l.Url("seg0.ts") + "\n#EXT-X-ENDLIST\n";
                }},
        Content{"url", [](const auto& l, const auto&) { return l.Url("live.ts") + "\n"; }},
        Content{"edl", [](const auto&, const auto& o) { return "# mpv EDL v0\n" + o + ",0,5\n"; }},
        Content{"edl_url", [](const auto& l,
                              const auto&) { return "# mpv EDL v0\n" + l.Url("a.ts") + ",0,5\n"; }},
        Content{
            "ffconcat",
            [](const auto&, const auto& o) { return "ffconcat version 1.0\nfile '" + o + "'\n"; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerRules, PathsThatLookLikeUrlsAreNotFollowed) {
    for (const std::string& name :
         {listener.Url("x.trp"), "file://" + listener.Url("x.trp"), std::string("-"),
          std::string("av://lavfi:testsrc2"), std::string("vantiro://1"), "edl://" + other + ",0,5",
          std::string("memory://") + "\x47" + std::string(200, 'x'), std::string("")}) {
        SCOPED_TRACE(name);
        ExpectRefused(name);
    }
}

TEST_F(PlayerRules, DirectoryNamedLikeARecordingIsNotExpanded) {
    const std::string folder = Path("x.trp");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    // The recording inside it is the one watched.
    ASSERT_TRUE(QFile::rename(QString::fromStdString(other),
                              QString::fromStdString(folder + "/inside.trp")));
    // The watch goes on the path in `other`, and the old one is gone after the rename.
    other = folder + "/inside.trp";
    ExpectRefused(folder);
}

TEST_F(PlayerRules, FifoFailsAtOnceAndIsNotRead) {
    const std::string fifo = Path("x.trp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // This end holds the pipe open with bytes waiting: any read by the player would take them.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string bytes(188, '\x47');
    // The pipe's buffer takes 188 bytes in one go, so the write neither blocks nor falls short.
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));

    ExpectFailsAtOnce(fifo);
    int waiting = 0;
    // FIONREAD tells how many bytes are unread without taking them: still 188 means that nobody
    // read.
    ASSERT_EQ(::ioctl(fd, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, static_cast<int>(bytes.size()));
    ::close(fd);
}

TEST_F(PlayerRules, DeviceFailsAtOnce) {
    // Both kinds of device: zero and urandom never end, null is at its end at once.
    for (const char* device : {"/dev/zero", "/dev/null", "/dev/urandom"}) {
        SCOPED_TRACE(device);
        ExpectFailsAtOnce(device);
    }
}

/// Every file below `root`, with its size and modification time.
QStringList Tree(const QString& root) {
    QStringList files;
    // Hidden is needed because the folders under test begin with a dot. Folders are listed too, so
    // even a new empty one shows.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The time gives away a file rewritten at the same size.
        files << it.filePath() + " " + QString::number(it.fileInfo().size()) + " " +
                     QString::number(it.fileInfo().lastModified().toMSecsSinceEpoch());
    }
    // The iterator promises no order, and the two lists are compared as they stand.
    files.sort();
    return files;
}

// Not a PlayerRules test: that fixture creates its player before the body runs, but here the
// environment must be set first.
TEST(PlayerHome, ReadsNoConfigurationAndWritesNothing) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // mpv's configuration, were it read, would start 20 s in and paused; a script would leave a
    // marker; a resume entry would start elsewhere.
    const std::string marker = home.filePath("script-ran").toStdString();
    // Each setting has its check below: start=20 would break Position() < 10, and mute=yes the
    // "no" expected of mute.
    const std::string config = "start=20\npause=yes\nmute=yes\n";
    const std::string script = "io.open('" + marker + "', 'w'):close()\n";
    for (const char* dir :
         {".config/mpv", ".mpv", ".config/mpv/scripts", ".config/mpv/watch_later"}) {
        ASSERT_TRUE(QDir(home.path()).mkpath(dir));
    }
    for (const auto& [name, text] :
         {std::pair{".config/mpv/mpv.conf", config}, std::pair{".mpv/config", config},
          std::pair{".config/mpv/scripts/mark.lua", script},
          std::pair{".config/mpv/input.conf", std::string("SPACE quit\n")}}) {
        QFile f(home.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    // All of these are set, since one inherited from the user could lead mpv to a real folder.
    // They hold for the rest of the process.
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", home.filePath(".config").toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", home.filePath(".cache").toLocal8Bit().constData(), 1);
    setenv("XDG_STATE_HOME", home.filePath(".local/state").toLocal8Bit().constData(), 1);
    setenv("MPV_HOME", home.filePath(".config/mpv").toLocal8Bit().constData(), 1);
    // Taken after the test's own files are written and before a player exists, so any difference
    // comes from the player.
    const QStringList before = Tree(home.path());
    {
        // The block ends the player before the second Tree, so anything written on shutdown is
        // caught as well.
        MpvPlayer player(MpvPlayer::Output::None);
        player.PlayFile(Fixture("mpeg2_60s.trp"));
        ASSERT_EQ(player.PlayState(), 1);
        EXPECT_TRUE(PumpUntil([&] { return player.Position() > 1.0; }, 5000));
        EXPECT_LT(player.Position(), 10.0);
        EXPECT_EQ(player.PropertyText("mute"), "no");
        // Stopping in mid-recording, away from the start, is when a resume entry would be worth
        // writing.
        player.Position(30.0);
        Pump(300);
        player.Stop();
    }
    EXPECT_EQ(Tree(home.path()), before);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
}

} // namespace
