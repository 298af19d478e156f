// The tables and views of SQLite files as a reader that had the file open found them, kept
// for each file while it stays as it was: another reader of the file learns what the file
// holds without reading its whole schema again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Qzbase/SqliteFileStamp.h"

struct SqliteSchemaNames {
  long long applicationId = 0;     // the header's application id
  std::vector<std::string> names;  // of the tables and views, as stored
};

// Keeps `names` for the file that `stamp` stamped (before it was read, and unchanged since).
void KeepSqliteSchemaNames(const SqliteFileStamp& stamp, SqliteSchemaNames names);
// The names kept for the file as `stamp` stamps it now; none when none were kept.
std::optional<SqliteSchemaNames> FindSqliteSchemaNames(const SqliteFileStamp& stamp);
