// File-system helpers: directory deletion and unique temporary names.
#pragma once

#include <filesystem>

#include <ole/oleauto.h>

typedef std::filesystem::path FileSystemPath;

class File {
 public:
  // Deletes the directory with everything in it; links inside are removed, never followed.
  // S_FALSE when there is nothing at the path, E_FAIL when something could not be removed.
  static HRESULT DeleteDirectory(const FileSystemPath& directory);
};

class FileSystemUtil {
 public:
  // A new empty file "<prefix><random>.<extension>" in the temporary folder ($TMPDIR, else
  // /tmp), created exclusively so that no one else holds the name. E_FAIL when no file
  // can be created.
  static HRESULT GetTempName(const wchar_t* prefix, const wchar_t* extension, FileSystemPath* path);
  // The process's temporary folder.
  static FileSystemPath TempFolder();
};
