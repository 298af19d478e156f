// File-system helpers: directory deletion and unique temporary names.
#pragma once

#include <filesystem>
#include <utility>

#include <ole/oleauto.h>

#include "Qzbase/String.h"

// A file-system path with the questions the platform's callers ask of it. It is a std::filesystem::path
// and converts from one.
class FileSystemPath : public std::filesystem::path {
 public:
  using std::filesystem::path::path;
  FileSystemPath() = default;
  FileSystemPath(const std::filesystem::path& other) : std::filesystem::path(other) {}
  FileSystemPath(std::filesystem::path&& other) noexcept : std::filesystem::path(std::move(other)) {}

  // The extension with its dot (".stylx"), empty when the file name has none.
  String GetExtension() const;
  // True when the path names an existing regular file (links followed); never throws.
  bool IsFile() const;
  // The folder part: the path without its last component.
  FileSystemPath GetPath() const;
  // The last component with its extension ("style.stylx").
  String GetFile() const;
  // This path with `file` appended as one more component below it (leading separators of `file`
  // dropped, so it never replaces the path); this path alone for an empty or null `file`.
  FileSystemPath AppendFile(const wchar_t* file) const;
};

class File {
 public:
  // Deletes the directory with everything in it; links inside are removed, never followed.
  // S_FALSE when there is nothing at the path, E_FAIL when something could not be removed.
  static HRESULT DeleteDirectory(const FileSystemPath& directory);
  // Creates the one folder at the path (its parent must exist). True when it was made or is
  // already a real directory; false on failure and when a link or anything else is there
  // (a link is never followed).
  static bool CreateDirectoryW(const FileSystemPath& directory);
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
