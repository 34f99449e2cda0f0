// A recording still being written while it plays, through the window model on the real player
// (no video or audio output): a writer appends the bytes of a real recording in steps, in chunks
// that do not end on packet boundaries, as a receiver's file system writes do.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "headless_window.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr double kSourceLength = 60.0; // mpeg2_60s.trp, in seconds

/// Plays on with the window's timer ticking every 100 ms, as the program's does, until `done`
/// holds, for at most `ms`; whether it held.
bool TickUntil(HeadlessWindow& w, int ms, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        w.timer.Elapse();
    }
    return true;
}

/// Whether the position has stayed where it is for a second: playback has reached the end.
class Settled {
  public:
    explicit Settled(const DvbPlayer& player) : m_player(player) { m_still.start(); }
    bool operator()() {
        const double now = m_player.Position();
        if (std::abs(now - m_last) > 0.01) {
            m_last = now;
            m_still.restart();
        }
        return m_still.elapsed() > 1000;
    }

  private:
    const DvbPlayer& m_player;
    double m_last = -1;
    QElapsedTimer m_still;
};

/// Appends `bytes` to `path` from `from` on, `chunk` bytes every `everyMs`, on a thread of its
/// own; done() once all are written.
class Writer {
  public:
    Writer(const fs::path& path, std::vector<char> bytes, std::size_t from, std::size_t chunk,
           int everyMs)
        : m_thread([=, this, bytes = std::move(bytes)] {
              std::ofstream out(path, std::ios::binary | std::ios::app);
              for (std::size_t at = from; at < bytes.size() && !m_quit; at += chunk) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
                  out.write(bytes.data() + at,
                            static_cast<std::streamsize>(std::min(chunk, bytes.size() - at)));
                  out.flush();
              }
              m_done = true;
          }) {}
    ~Writer() {
        m_quit = true;
        m_thread.join();
    }
    bool done() const { return m_done; }

  private:
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace

TEST(GrowingRecording, PlaysOnPastItsFirstLengthAndEndsWhereTheWriterStopped) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    std::ifstream in(Fixture("mpeg2_60s.trp"), std::ios::binary);
    ASSERT_TRUE(in) << "no test recordings";
    std::vector<char> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double bytesPerSecond = all.size() / kSourceLength;
    // 3 s on disk when playback starts; the writer adds 1 s of recording every 0.8 s in 64 KiB
    // multiples, up to 12 s, and stops.
    const auto first = static_cast<std::size_t>(3 * bytesPerSecond);
    const auto chunk = static_cast<std::size_t>(bytesPerSecond) / 65536 * 65536;
    const auto last = static_cast<std::size_t>(12 * bytesPerSecond);
    all.resize(last);
    const fs::path path = fs::path(temp.path().toStdString()) / "Aufnahme läuft.trp";
    std::ofstream(path, std::ios::binary).write(all.data(), static_cast<std::streamsize>(first));

    HeadlessWindow w;
    w.form.Form_Load();
    w.dialog.answer = path.string();
    w.open.Click();
    ASSERT_EQ(w.play.color, colors::kGreen);
    const double firstLength = w.player.Duration();
    EXPECT_NEAR(firstLength, 3.0, 0.5);
    const std::string shownLength = w.length.text;
    Writer writer(path, all, first, chunk, 800);

    // On past the length shown at start, the position display counting beyond it.
    ASSERT_TRUE(TickUntil(w, 15000, [&] { return w.player.Position() >= firstLength + 4.0; }))
        << "stopped at " << w.player.Position() << " s";
    EXPECT_GT(w.position.text, shownLength);
    EXPECT_EQ(w.length.text, shownLength);

    // The writer stops: playback ends at the recording's real end.
    ASSERT_TRUE(PumpUntil([&] { return writer.done(); }, 20000));
    EXPECT_TRUE(TickUntil(w, 20000, Settled(w.player)));
    EXPECT_NEAR(w.player.Position(), 12.0, 1.0);
    EXPECT_EQ(w.player.PlayState(), 1);

    // Stop and Play read the new length.
    w.stop.Click();
    w.play.Click();
    ASSERT_EQ(w.play.color, colors::kGreen);
    EXPECT_NEAR(w.player.Duration(), 12.0, 0.5);
    EXPECT_EQ(w.length.text, Form1::ZeitErmitteln(w.player.Duration()));
    EXPECT_TRUE(TickUntil(w, 5000, [&] { return w.player.Position() >= 1.0; }));
    w.stop.Click();
}
