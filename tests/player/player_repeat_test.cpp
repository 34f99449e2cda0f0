// What viewers do on the real broadcast clips, many times over, with the software view: track
// switches while paused, and full screen with the subtitles turned on just after the start. The
// picture and the position must only ever move on, and the subtitles come in their order. What
// mpv shows is read from a client of the player's own core.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <mpv/client.h>

#include "mpv_core.h"
#include "test_support.h"
#include "view_window.h"

namespace {

/// Every change of some of mpv's properties, in the order mpv reports them, from a client of the
/// core of its own (on a thread of its own: the player's events are not touched).
class MpvWatch {
  public:
    struct Change {
        std::string name;
        double value = NAN; ///< NaN while the property is unavailable
    };

    MpvWatch(mpv_handle* core, std::initializer_list<const char*> names)
        : m_client(mpv_create_client(core, "watch")) {
        for (const char* name : names) {
            mpv_observe_property(m_client, 0, name, MPV_FORMAT_DOUBLE);
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~MpvWatch() {
        m_stop = true;
        mpv_wakeup(m_client);
        m_thread.join();
        // Before the player ends its core, which waits for every client.
        mpv_destroy(m_client);
    }
    MpvWatch(const MpvWatch&) = delete;
    MpvWatch& operator=(const MpvWatch&) = delete;

    /// The changes since the last call.
    std::vector<Change> Take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_changes, {});
    }

  private:
    void Run() {
        while (!m_stop) {
            const mpv_event* event = mpv_wait_event(m_client, 1.0);
            if (event->event_id == MPV_EVENT_SHUTDOWN) {
                return;
            }
            if (event->event_id != MPV_EVENT_PROPERTY_CHANGE) {
                continue;
            }
            const auto* property = static_cast<const mpv_event_property*>(event->data);
            Change change{property->name};
            if (property->format == MPV_FORMAT_DOUBLE) {
                change.value = *static_cast<const double*>(property->data);
            }
            std::lock_guard lock(m_mutex);
            m_changes.push_back(change);
        }
    }

    mpv_handle* m_client = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Change> m_changes;
};

// A field of 50 a second, and a little more; and more than playback moves on between two looks.
constexpr double kStep = 0.05;
constexpr double kLeap = 0.3;

/// The jumps in a series of times, as "from -> to" lines under its name: back by more than
/// `back`, or on by more than `ahead`; "" where it only went on, step by step.
class Jumps {
  public:
    Jumps(const char* name, double back, double ahead)
        : m_name(name), m_back(back), m_ahead(ahead) {}
    void Add(double value) {
        if (value < m_last - m_back || value > m_last + m_ahead) {
            m_out << m_last << " -> " << value << "\n";
        }
        m_last = value;
    }
    std::string Text() const {
        const std::string lines = m_out.str();
        return lines.empty() ? "" : m_name + ":\n" + lines;
    }

  private:
    std::string m_name;
    double m_back;
    double m_ahead;
    double m_last = NAN;
    std::ostringstream m_out;
};

/// The jumps of one of the properties watched, from `start` on.
std::string JumpsOf(const std::vector<MpvWatch::Change>& changes, const char* name, double back,
                    double ahead, double start = NAN) {
    Jumps jumps(name, back, ahead);
    jumps.Add(start);
    for (const MpvWatch::Change& change : changes) {
        if (change.name == name && !std::isnan(change.value)) {
            jumps.Add(change.value);
        }
    }
    return jumps.Text();
}

/// The software view in a window of the program's video size, shown, playing a real clip.
class RepeatTest : public testing::Test {
  protected:
    void SetUp() override { m_window.Show(); }

    /// The clip's path; "" (the test skips) where the real clips are missing.
    std::string Clip(const char* name) {
        const std::string path = RecordingsDir() + "/" + name;
        return RecordingsDir().empty() || !QFile::exists(QString::fromStdString(path)) ? "" : path;
    }

    DvbPlayer& Player() { return m_component->Player(); }
    MpvPlayer& Engine() { return m_component->Engine(); }

    /// Waits until the position has not moved for a moment: a pause or a seek has settled.
    double Settled() {
        double last = -1.0;
        PumpUntil(
            [&] {
                const double now = Player().Position();
                const bool still = std::abs(now - last) < 1e-6;
                last = now;
                Pump(100);
                return still;
            },
            3000);
        return Player().Position();
    }

    ViewWindow m_window;
    PlayerComponent* const m_component = m_window.component;
};

// Paused, the sound track switched round all four tracks and the subtitles on to the next ones,
// then playing on: the position the window shows and the picture go on from where the pause
// held them, never to the end and back.
TEST_F(RepeatTest, TrackSwitchesWhilePausedLeaveThePictureWhereItWas) {
    const std::string clip = Clip("arte_deu_eac3.trp");
    if (clip.empty()) {
        GTEST_SKIP() << "no real recordings at '" << RecordingsDir()
                     << "' (set VANTIRO_RECORDINGS_DIR when configuring)";
    }
    Player().PlayFile(clip);
    ASSERT_EQ(Player().PlayState(), 1);
    MpvWatch watch(Engine().Core()->Handle(), {"time-pos"});
    const ViewerCommand switches[] = {ViewerCommand::NextAudio,    ViewerCommand::NextAudio,
                                      ViewerCommand::NextAudio,    ViewerCommand::NextAudio,
                                      ViewerCommand::NextSubtitle, ViewerCommand::NextSubtitle};
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        // Paused at each stretch of the clip in turn, between its keyframes and on them, the keys
        // coming at once or a little apart.
        const double target = 1.0 + 0.5 * (round % 7);
        const int gap = 20 * (round % 4);
        Player().Position(target);
        ASSERT_TRUE(PumpUntil([&] { return Player().Position() > target + 0.1; }, 5000));
        Player().Pause();
        const double held = Settled();
        for (const ViewerCommand command : switches) {
            Engine().Run(command);
            Pump(gap);
        }
        Engine().Settle();
        watch.Take();
        Player().Pause();
        // What the window shows, looked at as often as it could, and what mpv shows.
        Jumps position("position", kStep, kLeap);
        position.Add(held);
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < 600) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            position.Add(Player().Position());
        }
        EXPECT_EQ(position.Text() + JumpsOf(watch.Take(), "time-pos", kStep, kLeap, held), "")
            << "paused at " << held;
    }
}

// Full screen at 0.6 s, then the subtitles on: the roll-up captions of the clip, in their order.
// Each round starts the clip anew; the rounds are shared out among a few cases that run side by
// side.
class FullScreenThenSubtitles : public RepeatTest, public testing::WithParamInterface<int> {};

TEST_P(FullScreenThenSubtitles, ShowsTheSubtitlesInTheirOrder) {
    const std::string clip = Clip("bbc_news_mpeg2_dvbsub.trp");
    if (clip.empty()) {
        GTEST_SKIP() << "no real recordings at '" << RecordingsDir()
                     << "' (set VANTIRO_RECORDINGS_DIR when configuring)";
    }
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        Player().PlayFile(clip);
        ASSERT_EQ(Player().PlayState(), 1);
        // From the first picture on (mpv gives 0 before it).
        ASSERT_TRUE(PumpUntil([&] { return Player().Position() > 0.0; }, 5000));
        MpvWatch watch(Engine().Core()->Handle(), {"time-pos", "sub-start"});
        Pump(600 + 10 * GetParam());
        // Full screen covers the window first and then the screen, as it does on the desktop.
        m_window.Resize({720, 609});
        m_window.Resize({1280, 1024});
        Pump(20 * (round % 3));
        Engine().Run(ViewerCommand::ToggleSubtitles);
        // Three captions, from 2.8 s on.
        ASSERT_TRUE(PumpUntil([&] { return Player().Position() > 3.7; }, 10000));
        Engine().Run(ViewerCommand::ToggleSubtitles);
        m_window.Resize({720, 576});
        const std::vector<MpvWatch::Change> shown = watch.Take();
        std::vector<double> starts;
        for (const MpvWatch::Change& change : shown) {
            if (change.name == "sub-start" && !std::isnan(change.value)) {
                starts.push_back(change.value);
            }
        }
        EXPECT_GE(starts.size(), 2u) << "no captions shown";
        // A caption follows the one before it: it may come soon after, but never before it.
        EXPECT_EQ(JumpsOf(shown, "sub-start", 0.0, INFINITY) +
                      JumpsOf(shown, "time-pos", kStep, kLeap),
                  "");
        Player().Stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Rounds, FullScreenThenSubtitles, testing::Range(0, 5));

} // namespace
