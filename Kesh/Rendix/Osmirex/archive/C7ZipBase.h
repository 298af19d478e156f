// The archive wrappers' base: finds and loads the 7-Zip engine (7z.so) once per process
// and keeps its "CreateObject" entry, the archive path and an optional progress sink.
#pragma once

#include <string>
#include <vector>

#include <ole/oleauto.h>

#include "archive/SevenZipInterfaces.h"

namespace ovraSevenZip {

// Follows and steers a long operation; every call may come from an engine thread.
class ArchiveProgressSink {
 public:
  virtual ~ArchiveProgressSink() = default;
  virtual void Total(uint32_t itemCount, uint64_t totalBytes) = 0;
  // Called once at the end; the operation's result follows *success afterwards.
  virtual void Finished(bool* success) = 0;
  // Clearing *continueFlag (preset true) cancels the operation.
  virtual void Progress(uint32_t itemIndex, BSTR itemPath, uint64_t completedBytes, bool* continueFlag) = 0;
};

class C7ZipBase {
 public:
  C7ZipBase() = default;
  virtual ~C7ZipBase();
  C7ZipBase(const C7ZipBase&) = delete;
  C7ZipBase& operator=(const C7ZipBase&) = delete;

  // Loads the engine on first use (E_FAIL when it cannot be found or loaded), then keeps the sink.
  HRESULT Initialize(ArchiveProgressSink* sink);

  // The engine's candidate locations, in search order.
  static std::vector<std::wstring> EngineCandidates();

 protected:
  BSTR archivePath_ = nullptr;
  CreateObjectFn createObject_ = nullptr;
  ArchiveProgressSink* sink_ = nullptr;
};

}  // namespace ovraSevenZip
