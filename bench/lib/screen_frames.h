#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

/// The frame numbers an X display shows (bench/run's recordings carry them, frame_code.h), read
/// from the screen as often as the caller looks.
class ScreenFrames {
  public:
    explicit ScreenFrames(Display* display);

    /// The number shown now, frame_code::kNone where none is readable, or frame_code::kTorn. The
    /// first look, and any look that no longer finds the strips where they were, reads the whole
    /// screen; the others read only a few rows across each strip, a small fraction of the
    /// screen, so that looks can follow a picture that changes 50 times a second.
    int Look();

    /// How many looks read the whole screen.
    int WholeLooks() const { return m_wholeLooks; }

  private:
    int ReadWhole();
    int ReadBands();

    Display* m_display = nullptr;
    Window m_root = 0;
    int m_width = 0;
    int m_height = 0;
    /// The middle row of each strip the last whole look found.
    std::vector<int> m_rows;
    /// The rows read across the strips, one black row between two strips' rows, 4 bytes a pixel.
    std::vector<unsigned char> m_bands;
    int m_wholeLooks = 0;
};

/// One look at the screen: when it began (seconds) and the number it read.
struct FrameLook {
    double seconds = 0;
    int number = -1;
};

/// How a run of looks saw the pictures follow each other, against a recording played at `fps`
/// frames a second in real time, as "name=value" fields for bench/run:
///   looks, look_ms, look_max_ms  looks taken, the median and the longest time between two
///   unread, torn                 looks that read no number, or two different ones
///   first, last                  the first and the last number read
///   expected                     frames real time shows between the first and the last look
///                                that read a number
///   shown                        frames seen: each change of the number counts one frame, or
///                                as many as frame periods passed since the look before where a
///                                change spans more numbers and more than one period; exact
///                                where looks come faster than the frames, else at most what
///                                the numbers allow
///   distinct                     different numbers read
///   pace_pct                     how far the numbers advanced, % of real time
///   gap_ms                       the longest time one number stayed on the screen (from the
///                                look that first read it to the look that read the next; the
///                                window's start and end count as changes)
///   jump_max                     the most numbers the picture advanced between two looks
///   skipped                      frames that cannot have been shown: numbers passed beyond the
///                                frame periods between two looks, summed
std::string PaceFields(const std::vector<FrameLook>& looks, double fps);
