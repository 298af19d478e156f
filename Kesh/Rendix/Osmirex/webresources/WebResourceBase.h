// Base of the writers of web item resources: a private working folder, the shared options, the
// size-checked JSON file writer and the packing of a resource folder into resources.zip or
// resources_<n>.zip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <Modelra/ProjectDocument.h>
#include <Qzbase/IJSONObject.h>
#include <ole/comptr.h>
#include <ole/oleauto.h>

namespace ovra {

// One archive to be written: its size in megabytes (10^6 bytes) and its files, in walk order.
struct ArchiveBatch {
  double sizeMB = 0.0;
  std::vector<std::wstring> files;
};

class WebResourceBase {
 public:
  WebResourceBase() = default;
  ~WebResourceBase();
  WebResourceBase(const WebResourceBase&) = delete;
  WebResourceBase& operator=(const WebResourceBase&) = delete;

  bool InitFolder(ICIMRepository* repository, const std::wstring& outputFolder, const std::wstring& urlPrefix,
                  bool itemRelative, bool compress, bool writeArchives, int32_t sizeLimitMB);
  // Removes the old working folder and makes a new empty one, owner-only. False when none can be made.
  bool ResetTempFolder();
  // Writes the object (gzip when compressing); a file over the size limit is deleted: E_FAIL.
  HRESULT WriteJSONFile(IJSONObject* object, const std::wstring& path);
  // Depth-first walk in name order. A file over the size limit is left out, with a warning logged
  // and kept in Warnings(); a size that cannot be read fails the walk (false, named in the archive error).
  bool CollectArchiveBatches(const std::wstring& folder, std::vector<ArchiveBatch>& batches);
  bool ZipResourceFolder(std::vector<std::wstring>& archives, const std::wstring& folder);
  HRESULT ZipResources(SAFEARRAY** archives);

  static std::filesystem::path JsonGzExtension() { return "json.gz"; }
  static std::filesystem::path JsonExtension() { return "json"; }
  // The JSON text of the object, plain or gzip, written to the path; no size check.
  static HRESULT WriteJSONText(IJSONObject* object, const std::wstring& path, bool gzip);
  static HRESULT WriteJSONArrayText(IJSONArray* array, const std::wstring& path, bool gzip);
  // UTF-8 text written to the path, plain or gzip.
  static HRESULT WriteTextFile(const std::string& bytes, const std::wstring& path, bool gzip);
  // Size in megabytes; false when it cannot be read.
  static bool FileSizeMB(const std::wstring& path, double* sizeMB);
  bool IsOverLimit(double sizeMB) const { return sizeLimitMB_ >= 0 && sizeMB > sizeLimitMB_; }

  const std::wstring& OutputFolder() const { return outputFolder_; }
  const std::wstring& WorkingFolder() const { return workingFolder_; }
  const std::wstring& URLPrefix() const { return urlPrefix_; }
  void SetURLPrefix(const std::wstring& prefix);
  const std::wstring& ArchiveError() const { return archiveError_; }
  const std::vector<std::wstring>& Warnings() const { return warnings_; }
  void SetFilesPerArchive(int32_t files) { filesPerArchive_ = files; }
  void SetResourceRoot(const std::wstring& root) { resourceRoot_ = root; }

 protected:
  std::wstring outputFolder_;
  std::wstring workingFolder_;
  std::wstring urlPrefix_;
  bool itemRelative_ = true;
  bool compressJSON_ = true;
  bool writeArchives_ = true;
  ComPtr<ICIMRepository> repository_;
  int32_t sizeLimitMB_ = 100;
  int32_t filesPerArchive_ = 100;
  bool writerFlag_ = false;
  std::wstring resourceRoot_;
  std::wstring archiveError_;
  std::vector<std::wstring> warnings_;
};

}  // namespace ovra
