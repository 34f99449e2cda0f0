#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "ts_keyframes.h"
#include "ts_packet.h"
#include "ts_source.h"

// The keyframes that FFmpeg's demuxer flags in what a source presents (those mpv starts decoding
// from), to hold TsSource::KeyframeBefore() against.

/// PTS and DTS of the key packets of the first video stream of `source`'s presented bytes, in
/// decoding order; read from the start, written to a file and listed by ffprobe. `lastDts`, where
/// given, gets the latest DTS of any of the stream's packets.
inline std::vector<TsKeyframe> LavfKeyframes(TsSource& source, std::int64_t* lastDts = nullptr) {
    char path[] = "/tmp/vantiro_keyframes_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        return {};
    }
    std::vector<char> buf(1 << 20);
    source.Seek(0);
    for (std::int64_t n; (n = source.Read(buf.data(), buf.size())) > 0;) {
        if (::write(fd, buf.data(), static_cast<std::size_t>(n)) != n) {
            break;
        }
    }
    ::close(fd);
    source.Seek(0);
    const std::string command = std::string("ffprobe -v quiet -select_streams v:0 -show_entries ") +
                                "packet=pts,dts,flags -of csv=p=0 " + path;
    std::vector<TsKeyframe> keyframes;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, out)) {
            long long pts = 0;
            long long dts = 0;
            char flags[16] = {};
            if (std::sscanf(line, "%lld,%lld,%15s", &pts, &dts, flags) != 3) {
                continue;
            }
            if (lastDts && (keyframes.empty() || dts > *lastDts)) {
                *lastDts = dts;
            }
            if (flags[0] == 'K') {
                keyframes.push_back({pts, dts, 0});
            }
        }
        ::pclose(out);
    }
    ::unlink(path);
    return keyframes;
}

/// Asks `source` for the keyframe before targets on, just before and between the keyframes in
/// `truth` (LavfKeyframes() of it), before the first, past the last and at `more`; each answer
/// must be the truth's, and say whether a picture decoded after the target follows as the
/// stream's `lastDts` does.
inline void ExpectKeyframesFound(const TsSource& source, const std::vector<TsKeyframe>& truth,
                                 std::int64_t lastDts, const std::vector<std::int64_t>& more = {}) {
    ASSERT_FALSE(truth.empty()) << "no keyframe to test with";
    struct Case {
        const char* what;
        std::int64_t target;
        std::optional<std::size_t> expected;
    };
    const std::size_t last = truth.size() - 1;
    std::vector<Case> cases = {
        {"before the first keyframe", truth[0].pts - 1, std::nullopt},
        {"on the first keyframe", truth[0].pts, 0},
        {"on the last keyframe", truth[last].pts, last},
        {"a minute past the last", truth[last].pts + 60 * kTsClockHz, last},
    };
    if (truth.size() >= 2) {
        cases.push_back({"a tick before the second", truth[1].pts - 1, 0});
        cases.push_back({"between the first two", (truth[0].pts + truth[1].pts) / 2, 0});
        cases.push_back({"a tick before the last", truth[last].pts - 1, last - 1});
    }
    if (const std::size_t middle = truth.size() / 2; truth.size() >= 4) {
        cases.push_back({"on a middle keyframe", truth[middle].pts, middle});
        cases.push_back({"a tick before a middle keyframe", truth[middle].pts - 1, middle - 1});
    }
    for (const std::int64_t target : more) {
        std::optional<std::size_t> latest;
        for (std::size_t i = 0; i < truth.size(); ++i) {
            if (TsClockDiff(target, truth[i].pts) >= 0) {
                latest = i;
            }
        }
        cases.push_back({"near a clock jump", target, latest});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = source.KeyframeBefore(TsClockWrap(c.target));
        if (!c.expected) {
            EXPECT_FALSE(found.has_value()) << "found pts " << found->keyframe.pts;
            continue;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->keyframe.pts, truth[*c.expected].pts);
        EXPECT_EQ(found->keyframe.dts, truth[*c.expected].dts);
        EXPECT_EQ(found->pictureAfter, TsClockDiff(TsClockWrap(lastDts), TsClockWrap(c.target)) > 0);
    }
}
