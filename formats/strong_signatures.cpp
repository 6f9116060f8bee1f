// Owns the strong signatures of the converted formats (strong_signatures.h),
// tested at one index.
#include "formats/strong_signatures.h"

#include <cstring>

namespace {

constexpr uint8_t HmpTail[5] = {'M', 'I', 'D', 'I', 'P'};            // "HMI" then "MIDIP"
// With the three letters before it this fills p[0] to p[15], exactly PieceLookAhead bytes, so a
// longer tail would read past what the caller must provide.
constexpr uint8_t HmiTail[13] = {'-', 'M', 'I', 'D', 'I', 'S', 'O',  // "HMI" then "-MIDISONG0615"
                                 'N', 'G', '0', '6', '1', '5'};

bool MusAt(const uint8_t* p) {
  return p[0] == 'M' && p[1] == 'U' && p[2] == 'S' && p[3] == 0x1A && p[9] == 0 && p[11] == 0 &&
         p[14] == 0 && p[15] == 0;
}

// p[9] and p[11] stay untested so that both "XDIR" and "XMID" pass; ReadLayout later tells them
// apart.
bool XmiAt(const uint8_t* p) {
  return p[0] == 'F' && p[1] == 'O' && p[2] == 'R' && p[3] == 'M' && p[8] == 'X' && p[10] == 'I';
}

bool CmfAt(const uint8_t* p) {
  // The minor version comes first: 00 01 is 1.0 and 01 01 is 1.1.
  return p[0] == 'C' && p[1] == 'T' && p[2] == 'M' && p[3] == 'F' && p[5] == 1 && p[4] <= 1;
}

bool HmiFamilyAt(const uint8_t* p, MusicFormat& format) {
  if (p[0] != 'H' || p[1] != 'M' || p[2] != 'I') return false;
  if (std::memcmp(p + 3, HmpTail, sizeof HmpTail) == 0) {
    format = MusicFormat::Hmp;
    return true;
  }
  if (std::memcmp(p + 3, HmiTail, sizeof HmiTail) == 0) {
    format = MusicFormat::Hmi;
    return true;
  }
  return false;
}

}  // namespace

// The signatures start with different letters, so at most one matches and their order is free;
// format is left untouched on false.
bool PieceSignatureAt(const uint8_t* p, MusicFormat& format) {
  if (MusAt(p)) {
    format = MusicFormat::Mus;
    return true;
  }
  if (XmiAt(p)) {
    format = MusicFormat::Xmi;
    return true;
  }
  if (CmfAt(p)) {
    format = MusicFormat::Cmf;
    return true;
  }
  return HmiFamilyAt(p, format);
}
