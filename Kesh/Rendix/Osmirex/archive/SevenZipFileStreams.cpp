/*
 * Backs the engine's stream interfaces with POSIX file descriptors and converts between FILETIME
 * and the system's time. Reads, writes and seeks return errno as an HRESULT, and both seeks share
 * one helper. Each stream object owns its descriptor, with -1 meaning closed, and the destructor
 * closes what is still open.
 */
#include "archive/SevenZipFileStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ovraSevenZip {
namespace {

constexpr int64_t kEpochDifference = 11644473600LL;  // seconds from 1601 to 1970

// HRESULT_FROM_WIN32(0) would be S_OK, so an unset errno becomes EIO and a failure cannot pass as
// success.
HRESULT LastError() { return HRESULT_FROM_WIN32(static_cast<DWORD>(errno ? errno : EIO)); }

HRESULT SeekFd(int fd, int64_t offset, uint32_t origin, uint64_t* position) {
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // `origin` is unsigned, so this one check keeps the table index within 0 to 2.
  if (origin > 2) return STG_E_INVALIDFUNCTION;
  off_t result = ::lseek(fd, static_cast<off_t>(offset), whence[origin]);
  if (result < 0) return LastError();
  if (position) *position = static_cast<uint64_t>(result);
  return S_OK;
}

}  // namespace

FILETIME ToFileTime(const struct timespec& time) {
  // The epoch is added before scaling, so 1970 becomes 116444736000000000 ticks. Nanoseconds are
  // cut to 100 ns steps: 1234 ns gives 12 ticks and reads back as 1200.
  uint64_t ticks = static_cast<uint64_t>(time.tv_sec + kEpochDifference) * 10000000ULL +
                   static_cast<uint64_t>(time.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

struct timespec FromFileTime(const FILETIME& time) {
  uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  struct timespec result{};
  result.tv_sec = static_cast<time_t>(ticks / 10000000ULL) - kEpochDifference;
  result.tv_nsec = static_cast<long>(ticks % 10000000ULL) * 100;
  return result;
}

bool InFileStream::Open(const std::wstring& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(ole::ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

HRESULT InFileStream::QueryOther(REFIID iid, void** out) {
  if (iid != IID_ISzSequentialInStream) return QzObject::QueryOther(iid, out);
  *out = static_cast<ISzSequentialInStream*>(this);
  // The caller receives its own reference and must release it.
  AddRef();
  return S_OK;
}

InFileStream::~InFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

HRESULT InFileStream::Read(void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  for (;;) {
    ssize_t n = ::read(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    // A short read is passed on as it is; success with zero bytes means end of file.
    if (processed) *processed = static_cast<uint32_t>(n);
    return S_OK;
  }
}

HRESULT InFileStream::Seek(int64_t offset, uint32_t origin, uint64_t* position) {
  return SeekFd(fd_, offset, origin, position);
}

HRESULT OutFileStream::QueryOther(REFIID iid, void** out) {
  if (iid != IID_ISzSequentialOutStream) return QzObject::QueryOther(iid, out);
  *out = static_cast<ISzSequentialOutStream*>(this);
  AddRef();
  return S_OK;
}

OutFileStream::~OutFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

HRESULT OutFileStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  if (fd_ < 0) return E_FAIL;
  const char* bytes = static_cast<const char*>(data);
  uint32_t done = 0;
  // One write may take only part of the buffer, so the rest is offered again until all is stored
  // or an error stops it; `processed` then tells how much got through.
  while (done < size) {
    ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (processed) *processed = done;
      return LastError();
    }
    done += static_cast<uint32_t>(n);
  }
  if (processed) *processed = done;
  return S_OK;
}

HRESULT OutFileStream::Seek(int64_t offset, uint32_t origin, uint64_t* position) {
  return SeekFd(fd_, offset, origin, position);
}

HRESULT OutFileStream::SetSize(uint64_t size) {
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? S_OK : LastError();
}

HRESULT OutFileStream::SetModificationTime(const FILETIME& time) {
  struct timespec times[2];
  // UTIME_OMIT leaves the access time alone, and tv_sec is then ignored.
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = FromFileTime(time);
  return ::futimens(fd_, times) == 0 ? S_OK : LastError();
}

HRESULT OutFileStream::Close() {
  int fd = fd_;
  // Cleared before closing, so the destructor or a second Close does not close a reused descriptor
  // number.
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0 ? S_OK : LastError();
}

}  // namespace ovraSevenZip
