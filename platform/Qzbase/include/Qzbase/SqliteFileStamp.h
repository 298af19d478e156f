// What tells an SQLite file (a GeoPackage) changed: its identity, size and time, those of
// its write-ahead log, and SQLite's change counter and schema cookie.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

struct SqliteFileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0, walSize = -1;
  timespec modified{}, walModified{};
  unsigned char counters[8] = {};

  bool operator==(const SqliteFileStamp& o) const;
};

// The stamp of the file now; none when it is no regular SQLite file or cannot be read.
std::optional<SqliteFileStamp> SqliteFileStampOf(const std::string& path);
