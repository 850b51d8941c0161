// The sixteen colours of the text screen, by their numbers in the attribute
// byte (backgrounds use the first eight).
#pragma once

#include <cstdint>

inline constexpr int16_t BLACK = 0;
inline constexpr int16_t BLUE = 1;
inline constexpr int16_t GREEN = 2;
inline constexpr int16_t CYAN = 3;
inline constexpr int16_t RED = 4;
inline constexpr int16_t MAGENTA = 5;
inline constexpr int16_t BROWN = 6;
inline constexpr int16_t LIGHT_GREY = 7;
inline constexpr int16_t DARK_GREY = 8;
inline constexpr int16_t LIGHT_BLUE = 9;
inline constexpr int16_t LIGHT_GREEN = 10;
inline constexpr int16_t LIGHT_CYAN = 11;
inline constexpr int16_t LIGHT_RED = 12;
inline constexpr int16_t LIGHT_MAGENTA = 13;
inline constexpr int16_t YELLOW = 14;
inline constexpr int16_t WHITE = 15;
