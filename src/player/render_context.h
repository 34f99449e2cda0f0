#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <mpv/render.h>

class MpvCore;

/// One mpv render context. It holds a share of the core, so the core outlives it and is freed
/// after it, whatever order its owners go in.
class RenderContext {
  public:
    using UpdateCallback = void (*)(void* data);
    using GetProcAddress = void* (*)(void* data, const char* name);

    /// The OpenGL renderer; call with the target GL context current. Null, with mpv's reason in
    /// `error`, when it cannot be created.
    static std::unique_ptr<RenderContext> CreateGl(std::shared_ptr<MpvCore> core,
                                                   GetProcAddress getProcAddress, void* x11Display,
                                                   std::string* error);
    /// The software renderer into memory.
    static std::unique_ptr<RenderContext> CreateSw(std::shared_ptr<MpvCore> core,
                                                   std::string* error);

    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;
    /// Frees the render context (an OpenGL one with its GL context current), then lets go of the
    /// core. No update callback runs once it has returned.
    ~RenderContext();

    /// `callback` runs on one of mpv's threads whenever a new frame is to be rendered; it fires
    /// once at once on the calling thread.
    void SetUpdateCallback(UpdateCallback callback, void* data);
    /// mpv_render_context_update(): MPV_RENDER_UPDATE_FRAME when a frame wants rendering.
    std::uint64_t Update();
    /// Renders the current frame with `params` (terminated by MPV_RENDER_PARAM_INVALID).
    int Render(mpv_render_param* params);
    void ReportSwap();

  private:
    RenderContext(std::shared_ptr<MpvCore> core, mpv_render_context* context)
        : m_core(std::move(core)), m_context(context) {}

    // Declared first, so released last.
    std::shared_ptr<MpvCore> m_core;
    mpv_render_context* m_context = nullptr;
};
