#pragma once

#include <QImage>

#include <cstdint>

/// What the component needs of either video view.
class VideoView {
  public:
    virtual ~VideoView() = default;

    /// Paints the video area black (nothing loaded) or shows the video again.
    virtual void setBlank(bool blank) = 0;
    /// The picture as it is shown, in device pixels.
    virtual QImage grabVideo() = 0;
    /// Frames rendered and shown so far.
    virtual std::uint64_t framesShown() const = 0;
};
