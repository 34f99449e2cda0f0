#include "frame_code.h"

#include <algorithm>
#include <vector>

namespace frame_code {
namespace {

constexpr int kCells = 20;
constexpr int kBits = 14;
constexpr int kFirstBit = 2;
/// Cells of fixed colour, and the colour: black cells delimit the search.
constexpr int kWhiteCells[] = {0, 17, 19};
constexpr int kBlackCells[] = {1, 16, 18};
/// Narrowest strip searched for, in pixels.
constexpr int kMinCell = 6;
/// A strip counts when it is found in this many neighbouring rows.
constexpr int kMinRows = 3;

enum class Level { Dark, Middle, Bright };

int Luma(const unsigned char* px) {
    return (29 * px[0] + 150 * px[1] + 77 * px[2]) >> 8;
}

/// A cell's brightness; a cell outside the row (-1) is no level of the strip.
Level LevelOf(int luma) {
    return luma < 0     ? Level::Middle
           : luma < 64  ? Level::Dark
           : luma > 191 ? Level::Bright
                        : Level::Middle;
}

/// Whether every pixel of the strip that the cells `levels` (at `x0`, `cw` wide) predict is of
/// that level: nothing but each cell's colour inside it, and in the edge between two cells of
/// the same colour. Only an edge between black and white may hold grey. Cell means alone can be
/// fooled by a smaller strip fitted into the real one's cells.
bool Uniform(const std::vector<int>& luma, double x0, double cw, const Level (&levels)[kCells]) {
    auto all = [&](double from, double to, Level level) {
        for (int x = static_cast<int>(x0 + from * cw); x < static_cast<int>(x0 + to * cw); ++x) {
            if (LevelOf(luma[x]) != level) {
                return false;
            }
        }
        return true;
    };
    for (int c = 0; c < kCells; ++c) {
        if (!all(c + 0.2, c + 0.8, levels[c])) {
            return false;
        }
        if (c + 1 < kCells && levels[c] == levels[c + 1] && !all(c + 0.8, c + 1.2, levels[c])) {
            return false;
        }
    }
    return true;
}

/// One row's strip, if it holds one: the number, else kNone.
int ReadRow(const unsigned char* row, int width) {
    std::vector<int> luma(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        luma[x] = Luma(row + 4 * x);
    }
    // Cell 1 starts where the row turns dark; cell 18 ends where it turns from dark.
    std::vector<int> darkStarts;
    std::vector<int> darkEnds;
    for (int x = 1; x < width; ++x) {
        const Level before = LevelOf(luma[x - 1]);
        const Level now = LevelOf(luma[x]);
        if (now == Level::Dark && before != Level::Dark) {
            darkStarts.push_back(x);
        } else if (before == Level::Dark && now != Level::Dark) {
            darkEnds.push_back(x);
        }
    }
    // The mean of a cell's middle half.
    auto cell = [&](double x0, double cw, int c) {
        const int from = static_cast<int>(x0 + (c + 0.25) * cw);
        const int to = static_cast<int>(x0 + (c + 0.75) * cw);
        if (from < 0 || to > width || to <= from) {
            return -1;
        }
        int sum = 0;
        for (int x = from; x < to; ++x) {
            sum += luma[x];
        }
        return sum / (to - from);
    };
    for (const int start : darkStarts) {
        for (const int end : darkEnds) {
            const double cw = static_cast<double>(end - start) / 18.0;
            if (cw < kMinCell) {
                continue;
            }
            const double x0 = start - cw;
            bool fits = true;
            for (const int c : kWhiteCells) {
                fits = fits && LevelOf(cell(x0, cw, c)) == Level::Bright;
            }
            for (const int c : kBlackCells) {
                fits = fits && LevelOf(cell(x0, cw, c)) == Level::Dark;
            }
            Level levels[kCells] = {};
            for (int c = 0; c < kCells; ++c) {
                levels[c] = LevelOf(cell(x0, cw, c));
            }
            int number = 0;
            for (int b = 0; fits && b < kBits; ++b) {
                const Level bit = levels[kFirstBit + b];
                fits = bit != Level::Middle;
                number = number * 2 + (bit == Level::Bright);
            }
            if (fits && Uniform(luma, x0, cw, levels)) {
                return number;
            }
        }
    }
    return kNone;
}

} // namespace

int Read(const unsigned char* pixels, int width, int height, std::size_t stride) {
    return Read(pixels, width, height, stride, nullptr);
}

int Read(const unsigned char* pixels, int width, int height, std::size_t stride,
         std::vector<int>* rows) {
    // Runs of rows that show the same number; a strip is a run of at least kMinRows.
    std::vector<int> strips;
    std::vector<int> middles;
    int runNumber = kNone;
    int runRows = 0;
    auto endRun = [&](int end) {
        if (runNumber != kNone && runRows >= kMinRows) {
            strips.push_back(runNumber);
            middles.push_back(end - (runRows + 1) / 2);
        }
    };
    for (int y = 0; y < height; ++y) {
        const int number = ReadRow(pixels + y * stride, width);
        if (number == runNumber) {
            ++runRows;
            continue;
        }
        endRun(y);
        runNumber = number;
        runRows = 1;
    }
    endRun(height);
    if (strips.size() < 2) {
        return kNone;
    }
    const bool same =
        std::all_of(strips.begin(), strips.end(), [&](int n) { return n == strips[0]; });
    if (same && rows) {
        *rows = middles;
    }
    return same ? strips[0] : kTorn;
}

} // namespace frame_code
