// The video filters chosen for a recording's frames: the chain mpv's "vf" is given, mpv's own
// deinterlacer and the software renderer's scaler, from what the frames need.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "video_filters.h"

namespace {

const VideoPicture kSd{{720, 576}, 16.0 / 9, "bt.601-625", "bt.1886", "bt.601", false};
const VideoPicture kHd{{1920, 1080}, 16.0 / 9, "bt.709", "bt.1886", "bt.709", false};
const VideoPicture kUhd{{3840, 2160}, 16.0 / 9, "bt.2020", "pq", "bt.2020-ncl", false};
const VideoPicture kNoAspect{{1920, 1080}, 0.0, "bt.709", "bt.1886", "bt.709", false};

const std::string kSdColours = "format=primaries=bt.709:gamma=bt.1886";

struct Case {
    const char* name;
    VideoPicture picture;
    bool interlaced;
    PictureSize area;
    std::optional<double> seek;
    std::string chain;
    const char* scaler; // "sws-scaler"; FFmpeg's scaler is used where it is not mpv's bicubic
    bool mpvDeinterlaces;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

class VideoFilterChoice : public testing::TestWithParam<Case> {};

TEST_P(VideoFilterChoice, GivesTheChainAndTheScaler) {
    const Case& c = GetParam();
    VideoFilters filters;
    EXPECT_FALSE(filters.Chosen());
    filters.Start(c.interlaced, c.picture.primaries);
    filters.Seek(c.seek);
    filters.Choose(c.picture, c.area);
    EXPECT_TRUE(filters.Chosen());
    EXPECT_EQ(filters.Chain(), c.chain);
    EXPECT_EQ(filters.MpvDeinterlaces(), c.mpvDeinterlaces);
    const auto options = filters.ScalerOptions();
    const bool ffmpeg = std::string(c.scaler) != "bicubic";
    EXPECT_STREQ(options[0].name, "sws-allow-zimg");
    EXPECT_STREQ(options[0].value, ffmpeg ? "no" : "yes");
    EXPECT_STREQ(options[1].name, "sws-fast");
    EXPECT_STREQ(options[1].value, ffmpeg ? "yes" : "no");
    EXPECT_STREQ(options[2].name, "sws-scaler");
    EXPECT_STREQ(options[2].value, c.scaler);
}

VideoPicture InHardware(VideoPicture picture) {
    picture.hardware = true;
    return picture;
}

constexpr PictureSize kFullScreen{1920, 1080};
constexpr PictureSize kWindow{960, 540};
constexpr PictureSize kNoSoftwareView{0, 0};
constexpr std::optional<double> kNoSeek;
const std::string kBwdif = "lavfi=[bwdif=mode=send_field]:o=[threads=1]";

INSTANTIATE_TEST_SUITE_P(
    Frames, VideoFilterChoice,
    testing::Values(
        // Grown from 576 to 1080 lines: two taps, and no prescale before the deinterlacer.
        Case{"InterlacedSdFullScreen", kSd, true, kFullScreen, kNoSeek, kSdColours + "," + kBwdif,
             "fast-bilinear", false},
        // 576 lines to 540 shrink by less than a third: two taps, in the YUV planes after the
        // deinterlacer, paused or playing (the renderer's scaler is set to the same two taps).
        Case{"InterlacedSdInTheWindow", kSd, true, kWindow, kNoSeek,
             kSdColours + ",lavfi=[bwdif=mode=send_field,scale=960:540:flags=fast_bilinear," +
                 "setsar=1]:o=[threads=1]",
             "fast-bilinear", false},
        // Narrowed along the lines before the deinterlacer, which keeps the fields apart, and
        // the lines halved after it.
        Case{"InterlacedHdInTheWindow", kHd, true, kWindow, kNoSeek,
             "lavfi=[scale=960:1080:flags=bilinear,bwdif=mode=send_field,"
             "scale=960:540:flags=bilinear,setsar=1]:o=[threads=1]",
             "bilinear", false},
        Case{"InterlacedHdWithoutSoftwareView", kHd, true, kNoSoftwareView, kNoSeek, kBwdif,
             "bicubic", false},
        // The frames before an exact seek's target are dropped ahead of the deinterlacer, a
        // tenth of a second early.
        Case{"InterlacedHdAfterASeek", kHd, true, kFullScreen, 12.5,
             "lavfi=[select='not(lt(t,12.400))',bwdif=mode=send_field]:o=[threads=1]",
             "fast-bilinear", false},
        // Nothing filtered in software: nothing to drop either.
        Case{"ProgressiveHdAfterASeek", kHd, false, kWindow, 12.5, "", "bilinear", false},
        Case{"ProgressiveSd", kSd, false, kWindow, kNoSeek, kSdColours, "fast-bilinear", false},
        // Frames on the GPU: its deinterlacer and scaler, through mpv's own.
        Case{"InterlacedHdInHardware", InHardware(kHd), true, kWindow, 12.5, "", "bicubic", true},
        Case{"InterlacedSdInHardware", InHardware(kSd), true, kWindow, kNoSeek, kSdColours,
             "bicubic", true},
        // Colours that FFmpeg's scaler would not convert as zimg does stay with zimg.
        Case{"Uhd", kUhd, false, kWindow, kNoSeek, "", "bicubic", false},
        Case{"UnknownAspect", kNoAspect, false, kWindow, kNoSeek, "", "bicubic", false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(VideoFilters, DeinterlaceOnceAnInterlacedFrameCameForTheRestOfTheRecording) {
    VideoFilters filters;
    filters.Start(false, kHd.primaries);
    filters.Choose(kHd, kNoSoftwareView);
    EXPECT_EQ(filters.Chain(), "");
    EXPECT_FALSE(filters.TakeInterlaced(false));
    EXPECT_TRUE(filters.TakeInterlaced(true));
    filters.Choose(kHd, kNoSoftwareView);
    EXPECT_EQ(filters.Chain(), kBwdif);
    // The deinterlacer's own frames are progressive.
    EXPECT_FALSE(filters.TakeInterlaced(false));
    EXPECT_FALSE(filters.TakeInterlaced(true));
    filters.Choose(kHd, kNoSoftwareView);
    EXPECT_EQ(filters.Chain(), kBwdif);
}

TEST(VideoFilters, SeekToWhereThePictureMayEndDropsNothing) {
    VideoFilters filters;
    filters.Start(true, kHd.primaries);
    filters.Seek(12.5);
    filters.Choose(kHd, kNoSoftwareView);
    filters.Seek(std::nullopt);
    EXPECT_EQ(filters.Chain(), kBwdif);
    // At the very start nothing comes before the target.
    filters.Seek(0.05);
    EXPECT_EQ(filters.Chain(), kBwdif);
}

} // namespace
