/*
 * Creates and deletes directories, makes temporary files and splits or joins paths on top of POSIX
 * calls and std::filesystem. GetTempName builds on TempFolder, which falls back to /tmp.
 */
#include "Qzbase/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace fs = std::filesystem;

HRESULT File::DeleteDirectory(const FileSystemPath& directory) {
  std::error_code ec;
  // S_FALSE means there was nothing to delete. Links are not followed, so a dangling one still
  // counts as present and is itself removed.
  if (directory.empty() || !fs::exists(fs::symlink_status(directory, ec))) return S_FALSE;
  fs::remove_all(directory, ec);
  return ec ? E_FAIL : S_OK;
}

bool File::CreateDirectoryW(const FileSystemPath& directory) {
  if (directory.empty()) return false;
  // An existing entry passes here and lstat decides: a directory succeeds, a file or link does
  // not. Missing parents are not created.
  if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat st{};
  return ::lstat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileSystemPath FileSystemUtil::TempFolder() {
  std::error_code ec;
  FileSystemPath folder = fs::temp_directory_path(ec);
  return ec ? FileSystemPath("/tmp") : folder;
}

HRESULT FileSystemUtil::GetTempName(const wchar_t* prefix, const wchar_t* extension, FileSystemPath* path) {
  if (!path) return E_POINTER;
  path->clear();
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = ole::ToUtf8(prefix ? prefix : L"");
  std::string suffix = extension && *extension ? "." + ole::ToUtf8(extension) : std::string();
  if (name.find('/') != std::string::npos || suffix.find('/') != std::string::npos) return E_INVALIDARG;
  FileSystemPath folder = TempFolder();
  for (int attempt = 0; attempt < 100; ++attempt) {
    FileSystemPath candidate = folder / (name + std::to_string(random() % 100000000000ULL) + suffix);
    // O_EXCL makes checking and claiming the name a single step. The empty file stays on disk, and
    // the caller must delete it.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      *path = candidate;
      return S_OK;
    }
    // Only a name collision is worth another try.
    if (errno != EEXIST) return E_FAIL;
  }
  return E_FAIL;
}

String FileSystemPath::GetExtension() const { return String::FromUtf8(extension().string()); }

bool FileSystemPath::IsFile() const {
  std::error_code ec;
  return !empty() && fs::is_regular_file(*this, ec);
}

FileSystemPath FileSystemPath::GetPath() const { return FileSystemPath(parent_path()); }

String FileSystemPath::GetFile() const { return String::FromUtf8(filename().string()); }

FileSystemPath FileSystemPath::AppendFile(const wchar_t* file) const {
  std::wstring name = file ? file : L"";
  // An absolute right operand of / would replace this path, so leading slashes go: "/a" with "/b"
  // gives "/a/b".
  size_t start = name.find_first_not_of(L"/");
  if (start == std::wstring::npos) return *this;
  return FileSystemPath(*this / fs::path(ole::ToUtf8(name.substr(start))));
}
