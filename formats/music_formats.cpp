// Owns the dispatch from a format to its probe and converter
// (music_formats.h).
#include "formats/music_formats.h"

const char* MusicFormatName(MusicFormat format) {
  switch (format) {
    case MusicFormat::Smf:
      return "smf";
    case MusicFormat::Mus:
      return "mus";
    case MusicFormat::Xmi:
      return "xmi";
    case MusicFormat::Hmp:
      return "hmp";
    case MusicFormat::Hmi:
      return "hmi";
    case MusicFormat::Cmf:
      return "cmf";
  }
  return "smf";
}

PieceProbe ProbePiece(MusicFormat format, const uint8_t* bytes, size_t count, uint64_t remaining) {
  switch (format) {
    case MusicFormat::Mus:
      return ProbeMus(bytes, count, remaining);
    case MusicFormat::Xmi:
      return ProbeXmi(bytes, count, remaining);
    case MusicFormat::Hmp:
      return ProbeHmp(bytes, count, remaining);
    case MusicFormat::Hmi:
      return ProbeHmi(bytes, count, remaining);
    case MusicFormat::Cmf:
      return ProbeCmf(bytes, count, remaining);
    case MusicFormat::Smf:
      break;
  }
  return {};
}

Conversion ConvertPiece(MusicFormat format, const uint8_t* bytes, size_t count) {
  switch (format) {
    case MusicFormat::Mus:
      return ConvertMus(bytes, count);
    case MusicFormat::Xmi:
      return ConvertXmi(bytes, count);
    case MusicFormat::Hmp:
      return ConvertHmp(bytes, count);
    case MusicFormat::Hmi:
      return ConvertHmi(bytes, count);
    case MusicFormat::Cmf:
      return ConvertCmf(bytes, count);
    case MusicFormat::Smf:
      break;
  }
  Conversion none;
  none.problem = "not a converted format";
  return none;
}
