#include "mpv_core.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef VANTIRO_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace {

#ifdef VANTIRO_HAVE_ALSA
void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif

// Decoded frames, filter buffers and demuxer packets are large blocks that glibc first maps of
// their own and, once the first is freed, takes from the heap instead, which keeps what the next
// recording does not reuse: the process grew by a recording's worth of frames at its second load
// and kept it after Stop. A fixed threshold keeps them mapped and returns them when freed.
void KeepLargeBlocksMapped() {
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 128 * 1024); });
#endif
}

} // namespace

// Where the machine has no sound, mpv plays on silently, and so should the terminal: the audio
// libraries it tries print their own complaints to stderr (ALSA without a card, PipeWire without
// its client configuration). Done once, before any core's threads read the environment.
void PrepareProcessForMpv() {
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef VANTIRO_HAVE_ALSA
        snd_lib_error_set_handler(SilentAlsa);
#endif
        // Unless someone is debugging PipeWire on purpose.
        setenv("PIPEWIRE_DEBUG", "0", 0);
    });
}

int MpvCheck(int rc, const char* what) {
    if (rc < 0) {
        std::fprintf(stderr, "vantiro: mpv %s: %s\n", what, mpv_error_string(rc));
    }
    return rc;
}

std::shared_ptr<MpvCore>
MpvCore::Create(std::initializer_list<std::span<const MpvOption>> options) {
    // libmpv refuses to start unless numbers are written with a decimal point, and Qt sets
    // LC_NUMERIC from the environment (a German desktop writes "1,5"). The application sets "C"
    // after creating QApplication; this covers any user of the player that does not.
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (numeric == nullptr || std::strcmp(numeric, "C") != 0) {
        std::setlocale(LC_NUMERIC, "C");
    }
    PrepareProcessForMpv();
    KeepLargeBlocksMapped();
    mpv_handle* handle = mpv_create();
    if (handle == nullptr) {
        std::fprintf(stderr, "vantiro: libmpv could not create a player core\n");
        return nullptr;
    }
    std::shared_ptr<MpvCore> core(new MpvCore(handle));
    for (const auto& list : options) {
        for (const auto& option : list) {
            if (mpv_set_option_string(handle, option.name, option.value) < 0) {
                std::fprintf(stderr, "vantiro: libmpv rejects the option %s=%s\n", option.name,
                             option.value);
            }
        }
    }
    if (MpvCheck(mpv_initialize(handle), "initialize") < 0 ||
        MpvCheck(core->m_streams.Register(handle), "stream_cb_add_ro") < 0) {
        return nullptr;
    }
    return core;
}

MpvCore::~MpvCore() {
    // Closes every stream and ends every callback before the registry goes.
    mpv_terminate_destroy(m_handle);
}
