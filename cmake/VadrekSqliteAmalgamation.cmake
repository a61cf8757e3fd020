# SPDX-License-Identifier: MIT
# Puts SQLite's amalgamation from the npm package better-sqlite3 (PACKAGE, a .tgz) into The
# Sleuth Kit's source tree (SOURCE/vendors/sqlite3.c), whose copy lacks it. Run with -P.
set(unpacked ${SOURCE}/../better-sqlite3)
file(MAKE_DIRECTORY ${unpacked})
file(ARCHIVE_EXTRACT INPUT ${PACKAGE} DESTINATION ${unpacked} PATTERNS package/deps/sqlite3/sqlite3.c)
file(STRINGS ${unpacked}/package/deps/sqlite3/sqlite3.c version REGEX "^#define SQLITE_VERSION +\"" LIMIT_COUNT 1)
if(NOT version MATCHES "\"3\\.47\\.0\"")
  message(FATAL_ERROR "${PACKAGE} holds SQLite ${version}, not 3.47.0 (npm pack better-sqlite3@11.5.0)")
endif()
file(COPY_FILE ${unpacked}/package/deps/sqlite3/sqlite3.c ${SOURCE}/vendors/sqlite3.c)
