// The callbacks the 7-Zip engine calls while it opens, extracts and writes an archive.
// The engine holds them by the interface it was given; QueryInterface answers only what
// the engine asks for beyond that (the password interfaces).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <ole/comptr.h>

#include <Qzbase/QzObject.h>

#include "archive/C7ZipBase.h"
#include "archive/SevenZipFileStreams.h"

namespace ovraSevenZip {

// One input file of the writer.
struct ArchiveItem {
  uint64_t size = 0;
  FILETIME creationTime{};
  FILETIME accessTime{};
  FILETIME modificationTime{};
  std::wstring name;      // in the archive, '/'-separated
  std::wstring fullPath;  // on disk
  uint32_t attributes = 0;
};

// The continue flag that an engine thread's progress call and the caller share.
class ProgressRelay {
 public:
  explicit ProgressRelay(ArchiveProgressSink* sink) : sink_(sink) {}
  // Forwards progress to the sink; E_ABORT once the sink has cleared the flag.
  HRESULT Completed(uint32_t index, const std::wstring& path, const uint64_t* completed);
  bool Continue();
  ArchiveProgressSink* Sink() const { return sink_; }

 private:
  ArchiveProgressSink* sink_;
  std::mutex lock_;
  bool continue_ = true;
};

class CArchiveOpenCallback : public QzObject<IArchiveOpenCallback, ICryptoGetTextPassword> {
 public:
  explicit CArchiveOpenCallback(ArchiveProgressSink* sink) : sink_(sink) {}

  HRESULT SetTotal(const uint64_t* files, const uint64_t* bytes) override;
  HRESULT SetCompleted(const uint64_t*, const uint64_t*) override { return S_OK; }
  HRESULT CryptoGetTextPassword(BSTR* password) override;

 private:
  bool passwordDefined_ = false;
  std::wstring password_;
  ArchiveProgressSink* sink_;
};

class CArchiveExtractCallback : public QzObject<IArchiveExtractCallback, ICryptoGetTextPassword> {
 public:
  // `folder` ends in a path separator.
  CArchiveExtractCallback(IInArchive* handler, std::wstring folder, ArchiveProgressSink* sink);

  HRESULT SetTotal(uint64_t) override { return S_OK; }
  HRESULT SetCompleted(const uint64_t* completed) override;
  HRESULT GetStream(uint32_t index, ISzSequentialOutStream** stream, int32_t askExtractMode) override;
  HRESULT PrepareOperation(int32_t askExtractMode) override;
  HRESULT SetOperationResult(int32_t result) override;
  HRESULT CryptoGetTextPassword(BSTR* password) override;

  uint32_t ErrorCount() const { return errors_; }

 private:
  HRESULT ReadItemProperties(uint32_t index);

  ComPtr<IInArchive> handler_;
  std::wstring folder_;
  std::wstring itemPath_;
  std::wstring diskPath_;
  uint32_t index_ = 0;
  bool extractMode_ = false;
  FILETIME modificationTime_{};
  uint32_t attributes_ = 0;
  bool isDirectory_ = false;
  bool attributesDefined_ = false;
  bool modificationTimeDefined_ = false;
  ComPtr<ISzSequentialOutStream> presetStream_;
  ComPtr<OutFileStream> stream_;
  uint32_t errors_ = 0;
  bool passwordDefined_ = false;
  std::wstring password_;
  ProgressRelay progress_;
};

class CArchiveCompressCallback : public QzObject<IArchiveUpdateCallback2, ICryptoGetTextPassword2> {
 public:
  CArchiveCompressCallback(const std::vector<ArchiveItem>* items, ArchiveProgressSink* sink);

  HRESULT SetTotal(uint64_t total) override;
  HRESULT SetCompleted(const uint64_t* completed) override;
  HRESULT GetUpdateItemInfo(uint32_t index, int32_t* newData, int32_t* newProps, uint32_t* indexInArchive) override;
  HRESULT GetProperty(uint32_t index, PROPID propId, SzPropVariant* value) override;
  HRESULT GetStream(uint32_t index, ISzSequentialInStream** stream) override;
  HRESULT SetOperationResult(int32_t) override { return S_OK; }
  HRESULT GetVolumeSize(uint32_t index, uint64_t* size) override;
  HRESULT GetVolumeStream(uint32_t index, ISzSequentialOutStream** stream) override;
  HRESULT CryptoGetTextPassword2(int32_t* passwordIsDefined, BSTR* password) override;

  const std::vector<std::wstring>& FailedFiles() const { return failedFiles_; }
  bool Continue() { return progress_.Continue(); }

 private:
  std::vector<uint64_t> volumeSizes_;
  std::wstring volumeName_;
  std::wstring volumeExtension_;
  std::wstring directoryPrefix_;
  const std::vector<ArchiveItem>* items_;
  std::wstring itemName_;
  uint32_t index_ = 0;
  bool passwordDefined_ = false;
  std::wstring password_;
  bool askPassword_ = false;
  std::vector<std::wstring> failedFiles_;
  std::vector<DWORD> failedCodes_;
  ProgressRelay progress_;
};

}  // namespace ovraSevenZip
