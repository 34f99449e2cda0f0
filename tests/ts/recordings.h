#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

/// A recording the timeline tests play: made by ffmpeg at test time (make_timeline_recordings.sh)
/// or one of the real broadcast clips.
struct TestRecording {
    std::string name;
    bool realClip = false;
    /// Seconds of the played service; 0: the clip's own PCR span (ReferenceDuration).
    double truth = 0;
    /// Where the clock jumps: seconds into the playback timeline (for seeks on both sides).
    double join = 0;
    /// Bytes opening may read; 0 for the default of the recording's kind.
    std::uint64_t openBudget = 0;

    std::string Path() const {
        if (!realClip) {
            return std::string(VANTIRO_TIMELINE_FIXTURES_DIR) + "/" + name;
        }
        const char* dir = std::getenv("VANTIRO_RECORDINGS");
        return std::string(dir ? dir : "") + "/" + name;
    }
    /// Why the test cannot run (the real clips' folder is missing), or empty.
    std::string Missing() const;
};

inline std::vector<TestRecording> TestRecordings() {
    return {
        {"joined_forward.trp", false, 60.0, 30.0},
        {"joined_backward.trp", false, 60.0, 30.0},
        {"wrap.trp", false, 60.0, 23.3},
        {"two_services.trp", false, 60.0, 0},
        {"cut_mid_packet.trp", false, 0, 29.9},
        {"jump_plus5.trp", false, 60.0, 30.0},
        {"jump_plus20.trp", false, 60.0, 30.0},
        {"jump_minus5.trp", false, 60.0, 30.0},
        {"other_pids.trp", false, 60.0, 30.0},
        // A second of the clock at 20 Mbit/s, the measure of its byte rate, is 2.5 MB.
        {"rate20_60s.trp", false, 60.0, 0, std::uint64_t{5} << 20},
        {"p11_mpeg2_mp2.trp", true},
        {"bbc_news_mpeg2_dvbsub.trp", true},
        {"abc_news_teletext.trp", true},
        {"astra_canal_cnews_ac3.trp", true},
        {"franceinfo_sd_h264.trp", true},
        {"arte_deu_eac3.trp", true},
        {"atsc_ac3_audioonly.trp", true},
    };
}

/// A copy of a recording in a temporary folder of its own, removed with it: `before` bytes of
/// noise before it (a capture that starts mid-stream) and `after` bytes of a sparse file's zeros
/// after it (a pre-allocated file).
class JunkCopy {
  public:
    JunkCopy(const std::string& recording, std::int64_t before, std::int64_t after);
    ~JunkCopy();
    JunkCopy(const JunkCopy&) = delete;
    JunkCopy& operator=(const JunkCopy&) = delete;
    /// Empty where the copy could not be made.
    const std::string& Path() const { return m_path; }

  private:
    std::string m_dir;
    std::string m_path;
};

/// Those of TestRecordings() whose clock jumps or wraps.
std::vector<TestRecording> JoinedRecordings();

/// A test name from a file name.
std::string TestName(const TestRecording& r);

/// How gtest shows a recording in a failure.
void PrintTo(const TestRecording& r, std::ostream* os);

/// A test run on each recording, skipped where it is missing.
class RecordingTest : public testing::TestWithParam<TestRecording> {
  protected:
    void SetUp() override;
    /// Opens the recording in what the test drives; called once the recording is known to exist.
    virtual void Open() {}

    /// Seconds of the played service: the recording's own truth, else found from its bytes.
    double m_truth = 0;
};
