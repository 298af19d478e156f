/*
 * Writes a new zip or 7z archive from files below a base folder. CreateArchive must come first: it
 * loads the engine if needed, stores the path and leaves an empty file, which Compress reopens.
 * Compress turns the paths into an item list with names relative to the base, configures the
 * engine's handler and runs it with a callback that serves that list. Success needs the engine,
 * the final close, each source file and the progress sink to agree.
 */
#include "archive/C7ZipWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <ole/comptr.h>

#include "archive/ArchiveCallbacks.h"

namespace ovraSevenZip {
namespace {

constexpr size_t kBaseFolderLimit = 1040;

// Attributes as the engine keeps them on this system: the Windows bits and the unix mode.
uint32_t AttributesOf(const struct stat& st) {
  uint32_t attributes = S_ISDIR(st.st_mode) ? kAttribDirectory : kAttribArchive;
  if (!(st.st_mode & S_IWUSR)) attributes |= kAttribReadOnly;
  // The mode goes into the high 16 bits, where ApplyAttributes reads it back on extraction: a
  // regular file with 0644 stores 0x81A4 there.
  return attributes | kAttribUnixExtension | (static_cast<uint32_t>(st.st_mode & 0xFFFF) << 16);
}

SzPropVariant Uint32Value(uint32_t number) {
  SzPropVariant value{};
  value.vt = VT_UI4;
  value.ulVal = number;
  return value;
}

SzPropVariant BoolValue(bool flag) {
  SzPropVariant value{};
  value.vt = VT_BOOL;
  value.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
  return value;
}

// The path with "." and ".." steps folded away, so that the prefix test sees where it
// leads and no entry name climbs out of the base.
// Works on the wide text itself: names need not be valid in the process's locale.
std::wstring Normalized(const std::wstring& path) {
  const bool absolute = !path.empty() && path.front() == L'/';
  std::vector<std::wstring> steps;
  size_t start = 0;
  // The bound includes the end so that the last step is handled; start then moves past it and the
  // loop stops.
  while (start <= path.size()) {
    size_t end = path.find(L'/', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring step = path.substr(start, end - start);
    if (step == L"..") {
      // "/a/b/../c" gives "/a/c" and "/../x" gives "/x", while a relative "../x" keeps its "..",
      // having nothing to fold. Only text is folded; links are not resolved.
      if (!steps.empty() && steps.back() != L"..") steps.pop_back();
      else if (!absolute) steps.push_back(step);
    } else if (!step.empty() && step != L".") {
      steps.push_back(std::move(step));
    }
    start = end + 1;
  }
  std::wstring out = absolute ? L"/" : L"";
  for (size_t i = 0; i < steps.size(); ++i) out += (i ? L"/" : L"") + steps[i];
  return out;
}

}  // namespace

HRESULT C7ZipWriter::CreateArchive(BSTR archivePath) {
  if (!createObject_) {
    // Loads the engine without a sink; a caller that wants progress calls Initialize with one
    // beforehand.
    HRESULT hr = Initialize(nullptr);
    if (FAILED(hr)) return hr;
  }
  if (!archivePath || !*archivePath) return E_INVALIDARG;
  std::string path = ole::ToUtf8(archivePath);
  ::unlink(path.c_str());
  SysFreeString(archivePath_);
  archivePath_ = SysAllocString(archivePath);
  // Creating the empty file now reports an unwritable place before any compression starts.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return E_FAIL;
  ::close(fd);
  return S_OK;
}

HRESULT C7ZipWriter::Compress(const std::vector<std::wstring>& files, const wchar_t* baseFolder, bool sevenZip,
                              bool compress, const wchar_t* method) {
  if (files.empty() || !baseFolder) return E_INVALIDARG;
  if (!archivePath_ || !*archivePath_ || !createObject_) return E_FAIL;
  std::wstring base = Normalized(baseFolder);
  // The trailing '/' makes the prefix test match whole components: base "/data/" does not accept
  // "/database/x".
  if (base.empty() || base.back() != L'/') base += L'/';
  // The limit counts the added '/', so 1039 characters is the longest base accepted.
  if (base.size() >= kBaseFolderLimit) return E_INVALIDARG;

  std::vector<ArchiveItem> items;
  for (const std::wstring& given : files) {
    const std::wstring path = Normalized(given);
    struct stat st{};
    // A path that cannot be read is left out of the archive, whereas one outside the base fails
    // the whole call.
    if (::stat(ole::ToUtf8(path).c_str(), &st) != 0) continue;
    if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return E_INVALIDARG;
    ArchiveItem item;
    item.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    item.creationTime = ToFileTime(st.st_ctim);
    item.accessTime = ToFileTime(st.st_atim);
    item.modificationTime = ToFileTime(st.st_mtim);
    // With base "/data/", "/data/in/a.txt" is stored as "in/a.txt".
    item.name = path.substr(base.size());
    item.fullPath = path;
    item.attributes = AttributesOf(st);
    items.push_back(std::move(item));
  }

  // No O_CREAT here: the file from CreateArchive must still exist.
  int fd = ::open(ole::ToUtf8(archivePath_).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return E_FAIL;
  ComPtr<OutFileStream> output;
  output.Attach(new OutFileStream(fd));

  ComPtr<IOutArchive> handler;
  if (FAILED(createObject_(sevenZip ? &CLSID_Format7z : &CLSID_FormatZip, &IID_IOutArchive, handler.OutVoid())) ||
      !handler)
    return E_FAIL;
  // A handler without this interface runs with its own defaults.
  if (ComPtr<ISetProperties> properties = handler.As<ISetProperties>()) {
    HRESULT hr;
    if (sevenZip) {
      // The method applies to 7z only, and the compress flag to zip only. The variant just borrows
      // this string, so it is freed after SetProperties has returned.
      BSTR methodName = SysAllocString(method ? method : L"LZMA");
      SzPropVariant values[3] = {BoolValue(false), Uint32Value(22), {}};
      values[2].vt = VT_BSTR;
      values[2].bstrVal = methodName;
      const wchar_t* names[] = {L"s", L"D", L"m"};
      hr = properties->SetProperties(names, values, 3);
      SysFreeString(methodName);
    } else {
      SzPropVariant values[] = {Uint32Value(compress ? 9 : 0), BoolValue(true)};
      const wchar_t* names[] = {L"x", L"cu"};
      hr = properties->SetProperties(names, values, 2);
    }
    if (FAILED(hr)) return E_FAIL;
  }

  ComPtr<CArchiveCompressCallback> callback;
  // The callback keeps a pointer to the local item list, which must stay unchanged until
  // UpdateItems returns.
  callback.Attach(new CArchiveCompressCallback(&items, sink_));
  HRESULT hr = handler->UpdateItems(output.get(), static_cast<uint32_t>(items.size()), callback.get());
  // Closed before the verdict, so that an error in finishing the file counts as failure.
  HRESULT closed = output->Close();
  bool success = hr == S_OK && SUCCEEDED(closed) && callback->FailedFiles().empty() && callback->Continue();
  if (sink_) sink_->Finished(&success);
  return success ? S_OK : E_FAIL;
}

}  // namespace ovraSevenZip
