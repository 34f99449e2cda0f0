#pragma once

#include <QImage>

/// The frame number a numbered test recording shows: `bits` boxes of `box` pixels from the left
/// across the middle of the picture, white for a one, lowest bit first; -1 where a box is
/// neither black nor white. The boxes are laid out on a 720-pixel-wide picture; a picture of
/// another width (a scaled view) is read to scale.
inline int FrameNumber(const QImage& picture, int bits = 11, int box = 64) {
    int number = 0;
    for (int bit = 0; bit < bits; ++bit) {
        const int x = (box * bit + box / 2) * picture.width() / 720;
        const int grey = qGray(picture.pixel(x, picture.height() / 2));
        if (grey > 200) {
            number |= 1 << bit;
        } else if (grey > 55) {
            return -1;
        }
    }
    return number;
}
