#include "mpv_core.h"

#include <clocale>
#include <cstdio>
#include <cstring>

#ifdef VANTIRO_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace {

#ifdef VANTIRO_HAVE_ALSA
// On a machine without a sound card ALSA's library prints a dozen lines to stderr while mpv
// looks for an audio output; playback then goes on silently, and so should the terminal.
void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif

} // namespace

int MpvCheck(int rc, const char* what) {
    if (rc < 0) {
        std::fprintf(stderr, "vantiro: mpv %s: %s\n", what, mpv_error_string(rc));
    }
    return rc;
}

std::shared_ptr<MpvCore> MpvCore::Create(std::initializer_list<std::span<const MpvOption>> options) {
    // libmpv refuses to start unless numbers are written with a decimal point, and Qt sets
    // LC_NUMERIC from the environment (a German desktop writes "1,5"). The application sets "C"
    // after creating QApplication; this covers any user of the player that does not.
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (numeric == nullptr || std::strcmp(numeric, "C") != 0) {
        std::setlocale(LC_NUMERIC, "C");
    }
#ifdef VANTIRO_HAVE_ALSA
    snd_lib_error_set_handler(SilentAlsa);
#endif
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
