# Writes build_info.h for the version line: the commit the tree was built
# from (with -dirty for changes not committed), or, outside a git checkout,
# the build date (SOURCE_DATE_EPOCH when set, for reproducible builds).
# Run at every build; the header is rewritten only when its text changes,
# so an unchanged tree recompiles nothing.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -P build_info.cmake
set(commit "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  endif()
endif()
# Only without a commit, so that a new day alone rebuilds nothing.
set(date "")
if(commit STREQUAL "")
  string(TIMESTAMP date "%Y-%m-%d" UTC)
endif()
set(text "// Written by cmake/build_info.cmake at every build.
#pragma once
#define FERROLAN_BUILD_COMMIT \"${commit}\"
#define FERROLAN_BUILD_DATE \"${date}\"
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
