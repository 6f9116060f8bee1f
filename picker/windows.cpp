// Owns the colour schemes, frames, shadows and centred titles of the picker windows.
#include "app/context.h"

const std::array<SchemeColours, SchemeCount> SchemeTable{};
void SetScheme(Context&, uint8_t) {}
void SetHiddenColours(Context&, uint8_t) {}
void DrawFrame(Context&, std::string_view, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
               FrameStyle) {}
void DropShadow(Context&, uint8_t, uint8_t, uint8_t, uint8_t) {}
void WriteCentredTitle(Context&, std::string_view, uint8_t) {}
