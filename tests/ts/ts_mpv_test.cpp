// The presented stream through libmpv's stream callbacks, as the player hands recordings over:
// libmpv's own duration, position and exact seeks must come out on the true timeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <mpv/client.h>

#include "recordings.h"
#include "stream_registry.h"
#include "ts_source.h"

namespace {

// A headless libmpv core reading recordings through the player's own stream callbacks.
class Mpv {
  public:
    Mpv() {
        std::setlocale(LC_NUMERIC, "C"); // libmpv refuses a locale that writes "1,5"
        m_h = mpv_create();
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, const char*>>{{"config", "no"},
                                                              {"terminal", "no"},
                                                              {"vo", "null"},
                                                              {"ao", "null"},
                                                              {"audio-fallback-to-null", "yes"},
                                                              {"load-scripts", "no"},
                                                              {"ytdl", "no"},
                                                              {"idle", "yes"},
                                                              {"pause", "yes"},
                                                              {"demuxer-lavf-format", "mpegts"},
                                                              {"hr-seek", "yes"},
                                                              {"hr-seek-demuxer-offset", "1.0"}}) {
            mpv_set_option_string(m_h, name, value);
        }
        m_ok = m_h != nullptr && mpv_initialize(m_h) >= 0 && m_registry.Register(m_h) >= 0;
    }
    ~Mpv() {
        if (m_h) {
            mpv_terminate_destroy(m_h);
        }
    }
    Mpv(const Mpv&) = delete;
    Mpv& operator=(const Mpv&) = delete;

    bool Ok() const { return m_ok; }
    bool Load(const std::string& path) {
        std::unique_ptr<TsSource> source = TsSource::Open(path);
        if (!source) {
            return false;
        }
        const std::string url = m_registry.Offer(std::move(source), nullptr);
        const char* cmd[] = {"loadfile", url.c_str(), nullptr};
        return mpv_command(m_h, cmd) >= 0 && WaitFor(MPV_EVENT_FILE_LOADED);
    }
    /// As the player loads: mpv is given the load first and the recording `after` it, once
    /// opened; mpv's demuxer waits for it.
    bool LoadOpenedMeanwhile(const std::string& path, std::chrono::milliseconds after) {
        const std::string url = m_registry.Reserve(nullptr);
        const char* cmd[] = {"loadfile", url.c_str(), nullptr};
        if (mpv_command(m_h, cmd) < 0) {
            return false;
        }
        std::this_thread::sleep_for(after);
        std::shared_ptr<TsSource> source = TsSource::Open(path);
        return source && m_registry.Supply(url, std::move(source)) == nullptr &&
               WaitFor(MPV_EVENT_FILE_LOADED);
    }
    /// A load whose recording is taken back before it came: whether mpv ends it within `within`.
    /// Gives back what the registry returns for a recording supplied after that.
    bool LoadWithdrawnEnds(const std::string& path, std::chrono::milliseconds within,
                           std::shared_ptr<TsSource>* late) {
        const std::string url = m_registry.Reserve(nullptr);
        const char* cmd[] = {"loadfile", url.c_str(), nullptr};
        if (mpv_command(m_h, cmd) < 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_registry.Withdraw();
        const bool ended = WaitFor(MPV_EVENT_END_FILE, within);
        *late = m_registry.Supply(url, TsSource::Open(path));
        return ended;
    }
    /// Stops the file loaded; whether it ended.
    bool Stop() {
        const char* cmd[] = {"stop", nullptr};
        return mpv_command(m_h, cmd) >= 0 && WaitFor(MPV_EVENT_END_FILE);
    }
    bool SeekTo(double seconds) {
        const std::string to = std::to_string(seconds);
        const char* cmd[] = {"seek", to.c_str(), "absolute+exact", nullptr};
        // The restart that counts comes after the seek's own start: the load's first restart may
        // still be on its way when the seek is sent.
        return mpv_command(m_h, cmd) >= 0 && WaitFor(MPV_EVENT_SEEK) &&
               WaitFor(MPV_EVENT_PLAYBACK_RESTART);
    }
    void Play() {
        int no = 0;
        mpv_set_property(m_h, "pause", MPV_FORMAT_FLAG, &no);
    }
    bool PlayToTheEnd() {
        Play();
        return WaitFor(MPV_EVENT_END_FILE);
    }
    double Get(const char* property) {
        double v = -1;
        mpv_get_property(m_h, property, MPV_FORMAT_DOUBLE, &v);
        return v;
    }
    void Drain() {
        while (mpv_wait_event(m_h, 0)->event_id != MPV_EVENT_NONE) {
        }
    }

  private:
    bool WaitFor(mpv_event_id id, std::chrono::milliseconds within = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            const mpv_event* e = mpv_wait_event(m_h, 0.1);
            if (e->event_id == id) {
                return true;
            }
            if (e->event_id == MPV_EVENT_END_FILE || e->event_id == MPV_EVENT_SHUTDOWN) {
                return false;
            }
        }
        return false;
    }

    // Declared before the core: the core's teardown closes the stream it still reads.
    StreamRegistry m_registry;
    mpv_handle* m_h = nullptr;
    bool m_ok = false;
};

class ThroughMpv : public RecordingTest {
  protected:
    void Open() override {
        ASSERT_TRUE(m_mpv.Ok());
        ASSERT_TRUE(m_mpv.Load(GetParam().Path()));
    }
    Mpv m_mpv;
};

TEST_P(ThroughMpv, DurationIsTrueAndExactSeeksLandOnBothSidesOfTheJoin) {
    const TestRecording& r = GetParam();
    const double duration = m_mpv.Get("duration");
    std::printf("[ %-26s] mpv duration %.3f s, truth %.3f s\n", r.name.c_str(), duration, m_truth);
    if (r.realClip) {
        // libmpv's duration spans every stream's timestamps, and subtitles and teletext of real
        // broadcasts are stamped seconds ahead: longer than the truth, but never by hours.
        EXPECT_GE(duration, m_truth - 0.5);
        EXPECT_LE(duration, m_truth + 2.0);
    } else {
        EXPECT_NEAR(duration, m_truth, 0.5);
    }
    // Once its first frame is decoded, a real clip cut mid-GOP stands at its first keyframe.
    EXPECT_NEAR(m_mpv.Get("time-pos"), 0.0, r.realClip ? 1.5 : 0.5)
        << "playback starts at the start";

    // Real clips start mid-GOP: no frame to show before the first keyframe.
    std::vector<double> targets = {m_truth * 0.7};
    if (r.join > 0) {
        targets = {2, r.join - 4, r.join - 1.5, r.join + 1.5, r.join + 4, m_truth - 3, 1};
    }
    for (const double t : targets) {
        ASSERT_TRUE(m_mpv.SeekTo(t)) << t;
        EXPECT_NEAR(m_mpv.Get("time-pos"), t, 0.5) << "seek to " << t;
    }
}

using JoinThroughMpv = ThroughMpv;

TEST_P(JoinThroughMpv, PositionRunsOnAcrossTheJoinWhilePlaying) {
    const TestRecording& r = GetParam();
    ASSERT_TRUE(m_mpv.SeekTo(r.join - 3));
    m_mpv.Play();
    double last = m_mpv.Get("time-pos");
    for (int tick = 0; tick < 6; ++tick) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        m_mpv.Drain();
        const double now = m_mpv.Get("time-pos");
        EXPECT_GT(now, last) << "tick " << tick;
        EXPECT_LE(now - last, 1.5) << "tick " << tick << " from " << last;
        last = now;
    }
    EXPECT_GT(last, r.join + 1) << "played through the join";
}

// Junk before a recording (a capture that starts mid-stream) and 100 GB of a sparse file's zeros
// after it: libmpv finds the transport stream at once, takes its length, and ends with its
// pictures instead of reading on through the zeros.
TEST(JunkThroughMpv, FindsTheRecordingAndEndsWithItsPictures) {
    const TestRecording r{"whole.ts"};
    if (!r.Missing().empty()) {
        GTEST_SKIP() << r.Missing();
    }
    const JunkCopy copy(r.Path(), 2 << 20, std::int64_t{100} << 30);
    ASSERT_FALSE(copy.Path().empty());

    Mpv mpv;
    ASSERT_TRUE(mpv.Ok());
    ASSERT_TRUE(mpv.Load(copy.Path()));
    EXPECT_NEAR(mpv.Get("duration"), 60.0, 0.5);
    EXPECT_NEAR(mpv.Get("time-pos"), 0.0, 0.5);
    ASSERT_TRUE(mpv.SeekTo(57));
    EXPECT_TRUE(mpv.PlayToTheEnd()) << "the end within 20 s of play";
}

// The player sends the load while the recording is still being opened: mpv's demuxer waits for
// it and then plays it as one handed over before, and a load given up meanwhile ends at once.
TEST(OpenedMeanwhileThroughMpv, PlaysOnceHandedOverAndEndsWhenTakenBack) {
    const TestRecording r{"whole.ts"};
    if (!r.Missing().empty()) {
        GTEST_SKIP() << r.Missing();
    }
    Mpv mpv;
    ASSERT_TRUE(mpv.Ok());
    for (const auto after : {std::chrono::milliseconds(0), std::chrono::milliseconds(300)}) {
        ASSERT_TRUE(mpv.LoadOpenedMeanwhile(r.Path(), after)) << after.count() << " ms";
        EXPECT_NEAR(mpv.Get("duration"), 60.0, 0.5);
        ASSERT_TRUE(mpv.SeekTo(30));
        EXPECT_NEAR(mpv.Get("time-pos"), 30.0, 0.1);
        ASSERT_TRUE(mpv.Stop());
    }
    std::shared_ptr<TsSource> late;
    EXPECT_TRUE(mpv.LoadWithdrawnEnds(r.Path(), std::chrono::seconds(2), &late));
    EXPECT_TRUE(late) << "a recording that came too late was not given back";
}

INSTANTIATE_TEST_SUITE_P(Timeline, ThroughMpv, testing::ValuesIn(TestRecordings()),
                         [](const auto& info) { return TestName(info.param); });
INSTANTIATE_TEST_SUITE_P(Timeline, JoinThroughMpv, testing::ValuesIn(JoinedRecordings()),
                         [](const auto& info) { return TestName(info.param); });

} // namespace
