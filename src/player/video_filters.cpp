#include "video_filters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

// The frames an exact seek decodes before its target skip the filters up to this long before
// it: the deinterlacer still has the frame before the one shown, whatever mpv's rounding.
constexpr double kFilterMargin = 0.1;

// Whether `primaries` are those of SD television, BT.601 for 625 or 525 lines.
bool IsSdPrimaries(const std::string& primaries) {
    return primaries == "bt.601-625" || primaries == "bt.601-525";
}

bool ShrinksByMoreThanAThird(PictureSize from, PictureSize to) {
    return to.width * 3 < from.width * 2 || to.height * 3 < from.height * 2;
}

// The scaler filter for the software renderer's pass from `from` (after the video filters) to
// `to`: two taps where the picture shrinks by less than a third (SD's 576 lines to 540) or
// grows, a filter that widens with the ratio where it shrinks more, so nothing aliases.
const char* RendererScaler(PictureSize from, PictureSize to) {
    return ShrinksByMoreThanAThird(from, to) ? "bilinear" : "fast-bilinear";
}

// FFmpeg's scaler from `from` to `to`, with the filter RendererScaler() would choose.
std::string Scale(PictureSize from, PictureSize to) {
    return "scale=" + std::to_string(to.width) + ":" + std::to_string(to.height) +
           ":flags=" + (ShrinksByMoreThanAThird(from, to) ? "bilinear" : "fast_bilinear");
}

} // namespace

PictureSize FittedSize(double aspect, PictureSize area) {
    if (area.width <= 0 || area.height <= 0 || !(aspect > 0.0)) {
        return {};
    }
    const auto even = [](double pixels) {
        return std::max(2, 2 * static_cast<int>(std::lround(pixels / 2)));
    };
    // As wide (or as high) as the area, where mpv's renderer shows it.
    if (area.width <= area.height * aspect) {
        return {area.width, std::min(area.height, even(area.width / aspect))};
    }
    return {std::min(area.width, even(area.height * aspect)), area.height};
}

void VideoFilters::Start(bool interlaced, const std::string& primaries) {
    m_interlaced = interlaced;
    m_sdPrimaries = IsSdPrimaries(primaries);
}

bool VideoFilters::TakeInterlaced(bool interlaced) {
    // Only ever on: the deinterlacer's output frames are progressive, so it stays on for the
    // rest of the file once the decoder reported an interlaced frame.
    if (!interlaced || m_interlaced) {
        return false;
    }
    m_interlaced = true;
    return true;
}

void VideoFilters::Choose(const VideoPicture& picture, PictureSize area) {
    m_chosen = true;
    m_hardware = picture.hardware;
    m_shown = ShownFor(picture, area);
}

void VideoFilters::Seek(std::optional<double> target) {
    // mpv would pass every frame decoded before the target through the deinterlacer, only to
    // drop it after.
    m_from = target ? std::optional(*target - kFilterMargin) : std::nullopt;
}

std::optional<VideoFilters::Shown> VideoFilters::ShownFor(const VideoPicture& picture,
                                                          PictureSize area) const {
    // Frames decoded in hardware stay there, and are scaled by the GPU.
    if (picture.hardware || area.width <= 0 || area.height <= 0) {
        return std::nullopt;
    }
    // FFmpeg's scaler converts with the matrix alone, as zimg does for BT.709 colours (and for
    // SD ones shown as such); other primaries or transfers zimg converts in linear light, and
    // FFmpeg knows the BT.601 and BT.709 matrices only.
    const bool bt709 =
        m_sdPrimaries || (picture.primaries == "bt.709" && picture.gamma == "bt.1886");
    if (!bt709 || (picture.matrix != "bt.601" && picture.matrix != "bt.709") ||
        picture.size.width <= 0 || picture.size.height <= 0) {
        return std::nullopt;
    }
    const PictureSize shown = FittedSize(picture.aspect, area);
    if (shown.width <= 0) {
        return std::nullopt;
    }
    return Shown{picture.size, shown};
}

bool VideoFilters::Prescaled() const {
    return m_shown && Deinterlaced() && m_shown->shown.width < m_shown->decoded.width;
}

bool VideoFilters::LinesScaledAfter() const {
    return m_shown && Deinterlaced() && m_shown->shown.height < m_shown->decoded.height;
}

PictureSize VideoFilters::FilteredSize() const {
    // The decoded size, narrowed to the width shown where an interlaced picture is shown
    // narrower (see Chain()).
    if (!m_shown) {
        return {};
    }
    if (Prescaled()) {
        return {m_shown->shown.width, m_shown->decoded.height};
    }
    return m_shown->decoded;
}

std::string VideoFilters::Chain() const {
    std::string chain;
    if (m_sdPrimaries) {
        // A TV, ffmpeg and VLC show SD colours unconverted. mpv would convert the gamut in
        // linear light, which costs its scaler the better part of its time and turns pure green
        // into (0, 255, 40), and convert the gamma 2.8 that SD broadcasts declare, which darkens
        // the picture.
        chain = "format=primaries=bt.709:gamma=bt.1886";
    }
    std::vector<std::string> graph;
    if (Prescaled()) {
        // Scaling along the lines keeps the fields apart, so the deinterlacer can come after it
        // and work on fewer pixels: 720 instead of 1920 a line for HD in the window. The rest of
        // the scaling is left to the renderer, which scales only the frames shown: during an
        // exact seek every frame decoded before the target passes the filters too.
        graph.push_back(Scale(m_shown->decoded, FilteredSize()));
    }
    if (Deinterlaced()) {
        // bwdif at field rate, as mpv's own deinterlacer, but in one thread: the filter graph's
        // threads cost more in synchronisation than they gain at SD and HD sizes.
        graph.emplace_back("bwdif=mode=send_field");
    }
    if (LinesScaledAfter()) {
        // The deinterlaced frames are brought to the lines shown (576 to 540 for SD 4:3 in the
        // window) in their own YUV planes, so that the renderer only converts them to RGB, in
        // FFmpeg's SIMD code: scaling and converting in one pass of its packed-RGB path costs a
        // tenth more of the CPU. Paused too, although a paused seek then pays for the scaler's
        // start: a chain whose frames change size has mpv set its video output up anew, and
        // the picture goes black until the next frame comes.
        graph.push_back(Scale(FilteredSize(), m_shown->shown));
        // The pixels are square at the size shown; the aspect the scaler works out from the
        // rounded size (SD 16:9: 720 x 406) would have the renderer scale it by a line again.
        graph.emplace_back("setsar=1");
    }
    // The frames before the seek's target are dropped only where the others filter them in
    // software: other frames cost nothing before the renderer, which draws only those shown.
    if (!graph.empty() && m_from && *m_from > 0.0) {
        // Ahead of the rest; the quotes keep the expression's comma out of the graph's syntax.
        char at[32];
        const auto written =
            std::to_chars(at, at + sizeof at, *m_from, std::chars_format::fixed, 3);
        graph.insert(graph.begin(), "select='not(lt(t," + std::string(at, written.ptr) + "))'");
    }
    if (!graph.empty()) {
        std::string joined;
        for (const std::string& filter : graph) {
            joined += (joined.empty() ? "" : ",") + filter;
        }
        chain += std::string(chain.empty() ? "" : ",") + "lavfi=[" + joined + "]:o=[threads=1]";
    }
    return chain;
}

std::array<MpvOption, 3> VideoFilters::ScalerOptions() const {
    // FFmpeg's scaler scales and converts to RGB in one pass with its SIMD code (its fast mode;
    // with mpv's accurate flags it would run its C code), straight into the view's pixels; zimg
    // would unpack and pack every pixel as well.
    return {{
        {"sws-allow-zimg", m_shown ? "no" : "yes"},
        {"sws-fast", m_shown ? "yes" : "no"},
        {"sws-scaler", m_shown ? RendererScaler(FilteredSize(), m_shown->shown) : "bicubic"},
    }};
}
