/*
 * Holds an exclusive lock on one byte of a file, so different offsets in one file work as separate
 * locks. Acquire first gives up a lock already held, and records descriptor and offset once
 * locking succeeds, so that Release can undo exactly that lock.
 */
#include "Plandra/FileLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <Qzbase/String.h>

namespace plandra {

HRESULT FileLock::Acquire(const std::wstring& path, uint64_t offset, bool wait) {
  Release();
  if (offset > static_cast<uint64_t>(INT64_MAX)) return E_INVALIDARG;
  int fd = open(ole::ToUtf8(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return E_FAIL;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = 1;
  int rc;
  do {
    rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // close may change errno, so it is saved first. S_FALSE means another holder has the byte; it
    // passes SUCCEEDED, so callers must compare with S_OK.
    const int error = errno;
    close(fd);
    return (error == EAGAIN || error == EACCES) ? S_FALSE : E_FAIL;
  }
  fd_ = fd;
  offset_ = offset;
  return S_OK;
}

void FileLock::Release() {
  if (fd_ < 0) return;
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset_);
  lock.l_len = 1;
  fcntl(fd_, F_OFD_SETLK, &lock);
  close(fd_);
  fd_ = -1;
}

}  // namespace plandra
