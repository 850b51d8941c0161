// Off-screen window objects: a picture composed in memory, shown and hidden
// with whole-rectangle writes.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int16_t SHADOW_NONE = 0;
inline constexpr int16_t SHADOW_DIM = 1;
inline constexpr int16_t SHADOW_BLACK = 2;
inline constexpr int16_t SHADOW_GREY = 3;

inline constexpr int16_t SNAP_SAVE = 1;
inline constexpr int16_t SNAP_RESTORE = 2;

struct TextWindow {
    int16_t x1 = 0;
    int16_t y1 = 0;
    int16_t x2 = 0;  // plus 2 with a shadow
    int16_t y2 = 0;  // plus 1 with a shadow
    // (character, attribute) pairs, row by row, (x2 - x1 + 1) cells a row; each
    // holds (W + 1) x (H + 1) cells, the picture being the first W x H. Empty
    // when not created.
    std::vector<uint8_t> image;
    std::vector<uint8_t> savedBackground;
    int16_t shadowKind = SHADOW_NONE;
    int16_t frameType = -1;
    int16_t shown = 0;
};

int CreateTextWindow(TextWindow& window, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                     int16_t background, int16_t foreground, int16_t frameType, int16_t shadowKind);
void ShowTextWindow(TextWindow& window);
void HideTextWindow(TextWindow& window);
void DestroyTextWindow(TextWindow& window);
int MoveTextWindow(TextWindow& window, int16_t nx, int16_t ny);
int MoveTextWindowNoRestore(TextWindow& window, int16_t nx, int16_t ny);
// SNAP_SAVE, SNAP_RESTORE, or any other mode to query the slot.
const uint8_t* ScreenSnapshot(int16_t mode);
