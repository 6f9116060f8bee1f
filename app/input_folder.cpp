// Owns the inputs of a run over a folder (input_folder.h).
#include "app/input_folder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Walk {
  fs::path outputDir;                               // left out; empty when it cannot be found
  std::vector<std::pair<fs::path, int64_t>> files;  // each with its size
  // Refers to the run's own skipped list, so a folder noted here is told on standard error by
  // main() and turns exit code 0 into 8.
  std::vector<HostFailure>& failures;
};

void Note(Walk& walk, const fs::path& path, const std::error_code& error) {
  walk.failures.push_back({path.string(), error.message(), false});
}

// The folder's entries, sorted by name, each file taken and each folder
// walked in its place.
void WalkFolder(Walk& walk, const fs::path& dir) {
  std::error_code error;
  if (!walk.outputDir.empty() && fs::equivalent(dir, walk.outputDir, error)) return;
  std::vector<fs::directory_entry> entries;
  fs::directory_iterator it(dir, error);
  // A listing that fails partway drops the entries already gathered; the folder is noted and the
  // walk goes on with its siblings.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(*it);
  if (error) {
    Note(walk, dir, error);
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              // Comparing names within one folder puts "a/x" before "a.mid"; whole path strings
              // would sort the other way, as "." precedes "/".
              return a.path().filename().native() < b.path().filename().native();
            });
  for (const fs::directory_entry& entry : entries) {
    std::error_code kind;
    const bool link = entry.is_symlink(kind);
    if (entry.is_directory(kind)) {
      // is_directory follows links, so the link test is what keeps a link to a parent folder from
      // looping the walk.
      if (!link) WalkFolder(walk, entry.path());
    } else if (entry.is_regular_file(kind)) {
      const std::uintmax_t size = entry.file_size(kind);
      // A file whose size cannot be read stays listed, with size 0.
      walk.files.emplace_back(entry.path(), kind ? 0 : static_cast<int64_t>(size));
    }
  }
}

}  // namespace

void ListFolderInputs(Program& p) {
  std::error_code ignored;
  const fs::path startDir = fs::current_path(ignored);
  // Lets main() mend and report even when extract.input is NoFile.
  p.run.listed = true;
  const fs::path folder = p.dos.HostPath(p.settings.inputPath);
  const std::string outputDos =
      p.settings.outputDrive + (p.settings.outputDir.empty() ? "\\" : p.settings.outputDir);
  Walk walk{p.dos.HostPath(outputDos), {}, p.run.skipped};
  WalkFolder(walk, folder);
  for (const auto& [file, size] : walk.files) {
    const fs::path relative = file.lexically_relative(folder);
    p.run.inputs.push_back({file.string(), relative.string(), size});
    const fs::path fromStart = file.lexically_relative(startDir);
    // From /home/u, /home/u/in/a.mid becomes in/a.mid, while /data/a.mid would begin with ".." and
    // stays absolute.
    const bool below = !startDir.empty() && !fromStart.empty() && *fromStart.begin() != "..";
    p.run.finds.inputs.push_back(below ? fromStart.string() : file.string());
  }
}
