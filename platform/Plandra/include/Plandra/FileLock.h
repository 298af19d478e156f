// A cross-process lock on one byte of a lock file: an open-file-description write lock
// (F_OFD_SETLK), so it belongs to this object's descriptor rather than to the process,
// two objects of one process exclude each other, and the kernel drops it when its holder
// exits however it ends: no lock outlives its process.
#pragma once

#include <cstdint>
#include <string>

#include <ole/oleauto.h>

namespace plandra {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock on byte `offset` of `path` (the file is made when missing). S_OK when
  // held; S_FALSE when another holder has it and `wait` is false; E_FAIL when the file
  // cannot be opened or locked. A held lock is released first.
  HRESULT Acquire(const std::wstring& path, uint64_t offset, bool wait);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  uint64_t offset_ = 0;
};

}  // namespace plandra
