/*
 * Reads the frame number off the X screen again and again, then sums up a series of such looks as
 * one line of pacing figures. Look first tries narrow bands around the rows where the strips were
 * last found, and falls back to grabbing the whole root window, which finds those rows anew.
 * PaceFields is separate from the grabbing: it takes the looks in time order and compares
 * neighbouring numbers with the time between them.
 */
#include "screen_frames.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "frame_code.h"
#include "median.h"

namespace {

/// Rows read above and below each strip's middle: enough for frame_code's run of rows, and
/// inside the thinnest strip a 720-wide window shows.
constexpr int kHalfBand = 3;

} // namespace

ScreenFrames::ScreenFrames(Display* display)
    : m_display(display), m_root(DefaultRootWindow(display)) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(m_display, m_root, &attributes);
    m_width = attributes.width;
    m_height = attributes.height;
}

int ScreenFrames::Look() {
    if (!m_rows.empty()) {
        const int number = ReadBands();
        // A torn picture is a valid answer and is returned as such; only bands without a readable
        // strip, as after the window has moved, lead to the search of the whole screen.
        if (number != frame_code::kNone) {
            return number;
        }
    }
    return ReadWhole();
}

int ScreenFrames::ReadWhole() {
    ++m_wholeLooks;
    // Forgotten first, so that unless this look finds the strips, the next one searches the whole
    // screen too.
    m_rows.clear();
    XImage* image = XGetImage(m_display, m_root, 0, 0, static_cast<unsigned>(m_width),
                              static_cast<unsigned>(m_height), AllPlanes, ZPixmap);
    if (!image) {
        return frame_code::kNone;
    }
    int number = frame_code::kNone;
    // frame_code::Read takes 4-byte pixels; with another depth the number stays kNone.
    if (image->bits_per_pixel == 32) {
        std::vector<int> rows;
        number =
            frame_code::Read(reinterpret_cast<const unsigned char*>(image->data), image->width,
                             image->height, static_cast<std::size_t>(image->bytes_per_line), &rows);
        // The bands read later must lie wholly on the screen, because XGetImage fails with an X
        // error for a rectangle that reaches outside it.
        const bool inside = std::all_of(rows.begin(), rows.end(), [&](int r) {
            return r - kHalfBand >= 0 && r + kHalfBand < m_height;
        });
        if (number >= 0 && inside) {
            m_rows = rows;
        }
    }
    XDestroyImage(image);
    return number;
}

int ScreenFrames::ReadBands() {
    const int band = 2 * kHalfBand + 1;
    const std::size_t stride = 4 * static_cast<std::size_t>(m_width);
    // Each strip's band of 7 rows is followed by one row left at zero, so two strips make 16 rows.
    // The black row holds no strip and ends frame_code's run; without it two equal numbers would
    // merge into one run, and Read, which wants at least two, would return kNone.
    const int rows = static_cast<int>(m_rows.size()) * (band + 1);
    m_bands.assign(stride * static_cast<std::size_t>(rows), 0);
    for (std::size_t s = 0; s < m_rows.size(); ++s) {
        XImage* image = XGetImage(m_display, m_root, 0, m_rows[s] - kHalfBand,
                                  static_cast<unsigned>(m_width), band, AllPlanes, ZPixmap);
        if (!image) {
            return frame_code::kNone;
        }
        if (image->bits_per_pixel != 32) {
            XDestroyImage(image);
            return frame_code::kNone;
        }
        for (int y = 0; y < band; ++y) {
            // Rows are copied one by one because the image's lines may be padded, while m_bands is
            // packed at exactly 4 bytes a pixel.
            std::memcpy(m_bands.data() + (s * (band + 1) + static_cast<std::size_t>(y)) * stride,
                        image->data + static_cast<std::size_t>(y) * image->bytes_per_line, stride);
        }
        XDestroyImage(image);
    }
    return frame_code::Read(m_bands.data(), m_width, rows, stride);
}

std::string PaceFields(const std::vector<FrameLook>& looks, double fps) {
    std::vector<double> intervals;
    for (std::size_t i = 1; i < looks.size(); ++i) {
        // Every look counts here, readable or not: this measures how often the screen was sampled,
        // not what it showed.
        intervals.push_back(1000 * (looks[i].seconds - looks[i - 1].seconds));
    }
    int unread = 0;
    int torn = 0;
    std::vector<FrameLook> read;
    for (const FrameLook& look : looks) {
        unread += look.number == frame_code::kNone;
        torn += look.number == frame_code::kTorn;
        // Both kNone and kTorn are negative, so only looks with a real number go on to the pacing.
        if (look.number >= 0) {
            read.push_back(look);
        }
    }
    long long expected = 0;
    long long shown = 0;
    long long skipped = 0;
    int jumpMax = 0;
    double gapMs = 0;
    double pace = 0;
    std::set<int> distinct;
    if (!read.empty()) {
        const double span = read.back().seconds - read.front().seconds;
        // Both ends count: 2 s at 25 fps is 50 periods and 51 frames.
        expected = std::llround(span * fps) + 1;
        shown = 1;
        // Starts at the first look of all, so time before the first readable number adds to the
        // first gap.
        double changed = looks.front().seconds;
        for (std::size_t i = 0; i < read.size(); ++i) {
            distinct.insert(read[i].number);
            if (i == 0) {
                continue;
            }
            const int jump = read[i].number - read[i - 1].number;
            if (jump == 0) {
                continue;
            }
            // Frame periods between the two looks: no more frames than that can have been shown.
            const auto periods =
                std::max<long long>(1, static_cast<long long>(std::ceil(
                                           (read[i].seconds - read[i - 1].seconds) * fps - 1e-9)));
            if (jump > 0) {
                // A jump of 5 across 80 ms at 25 fps spans 2 periods: 2 frames count as shown and
                // 3 as skipped. The 1e-9 taken off above keeps a rounding error from lifting an
                // exact 2 to 3.
                shown += std::min<long long>(jump, periods);
                skipped += std::max<long long>(0, jump - periods);
                jumpMax = std::max(jumpMax, jump);
            } else {
                // A step backwards counts as one new picture and never as skipped frames.
                ++shown;
            }
            gapMs = std::max(gapMs, 1000 * (read[i].seconds - changed));
            changed = read[i].seconds;
        }
        // A picture that stands still until the end has no later change to close its gap, so the
        // last look closes it.
        gapMs = std::max(gapMs, 1000 * (looks.back().seconds - changed));
        if (span > 0) {
            // 100 is real time: numbers 10 to 60 over 2 s at 25 fps give 100 * 50 / 50. With a
            // single readable look the span is 0 and the pace stays 0.
            pace = 100.0 * (read.back().number - read.front().number) / (span * fps);
        }
    }
    const double lookMax =
        intervals.empty() ? -1 : *std::max_element(intervals.begin(), intervals.end());
    char text[512];
    std::snprintf(text, sizeof text,
                  "looks=%zu look_ms=%.2f look_max_ms=%.1f unread=%d torn=%d first=%d last=%d "
                  "expected=%lld shown=%lld distinct=%zu pace_pct=%.2f gap_ms=%.1f jump_max=%d "
                  "skipped=%lld",
                  looks.size(), Median(intervals), lookMax, unread, torn,
                  read.empty() ? -1 : read.front().number, read.empty() ? -1 : read.back().number,
                  expected, shown, distinct.size(), pace, gapMs, jumpMax, skipped);
    return text;
}
