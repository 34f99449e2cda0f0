#pragma once

/// A video view as the player sees it: while PlayFile blocks the GUI thread for a load, mpv's
/// video output waits for each frame to be rendered, so the wait lets the view render.
class FrameSink {
  public:
    virtual ~FrameSink() = default;

    /// Renders a frame if mpv has one waiting; called on the GUI thread.
    virtual void RenderPending() = 0;
    /// A seek was sent: the next picture mpv shows is its own.
    virtual void SeekSent() = 0;
    /// mpv has shown the picture of the last seek. mpv waits 200 ms for a frame to be rendered,
    /// then keeps it as the one it shows without reporting it again: a view that was late and
    /// has not rendered it since the seek renders it now.
    virtual void SeekShown() = 0;
};
