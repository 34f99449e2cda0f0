#include "video_path.h"

#include "gpu_device.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <array>
#include <string>
#include <string_view>

namespace {

VideoPath Decide(VideoPath path, std::string* why, std::string text) {
    if (why) {
        *why = std::move(text);
    }
    return path;
}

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

VideoPath ChooseVideoPath(std::string* why) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        return Decide(VideoPath::Software, why, "Qt platform " + platform.toStdString());
    }
    // For tests and diagnosis only: the OpenGL view on whatever GL there is (Mesa's software
    // rasterizer included), or the software view on a GPU.
    const QByteArray forced = qgetenv("VANTIRO_VIDEO_PATH");
    if (forced == "opengl") {
        return Decide(VideoPath::OpenGl, why, "VANTIRO_VIDEO_PATH=opengl");
    }
    if (forced == "software") {
        return Decide(VideoPath::Software, why, "VANTIRO_VIDEO_PATH=software");
    }
    if (!HasGpuDevice()) {
        return Decide(VideoPath::Software, why, "no GPU device");
    }
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface)) {
        return Decide(VideoPath::Software, why, "no OpenGL context");
    }
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const std::string renderer = text ? text : "";
    context.doneCurrent();
    if (renderer.empty() || IsSoftwareRasterizer(renderer)) {
        return Decide(VideoPath::Software, why, "software OpenGL (" + renderer + ")");
    }
    return Decide(VideoPath::OpenGl, why, "OpenGL on " + renderer);
}
