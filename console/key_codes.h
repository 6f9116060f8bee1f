// Owns the DOS key codes that the console's GetKey hands out: the characters
// that are keys of their own, and the scan codes that follow the 0 of an
// extended key. The key decoder makes them; the panel and the picker's
// windows act on them.
#pragma once

#include <cstdint>

inline constexpr uint8_t KeyCtrlC = 3;
inline constexpr uint8_t KeyEnter = 13;
inline constexpr uint8_t KeyEscape = 27;
// The first of the two codes of an extended key; its scan code follows.
inline constexpr uint8_t KeyExtended = 0;

inline constexpr uint8_t ScanHome = 71;
inline constexpr uint8_t ScanUp = 72;
inline constexpr uint8_t ScanPgUp = 73;
inline constexpr uint8_t ScanLeft = 75;
inline constexpr uint8_t ScanRight = 77;
inline constexpr uint8_t ScanEnd = 79;
inline constexpr uint8_t ScanDown = 80;
inline constexpr uint8_t ScanPgDn = 81;
