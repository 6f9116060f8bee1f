// The program's own spelling of libarchive's interface (archive/
// libarchive_abi.h) against the library's headers: every function the
// loader takes has the type the header declares, and every number is the
// header's, so a library of the soname loaded at run time is called as it
// was built to be.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <type_traits>

#include "archive/archive_library.h"
#include "archive/libarchive_abi.h"

namespace {

namespace la = libarchive;

static_assert(std::is_same_v<la::SSize, la_ssize_t>);
static_assert(std::is_same_v<la::Int64, la_int64_t>);
static_assert(std::is_same_v<la::OpenCallback, archive_open_callback>);
static_assert(std::is_same_v<la::ReadCallback, archive_read_callback>);
static_assert(std::is_same_v<la::CloseCallback, archive_close_callback>);

static_assert(std::is_same_v<la::ReadNew, decltype(&archive_read_new)>);
static_assert(std::is_same_v<la::ReadFree, decltype(&archive_read_free)>);
static_assert(std::is_same_v<la::SupportAll, decltype(&archive_read_support_filter_all)>);
static_assert(std::is_same_v<la::SupportAll, decltype(&archive_read_support_format_all)>);
static_assert(std::is_same_v<la::SupportAll, decltype(&archive_read_support_format_raw)>);
static_assert(std::is_same_v<la::ReadOpen, decltype(&archive_read_open)>);
static_assert(std::is_same_v<la::ReadNextHeader, decltype(&archive_read_next_header)>);
static_assert(std::is_same_v<la::ReadData, decltype(&archive_read_data)>);
static_assert(std::is_same_v<la::ErrorString, decltype(&archive_error_string)>);
// archive_set_error carries a printf attribute, which a template argument
// drops with a warning: an initialisation takes it only where the types are
// one, as no other function pointer converts, and inside sizeof it is
// compiled without being made, so the test needs no libarchive to link.
static_assert(sizeof(la::SetError{&archive_set_error}) == sizeof(void (*)()));
static_assert(std::is_same_v<la::Format, decltype(&archive_format)>);
static_assert(std::is_same_v<la::EntryPathname, decltype(&archive_entry_pathname)>);
static_assert(std::is_same_v<la::EntryFiletype, decltype(&archive_entry_filetype)>);
static_assert(std::is_same_v<la::EntryFlag, decltype(&archive_entry_is_encrypted)>);
static_assert(std::is_same_v<la::EntryFlag, decltype(&archive_entry_size_is_set)>);
static_assert(std::is_same_v<la::EntrySize, decltype(&archive_entry_size)>);

TEST(LibarchiveAbi, NumbersAreTheHeaders) {
  EXPECT_EQ(la::Eof, ARCHIVE_EOF);
  EXPECT_EQ(la::Ok, ARCHIVE_OK);
  EXPECT_EQ(la::Retry, ARCHIVE_RETRY);
  EXPECT_EQ(la::Warn, ARCHIVE_WARN);
  EXPECT_EQ(la::Failed, ARCHIVE_FAILED);
  EXPECT_EQ(la::Fatal, ARCHIVE_FATAL);
  EXPECT_EQ(la::FormatRaw, ARCHIVE_FORMAT_RAW);
  EXPECT_EQ(la::RegularFile, static_cast<mode_t>(AE_IFREG));
}

}  // namespace
