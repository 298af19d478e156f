// Service helpers for temporary files and folders: a new temporary folder, and holders
// that delete a file or a folder when they go out of scope.
#pragma once

#include "Qzbase/FileSystem.h"

struct IDataStoreItem;

namespace ServiceUtilities {

// Whether the server manages the data-store item itself; false for a null item or one
// that cannot tell.
bool IsItemSystemManaged(IDataStoreItem* item);

// A new empty folder "svc<random>" in the temporary folder; E_FAIL when none can be made.
HRESULT CreateTempFolder(FileSystemPath* folder);

class AutoDeleteFile {
 public:
  explicit AutoDeleteFile(FileSystemPath path) : path_(std::move(path)) {}
  ~AutoDeleteFile() { Delete(); }
  AutoDeleteFile(const AutoDeleteFile&) = delete;
  AutoDeleteFile& operator=(const AutoDeleteFile&) = delete;
  // Deletes the file now (once).
  void Delete();

 private:
  FileSystemPath path_;
};

class AutoDeleteFolder {
 public:
  explicit AutoDeleteFolder(FileSystemPath path) : path_(std::move(path)) {}
  ~AutoDeleteFolder() { File::DeleteDirectory(path_); }
  AutoDeleteFolder(const AutoDeleteFolder&) = delete;
  AutoDeleteFolder& operator=(const AutoDeleteFolder&) = delete;

 private:
  FileSystemPath path_;
};

}  // namespace ServiceUtilities
