#include "Qzbase/SqliteFileStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

bool SqliteFileStamp::operator==(const SqliteFileStamp& o) const {
  return device == o.device && inode == o.inode && size == o.size && walSize == o.walSize &&
         modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
         walModified.tv_sec == o.walModified.tv_sec && walModified.tv_nsec == o.walModified.tv_nsec &&
         std::memcmp(counters, o.counters, sizeof counters) == 0;
}

std::optional<SqliteFileStamp> SqliteFileStampOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  unsigned char header[44];
  const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, header, sizeof header, 0) == sizeof header;
  ::close(fd);
  if (!read || std::memcmp(header, "SQLite format 3", 16) != 0) return std::nullopt;
  SqliteFileStamp stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modified = st.st_mtim;
  std::memcpy(stamp.counters, header + 24, 4);  // file change counter
  std::memcpy(stamp.counters + 4, header + 40, 4);  // schema cookie
  struct stat wal{};
  if (::stat((path + "-wal").c_str(), &wal) == 0) {
    stamp.walSize = wal.st_size;
    stamp.walModified = wal.st_mtim;
  }
  return stamp;
}
