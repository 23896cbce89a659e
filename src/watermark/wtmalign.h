#pragma once

// Alignment of a layer or of a preset's text: one cell of a 3 x 3 grid, or
// none. Stored as a 32-bit integer in presets and layer files.
enum TWTMAlign : int {
    waNS = 0,
    waTL = 1,
    waTC = 2,
    waTR = 3,
    waML = 4,
    waMC = 5,
    waMR = 6,
    waBL = 7,
    waBC = 8,
    waBR = 9,
};

// Column 0 left, 1 centre, 2 right; division truncates toward zero, so
// waNS gives column -1 and row 0, which the placement treats as "keep".
constexpr int HAlignIdx(TWTMAlign align) { return (int(align) - 1) % 3; }
constexpr int VAlignIdx(TWTMAlign align) { return (int(align) - 1) / 3; }

constexpr bool IsValidAlign(int value) { return value >= waNS && value <= waBR; }
