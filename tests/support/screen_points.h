#pragma once

// Points in the main window's client area (720 x 609) that tests read or click, clear of symbols,
// bevels and focus marks: a corner shows a button's face colour, a symbol point its dark symbol
// (grey when the button is disabled), a middle point takes a click.

#include <QPoint>
#include <QRect>

namespace screen {

constexpr QRect kVideoArea{0, 0, 720, 576};
constexpr QPoint kPlayCorner{3, 579};
constexpr QPoint kPauseCorner{35, 579};
constexpr QPoint kOpenCorner{99, 579};
constexpr QPoint kPlaySymbol{16, 592};
constexpr QPoint kPauseMiddle{48, 592};
constexpr QPoint kStopMiddle{80, 592};
constexpr QPoint kStopSymbol = kStopMiddle;
constexpr QPoint kOpenMiddle{116, 592};
constexpr QPoint kInfoMiddle{152, 592};

} // namespace screen
