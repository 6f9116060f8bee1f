// Owns the demo and benchmark input generator: a synthetic data file with
// MIDI files embedded among other bytes, and optionally the list of where
// each one lies.
//
//   make_demo OUT.dat [--size BYTES] [--count N] [--seed S] [--list LIST.txt]
//   make_demo OUT.dat --from DIR [--size BYTES] [--count N] [--seed S] [--list LIST.txt]
//   make_demo OUT.dat --worst KIND [--size BYTES] [--list LIST.txt]
//
// Without options it writes a small demo input of a few files of our own
// composition. The list has one line per embedded file, "offset length" in
// decimal, in input order, which is also the order of the numbered outputs.
//
// --from embeds the files found in DIR instead (real MIDI files, say), in
// the order of their names, taken again from the first once all are used
// until COUNT are in (by default each once); they are held in memory, so DIR
// should hold only a few megabytes. Their filler holds no decoys: a real
// file's bytes are taken as they are, and only its own tags should decide
// where it ends.
//
// --worst writes an input where every position is a candidate of a
// signature's first bytes, for the benchmark's worst case:
//   mt        "MT" repeated: searched throughout, nothing found;
//   ff2f      a header chunk, then FF 2F repeated: one file, open to the end;
//   eot-mtrk  a header chunk, then FF 2F 00 "MTrk" repeated: one file whose
//             every end-of-track event is followed by a further track;
//   form      "FORM" repeated: the signature of XMI pieces, nothing found;
//   mus       "MUS" 1A repeated: the signature of MUS pieces, nothing found;
// and inputs of headers that pass their probes, for the converting run's
// cost (none converts, none is a Standard MIDI File):
//   cmf-headers  a CMF header every 512 bytes, its music broken at once;
//   hmp-headers  an HMP header and its first chunk's every 1024 bytes;
//   hmi-headers  an HMI header, its directory and its track's every 512;
//   cmf-dense    a CMF header every 16 bytes, each overlapping the next;
//   cmf-long     a CMF header every 512 bytes whose music, controllers
//                in running status and nothing else, reads on through
//                every header after it to the end of the input;
// and, for the converting run's peak memory:
//   hmi-song     one HMI piece of 128 tracks of notes filling the input,
//                which converts to one song.
//
// The filler is random, but never holds a byte pair that begins a signature
// ("MT"; "FO", "MU", "CT" and "HM" of the converted formats), so it can hold
// no tag by accident; the decoys put tags in on purpose where they must not
// start or continue a file: "MThd" followed by a byte other than 0, and a
// stray "MTrk" at least a block's length behind the end of the file before
// it (a track tag as the first signature after a final end-of-track event
// in the same block would continue that file). Files are composed twice,
// once to learn their sizes and once to write them, so memory stays bounded
// by the largest file and one chunk of filler.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/midi_compose.h"

namespace {

struct Options {
  std::string outPath;
  std::string listPath;
  uint64_t size = 24 * 1024;
  uint64_t count = 6;
  uint64_t seed = 1;
  bool countGiven = false;
  std::string worst;
  std::string fromDir;
};

constexpr uint64_t ChunkSize = 1 << 20;
constexpr uint64_t DecoyDistance = 600;  // beyond one block behind a file's end

bool ParseNumber(const char* text, uint64_t& value) {
  if (text == nullptr || *text == 0) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 0);
  return errno == 0 && end != nullptr && *end == 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: make_demo OUT.dat [--size BYTES] [--count N] [--seed S] [--list LIST.txt]\n"
               "       make_demo OUT.dat --from DIR [--size BYTES] [--count N] [--seed S] [--list "
               "LIST.txt]\n"
               "       make_demo OUT.dat --worst mt|ff2f|eot-mtrk|form|mus|cmf-headers|hmp-headers|"
               "hmi-headers|cmf-dense|cmf-long|hmi-song [--size BYTES] [--list "
               "LIST.txt]\n");
  return 2;
}

// Writes everything or reports the failure; the output goes through one
// buffer of ChunkSize bytes.
class Writer {
 public:
  explicit Writer(FILE* fileIn) : file(fileIn) { buffer.reserve(ChunkSize); }
  void Put(const uint8_t* data, size_t count) {
    while (count > 0) {
      const size_t room = ChunkSize - buffer.size();
      const size_t take = count < room ? count : room;
      buffer.insert(buffer.end(), data, data + take);
      data += take;
      count -= take;
      if (buffer.size() == ChunkSize) Drain();
    }
  }
  void Drain() {
    if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) {
      failed = true;
    }
    buffer.clear();
  }
  bool failed = false;

 private:
  FILE* file;
  std::vector<uint8_t> buffer;
};

// The pairs that begin a signature; where one would stand in the filler
// its second byte becomes Z, which begins no signature, so the change makes
// no new pair either.
constexpr uint8_t Replacement = 'Z';
bool Forbidden(uint8_t first, uint8_t second) {
  switch (first) {
    case 'M':
      return second == 'T' || second == 'U';  // "MThd", "MTrk"; "MUS" 1A
    case 'F':
      return second == 'O';  // "FORM"
    case 'C':
      return second == 'T';  // "CTMF"
    case 'H':
      return second == 'M';  // "HMIMIDIP", "HMI-MIDISONG"
    default:
      return false;
  }
}

// Random filler without any of those pairs; last carries the byte before the
// filler, so that no pair forms across two pieces either.
class Filler {
 public:
  explicit Filler(uint64_t seed) : random(seed) { chunk.resize(ChunkSize); }
  void Write(Writer& out, uint64_t count, uint8_t& last) {
    while (count > 0) {
      const size_t take = static_cast<size_t>(count < ChunkSize ? count : ChunkSize);
      for (size_t i = 0; i < take; i += 8) {
        const uint64_t word = random.Next();
        std::memcpy(chunk.data() + i, &word, take - i < 8 ? take - i : 8);
      }
      if (take > 0 && Forbidden(last, chunk[0])) chunk[0] = Replacement;
      // One pass for each first byte: a replacement makes no pair, so no
      // pass undoes another's work.
      for (const uint8_t first : {uint8_t{'M'}, uint8_t{'F'}, uint8_t{'C'}, uint8_t{'H'}}) {
        uint8_t* const end = chunk.data() + take;
        for (uint8_t* p = chunk.data(); p < end;) {
          auto* at = static_cast<uint8_t*>(std::memchr(p, first, static_cast<size_t>(end - p)));
          if (at == nullptr) break;
          if (at + 1 < end && Forbidden(first, at[1])) at[1] = Replacement;
          p = at + 1;
        }
      }
      out.Put(chunk.data(), take);
      last = chunk[take - 1];
      count -= take;
    }
  }

 private:
  MidiCompose::Random random;
  std::vector<uint8_t> chunk;
};

// A decoy of 8 bytes, never a signature where it is placed.
std::vector<uint8_t> Decoy(MidiCompose::Random& random, bool trackTagAllowed) {
  if (trackTagAllowed && random.Below(2) == 0) {
    return {'M', 'T', 'r', 'k', 0, 0, static_cast<uint8_t>(random.Below(256)), 0x10};
  }
  return {'M', 'T', 'h', 'd', static_cast<uint8_t>(random.Between(1, 255)), 0, 0, 6};
}

void PutLe(std::vector<uint8_t>& out, size_t at, uint32_t value, int count) {
  for (int k = 0; k < count; ++k)
    out[at + static_cast<size_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
}

// The repeated unit of an input of plausible headers; false for a kind of
// no such input.
bool HostileUnit(const std::string& kind, std::vector<uint8_t>& unit) {
  if (kind == "cmf-headers" || kind == "cmf-long") {
    // Version 1.1, no instruments, 48 ticks a quarter at 96 a second, the
    // music right after the header.
    unit.assign(512, kind == "cmf-long" ? 0x01 : 0x00);
    std::memcpy(unit.data(), "CTMF\x01\x01", 6);
    PutLe(unit, 0x06, 0x28, 2);
    PutLe(unit, 0x08, 0x28, 2);
    PutLe(unit, 0x0A, 48, 2);
    PutLe(unit, 0x0C, 96, 2);
    for (size_t c = 0; c < 16; ++c) unit[0x14 + c] = 0;
    PutLe(unit, 0x24, 0, 2);
    PutLe(unit, 0x26, 120, 2);
    // cmf-long: a controller, then every byte below 0x80 reads as a delay
    // or a controller's number or value in running status, through every
    // header after it (their bytes are all below 0x80 too).
    if (kind == "cmf-long") {
      const uint8_t controller[] = {0x00, 0xB0, 0x07, 0x64};
      std::memcpy(unit.data() + 0x28, controller, sizeof controller);
    } else {
      unit[0x28] = 0x00;
      unit[0x29] = 0x00;  // a data byte with no status before it
    }
    return true;
  }
  if (kind == "cmf-dense") {
    // "CTMF", version 1.0, the music at 0x100, 48 ticks a quarter at 96 a
    // second, no title; the next header's "CTMF" is this one's composer
    // and remarks offsets, its version byte this one's instrument count.
    unit = {'C',  'T',  'M',  'F',  0x00, 0x01, 0x00, 0x00,
            0x00, 0x01, 0x30, 0x00, 0x60, 0x00, 0x00, 0x00};
    return true;
  }
  if (kind == "hmp-headers") {
    // One track at 120 ticks a second, its chunk at 0x308 of 16 bytes: a
    // delay of 0 and an event no track holds.
    unit.assign(1024, 0x00);
    std::memcpy(unit.data(), "HMIMIDIP", 8);
    PutLe(unit, 0x30, 1, 4);
    PutLe(unit, 0x34, 60, 4);
    PutLe(unit, 0x38, 120, 4);
    PutLe(unit, 0x308, 0, 4);
    PutLe(unit, 0x308 + 4, 16, 4);
    unit[0x308 + 12] = 0x80;
    unit[0x308 + 13] = 0xF4;
    return true;
  }
  if (kind == "hmi-headers") {
    // One track at 120 ticks a second, the directory at 0xEC, the track at
    // 0xF0 with its events at 0x5B from its start: an event no track holds.
    unit.assign(512, 0x00);
    std::memcpy(unit.data(), "HMI-MIDISONG061595", 18);
    PutLe(unit, 0xD4, 120, 2);
    PutLe(unit, 0xE4, 1, 2);
    PutLe(unit, 0xE8, 0xEC, 4);
    PutLe(unit, 0xEC, 0xF0, 4);
    std::memcpy(unit.data() + 0xF0, "HMI-MIDITRACK", 13);
    PutLe(unit, 0xF0 + 0x57, 0x5B, 4);
    unit[0xF0 + 0x5B + 1] = 0xF4;
    return true;
  }
  return false;
}

// hmi-song: 128 tracks at 120 ticks a second, each of notes a tick apart on
// its own channel, each note a tick long; zeros after the last track.
bool WriteHmiSong(const Options& options, FILE* file) {
  constexpr size_t Tracks = 128;
  constexpr size_t Directory = 0xEC;
  constexpr size_t TrackHeader = 0xA9;
  const size_t first = Directory + 4 * Tracks;
  const uint64_t size = std::max<uint64_t>(options.size, first + Tracks * (TrackHeader + 9));
  const size_t perTrack = static_cast<size_t>((size - first) / Tracks);
  const size_t notes = (perTrack - TrackHeader - 4) / 5;
  std::vector<uint8_t> head(first, 0);
  std::memcpy(head.data(), "HMI-MIDISONG061595", 18);
  PutLe(head, 0xD4, 120, 2);
  PutLe(head, 0xE4, Tracks, 2);
  PutLe(head, 0xE8, Directory, 4);
  for (size_t t = 0; t < Tracks; ++t) {
    PutLe(head, Directory + 4 * t, static_cast<uint32_t>(first + t * perTrack), 4);
  }
  Writer out(file);
  out.Put(head.data(), head.size());
  std::vector<uint8_t> track(perTrack, 0);
  for (size_t t = 0; t < Tracks; ++t) {
    std::fill(track.begin(), track.end(), 0);
    std::memcpy(track.data(), "HMI-MIDITRACK", 13);
    PutLe(track, 0x57, TrackHeader, 4);
    size_t at = TrackHeader;
    for (size_t n = 0; n < notes; ++n) {
      const uint8_t note[] = {0x01, static_cast<uint8_t>(0x90 | (t % 16)), 0x3C, 0x40, 0x01};
      std::memcpy(track.data() + at, note, sizeof note);
      at += sizeof note;
    }
    const uint8_t end[] = {0x00, 0xFF, 0x2F, 0x00};
    std::memcpy(track.data() + at, end, sizeof end);
    out.Put(track.data(), track.size());
  }
  const uint64_t rest = size - first - Tracks * perTrack;
  const std::vector<uint8_t> zeros(static_cast<size_t>(rest), 0);
  out.Put(zeros.data(), zeros.size());
  out.Drain();
  return !out.failed;
}

// The worst-case input of the given kind; false for an unknown kind.
bool WriteWorst(const Options& options, FILE* file, FILE* list) {
  std::vector<uint8_t> unit;
  std::vector<uint8_t> head;
  if (options.worst == "mt") {
    unit = {'M', 'T'};
  } else if (options.worst == "ff2f" || options.worst == "eot-mtrk") {
    // A header chunk of format 0, one track, 96 ticks a quarter note.
    head = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60};
    unit = options.worst == "ff2f" ? std::vector<uint8_t>{0xFF, 0x2F}
                                   : std::vector<uint8_t>{0xFF, 0x2F, 0x00, 'M', 'T', 'r', 'k'};
  } else if (options.worst == "form") {
    unit = {'F', 'O', 'R', 'M'};
  } else if (options.worst == "mus") {
    unit = {'M', 'U', 'S', 0x1A};
  } else if (options.worst == "hmi-song") {
    return WriteHmiSong(options, file);
  } else if (!HostileUnit(options.worst, unit)) {
    return false;
  }
  Writer out(file);
  const uint64_t size = options.size < head.size() ? head.size() : options.size;
  out.Put(head.data(), head.size());
  std::vector<uint8_t> chunk;
  while (chunk.size() + unit.size() <= ChunkSize)
    chunk.insert(chunk.end(), unit.begin(), unit.end());
  for (uint64_t rest = size - head.size(); rest > 0;) {
    const size_t take = static_cast<size_t>(rest < chunk.size() ? rest : chunk.size());
    out.Put(chunk.data(), take);
    rest -= take;
  }
  out.Drain();
  // The file runs from its header to the end of the input; but where the
  // input ends in part of a track tag after a whole end-of-track event, the
  // file ends with that event, the bytes of the tag left out.
  uint64_t length = size;
  const uint64_t tail = head.empty() ? 0 : (size - head.size()) % unit.size();
  if (options.worst == "eot-mtrk" && tail > 3) length -= tail - 3;
  if (list != nullptr && !head.empty()) std::fprintf(list, "0 %" PRIu64 "\n", length);
  return !out.failed;
}

// The files embedded: composed from shapes, or the files of a directory,
// taken in turn.
struct Songs {
  std::vector<MidiCompose::SongShape> shapes;
  std::vector<std::vector<uint8_t>> files;
};

// Every regular, non-empty file of dir, in the order of their names; false,
// said on standard error, when there are none or one cannot be read.
bool LoadFiles(const std::string& dir, std::vector<std::vector<uint8_t>>& files) {
  std::error_code error;
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.is_regular_file(error) && entry.file_size(error) > 0) paths.push_back(entry.path());
  }
  if (error || paths.empty()) {
    std::fprintf(stderr, "make_demo: no files to embed in %s\n", dir.c_str());
    return false;
  }
  std::sort(paths.begin(), paths.end());
  for (const std::filesystem::path& path : paths) {
    std::ifstream in(path, std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
      std::fprintf(stderr, "make_demo: cannot read %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int k = 1; k < argc; ++k) {
    const std::string word = argv[k];
    const char* value = k + 1 < argc ? argv[k + 1] : nullptr;
    if (word == "--size" || word == "--count" || word == "--seed") {
      uint64_t number = 0;
      if (!ParseNumber(value, number)) return Usage();
      if (word == "--size") options.size = number;
      if (word == "--count") {
        options.count = number;
        options.countGiven = true;
      }
      if (word == "--seed") options.seed = number;
      ++k;
    } else if (word == "--list" || word == "--worst" || word == "--from") {
      if (value == nullptr) return Usage();
      (word == "--list"    ? options.listPath
       : word == "--worst" ? options.worst
                           : options.fromDir) = value;
      ++k;
    } else if (!word.empty() && word[0] != '-' && options.outPath.empty()) {
      options.outPath = word;
    } else {
      return Usage();
    }
  }
  if (options.outPath.empty()) return Usage();
  if (!options.worst.empty()) {
    std::vector<uint8_t> unit;
    if (options.worst != "mt" && options.worst != "ff2f" && options.worst != "eot-mtrk" &&
        options.worst != "form" && options.worst != "mus" && options.worst != "hmi-song" &&
        !HostileUnit(options.worst, unit)) {
      return Usage();
    }
    FILE* file = std::fopen(options.outPath.c_str(), "wb");
    if (file == nullptr) {
      std::perror(options.outPath.c_str());
      return 1;
    }
    FILE* list = options.listPath.empty() ? nullptr : std::fopen(options.listPath.c_str(), "w");
    if (!options.listPath.empty() && list == nullptr) {
      std::perror(options.listPath.c_str());
      return 1;
    }
    const bool written = WriteWorst(options, file, list);
    const bool listFailed = list != nullptr && std::fclose(list) != 0;
    if (std::fclose(file) != 0 || !written || listFailed) {
      std::fprintf(stderr, "make_demo: writing failed\n");
      return 1;
    }
    return 0;
  }
  Songs songs;
  if (!options.fromDir.empty()) {
    if (!LoadFiles(options.fromDir, songs.files)) return 1;
    if (!options.countGiven) options.count = songs.files.size();
  } else if (!options.countGiven) {
    // About one file per half mebibyte, at least one.
    options.count = options.size >= (1u << 20) ? options.size / (512 * 1024) : options.count;
  }

  // First pass: the shapes and the exact size of every file.
  const uint64_t budget = options.count > 0 ? options.size / options.count / 2 : 0;
  MidiCompose::Random plan(options.seed);
  uint64_t midiBytes = 0;
  for (uint64_t i = 0; i < options.count; ++i) {
    if (songs.files.empty()) {
      songs.shapes.push_back(MidiCompose::PickShape(plan, budget));
      midiBytes += MidiCompose::ComposeSong(songs.shapes.back()).size();
    } else {
      midiBytes += songs.files[i % songs.files.size()].size();
    }
  }
  if (midiBytes > options.size) {
    std::fprintf(stderr, "make_demo: %" PRIu64 " files do not fit in %" PRIu64 " bytes\n",
                 options.count, options.size);
    return 1;
  }

  // The gaps before each file and after the last: random shares of the
  // filler, some files back to back.
  const uint64_t filler = options.size - midiBytes;
  std::vector<uint64_t> gaps(options.count + 1, 0);
  {
    std::vector<uint64_t> weights(gaps.size());
    uint64_t total = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
      weights[i] = i > 0 && i < options.count && plan.Below(16) == 0 ? 0 : plan.Between(1, 1000);
      total += weights[i];
    }
    uint64_t given = 0;
    for (size_t i = 0; i < gaps.size(); ++i) {
      gaps[i] = static_cast<uint64_t>(static_cast<long double>(filler) * weights[i] / total);
      given += gaps[i];
    }
    gaps.back() += filler - given;
  }

  FILE* file = std::fopen(options.outPath.c_str(), "wb");
  if (file == nullptr) {
    std::perror(options.outPath.c_str());
    return 1;
  }
  FILE* list = nullptr;
  if (!options.listPath.empty()) {
    list = std::fopen(options.listPath.c_str(), "w");
    if (list == nullptr) {
      std::perror(options.listPath.c_str());
      return 1;
    }
  }

  Writer out(file);
  Filler fill(options.seed ^ 0x5DEECE66Dull);
  MidiCompose::Random decoys(options.seed + 7);
  uint8_t last = 0;
  uint64_t offset = 0;
  for (size_t i = 0; i < gaps.size(); ++i) {
    // The gap, with a decoy now and then between composed files; a track
    // tag only far enough behind the file before it.
    uint64_t rest = gaps[i];
    uint64_t sinceFile = 0;
    while (rest > 0) {
      const uint64_t piece = rest < 4096 ? rest : decoys.Between(1024, 1 << 18);
      const uint64_t take = piece < rest ? piece : rest;
      if (songs.files.empty() && take >= 16 && decoys.Below(3) == 0) {
        const uint64_t before = take - 8;
        fill.Write(out, before, last);
        const bool trackTagAllowed = i == 0 || sinceFile + before >= DecoyDistance;
        const std::vector<uint8_t> decoy = Decoy(decoys, trackTagAllowed);
        out.Put(decoy.data(), decoy.size());
        last = decoy.back();
      } else {
        fill.Write(out, take, last);
      }
      sinceFile += take;
      rest -= take;
      offset += take;
    }
    if (i == options.count) break;
    const std::vector<uint8_t> composed =
        songs.files.empty() ? MidiCompose::ComposeSong(songs.shapes[i]) : std::vector<uint8_t>();
    const std::vector<uint8_t>& song =
        songs.files.empty() ? composed : songs.files[i % songs.files.size()];
    out.Put(song.data(), song.size());
    last = song.back();
    if (list != nullptr) std::fprintf(list, "%" PRIu64 " %zu\n", offset, song.size());
    offset += song.size();
  }
  out.Drain();
  const bool listFailed = list != nullptr && std::fclose(list) != 0;
  if (std::fclose(file) != 0 || out.failed || listFailed) {
    std::fprintf(stderr, "make_demo: writing failed\n");
    return 1;
  }
  return 0;
}
