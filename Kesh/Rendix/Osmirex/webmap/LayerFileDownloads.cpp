/*
 * Saves downloaded bytes to new local files and decides which folder they go to. Save asks Folder
 * for the place, derives a name from the URL with LocalFileName and puts a random prefix before
 * it. The converter's own folder is made on first need under a lock, and the destructor deletes it
 * with its contents.
 */
#include "webmap/LayerFileDownloads.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/FileSystem.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

namespace ovra {
namespace {

namespace fs = std::filesystem;

// Long enough for any URL's path; the file system's limit on a name is 255 bytes.
constexpr size_t kMaxLocalNameLength = 180;

// Two random values of eight hex digits each, lowest digit first: 0x12 gives "21000000". The
// prefix is 16 characters long.
std::wstring RandomPrefix() {
  std::random_device device;
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring out;
  for (int i = 0; i < 2; ++i) {
    unsigned value = device();
    for (int j = 0; j < 8; ++j, value >>= 4) out += kDigits[value & 15];
  }
  return out;
}

std::wstring GdbPathSetting(IPropertySet* settings) {
  if (!settings) return std::wstring();
  Variant value;
  if (FAILED(settings->GetProperty(BString(Kesh::WebMapConstants::c_gdbPathOption), &value)) || value.vt != VT_BSTR ||
      !value.bstrVal)
    return std::wstring();
  return value.bstrVal;
}

}  // namespace

LayerFileDownloads::~LayerFileDownloads() {
  if (!ownFolder_.empty()) File::DeleteDirectory(FileSystemPath(fs::path(ole::ToUtf8(ownFolder_))));
}

std::wstring LayerFileDownloads::LocalFileName(const std::wstring& url) {
  // Worked example: "a/b/c.csv?k=1" is cut to "b/c.csv?k=1", then to "b/c.csv", and ends as
  // "b_c.csv". A URL without "/" gives an empty name, which Save replaces.
  const size_t slash = url.find(L'/');
  std::wstring name = slash == std::wstring::npos ? std::wstring() : url.substr(slash + 1);
  const size_t query = name.find(L'?');
  if (query != std::wstring::npos) name.resize(query);
  for (wchar_t& c : name)
    if (c == L'\\' || c == L'/' || c == L':' || c == L'*' || c == L'?' || c == L'"' || c == L'<' || c == L'>' ||
        c == L'|')
      c = L'_';
  return name;
}

std::wstring LayerFileDownloads::OwnFolder() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ownFolder_;
}

HRESULT LayerFileDownloads::Folder(IPropertySet* settings, std::wstring* folder) {
  if (!folder) return E_POINTER;
  folder->clear();
  const std::wstring gdbPath = GdbPathSetting(settings);
  if (!gdbPath.empty() && FileSystemPath(fs::path(ole::ToUtf8(gdbPath))).GetExtension() != L".pvq") {
    fs::path parent = fs::path(ole::ToUtf8(gdbPath)).parent_path();
    // A bare file name has no parent path, so the current directory stands in for it.
    if (parent.empty()) parent = ".";
    std::error_code error;
    if (!fs::is_directory(parent, error)) return E_FAIL;
    *folder = ole::FromUtf8(parent.string());
    return S_OK;
  }
  // The lock spans both the test and the creation, so two first downloads at once still end up
  // with one folder.
  std::lock_guard<std::mutex> guard(lock_);
  if (ownFolder_.empty()) {
    std::string pattern = (fs::path(FileSystemUtil::TempFolder()) / "webmapfiles_XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so pattern then holds the folder that
    // was made.
    if (!::mkdtemp(pattern.data())) return E_FAIL;  // mkdtemp makes it 0700
    ownFolder_ = ole::FromUtf8(pattern);
  }
  *folder = ownFolder_;
  return S_OK;
}

HRESULT LayerFileDownloads::Save(IPropertySet* settings, const std::wstring& url, const void* bytes, size_t size,
                                 std::wstring* path) {
  if (!path) return E_POINTER;
  path->clear();
  std::wstring folder;
  HRESULT hr = Folder(settings, &folder);
  if (FAILED(hr)) return hr;
  std::wstring local = LocalFileName(url);
  // The tail is kept so that the file extension survives. With prefix and underscore a name has at
  // most 16 + 1 + 180 = 197 characters.
  if (local.size() > kMaxLocalNameLength) local = local.substr(local.size() - kMaxLocalNameLength);
  if (local.empty() || local == L"." || local == L"..") local = L"download";
  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path file = fs::path(ole::ToUtf8(folder)) / ole::ToUtf8(RandomPrefix() + L"_" + local);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a name already taken earns another try with a new prefix; any other error ends the
      // save.
      if (errno == EEXIST) continue;
      return E_FAIL;
    }
    size_t written = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. An early
    // end shows in the size test below.
    while (written < size) {
      const ssize_t n = ::write(fd, static_cast<const char*>(bytes) + written, size - written);
      if (n <= 0) break;
      written += size_t(n);
    }
    if (::close(fd) != 0 || written != size) {
      std::error_code error;
      fs::remove(file, error);
      return E_FAIL;
    }
    *path = ole::FromUtf8(file.string());
    return S_OK;
  }
  return E_FAIL;
}

}  // namespace ovra
