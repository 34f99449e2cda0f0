#pragma once

#include <cstdint>
#include <string>

/// The player component as the window uses it: seven members, no events.
/// Seconds are double precision throughout; "nothing playable" is a Duration of 0.
class DvbPlayer {
  public:
    virtual ~DvbPlayer() = default;

    /// Starts playing the recording at `path` (absolute, UTF-8); returns once it is loaded or has
    /// failed, so that Duration() read afterwards is meaningful.
    virtual void PlayFile(const std::string& path) = 0;
    /// Ends playback; harmless with nothing loaded.
    virtual void Stop() = 0;
    /// 1 while a recording is loaded, playing or paused; any other value when nothing is.
    virtual std::int16_t PlayState() const = 0;
    /// Toggles pause: one call pauses, the next resumes.
    virtual void Pause() = 0;
    /// Play position in seconds from the start of the recording; advances during playback.
    virtual double Position() const = 0;
    /// Moves playback to `seconds` from the start of the recording.
    virtual void Position(double seconds) = 0;
    /// Length of the loaded recording in seconds; 0 when nothing playable is loaded.
    virtual double Duration() const = 0;
};
