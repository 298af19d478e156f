/*
 * Answers the engine's calls while an archive is opened, extracted or written. In extraction,
 * GetStream settles the current item's path, properties and output file, SetCompleted reports
 * progress under that item, and SetOperationResult closes the file and applies its mode; the
 * members describe one item at a time, so the calls must come in that order. In writing, names,
 * attributes and times come from the caller's item list, and a source file that cannot be opened
 * is recorded while the rest goes on. Progress runs through ProgressRelay, which turns a cancel
 * into E_ABORT.
 */
#include "archive/ArchiveCallbacks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "archive/ArchiveItemPath.h"

namespace ovraSevenZip {
namespace {

// An undefined password gives E_ABORT and a null *out, while a defined but empty one gives an
// allocated empty string. The caller owns the result.
HRESULT CopyPassword(bool defined, const std::wstring& password, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!defined) return E_ABORT;
  *out = SysAllocStringLen(password.data(), static_cast<UINT>(password.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

std::string Narrow(const std::wstring& path) { return ole::ToUtf8(path); }

// The engine's attributes on an extracted file: the unix mode when the item carries one
// (permission bits only), else the read-only bit.
void ApplyAttributes(const std::wstring& path, uint32_t attributes) {
  struct stat st{};
  std::string name = Narrow(path);
  // lstat looks at the entry itself, and anything but a regular file is left alone because chmod
  // would follow a link.
  if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  mode_t mode = st.st_mode & 0777;
  // The unix mode sits in the high 16 bits: 0x81A4 there is octal 100644 and gives 0644. With only
  // the read-only bit, a file at 0644 becomes 0444.
  if (attributes & kAttribUnixExtension)
    mode = (attributes >> 16) & 0777;
  else if (attributes & kAttribReadOnly)
    mode &= ~static_cast<mode_t>(0222);
  ::chmod(name.c_str(), mode);
}

}  // namespace

HRESULT ProgressRelay::Completed(uint32_t index, const std::wstring& path, const uint64_t* completed) {
  if (sink_) {
    BSTR copy = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
    bool keepGoing = true;
    sink_->Progress(index, copy, completed ? *completed : 0, &keepGoing);
    SysFreeString(copy);
    // The lock covers the flag and not the sink call, so a slow sink, or one that itself asks
    // Continue, does not block on it.
    std::lock_guard guard(lock_);
    continue_ = keepGoing;
  }
  // Without a sink the flag keeps its initial true and the operation runs on.
  return Continue() ? S_OK : E_ABORT;
}

bool ProgressRelay::Continue() {
  std::lock_guard guard(lock_);
  return continue_;
}

HRESULT CArchiveOpenCallback::SetTotal(const uint64_t* files, const uint64_t* bytes) {
  if (sink_) sink_->Total(files ? static_cast<uint32_t>(*files) : 0, bytes ? *bytes : 0);
  return S_OK;
}

HRESULT CArchiveOpenCallback::CryptoGetTextPassword(BSTR* password) {
  return CopyPassword(passwordDefined_, password_, password);
}

CArchiveExtractCallback::CArchiveExtractCallback(IInArchive* handler, std::wstring folder, ArchiveProgressSink* sink)
    : handler_(handler), folder_(std::move(folder)), progress_(sink) {}

HRESULT CArchiveExtractCallback::SetCompleted(const uint64_t* completed) {
  return progress_.Completed(index_, itemPath_, completed);
}

// Refreshes the members that describe the current item. VT_EMPTY means the archive does not record
// the property; any type other than that and the expected one rejects the item.
HRESULT CArchiveExtractCallback::ReadItemProperties(uint32_t index) {
  PropValue value;
  if (FAILED(handler_->GetProperty(index, kpidAttrib, &value))) return E_FAIL;
  attributesDefined_ = value.vt == VT_UI4;
  if (value.vt != VT_EMPTY && value.vt != VT_UI4) return E_FAIL;
  attributes_ = attributesDefined_ ? value.ulVal : 0;
  // The same variant receives the next property, so it is cleared first and the type tests see
  // only the new answer.
  value.Clear();
  if (FAILED(handler_->GetProperty(index, kpidIsDir, &value))) return E_FAIL;
  if (value.vt != VT_EMPTY && value.vt != VT_BOOL) return E_FAIL;
  isDirectory_ = value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE;
  value.Clear();
  if (FAILED(handler_->GetProperty(index, kpidMTime, &value))) return E_FAIL;
  if (value.vt != VT_EMPTY && value.vt != VT_FILETIME) return E_FAIL;
  modificationTimeDefined_ = value.vt == VT_FILETIME;
  if (modificationTimeDefined_) modificationTime_ = value.filetime;
  value.Clear();
  if (FAILED(handler_->GetProperty(index, kpidSize, &value))) return E_FAIL;
  // The size is not kept; only its type is checked.
  switch (value.vt) {
    case VT_EMPTY:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
      return S_OK;
    default:
      return E_FAIL;
  }
}

HRESULT CArchiveExtractCallback::GetStream(uint32_t index, ISzSequentialOutStream** stream, int32_t askExtractMode) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  // Lets go of the previous item's stream before anything can fail, so SetOperationResult cannot
  // take it for this item's.
  stream_ = nullptr;
  if (presetStream_) return presetStream_.CopyTo(stream);

  PropValue path;
  if (FAILED(handler_->GetProperty(index, kpidPath, &path))) return E_FAIL;
  // An item without a name gets a fixed one, which also becomes its file name on extraction.
  if (path.vt == VT_BSTR && path.bstrVal && *path.bstrVal)
    itemPath_ = path.bstrVal;
  else if (path.vt == VT_EMPTY || path.vt == VT_BSTR)
    itemPath_ = L"[Content]";
  else
    return E_FAIL;
  index_ = index;
  // Other modes need no output, so the stream stays null. The path and index are already set,
  // which lets progress name the item.
  if (askExtractMode != kExtract) return S_OK;
  if (FAILED(ReadItemProperties(index))) return E_FAIL;

  // Checked again here: the item must land below the folder, through real folders only.
  std::wstring relative;
  if (!RelativeItemPath(itemPath_, &relative)) return E_ABORT;
  // With folder "/out/" and item "a\b/c.txt", relative is "a/b/c.txt", the last slash is at 3,
  // "a/b" is created and the file becomes "/out/a/b/c.txt".
  size_t slash = relative.rfind(L'/');
  if (slash != std::wstring::npos && !CreateFoldersBelow(folder_, relative.substr(0, slash))) return E_ABORT;
  diskPath_ = folder_ + relative;
  // A folder item succeeds with a null stream, as it has no data.
  if (isDirectory_) return CreateFoldersBelow(folder_, relative) ? S_OK : E_ABORT;

  std::string disk = Narrow(diskPath_);
  struct stat st{};
  // An existing entry is removed, not truncated, so a link goes and its target keeps its content.
  // A directory in the way makes unlink fail and aborts. A repeated item replaces the earlier one.
  if (::lstat(disk.c_str(), &st) == 0 && ::unlink(disk.c_str()) != 0) return E_ABORT;
  // O_EXCL makes the open fail if something has taken the name again since the unlink.
  int fd = ::open(disk.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return E_ABORT;
  stream_.Attach(new OutFileStream(fd));
  *stream = stream_.get();
  // The engine releases its own reference; the one in stream_ stays for SetOperationResult.
  stream_->AddRef();
  return S_OK;
}

HRESULT CArchiveExtractCallback::PrepareOperation(int32_t askExtractMode) {
  extractMode_ = askExtractMode == kExtract;
  return S_OK;
}

HRESULT CArchiveExtractCallback::SetOperationResult(int32_t result) {
  // A bad item is counted, not returned as an error, so the engine can go on; C7ZipReader::Extract
  // fails afterwards if the count is not zero.
  if (result != kOpResultOK) ++errors_;
  if (stream_) {
    if (modificationTimeDefined_) stream_->SetModificationTime(modificationTime_);
    HRESULT hr = stream_->Close();
    // Dropped before the result is tested, so a failed close is not tried again.
    stream_ = nullptr;
    if (FAILED(hr)) return hr;
  }
  // After a pass in another mode, attributes_ may still belong to an earlier item; extractMode_
  // keeps them from being applied.
  if (extractMode_ && attributesDefined_ && !isDirectory_) ApplyAttributes(diskPath_, attributes_);
  return S_OK;
}

HRESULT CArchiveExtractCallback::CryptoGetTextPassword(BSTR* password) {
  return CopyPassword(passwordDefined_, password_, password);
}

CArchiveCompressCallback::CArchiveCompressCallback(const std::vector<ArchiveItem>* items, ArchiveProgressSink* sink)
    : items_(items), progress_(sink) {}

HRESULT CArchiveCompressCallback::SetTotal(uint64_t total) {
  if (progress_.Sink()) progress_.Sink()->Total(static_cast<uint32_t>(items_->size()), total);
  return S_OK;
}

HRESULT CArchiveCompressCallback::SetCompleted(const uint64_t* completed) {
  return progress_.Completed(index_, itemName_, completed);
}

HRESULT CArchiveCompressCallback::GetUpdateItemInfo(uint32_t, int32_t* newData, int32_t* newProps,
                                                    uint32_t* indexInArchive) {
  if (newData) *newData = 1;
  if (newProps) *newProps = 1;
  // With -1 no item refers to an entry of an existing archive, so each is written as new data with
  // new properties.
  if (indexInArchive) *indexInArchive = static_cast<uint32_t>(-1);
  return S_OK;
}

HRESULT CArchiveCompressCallback::GetProperty(uint32_t index, PROPID propId, SzPropVariant* value) {
  if (!value) return E_POINTER;
  *value = SzPropVariant{};
  value->vt = VT_EMPTY;
  // Answered before the range check, so it holds for any index.
  if (propId == kpidIsAnti) {
    value->vt = VT_BOOL;
    value->boolVal = VARIANT_FALSE;
    return S_OK;
  }
  if (index >= items_->size()) return E_INVALIDARG;
  const ArchiveItem& item = (*items_)[index];
  switch (propId) {
    case kpidPath:
      value->bstrVal = SysAllocStringLen(item.name.data(), static_cast<UINT>(item.name.size()));
      // The type is set only after the allocation succeeds; on failure the variant stays empty.
      if (!value->bstrVal) return E_OUTOFMEMORY;
      value->vt = VT_BSTR;
      break;
    case kpidIsDir:
      value->vt = VT_BOOL;
      value->boolVal = (item.attributes & kAttribDirectory) ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case kpidSize:
      value->vt = VT_UI8;
      value->uhVal = item.size;
      break;
    case kpidAttrib:
      value->vt = VT_UI4;
      value->ulVal = item.attributes;
      break;
    case kpidCTime:
    case kpidATime:
    case kpidMTime:
      value->vt = VT_FILETIME;
      value->filetime = propId == kpidCTime   ? item.creationTime
                        : propId == kpidATime ? item.accessTime
                                              : item.modificationTime;
      break;
    // Properties not handled here stay VT_EMPTY with S_OK, meaning no value.
    default:
      break;
  }
  return S_OK;
}

HRESULT CArchiveCompressCallback::GetStream(uint32_t index, ISzSequentialInStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  if (index >= items_->size()) return E_INVALIDARG;
  const ArchiveItem& item = (*items_)[index];
  // Folders carry no data: success with a null stream.
  if (item.attributes & kAttribDirectory) return S_OK;
  itemName_ = item.name;
  index_ = index;
  ComPtr<InFileStream> file;
  file.Attach(new InFileStream());
  if (!file->Open(directoryPrefix_ + item.fullPath)) {
    // Both lists grow together, one code per file. S_FALSE lets the engine skip the file, and
    // C7ZipWriter::Compress then fails because the list is not empty.
    failedFiles_.push_back(item.fullPath);
    failedCodes_.push_back(static_cast<DWORD>(errno));
    return S_FALSE;
  }
  *stream = file.Detach();
  return S_OK;
}

HRESULT CArchiveCompressCallback::GetVolumeSize(uint32_t index, uint64_t* size) {
  if (volumeSizes_.empty()) return S_FALSE;
  // The last size repeats for all further volumes: sizes 100 and 50 give 100, 50, 50 and so on.
  if (size) *size = volumeSizes_[index < volumeSizes_.size() ? index : volumeSizes_.size() - 1];
  return S_OK;
}

HRESULT CArchiveCompressCallback::GetVolumeStream(uint32_t index, ISzSequentialOutStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  wchar_t number[16];
  // Volume numbers start at 1 with at least two digits: index 0 of "backup" with extension ".7z"
  // is "backup.01.7z". O_EXCL below refuses a volume that already exists.
  std::swprintf(number, 16, L"%02u", index + 1);
  std::string name = Narrow(volumeName_ + L"." + number + volumeExtension_);
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return HRESULT_FROM_WIN32(static_cast<DWORD>(errno));
  *stream = new OutFileStream(fd);
  return S_OK;
}

HRESULT CArchiveCompressCallback::CryptoGetTextPassword2(int32_t* passwordIsDefined, BSTR* password) {
  if (!passwordDefined_ && askPassword_) return E_ABORT;
  // Without a password the flag is 0 and the call still succeeds, handing back an allocated empty
  // string.
  if (passwordIsDefined) *passwordIsDefined = passwordDefined_ ? 1 : 0;
  if (!password) return E_POINTER;
  *password = SysAllocStringLen(password_.data(), static_cast<UINT>(password_.size()));
  return *password ? S_OK : E_OUTOFMEMORY;
}

}  // namespace ovraSevenZip
