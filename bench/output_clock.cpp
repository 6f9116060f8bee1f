// Owns the benchmark's clock of outputs: it watches a directory and notes
// the monotonic time at which each numbered output (NNNNNNNN.MID) appears
// there under its final name, created or renamed into place, so that the
// time per output can be compared between the first and the last thousand
// of a long run without touching the program.
//
//   output_clock DIR COUNT TIMES.txt
//
// Prints "ready" once the watch is set, then ends after COUNT outputs, or
// when it is sent SIGTERM, writing one line per output to TIMES.txt: its
// number and the time in nanoseconds.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void OnTerm(int) {
  stopRequested = 1;
}

// The number of an output's final name, or 0 for any other name.
unsigned long OutputNumber(const char* name) {
  if (std::strlen(name) != 12 || std::strcmp(name + 8, ".MID") != 0) return 0;
  unsigned long number = 0;
  for (int k = 0; k < 8; ++k) {
    if (name[k] < '0' || name[k] > '9') return 0;
    number = number * 10 + static_cast<unsigned long>(name[k] - '0');
  }
  return number;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: output_clock DIR COUNT TIMES.txt\n");
    return 2;
  }
  const unsigned long count = std::strtoul(argv[2], nullptr, 10);
  struct sigaction term {};
  term.sa_handler = OnTerm;
  sigaction(SIGTERM, &term, nullptr);
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, argv[1], IN_CREATE | IN_MOVED_TO) < 0) {
    std::perror("output_clock: inotify");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::vector<std::pair<unsigned long, long long>> seen;
  seen.reserve(count);
  alignas(inotify_event) char buffer[1 << 16];
  bool overflow = false;
  while (seen.size() < count && stopRequested == 0) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const long long ns = now.tv_sec * 1000000000LL + now.tv_nsec;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_Q_OVERFLOW) != 0) overflow = true;
      const unsigned long number = event->len > 0 ? OutputNumber(event->name) : 0;
      if (number != 0) seen.emplace_back(number, ns);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  FILE* out = std::fopen(argv[3], "w");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  for (const auto& [number, ns] : seen) std::fprintf(out, "%lu %lld\n", number, ns);
  std::fclose(out);
  if (overflow) {
    std::fprintf(stderr, "output_clock: the kernel's event queue overflowed\n");
    return 1;
  }
  return 0;
}
