/*
 * Creates mpv render contexts, for OpenGL or for rendering into memory, and forwards the per-frame
 * calls to them. Both factories build a parameter list and pass it to one helper, whose owning
 * pointer is then released into the new object.
 */
#include "render_context.h"

#include <vector>

#include <mpv/render_gl.h>

#include "mpv_core.h"

namespace {

// The deleter travels with the pointer; unique_ptr skips it for null, so a failed creation frees
// nothing.
std::unique_ptr<mpv_render_context, void (*)(mpv_render_context*)>
Create(MpvCore& core, mpv_render_param* params, std::string* error) {
    mpv_render_context* context = nullptr;
    const int rc = mpv_render_context_create(&context, core.Handle(), params);
    if (rc < 0) {
        if (error) {
            *error = mpv_error_string(rc);
        }
        context = nullptr;
    }
    return {context, mpv_render_context_free};
}

} // namespace

std::unique_ptr<RenderContext> RenderContext::CreateGl(std::shared_ptr<MpvCore> core,
                                                       GetProcAddress getProcAddress,
                                                       void* x11Display, std::string* error) {
    if (!core) {
        return nullptr;
    }
    mpv_opengl_init_params gl{getProcAddress, nullptr};
    // A writable array, since mpv_render_param holds its data as a non-const void*. Like `gl`, it
    // must live until Create() returns.
    char api[] = MPV_RENDER_API_TYPE_OPENGL;
    std::vector<mpv_render_param> params = {
        {MPV_RENDER_PARAM_API_TYPE, api},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
    };
    if (x11Display) {
        // Lets hardware decoding hand its frames to GL without a copy.
        params.push_back({MPV_RENDER_PARAM_X11_DISPLAY, x11Display});
    }
    // Must stay last: mpv reads the list only up to this entry.
    params.push_back({MPV_RENDER_PARAM_INVALID, nullptr});
    auto context = Create(*core, params.data(), error);
    if (!context) {
        return nullptr;
    }
    // Plain new, because make_unique cannot reach the private constructor.
    return std::unique_ptr<RenderContext>(new RenderContext(std::move(core), context.release()));
}

std::unique_ptr<RenderContext> RenderContext::CreateSw(std::shared_ptr<MpvCore> core,
                                                       std::string* error) {
    if (!core) {
        return nullptr;
    }
    char api[] = MPV_RENDER_API_TYPE_SW;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, api},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    auto context = Create(*core, params, error);
    if (!context) {
        return nullptr;
    }
    return std::unique_ptr<RenderContext>(new RenderContext(std::move(core), context.release()));
}

RenderContext::~RenderContext() {
    // Cleared before the free, so mpv no longer calls into `data`. The core is still alive here,
    // as members are destroyed after this body.
    mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
    mpv_render_context_free(m_context);
}

void RenderContext::SetUpdateCallback(UpdateCallback callback, void* data) {
    mpv_render_context_set_update_callback(m_context, callback, data);
}

std::uint64_t RenderContext::Update() {
    return mpv_render_context_update(m_context);
}

// Hands back mpv's own result, where a negative value is an error code.
int RenderContext::Render(mpv_render_param* params) {
    return mpv_render_context_render(m_context, params);
}

void RenderContext::ReportSwap() {
    mpv_render_context_report_swap(m_context);
}
