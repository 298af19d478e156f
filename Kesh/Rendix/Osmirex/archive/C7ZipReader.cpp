/*
 * Opens a zip or 7z file and extracts it whole. Open picks the engine's handler from the first two
 * bytes and needs Initialize to have loaded the engine; Extract needs a successful Open. Extract
 * scans all items first, then hands the engine a callback that writes the files and counts failed
 * items. Handler, stream and open callback live together until the next Open or destruction.
 */
#include "archive/C7ZipReader.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>

#include "archive/ArchiveItemPath.h"

namespace ovraSevenZip {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsLinkMode(uint32_t mode) { return (mode & S_IFMT) == S_IFLNK; }

}  // namespace

C7ZipReader::~C7ZipReader() { ReleaseArchive(); }

void C7ZipReader::ReleaseArchive() {
  // The handler is closed while the stream it reads from is still held.
  if (handler_) handler_->Close();
  handler_ = nullptr;
  stream_ = nullptr;
  openCallback_ = nullptr;
}

HRESULT C7ZipReader::Open(BSTR archivePath) {
  if (!archivePath || !*archivePath) return E_INVALIDARG;
  SysFreeString(archivePath_);
  archivePath_ = SysAllocString(archivePath);
  ReleaseArchive();
  if (!archivePath_ || !createObject_) return E_FAIL;

  char magic[2];
  FILE* file = std::fopen(ole::ToUtf8(archivePath_).c_str(), "rb");
  if (!file) return E_FAIL;
  size_t read = std::fread(magic, 1, 2, file);
  std::fclose(file);
  if (read != 2) return E_FAIL;
  const CLSID* format = nullptr;
  // Letters match in either case; a file shorter than two bytes has already failed.
  if (std::toupper(magic[0]) == 'P' && std::toupper(magic[1]) == 'K')
    format = &CLSID_FormatZip;
  else if (magic[0] == '7' && std::toupper(magic[1]) == 'Z')
    format = &CLSID_Format7z;
  else
    return E_FAIL;

  if (FAILED(createObject_(format, &IID_IInArchive, handler_.OutVoid())) || !handler_) return E_FAIL;
  stream_.Attach(new InFileStream());
  if (!stream_->Open(archivePath_)) return E_FAIL;
  openCallback_.Attach(new CArchiveOpenCallback(sink_));
  // Compared with S_OK because S_FALSE is a success code and FAILED would let it through.
  if (handler_->Open(stream_.get(), nullptr, openCallback_.get()) != S_OK) {
    ReleaseArchive();
    return E_FAIL;
  }
  return S_OK;
}

bool C7ZipReader::ItemsAreSafe() {
  uint32_t count = 0;
  if (FAILED(handler_->GetNumberOfItems(&count))) return false;
  for (uint32_t i = 0; i < count; ++i) {
    PropValue value;
    if (FAILED(handler_->GetProperty(i, kpidPath, &value))) return false;
    std::wstring relative;
    // Items without a name pass, since extraction gives them a fixed one.
    if (value.vt == VT_BSTR && value.bstrVal && *value.bstrVal && !RelativeItemPath(value.bstrVal, &relative))
      return false;
    value.Clear();
    // A link can show in three places: the unix mode in the high half of the attributes, the POSIX
    // mode, or a link target. High bits 0xA1FF are octal 120777, a symbolic link.
    if (SUCCEEDED(handler_->GetProperty(i, kpidAttrib, &value)) && value.vt == VT_UI4 &&
        (value.ulVal & kAttribUnixExtension) && IsLinkMode(value.ulVal >> 16))
      return false;
    value.Clear();
    if (SUCCEEDED(handler_->GetProperty(i, kpidPosixAttrib, &value)) && value.vt == VT_UI4 && IsLinkMode(value.ulVal))
      return false;
    for (PROPID link : {kpidSymLink, kpidHardLink}) {
      value.Clear();
      if (SUCCEEDED(handler_->GetProperty(i, link, &value)) && value.vt == VT_BSTR && value.bstrVal && *value.bstrVal)
        return false;
    }
  }
  return true;
}

HRESULT C7ZipReader::Extract(const std::wstring& folder) {
  if (!handler_ || folder.empty()) return E_FAIL;
  std::string narrow = ole::ToUtf8(folder);
  if (!IsDirectory(narrow) && ::mkdir(narrow.c_str(), 0755) != 0) return E_FAIL;
  if (!ItemsAreSafe()) return E_FAIL;

  std::wstring target = folder;
  // The callback joins folder and item name by plain concatenation, so the separator must be
  // there.
  if (target.back() != L'/') target += L'/';
  ComPtr<CArchiveExtractCallback> callback;
  callback.Attach(new CArchiveExtractCallback(handler_.get(), target, sink_));
  // An item that failed (a data or CRC error) fails the whole extraction.
  bool success = handler_->Extract(nullptr, static_cast<uint32_t>(-1), 0, callback.get()) == S_OK &&
                 callback->ErrorCount() == 0;
  if (sink_) sink_->Finished(&success);
  return success ? S_OK : E_FAIL;
}

}  // namespace ovraSevenZip
