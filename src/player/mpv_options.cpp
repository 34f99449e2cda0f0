#include "mpv_options.h"

#include "gpu_device.h"
#include "language.h"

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
