// File streams handed to the 7-Zip engine: a seekable input file and an output file.
#pragma once

#include <string>

#include <Qzbase/QzObject.h>

#include "archive/SevenZipInterfaces.h"

namespace ovraSevenZip {

class InFileStream : public QzObject<ISzInStream> {
 public:
  // Opens `path` for reading; false with errno left by the system when it cannot.
  bool Open(const std::wstring& path);

  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
  HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* position) override;

 protected:
  ~InFileStream() override;
  HRESULT QueryOther(REFIID iid, void** out) override;

 private:
  int fd_ = -1;
};

class OutFileStream : public QzObject<ISzOutStream> {
 public:
  // Adopts an open descriptor (closed by Close or the destructor).
  explicit OutFileStream(int fd) : fd_(fd) {}

  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;
  HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* position) override;
  HRESULT SetSize(uint64_t size) override;

  // Sets the modification time, then closes; a failure of either is returned.
  HRESULT SetModificationTime(const FILETIME& time);
  HRESULT Close();

 protected:
  ~OutFileStream() override;
  HRESULT QueryOther(REFIID iid, void** out) override;

 private:
  int fd_;
};

// FILETIME (100 ns since 1601) from and to the system's time.
FILETIME ToFileTime(const struct timespec& time);
struct timespec FromFileTime(const FILETIME& time);

}  // namespace ovraSevenZip
