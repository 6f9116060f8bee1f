// Owns where a piece of a converted format may begin: for each format the
// bytes of its header that are fixed or bounded by what its probe accepts
// (its strong signature: "MUS" 1A with the high bytes of its channel
// counts and its reserved word zero; "FORM" and a form type "X?I?"; the
// first sixteen bytes of "HMIMIDIP" and "HMI-MIDISONG061595"; "CTMF" and a
// version 1.0 or 1.1). Nothing here reads outside the bytes it is handed.
#pragma once

#include <cstdint>

#include "formats/music_formats.h"

// The bytes a test at an index reads from that index on.
constexpr int PieceLookAhead = 16;

// The strong signature at p, which holds PieceLookAhead readable bytes.
bool PieceSignatureAt(const uint8_t* p, MusicFormat& format);
