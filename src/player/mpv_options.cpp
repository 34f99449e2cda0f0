#include "mpv_options.h"

#include "gpu_device.h"
#include "language.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

const MpvOption kPlayer[] = {
    // No configuration, scripts or profiles of mpv's own, nothing written back.
    {"config", "no"},
    {"load-scripts", "no"},
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"ytdl", "no"},
    {"osc", "no"},
    {"resume-playback", "no"},
    {"save-position-on-quit", "no"},
    {"use-filedir-conf", "no"},

    // No input of mpv's own: the window decides what a key or click does.
    {"input-default-bindings", "no"},
    {"input-builtin-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"input-terminal", "no"},
    {"input-media-keys", "no"},
    {"input-cursor", "no"},

    // Silent: nothing on the terminal, no on-screen messages.
    {"terminal", "no"},
    {"msg-level", "all=no"},
    {"osd-level", "0"},
    {"osd-bar", "no"},

    // Nothing read beside the recording: no neighbouring subtitle, audio or cover files, no
    // references out of the stream, no cache files.
    {"autoload-files", "no"},
    {"audio-file-auto", "no"},
    {"sub-auto", "no"},
    {"cover-art-auto", "no"},
    {"audio-display", "no"},
    {"access-references", "no"},
    {"load-unsafe-playlists", "no"},
    {"prefetch-playlist", "no"},
    {"cache", "no"},
    {"cache-on-disk", "no"},

    // Only the MPEG transport stream demuxer, and FFmpeg may open nothing but local files: a
    // ".trp" holding a playlist, EDL, HLS manifest or URL is read as a (broken) transport stream.
    {"demuxer", "lavf"},
    {"demuxer-lavf-format", "mpegts"},
    {"stream-lavf-o", "protocol_whitelist=file"},
    // A short probe: a multiplex with many streams opens at once instead of after lavf's five
    // seconds of analysis; half a second still finds the parameters of every stream we play.
    {"demuxer-lavf-analyzeduration", "0.5"},

    // Broadcast defaults: German sound where there is a choice, subtitles only when forced
    // (chosen after the load), hardware decoding where it is known to be safe.
    {"alang", GermanCodes()},
    {"sid", "no"},
    {"hwdec", "auto-safe"},

    // The sound servers and ALSA, in that order; SDL's audio probe, next in mpv's own list,
    // can take a tenth of a second at start. Without a sound device it plays on, silently.
    {"ao", "pipewire,pulse,alsa"},
    {"audio-fallback-to-null", "yes"},
    {"audio-client-name", "vantiro"},

    // At the end the last frame stays and playback is not paused, so that Pause still toggles and
    // a seek back plays on.
    {"idle", "yes"},
    {"keep-open", "yes"},
    {"keep-open-pause", "no"},

    // Rendering returns at once instead of waiting for the frame's display time.
    {"video-timing-offset", "0"},
    // The software scaler's colour conversion in one thread: the same pictures, and at SD and
    // HD sizes its worker threads cost more than they save.
    {"zimg-threads", "1"},
    // Bicubic (Mitchell-Netravali) rather than mpv's Lanczos: as sharp a picture in a smaller
    // window or full screen, at a fifth less of the scaler's time when HD is shown smaller.
    {"zimg-scaler", "bicubic"},
};

// Only the render API's output: no window of mpv's own, even while no render context exists.
constexpr MpvOption kWithView[] = {
    {"vo", "libmpv"},
};

// No GPU: nothing to decode on, and probing the hardware decoders only prints their loaders'
// complaints on the terminal.
constexpr MpvOption kWithoutGpu[] = {
    {"hwdec", "no"},
};

constexpr MpvOption kHeadless[] = {
    {"vo", "null"},
    {"ao", "null"},
};

} // namespace

bool IsSdPrimaries(const std::string& primaries) {
    return primaries == "bt.601-625" || primaries == "bt.601-525";
}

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

namespace {

bool ShrinksByMoreThanAThird(PictureSize from, PictureSize to) {
    return to.width * 3 < from.width * 2 || to.height * 3 < from.height * 2;
}

/// FFmpeg's scaler from `from` to `to`, with the filter RendererScaler() would choose.
std::string Scale(PictureSize from, PictureSize to) {
    return "scale=" + std::to_string(to.width) + ":" + std::to_string(to.height) +
           ":flags=" + (ShrinksByMoreThanAThird(from, to) ? "bilinear" : "fast_bilinear");
}

bool Prescaled(const VideoFilters& filters) {
    return filters.shown && filters.deinterlace &&
           filters.shown->shown.width < filters.shown->decoded.width;
}

} // namespace

const char* RendererScaler(PictureSize from, PictureSize to) {
    return ShrinksByMoreThanAThird(from, to) ? "bilinear" : "fast-bilinear";
}

PictureSize FilteredSize(const VideoFilters& filters) {
    if (!filters.shown) {
        return {};
    }
    if (Prescaled(filters)) {
        return {filters.shown->shown.width, filters.shown->decoded.height};
    }
    return filters.shown->decoded;
}

std::string VideoFilterChain(const VideoFilters& filters) {
    std::string chain;
    if (filters.sdPrimaries) {
        // A TV, ffmpeg and VLC show SD colours unconverted. mpv would convert the gamut in
        // linear light, which costs its scaler the better part of its time and turns pure green
        // into (0, 255, 40), and convert the gamma 2.8 that SD broadcasts declare, which darkens
        // the picture.
        chain = "format=primaries=bt.709:gamma=bt.1886";
    }
    std::vector<std::string> graph;
    if (Prescaled(filters)) {
        // Scaling along the lines keeps the fields apart, so the deinterlacer can come after it
        // and work on fewer pixels: 720 instead of 1920 a line for HD in the window. The rest of
        // the scaling is left to the renderer, which scales only the frames shown: during an
        // exact seek every frame decoded before the target passes the filters too.
        graph.push_back(Scale(filters.shown->decoded, FilteredSize(filters)));
    }
    if (filters.deinterlace) {
        // bwdif at field rate, as mpv's own deinterlacer, but in one thread: the filter graph's
        // threads cost more in synchronisation than they gain at SD and HD sizes.
        graph.emplace_back("bwdif=mode=send_field");
    }
    if (!graph.empty() && filters.from && *filters.from > 0.0) {
        // Ahead of the rest; the quotes keep the expression's comma out of the graph's syntax.
        char at[32];
        const auto written =
            std::to_chars(at, at + sizeof at, *filters.from, std::chars_format::fixed, 3);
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

std::span<const MpvOption> PlayerOptions() {
    return kPlayer;
}

std::span<const MpvOption> MachineOptions() {
    if (HasGpuDevice()) {
        return {};
    }
    return kWithoutGpu;
}

std::span<const MpvOption> HeadlessOptions() {
    return kHeadless;
}

std::span<const MpvOption> ViewOptions() {
    return kWithView;
}
