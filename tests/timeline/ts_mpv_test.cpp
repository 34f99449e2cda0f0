// The presented stream through libmpv's stream callbacks, as the player hands recordings over:
// libmpv's own duration, position and exact seeks must come out on the true timeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include "memory_recording.h"
#include "presented_stream.h"
#include "recordings.h"
#include "ts_source.h"

namespace {

constexpr const char* kProtocol = "vantiro-test";

std::int64_t ReadFn(void* cookie, char* buf, std::uint64_t n) {
    return static_cast<TsSource*>(cookie)->Read(buf, n);
}
// libmpv expects a negative error code from a failed seek, so whatever negative value the source
// gives becomes MPV_ERROR_GENERIC.
std::int64_t SeekFn(void* cookie, std::int64_t offset) {
    const std::int64_t at = static_cast<TsSource*>(cookie)->Seek(offset);
    return at < 0 ? std::int64_t{MPV_ERROR_GENERIC} : at;
}
std::int64_t SizeFn(void* cookie) {
    return static_cast<TsSource*>(cookie)->Size();
}
// Ends the ownership that OpenFn handed to libmpv through the cookie.
void CloseFn(void* cookie) {
    delete static_cast<TsSource*>(cookie);
}
int OpenFn(void*, char* uri, mpv_stream_cb_info* info) {
    const std::string prefix = std::string(kProtocol) + "://";
    std::unique_ptr<TsSource> source = TsSource::Open(std::string(uri).substr(prefix.size()));
    if (!source) {
        return MPV_ERROR_LOADING_FAILED;
    }
    // Released only after the null check. From here libmpv owns the source and gives it back
    // through CloseFn.
    info->cookie = source.release();
    info->read_fn = ReadFn;
    info->seek_fn = SeekFn;
    info->size_fn = SizeFn;
    info->close_fn = CloseFn;
    return 0;
}

// A headless libmpv core reading through TsSource.
class Mpv {
  public:
    Mpv() {
        std::setlocale(LC_NUMERIC, "C"); // libmpv refuses a locale that writes "1,5"
        h_ = mpv_create();
        // These must be set before mpv_initialize, which acts on some of them, such as config and
        // load-scripts. Starting paused keeps time-pos still after a seek, so it can be compared
        // with the target. The one-second demuxer offset makes exact seeks start reading earlier
        // than the target and decode forward to it.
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
            mpv_set_option_string(h_, name, value);
        }
        // Each step runs only if the one before succeeded, and the protocol has to be registered
        // before Load() can use its URLs.
        ok_ = h_ != nullptr && mpv_initialize(h_) >= 0 &&
              mpv_stream_cb_add_ro(h_, kProtocol, nullptr, OpenFn) >= 0;
    }
    ~Mpv() {
        if (h_) {
            mpv_terminate_destroy(h_);
        }
    }
    Mpv(const Mpv&) = delete;
    Mpv& operator=(const Mpv&) = delete;

    bool Ok() const { return ok_; }
    // The loadfile command returns before the file is open, so success is known only from the
    // FILE_LOADED event. A failed load ends in END_FILE, which makes WaitFor return false without
    // sitting out its timeout.
    bool Load(const std::string& path) {
        const std::string url = std::string(kProtocol) + "://" + path;
        const char* cmd[] = {"loadfile", url.c_str(), nullptr};
        return mpv_command(h_, cmd) >= 0 && WaitFor(MPV_EVENT_FILE_LOADED);
    }
    bool SeekTo(double seconds) {
        // Relies on the "C" locale set in the constructor: 1.5 must be written "1.500000", with a
        // point.
        const std::string to = std::to_string(seconds);
        const char* cmd[] = {"seek", to.c_str(), "absolute+exact", nullptr};
        // The restart that counts comes after the seek's own start: the load's first restart may
        // still be on its way when the seek is sent.
        return mpv_command(h_, cmd) >= 0 && WaitFor(MPV_EVENT_SEEK) &&
               WaitFor(MPV_EVENT_PLAYBACK_RESTART);
    }
    void Play() {
        int no = 0;
        mpv_set_property(h_, "pause", MPV_FORMAT_FLAG, &no);
    }
    // Gives -1 when the property is unavailable, because a failed call leaves v as it was.
    double Get(const char* property) {
        double v = -1;
        mpv_get_property(h_, property, MPV_FORMAT_DOUBLE, &v);
        return v;
    }
    // Polls with a zero timeout until the queue is empty. Called between the sleeps of a playing
    // test, so that unread events don't pile up in libmpv's bounded queue.
    void Drain() {
        while (mpv_wait_event(h_, 0)->event_id != MPV_EVENT_NONE) {
        }
    }

  private:
    // Throws away every event that comes before the wanted one, so successive waits must follow
    // the order in which the events occur. Gives up after 20 s, or at once when the file ends or
    // the core shuts down.
    bool WaitFor(mpv_event_id id) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // The short timeout lets the loop look at the deadline again even when no events
            // arrive. The event stays valid only until the next mpv_wait_event.
            const mpv_event* e = mpv_wait_event(h_, 0.1);
            if (e->event_id == id) {
                return true;
            }
            if (e->event_id == MPV_EVENT_END_FILE || e->event_id == MPV_EVENT_SHUTDOWN) {
                return false;
            }
        }
        return false;
    }

    mpv_handle* h_ = nullptr;
    bool ok_ = false;
};

// Each test gets a core of its own, built with the fixture and therefore before SetUp decides
// whether to skip.
class ThroughMpv : public testing::TestWithParam<TestRecording> {
  protected:
    void SetUp() override {
        const std::string missing = GetParam().Missing();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        // A length given with the recording wins. Otherwise it is summed from the clock samples in
        // the file itself, independently of libmpv and TsSource.
        truth_ = GetParam().truth > 0 ? GetParam().truth
                                      : ReferenceDuration(ReadFile(GetParam().Path()));
        // Has to come before Load, which would send its command to a core that may not have
        // started.
        ASSERT_TRUE(mpv_.Ok());
        ASSERT_TRUE(mpv_.Load(GetParam().Path()));
    }
    double truth_ = 0;
    Mpv mpv_;
};

TEST_P(ThroughMpv, DurationIsTrueAndExactSeeksLandOnBothSidesOfTheJoin) {
    const TestRecording& r = GetParam();
    const double duration = mpv_.Get("duration");
    std::printf("[ %-26s] mpv duration %.3f s, truth %.3f s\n", r.name.c_str(), duration, truth_);
    if (r.real_clip) {
        // libmpv's duration spans every stream's timestamps, and subtitles and teletext of real
        // broadcasts are stamped seconds ahead: longer than the truth, but never by hours.
        EXPECT_GE(duration, truth_ - 0.5);
        EXPECT_LE(duration, truth_ + 2.0);
    } else {
        EXPECT_NEAR(duration, truth_, 0.5);
    }
    // Once its first frame is decoded, a real clip cut mid-GOP stands at its first keyframe.
    EXPECT_NEAR(mpv_.Get("time-pos"), 0.0, r.real_clip ? 1.5 : 0.5)
        << "playback starts at the start";

    // Real clips start mid-GOP: no frame to show before the first keyframe.
    std::vector<double> targets = {truth_ * 0.7};
    if (r.join > 0) {
        // For a join at 20 s in a 40 s recording this seeks to 2, 16, 18.5, 21.5, 24, 37 and 1 s:
        // up to the join from before, past it, near the end, then back across it in one step.
        targets = {2, r.join - 4, r.join - 1.5, r.join + 1.5, r.join + 4, truth_ - 3, 1};
    }
    for (const double t : targets) {
        // A failed seek stops the test, since the position read after it would say nothing about
        // this target.
        ASSERT_TRUE(mpv_.SeekTo(t)) << t;
        EXPECT_NEAR(mpv_.Get("time-pos"), t, 0.5) << "seek to " << t;
    }
}

using JoinThroughMpv = ThroughMpv;

// The alias runs the same fixture under a second suite name, which lets this test be instantiated
// with joined recordings alone.
TEST_P(JoinThroughMpv, PositionRunsOnAcrossTheJoinWhilePlaying) {
    const TestRecording& r = GetParam();
    ASSERT_TRUE(mpv_.SeekTo(r.join - 3));
    mpv_.Play();
    double last = mpv_.Get("time-pos");
    for (int tick = 0; tick < 6; ++tick) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        mpv_.Drain();
        const double now = mpv_.Get("time-pos");
        // A clock jump showing through would break one of these bounds: a backward jump the first,
        // a forward one the second. The extra half second allows for uneven sleeps.
        EXPECT_GT(now, last) << "tick " << tick;
        EXPECT_LE(now - last, 1.5) << "tick " << tick << " from " << last;
        last = now;
    }
    // Six seconds of play from join - 3 should reach about join + 3, so this leaves some two
    // seconds for a slow start.
    EXPECT_GT(last, r.join + 1) << "played through the join";
}

INSTANTIATE_TEST_SUITE_P(Timeline, ThroughMpv, testing::ValuesIn(TestRecordings()),
                         [](const auto& info) { return TestName(info.param); });
// JoinedRecordings() keeps just the entries with join > 0, without which the seek to join - 3
// would make no sense.
INSTANTIATE_TEST_SUITE_P(Timeline, JoinThroughMpv, testing::ValuesIn(JoinedRecordings()),
                         [](const auto& info) { return TestName(info.param); });

} // namespace
