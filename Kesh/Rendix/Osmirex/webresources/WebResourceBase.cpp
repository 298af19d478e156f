/*
 * Writes resource files and packs a resource folder into zip archives. InitFolder sets the options
 * that the later steps share, above all the output folder and the size limit. JSON goes from
 * WriteJSONFile through WriteJSONText to WriteTextFile, with the size checked on the finished
 * file. For packing, ZipResources walks the resource root, CollectArchiveBatches groups its files,
 * and ZipResourceFolder writes one archive per group.
 */
#include "webresources/WebResourceBase.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include <Qzbase/BString.h>
#include <Qzbase/FileSystem.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/Streams.h>

#include "archive/C7ZipWriter.h"
#include "webresources/SafeArrayOfBSTR.h"

namespace fs = std::filesystem;

namespace ovra {

WebResourceBase::~WebResourceBase() {
  // The working folder lives only as long as the object, so results to be kept must be moved or
  // packed elsewhere first.
  if (!workingFolder_.empty()) File::DeleteDirectory(workingFolder_);
}

void WebResourceBase::SetURLPrefix(const std::wstring& prefix) {
  urlPrefix_ = prefix;
  // An empty prefix stays empty instead of becoming a lone slash; "a/b" becomes "a/b/".
  if (!urlPrefix_.empty() && urlPrefix_.back() != L'/') urlPrefix_ += L'/';
}

bool WebResourceBase::InitFolder(ICIMRepository* repository, const std::wstring& outputFolder,
                                 const std::wstring& urlPrefix, bool itemRelative, bool compress, bool writeArchives,
                                 int32_t sizeLimitMB) {
  if (repository_.get() != repository) repository_ = repository;
  outputFolder_ = outputFolder;
  urlPrefix_ = urlPrefix;
  itemRelative_ = itemRelative;
  sizeLimitMB_ = sizeLimitMB;
  // An empty output folder is refused only after the fields above have been set, so a false return
  // does not mean the object is unchanged.
  if (outputFolder_.empty()) return false;
  SetURLPrefix(urlPrefix_);
  writeArchives_ = writeArchives;
  compressJSON_ = compress;
  return true;
}

bool WebResourceBase::ResetTempFolder() {
  // The length test spares very short paths such as "/" or "/tmp" (4 characters) from a recursive
  // delete.
  if (workingFolder_.size() > 4) File::DeleteDirectory(workingFolder_);
  // Cleared before the new folder is made, so that after a failure the destructor has nothing to
  // delete.
  workingFolder_.clear();
  // mkdtemp names and creates the folder in one step, mode 0700, so no one else can take the name.
  std::string pattern = (FileSystemUtil::TempFolder() / "wsXXXXXX").string();
  if (!mkdtemp(pattern.data())) return false;
  workingFolder_ = fs::path(pattern).wstring();
  return true;
}

bool WebResourceBase::FileSizeMB(const std::wstring& path, double* sizeMB) {
  std::error_code ec;
  const uintmax_t bytes = fs::file_size(path, ec);
  // On failure *sizeMB keeps its old value, so callers must test the result first. As an example
  // of the unit, 1500000 bytes give 1.5.
  if (ec) return false;
  *sizeMB = static_cast<double>(bytes) * 0.001 * 0.001;
  return true;
}

HRESULT WebResourceBase::WriteTextFile(const std::string& bytes, const std::wstring& path, bool gzip) {
  if (path.empty()) return E_INVALIDARG;
  if (gzip) {
    ComPtr<IStream> stream;
    if (FAILED(QzCreateGzipFileStream(path.c_str(), ovraFileStreamCreate, &stream)) || !stream) return E_FAIL;
    ULONG written = 0;
    // A short write can come with a success code, so the count is compared as well.
    if (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) || written != bytes.size())
      return E_FAIL;
    return SUCCEEDED(stream->Commit(0)) ? S_OK : E_FAIL;
  }
  std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
  if (!out) return E_FAIL;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk may show only now; the stream is tested after it
  // for that reason.
  out.close();
  return out ? S_OK : E_FAIL;
}

HRESULT WebResourceBase::WriteJSONText(IJSONObject* object, const std::wstring& path, bool gzip) {
  if (!object || path.empty()) return E_INVALIDARG;
  BString text;
  if (FAILED(object->ToJSONString(&text)) || !text.get()) return E_FAIL;
  return WriteTextFile(text.ToUtf8(), path, gzip);
}

HRESULT WebResourceBase::WriteJSONArrayText(IJSONArray* array, const std::wstring& path, bool gzip) {
  if (!array || path.empty()) return E_INVALIDARG;
  BString text;
  if (FAILED(array->ToJSONString(&text)) || !text.get()) return E_FAIL;
  return WriteTextFile(text.ToUtf8(), path, gzip);
}

HRESULT WebResourceBase::WriteJSONFile(IJSONObject* object, const std::wstring& path) {
  if (!object) return E_INVALIDARG;
  if (FAILED(WriteJSONText(object, path, compressJSON_))) return E_FAIL;
  double sizeMB = 0.0;
  // The limit applies to the file as written, so to the compressed size when compressJSON_ is set.
  // With a limit of 100, a file of exactly 100 MB stays and one of 100.5 MB is removed.
  if (FileSizeMB(path, &sizeMB) && IsOverLimit(sizeMB)) {
    std::error_code ec;
    fs::remove(path, ec);
    return E_FAIL;
  }
  return S_OK;
}

bool WebResourceBase::CollectArchiveBatches(const std::wstring& folder, std::vector<ArchiveBatch>& batches) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  // Directory iteration has no fixed order; sorting makes the same folder give the same batches
  // each time.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  for (const fs::directory_entry& entry : entries) {
    if (entry.path().empty()) continue;
    std::error_code typeEc;
    // Must precede is_directory and is_regular_file, which follow links and would report the
    // target's type.
    if (entry.is_symlink(typeEc)) continue;  // never packed: it may point outside the folder
    if (entry.is_directory(typeEc)) {
      // Subfolders continue the same batch list, so one archive can hold files from several
      // folders.
      if (!CollectArchiveBatches(entry.path().wstring(), batches)) return false;
      continue;
    }
    if (!entry.is_regular_file(typeEc)) continue;
    double sizeMB = 0.0;
    if (!FileSizeMB(entry.path().wstring(), &sizeMB)) {
      archiveError_ = L"The size of the resource file cannot be read: " + entry.path().wstring();
      return false;
    }
    if (IsOverLimit(sizeMB)) {
      // Left out of every archive and folder; the warning names it.
      const std::wstring warning = L"Warning: the resource file '" + entry.path().wstring() +
                                   L"' is larger than the size limit of " + std::to_wstring(sizeLimitMB_) +
                                   L" MB and is left out.";
      ServerLogger(L"WebResources").LogMessage(2, L"WebResourceBase.CollectArchiveBatches", 0, warning.c_str());
      warnings_.push_back(warning);
      continue;
    }
    const double batchSize = batches.empty() ? 0.0 : batches.back().sizeMB;
    const size_t batchCount = batches.empty() ? 0 : batches.back().files.size();
    // Only the last batch is considered. With a limit of 100 MB, files of 70, 40 and 20 MB give
    // the batches 70 and 40 + 20: 110 would exceed the limit, and the 70 is not revisited though
    // 20 would fit. The file count works alike: at the default of 100, the 101st file opens a new
    // batch.
    const bool fits = !batches.empty() && (sizeLimitMB_ <= 0 || sizeMB + batchSize <= sizeLimitMB_) &&
                      (filesPerArchive_ <= 0 || batchCount + 1 <= static_cast<size_t>(filesPerArchive_));
    if (!fits) batches.emplace_back();
    batches.back().sizeMB += sizeMB;
    batches.back().files.push_back(entry.path().wstring());
  }
  return true;
}

bool WebResourceBase::ZipResourceFolder(std::vector<std::wstring>& archives, const std::wstring& folder) {
  std::vector<ArchiveBatch> batches;
  if (!CollectArchiveBatches(folder, batches)) return false;
  // No batches means no archive and still true. If a later batch fails, the archives already
  // written remain on disk and in `archives`.
  for (size_t i = 0; i < batches.size(); ++i) {
    ovraSevenZip::C7ZipWriter writer;
    if (FAILED(writer.Initialize(nullptr))) return false;
    // A single batch gives resources.zip; three give resources_1.zip to resources_3.zip.
    const std::wstring name = batches.size() == 1 ? std::wstring(L"resources") : L"resources_" + std::to_wstring(i + 1);
    fs::path archive = fs::path(outputFolder_) / name;
    archive.replace_extension("zip");
    std::error_code ec;
    // Removes an archive of the same name from an earlier run; a missing one is no error, so ec is
    // not looked at.
    fs::remove(archive, ec);
    BString archivePath(archive.wstring());
    if (FAILED(writer.CreateArchive(archivePath.get()))) return false;
    if (FAILED(writer.Compress(batches[i].files, folder.c_str(), false, false, nullptr))) return false;
    archives.push_back(archive.wstring());
  }
  return true;
}

HRESULT WebResourceBase::ZipResources(SAFEARRAY** archives) {
  if (!archives) return E_POINTER;
  std::vector<std::wstring> paths;
  // Packs resourceRoot_, not the working folder, so SetResourceRoot has to be called before this.
  if (!ZipResourceFolder(paths, resourceRoot_)) return E_FAIL;
  return SafeArrayOfBSTR::FromPaths(paths, archives);
}

}  // namespace ovra
