#pragma once

/// A video view as the player sees it: while PlayFile blocks the GUI thread for a load, mpv's
/// video output waits for each frame to be rendered, so the wait lets the view render.
class FrameSink {
  public:
    virtual ~FrameSink() = default;

    /// Renders a frame if mpv has one waiting; called on the GUI thread.
    virtual void RenderPending() = 0;
};
