// Owns the loading of libarchive at run time (archive_library.h): why it is
// not linked in is said there.
#include "archive/archive_library.h"

#include <dlfcn.h>

namespace {

// One function of the library into its slot: false, with the loader's
// reason, when the library lacks it.
template <typename Function>
bool Take(void* handle, const char* symbol, Function& slot, std::string& why) {
  // Clears an error left by an earlier call, so that the text read after a failed dlsym belongs to
  // this symbol.
  dlerror();
  void* found = dlsym(handle, symbol);
  if (found == nullptr) {
    const char* text = dlerror();
    // The loader has no text when a symbol exists but its value is null. The text is copied into
    // why, as later loader calls may overwrite it.
    why = text != nullptr ? text : std::string(symbol) + ": not found";
    return false;
  }
  // The type comes from the slot alone; nothing checks it against the library, so each declaration
  // must match the real function.
  slot = reinterpret_cast<Function>(found);
  return true;
}

}  // namespace

// Once this has run, the function pointers lead nowhere: the object must outlive every use of
// them.
ArchiveLibrary::~ArchiveLibrary() {
  if (handle != nullptr) dlclose(handle);
}

std::string LoadArchiveLibrary(ArchiveLibrary& library, const char* name) {
  // RTLD_NOW makes an unresolved dependency fail here and not at a later call; RTLD_LOCAL keeps
  // the library's symbols from serving others loaded afterwards.
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    return text != nullptr ? text : std::string(name) + ": cannot be loaded";
  }
  ArchiveLibrary& l = library;
  std::string why;
  // Stops at the first missing function, which is the one why names.
  const bool all = Take(handle, "archive_read_new", l.readNew, why) &&
                   Take(handle, "archive_read_free", l.readFree, why) &&
                   Take(handle, "archive_read_support_filter_all", l.supportFilterAll, why) &&
                   Take(handle, "archive_read_support_format_all", l.supportFormatAll, why) &&
                   Take(handle, "archive_read_support_format_raw", l.supportFormatRaw, why) &&
                   Take(handle, "archive_read_open", l.readOpen, why) &&
                   Take(handle, "archive_read_next_header", l.readNextHeader, why) &&
                   Take(handle, "archive_read_data", l.readData, why) &&
                   Take(handle, "archive_error_string", l.errorString, why) &&
                   Take(handle, "archive_set_error", l.setError, why) &&
                   Take(handle, "archive_format", l.format, why) &&
                   Take(handle, "archive_entry_pathname", l.entryPathname, why) &&
                   Take(handle, "archive_entry_filetype", l.entryFiletype, why) &&
                   Take(handle, "archive_entry_is_encrypted", l.entryIsEncrypted, why) &&
                   Take(handle, "archive_entry_size_is_set", l.entrySizeIsSet, why) &&
                   Take(handle, "archive_entry_size", l.entrySize, why);
  if (!all) {
    // library.handle has not been given this handle, so the destructor cannot close it again.
    dlclose(handle);
    return why;
  }
  if (library.handle != nullptr) dlclose(library.handle);
  library.handle = handle;
  return {};
}
