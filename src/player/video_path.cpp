/*
 * Decides whether the picture is drawn through OpenGL or in software, and gives the reason as
 * text. ChooseVideoPath() asks the cheap questions first: the name of the Qt platform, then the
 * device nodes, and only then a throwaway context whose renderer name is searched for software
 * rasterizers. The first test that fails settles on software. The QGuiApplication must exist by
 * then, as the offscreen surface needs it.
 */
#include "video_path.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// `why` may be null; the text is then dropped.
VideoPath Decide(VideoPath path, std::string* why, std::string text) {
    if (why) {
        *why = std::move(text);
    }
    return path;
}

// Searches within the name, since drivers add details to it: "llvmpipe (LLVM ..., 256 bits)"
// counts as llvmpipe.
bool IsSoftwareRasterizer(std::string_view renderer) {
    constexpr std::array<std::string_view, 5> kSoftware = {"llvmpipe", "softpipe", "swrast",
                                                           "Software Rasterizer", "lavapipe"};
    for (const auto name : kSoftware) {
        if (renderer.find(name) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

// A GPU driver shows up as a device node. Without one, GL can only be a software rasterizer, and
// creating a context just to ask would load it (tens of MB, ~100 ms) for nothing.
bool HasGpuDevice() {
    std::error_code error;
    // With an error code given, a missing /dev/dri makes an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) {
            return true;
        }
    }
    return std::filesystem::exists("/dev/nvidia0", error);
}

VideoPath ChooseVideoPath(std::string* why) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        return Decide(VideoPath::Software, why, "Qt platform " + platform.toStdString());
    }
    if (!HasGpuDevice()) {
        return Decide(VideoPath::Software, why, "no GPU device");
    }
    QOpenGLContext context;
    QOffscreenSurface surface;
    // The surface takes the context's format, because makeCurrent() needs the two to be
    // compatible.
    surface.setFormat(context.format());
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface)) {
        return Decide(VideoPath::Software, why, "no OpenGL context");
    }
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // glGetString() may return null, which std::string must not be built from; the empty name then
    // counts as software below.
    const std::string renderer = text ? text : "";
    context.doneCurrent();
    if (renderer.empty() || IsSoftwareRasterizer(renderer)) {
        return Decide(VideoPath::Software, why, "software OpenGL (" + renderer + ")");
    }
    return Decide(VideoPath::OpenGl, why, "OpenGL on " + renderer);
}
