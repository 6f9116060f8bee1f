// Owns the cleaning of member names (archive_members.h): what a
// directory holds as a name becomes text the report can carry, and a member
// is added to the directory only with a name and data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/archive_members.h"

// A name as the report can carry it (archive_members.h): the C1 controls
// (U+0080 to U+009F), the line and paragraph separators (U+2028, U+2029),
// the marks and overrides of the text's direction and the characters of no
// width go with the C0 ones, since a terminal or a reader of lines acts on
// them too, or they hide what the name is.
std::string CleanName(std::string_view raw);

// A member found in a directory, before it is sorted; raw is its name as the
// directory holds it.
void AddMember(ArchiveDirectory& directory, uint64_t offset, uint64_t length, std::string_view raw);
