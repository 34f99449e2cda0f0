#pragma once

#include <string>

/// How the video reaches the screen.
enum class VideoPath {
    OpenGl,   ///< libmpv's OpenGL renderer into a QOpenGLWidget
    Software, ///< libmpv's software renderer into an image a plain widget paints
};

/// OpenGL where it is a real GPU's; software where GL is a software rasterizer (which costs
/// several times the CPU of the software renderer), is missing, or the Qt platform draws
/// offscreen (where QOpenGLWidget crashes). `why` says what decided it. For tests and diagnosis,
/// VANTIRO_VIDEO_PATH=opengl or =software in the environment decides instead (except offscreen).
VideoPath ChooseVideoPath(std::string* why = nullptr);
