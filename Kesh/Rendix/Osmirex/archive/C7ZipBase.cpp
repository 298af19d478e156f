#include "archive/C7ZipBase.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include <ole/registry.h>

namespace ovraSevenZip {
namespace {

const wchar_t engineName[] = L"7z.so";
// Where Debian's p7zip-full installs the engine.
const wchar_t systemEngine[] = L"/usr/lib/p7zip/7z.so";

bool FileExists(const std::wstring& path) {
  struct stat st{};
  return ::stat(ole::ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::wstring ExecutableFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::wstring() : ole::FromUtf8(exe.parent_path().string());
}

// "InstallDir" of a key: a string value that fits 260 characters and ends within its size.
bool InstallDir(HKEY hive, const wchar_t* path, std::wstring* dir) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(hive, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  wchar_t buffer[260];
  DWORD size = sizeof buffer, type = REG_NONE;
  LSTATUS status = RegQueryValueExW(key, L"InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  size_t count = size / sizeof(wchar_t);
  if (count == 0) {
    dir->clear();
    return true;
  }
  if (buffer[count - 1] != 0) return false;
  dir->assign(buffer, count - 1);
  return true;
}

std::wstring Join(std::wstring folder, std::initializer_list<const wchar_t*> parts) {
  for (const wchar_t* part : parts) {
    if (!folder.empty() && folder.back() != L'/') folder += L'/';
    folder += part;
  }
  return folder;
}

// Two levels up: "/opt/a/b/bin" gives "/opt/a".
std::wstring Parent(std::wstring folder, int levels) {
  for (int i = 0; i < levels; ++i) {
    size_t slash = folder.find_last_of(L'/');
    folder = slash == std::wstring::npos || slash == 0 ? L"/" : folder.substr(0, slash);
  }
  return folder;
}

// The engine stays loaded for the life of the process.
std::atomic<HMODULE> engine{nullptr};

}  // namespace

std::vector<std::wstring> C7ZipBase::EngineCandidates() {
  std::vector<std::wstring> candidates;
  std::wstring exeFolder = ExecutableFolder();
  if (!exeFolder.empty()) {
    candidates.push_back(Join(exeFolder, {engineName}));
    candidates.push_back(Join(Parent(exeFolder, 2), {L"Zintar", L"bin", engineName}));
  }
  struct Key {
    HKEY hive;
    const wchar_t* path;
    const wchar_t* bin;
  } keys[] = {
      {HKEY_CURRENT_USER, L"SOFTWARE\\Ovra\\ZintarOrrin", L"bin"},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ovra\\ZintarOrrin", L"bin"},
      {HKEY_CURRENT_USER, L"SOFTWARE\\Ovra\\Brontel (64-bit)", L"bin64"},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ovra\\Brontel (64-bit)", L"bin64"},
  };
  for (const Key& key : keys) {
    std::wstring dir;
    if (InstallDir(key.hive, key.path, &dir)) candidates.push_back(Join(dir, {key.bin, engineName}));
  }
  candidates.push_back(systemEngine);
  return candidates;
}

C7ZipBase::~C7ZipBase() { SysFreeString(archivePath_); }

HRESULT C7ZipBase::Initialize(ArchiveProgressSink* sink) {
  if (!createObject_) {
    HMODULE module = engine.load();
    if (!module) {
      std::vector<std::wstring> candidates = EngineCandidates();
      std::wstring chosen = candidates.back();
      for (const auto& candidate : candidates) {
        if (FileExists(candidate)) {
          chosen = candidate;
          break;
        }
      }
      // The engine defines its own SysAllocString, VariantClear and the like (for its 16-byte
      // PROPVARIANT); ours are not C symbols, so its calls bind to its own definitions.
      module = dlopen(ole::ToUtf8(chosen).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) return E_FAIL;
      HMODULE expected = nullptr;
      // Two wrappers loading at once: keep the first handle (dlopen counts both the same).
      if (!engine.compare_exchange_strong(expected, module)) module = expected;
    }
    createObject_ = reinterpret_cast<CreateObjectFn>(dlsym(module, "CreateObject"));
    if (!createObject_) return E_FAIL;
  }
  sink_ = sink;
  return S_OK;
}

}  // namespace ovraSevenZip
