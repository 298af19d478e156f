/*
 * Keeps a registry of keys and typed values in memory and in one text file, and offers it through
 * the Reg* calls. A call takes the one lock, turns its handle into a hive and path with Resolve,
 * lets Refresh reread a changed file, and then walks the tree; a call that changes the tree ends
 * in Save, which writes all of it. Handles hold paths and not Key pointers, because a reread
 * replaces each Key. The ProgID resolver at the end of the unnamed namespace is itself a client of
 * these calls.
 */
#include "ole/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "ole/oleauto.h"

namespace {

// Orders names by their lower-case characters, so "Abc" and "aBC" are one map entry. A name that
// is a prefix of another comes first. The maps' order is also the order in which RegEnumKeyExW
// counts subkeys.
struct NoCaseLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      wint_t x = std::towlower(a[i]), y = std::towlower(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

struct Value {
  // The bytes are kept as the caller gave them, including a string's final null if there was one;
  // nothing is added or converted in memory.
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct Key {
  std::wstring name;  // as first created
  // A Key owns its subtree: erasing an entry here frees all keys and values below it. Find and
  // Write follow these pointers without a null test, so no empty slot may stay in the map.
  std::map<std::wstring, std::unique_ptr<Key>, NoCaseLess> subkeys;
  std::map<std::wstring, Value, NoCaseLess> values;
};

// The index in this array is the hive number used throughout, and PredefinedHive gets the same
// number from a handle, so the order must match the predefined HKEY values.
const wchar_t* const hiveNames[] = {L"HKEY_CLASSES_ROOT", L"HKEY_CURRENT_USER", L"HKEY_LOCAL_MACHINE"};
constexpr int hiveCount = 3;

// An open key: its hive and path, resolved at each call so that deleted keys and a
// re-read file are seen.
struct OpenKey {
  int hive;
  std::vector<std::wstring> path;
};

// Empty parts are dropped: "\\A\\\\B\\" in C++ notation gives {A, B}. Null or empty text gives an
// empty list, which the callers take as "the key itself".
std::vector<std::wstring> SplitPath(LPCWSTR text) {
  std::vector<std::wstring> parts;
  if (!text) return parts;
  std::wstring part;
  for (const wchar_t* p = text;; ++p) {
    if (*p == L'\\' || *p == 0) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == 0) break;
    } else {
      part += *p;
    }
  }
  return parts;
}

// A variable that is set but empty counts as unset and the next choice is tried. Registry::Path
// keeps the first result, so later changes of the environment have no effect on it.
std::string DefaultPath() {
  if (const char* env = std::getenv("OVRA_REGISTRY"); env && *env) return env;
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    base = "/tmp";
  }
  return base + "/ovra/registry";
}

// File format, UTF-8 lines:
//   [HIVE\path\of\key]
//   "name"=sz:"text"            a string value that ends in one null character
//   "name"=hex(type):0a0b...    any other value
// The default value has the name @. Texts escape \ and " with a backslash, and line
// breaks as \n and \r.
std::string Quote(const std::wstring& text) {
  // Escaping byte by byte works because the bytes of a multi-byte UTF-8 character are 0x80 or
  // above and can't match any of the four tested characters. Line breaks must be escaped, since
  // Load reads the file line by line.
  std::string utf8 = ole::ToUtf8(text), out = "\"";
  for (char c : utf8) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Reads a quoted text at `pos`, leaving pos after its closing quote.
bool Unquote(const std::string& line, size_t* pos, std::wstring* text) {
  // On failure neither pos nor text is changed. A caller can therefore try this on any line and
  // skip it when there is no closing quote.
  if (*pos >= line.size() || line[*pos] != '"') return false;
  std::string raw;
  for (size_t i = *pos + 1; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      *pos = i + 1;
      *text = ole::FromUtf8(raw);
      return true;
    }
    // A backslash takes the next character with it, so an escaped quote doesn't end the text.
    // Apart from n and r, the character after the backslash stands for itself.
    if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      raw += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      raw += c;
    }
  }
  return false;
}

// A string value stored as text: whole characters, one final null and none before it.
bool IsPlainText(const Value& v) {
  // Load appends exactly one null to a text, so only data of that shape may be written as text.
  // For L"ab" with its null, n is 3: the loop finds w[0] and w[1] not null, and w[2] must be null.
  // Strings without a final null, with an inner null or with no bytes go out as hex and keep their
  // exact bytes.
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return false;
  if (v.data.empty() || v.data.size() % sizeof(wchar_t)) return false;
  size_t n = v.data.size() / sizeof(wchar_t);
  const wchar_t* w = reinterpret_cast<const wchar_t*>(v.data.data());
  for (size_t i = 0; i + 1 < n; ++i)
    if (w[i] == 0) return false;
  return w[n - 1] == 0;
}

class Registry {
 public:
  // Guards the tree, the path and the set of open handles. The methods below don't take it
  // themselves; their callers hold it. It isn't recursive, so code that holds it must not call a
  // Reg* function.
  std::mutex lock;

  std::string Path() {
    if (path_.empty()) path_ = DefaultPath();
    return path_;
  }
  void SetPath(const std::string& path) {
    // Clearing loaded_ makes the next Refresh drop the old tree even if both files have the same
    // time and size. With an empty path, Path goes back to DefaultPath.
    path_ = path;
    loaded_ = false;
  }

  // Reads the file when it is new to us or changed since we last read or wrote it.
  void Refresh() {
    // Must run before the tree is used: the hives are null until the first call creates them. When
    // it rereads, each Key pointer obtained earlier is dangling, so callers fetch theirs
    // afterwards.
    struct stat st{};
    bool exists = ::stat(Path().c_str(), &st) == 0;
    // One number in nanoseconds: 5 s and 20 ns give 5000000020. A missing file has -1 for both
    // time and size, so its removal counts as a change and leaves empty hives.
    long long stamp = exists ? static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec : -1;
    long long size = exists ? static_cast<long long>(st.st_size) : -1;
    if (loaded_ && stamp == stamp_ && size == size_) return;
    for (auto& h : hives_) h = std::make_unique<Key>();
    if (exists) Load();
    loaded_ = true;
    stamp_ = stamp;
    size_ = size;
  }

  Key* Hive(int index) { return hives_[index].get(); }

  Key* Find(int hive, const std::vector<std::wstring>& path) {
    // An empty path gives the hive itself. Unlike the operator[] used when keys are created, find
    // adds no entry for a missing part.
    Key* key = Hive(hive);
    for (const auto& part : path) {
      auto it = key->subkeys.find(part);
      if (it == key->subkeys.end()) return nullptr;
      key = it->second.get();
    }
    return key;
  }

  LSTATUS Save() {
    std::string path = Path();
    std::error_code ec;
    // The error code is not tested here because a directory that couldn't be made shows up as a
    // failure to open the temporary file.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // The new text goes to a file beside the real one and is then renamed over it, so another
    // process reads either the old registry or the new one, not half of one. The process id keeps
    // two processes from writing the same temporary file.
    std::string temp = path + ".tmp" + std::to_string(::getpid());
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      if (!out) return ERROR_CANTWRITE;
      for (int i = 0; i < hiveCount; ++i) Write(out, hiveNames[i], *hives_[i]);
      // Flushing first brings buffered write errors, such as a full disk, to light before the
      // rename. The inner block then closes the stream, so the file is complete when it gets its
      // final name.
      out.flush();
      if (!out) {
        std::remove(temp.c_str());
        return ERROR_CANTWRITE;
      }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
      std::remove(temp.c_str());
      return ERROR_CANTWRITE;
    }
    struct stat st{};
    // Taking over the time and size of the file just written keeps the next Refresh from rereading
    // what is already in memory.
    if (::stat(path.c_str(), &st) == 0) {
      stamp_ = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
      size_ = static_cast<long long>(st.st_size);
    }
    return ERROR_SUCCESS;
  }

 private:
  void Write(std::ostream& out, const std::wstring& path, const Key& key) {
    // The key line is written even for a key without values, so that empty keys survive a reload.
    // The key's values come before its subkeys, because Load assigns a value to the latest key
    // line.
    out << "[" << ole::ToUtf8(path) << "]\n";
    for (const auto& [name, value] : key.values) {
      out << (name.empty() ? std::string("@") : Quote(name)) << "=";
      if (IsPlainText(value)) {
        const wchar_t* w = reinterpret_cast<const wchar_t*>(value.data.data());
        // The final null is left out here and put back by Load. Four characters of data, the last
        // one null, give a quoted text of three.
        out << (value.type == REG_SZ ? "sz:" : "expand:") << Quote(std::wstring(w, value.data.size() / sizeof(wchar_t) - 1));
      } else {
        char head[32];
        // The type number is kept with the bytes, so any type can be read back. Type 4 with the
        // bytes 01 00 00 00 becomes hex(4):01000000.
        std::snprintf(head, sizeof head, "hex(%u):", static_cast<unsigned>(value.type));
        out << head;
        for (BYTE b : value.data) {
          char hex[3];
          std::snprintf(hex, sizeof hex, "%02x", b);
          out << hex;
        }
      }
      out << "\n";
    }
    for (const auto& [name, sub] : key.subkeys) Write(out, path + L"\\" + sub->name, *sub);
  }

  void Load() {
    std::ifstream in(Path(), std::ios::binary);
    std::string line;
    Key* current = nullptr;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      if (line.front() == '[' && line.back() == ']') {
        // For an unknown hive this is null, and the value lines that follow are skipped until the
        // next key line that can be resolved.
        current = CreatePath(ole::FromUtf8(line.substr(1, line.size() - 2)));
        continue;
      }
      if (!current) continue;
      size_t pos = 0;
      std::wstring name;
      if (line[0] == '@') {
        pos = 1;
      } else if (!Unquote(line, &pos, &name)) {
        continue;
      }
      if (pos >= line.size() || line[pos] != '=') continue;
      std::string rest = line.substr(pos + 1);
      Value value;
      // Calling rfind with position 0 tests only the start of the text, so this is a prefix test.
      if (rest.rfind("sz:", 0) == 0 || rest.rfind("expand:", 0) == 0) {
        value.type = rest[0] == 's' ? REG_SZ : REG_EXPAND_SZ;
        size_t at = rest.find(':') + 1;
        std::wstring text;
        if (!Unquote(rest, &at, &text)) continue;
        // Restores the null that Write left out. It is counted in the size below: "ab" becomes
        // three characters, or 12 bytes where wchar_t has 4.
        text.push_back(0);
        const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
        value.data.assign(bytes, bytes + text.size() * sizeof(wchar_t));
      } else if (unsigned type = 0; std::sscanf(rest.c_str(), "hex(%u):", &type) == 1) {
        value.type = type;
        size_t at = rest.find(':') + 1;
        // Two digits make one byte, so 0a0b gives 10 and 11. An odd digit at the end is ignored.
        for (; at + 1 < rest.size(); at += 2) value.data.push_back(static_cast<BYTE>(std::stoi(rest.substr(at, 2), nullptr, 16)));
      } else {
        continue;
      }
      // If a name occurs twice under one key, in any letter case, the later line wins.
      current->values[name] = std::move(value);
    }
  }

  // A key line names its hive and path; unknown hives are skipped.
  Key* CreatePath(const std::wstring& full) {
    std::vector<std::wstring> parts = SplitPath(full.c_str());
    if (parts.empty()) return nullptr;
    int hive = -1;
    for (int i = 0; i < hiveCount; ++i)
      if (!NoCaseLess()(parts[0], hiveNames[i]) && !NoCaseLess()(hiveNames[i], parts[0])) hive = i;
    if (hive < 0) return nullptr;
    Key* key = hives_[hive].get();
    for (size_t i = 1; i < parts.size(); ++i) {
      // operator[] adds an empty slot for a new part, and it is filled at once. A key line may
      // thus name a path whose parents had no line of their own, and a repeated key line reaches
      // the same key.
      auto& slot = key->subkeys[parts[i]];
      if (!slot) {
        slot = std::make_unique<Key>();
        slot->name = parts[i];
      }
      key = slot.get();
    }
    return key;
  }

  std::string path_;
  bool loaded_ = false;
  long long stamp_ = -1, size_ = -1;
  std::unique_ptr<Key> hives_[hiveCount];
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // lives until exit, used from destructors
  return *registry;
}

// The handles now open. Looking up a handle's address here tells whether it is valid without
// reading the memory it points to. The registry lock guards this set too.
std::set<OpenKey*>& OpenKeys() {
  static auto* keys = new std::set<OpenKey*>();
  return *keys;
}

int PredefinedHive(HKEY key) {
  // Predefined handles are plain numbers, not pointers: 0x80000000 is hive 0 and 0x80000002 is
  // hive 2. Anything outside the range gives -1 and is treated as an OpenKey.
  auto value = reinterpret_cast<uintptr_t>(key);
  if (value >= 0x80000000u && value < 0x80000000u + hiveCount) return static_cast<int>(value - 0x80000000u);
  return -1;
}

// Resolves a parent handle and a sub path into a hive and a full path. Caller holds the lock.
LSTATUS Resolve(HKEY parent, LPCWSTR subKey, int* hive, std::vector<std::wstring>* path) {
  // Only the handle is checked here, not whether the key still exists; that is left to Find after
  // a Refresh. A handle opened on Software with the sub path A\B gives {Software, A, B}, and a
  // predefined handle without a sub path gives an empty path.
  int predefined = PredefinedHive(parent);
  if (predefined >= 0) {
    *hive = predefined;
    path->clear();
  } else {
    auto* open = reinterpret_cast<OpenKey*>(parent);
    if (!parent || !OpenKeys().count(open)) return ERROR_INVALID_HANDLE;
    *hive = open->hive;
    *path = open->path;
  }
  for (auto& part : SplitPath(subKey)) path->push_back(std::move(part));
  return ERROR_SUCCESS;
}

HKEY NewHandle(int hive, std::vector<std::wstring> path) {
  // The handle owns this object until RegCloseKey deletes it. The caller holds the lock, as the
  // insert changes the shared set.
  auto* open = new OpenKey{hive, std::move(path)};
  OpenKeys().insert(open);
  return reinterpret_cast<HKEY>(open);
}

// Answers ProgIDFromCLSID and CLSIDFromProgID from HKEY_CLASSES_ROOT.
struct RegistryProgIds : ole::ProgIdResolver {
  // Uses the public calls, each of which takes the lock, so it must not be called with the lock
  // held. It succeeds only for a REG_SZ default value that is not empty and fits the buffer; a
  // longer one fails with ERROR_MORE_DATA.
  static bool ReadDefault(const std::wstring& path, std::wstring* text) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    wchar_t buffer[1024];
    DWORD size = sizeof buffer, type = 0;
    LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return false;
    // The size is in bytes and includes a stored null, so the division gives characters and the
    // loop below strips the nulls at the end.
    text->assign(buffer, size / sizeof(wchar_t));
    while (!text->empty() && text->back() == 0) text->pop_back();
    return !text->empty();
  }
  bool ProgIdOf(REFCLSID clsid, std::wstring* progId) override {
    return ReadDefault(L"CLSID\\" + ole::GuidToString(clsid) + L"\\ProgID", progId);
  }
  bool ClsidOf(const std::wstring& progId, CLSID* clsid) override {
    std::wstring text;
    return ReadDefault(progId + L"\\CLSID", &text) && ole::GuidFromString(text.c_str(), clsid);
  }
};

// Constructing this object while static objects are initialized registers the resolver, so nothing
// has to call a setup function. The resolver is static because its address is handed over and must
// outlive the constructor.
const struct InstallResolver {
  InstallResolver() {
    static RegistryProgIds resolver;
    ole::SetProgIdResolver(&resolver);
  }
} installResolver;

}  // namespace

namespace ole {
std::string RegistryPath() {
  // Even this read needs the lock, since Path may fill in the stored path on its first call.
  std::lock_guard guard(TheRegistry().lock);
  return TheRegistry().Path();
}
void SetRegistryPath(const std::string& path) {
  std::lock_guard guard(TheRegistry().lock);
  TheRegistry().SetPath(path);
}
}  // namespace ole

extern "C" LSTATUS RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, void*, HKEY* result,
                                   DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Registry& reg = TheRegistry();
  std::lock_guard guard(reg.lock);
  int hive;
  std::vector<std::wstring> path;
  if (LSTATUS status = Resolve(parent, subKey, &hive, &path)) return status;
  reg.Refresh();
  Key* key = reg.Hive(hive);
  bool created = false;
  for (size_t i = 0; i < path.size(); ++i) {
    auto& slot = key->subkeys[path[i]];
    if (!slot) {
      // The parent of a new key must exist (a deleted open key has none).
      if (i < path.size() - SplitPath(subKey).size()) {
        // operator[] has just added an empty slot, which must go before returning, or later walks
        // would meet a null Key. Example: for a handle on {Software, App} and the sub path X, the
        // path has 3 parts and 1 is new, so a missing part at index 0 or 1 means that the handle's
        // key was deleted.
        key->subkeys.erase(path[i]);
        return ERROR_KEY_DELETED;
      }
      slot = std::make_unique<Key>();
      slot->name = path[i];
      created = true;
    }
    key = slot.get();
  }
  // Opening a key that exists leaves the file alone. If saving fails, the caller gets the error
  // and no handle.
  if (created)
    if (LSTATUS status = reg.Save()) return status;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(hive, std::move(path));
  return ERROR_SUCCESS;
}

extern "C" LSTATUS RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD, REGSAM, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Registry& reg = TheRegistry();
  std::lock_guard guard(reg.lock);
  int hive;
  std::vector<std::wstring> path;
  if (LSTATUS status = Resolve(parent, subKey, &hive, &path)) return status;
  reg.Refresh();
  if (!reg.Find(hive, path)) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(hive, std::move(path));
  return ERROR_SUCCESS;
}

extern "C" LSTATUS RegCloseKey(HKEY key) {
  // Closing a predefined handle succeeds and does nothing, as it has no OpenKey behind it.
  if (PredefinedHive(key) >= 0) return ERROR_SUCCESS;
  std::lock_guard guard(TheRegistry().lock);
  auto* open = reinterpret_cast<OpenKey*>(key);
  // The erase is both the validity test and the removal. An address not in the set is refused
  // before anything is deleted.
  if (!key || !OpenKeys().erase(open)) return ERROR_INVALID_HANDLE;
  delete open;
  return ERROR_SUCCESS;
}

extern "C" LSTATUS RegSetValueExW(HKEY handle, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  Registry& reg = TheRegistry();
  std::lock_guard guard(reg.lock);
  int hive;
  std::vector<std::wstring> path;
  if (LSTATUS status = Resolve(handle, nullptr, &hive, &path)) return status;
  reg.Refresh();
  Key* key = reg.Find(hive, path);
  if (!key) return ERROR_KEY_DELETED;
  // A null name and an empty name both mean the default value. Setting an existing value under
  // another letter case keeps the spelling it was first stored with.
  Value& value = key->values[name ? name : L""];
  value.type = type;
  value.data.assign(data, data + size);
  return reg.Save();
}

extern "C" LSTATUS RegQueryValueExW(HKEY handle, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Registry& reg = TheRegistry();
  std::lock_guard guard(reg.lock);
  int hive;
  std::vector<std::wstring> path;
  if (LSTATUS status = Resolve(handle, nullptr, &hive, &path)) return status;
  reg.Refresh();
  Key* key = reg.Find(hive, path);
  if (!key) return ERROR_KEY_DELETED;
  auto it = key->values.find(name ? name : L"");
  if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
  const Value& value = it->second;
  // The type is reported before the size checks, so a caller learns it even when the buffer is too
  // small or absent.
  if (type) *type = value.type;
  if (!size) return ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(value.data.size());
  // The caller's room must be read before *size is overwritten with the needed byte count. With 12
  // bytes stored and room for 8, the caller gets ERROR_MORE_DATA and 12, and can try again.
  // Without a buffer the same count comes back with ERROR_SUCCESS.
  DWORD room = *size;
  *size = needed;
  if (!data) return ERROR_SUCCESS;
  if (room < needed) return ERROR_MORE_DATA;
  if (needed) std::memcpy(data, value.data.data(), needed);
  return ERROR_SUCCESS;
}

extern "C" LSTATUS RegEnumKeyExW(HKEY handle, DWORD index, LPWSTR name, DWORD* nameLength, DWORD*, LPWSTR keyClass,
                                 DWORD* classLength, FILETIME* lastWrite) {
  if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
  Registry& reg = TheRegistry();
  std::lock_guard guard(reg.lock);
  int hive;
  std::vector<std::wstring> path;
  if (LSTATUS status = Resolve(handle, nullptr, &hive, &path)) return status;
  reg.Refresh();
  Key* key = reg.Find(hive, path);
  if (!key) return ERROR_KEY_DELETED;
  // The index counts in the map's sorted order at this moment. Creating or deleting a subkey
  // between two calls shifts the keys after it.
  if (index >= key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  auto it = key->subkeys.begin();
  std::advance(it, index);
  const std::wstring& text = it->second->name;
  // On entry the length counts characters including the null, on success it comes back without it:
  // a name of 4 needs 5 and returns 4. When the room is too small the length is left unchanged.
  if (text.size() + 1 > *nameLength) return ERROR_MORE_DATA;
  std::wmemcpy(name, text.c_str(), text.size() + 1);
  *nameLength = static_cast<DWORD>(text.size());
  // Classes and write times aren't stored, so the class is reported as empty and the time as zero.
  if (keyClass && classLength && *classLength) keyClass[0] = 0;
  if (classLength) *classLength = 0;
  if (lastWrite) *lastWrite = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

extern "C" LSTATUS RegDeleteKeyW(HKEY parent, LPCWSTR subKey) {
  Registry& reg = TheRegistry();
  std::lock_guard guard(reg.lock);
  int hive;
  std::vector<std::wstring> path;
  if (LSTATUS status = Resolve(parent, subKey, &hive, &path)) return status;
  // This test also protects path.back() below, which needs at least one part. Without a sub path,
  // an open handle names its own key as the one to delete.
  if (path.empty()) return ERROR_ACCESS_DENIED;  // a hive stays
  reg.Refresh();
  std::wstring last = path.back();
  path.pop_back();
  Key* owner = reg.Find(hive, path);
  if (!owner) return ERROR_FILE_NOT_FOUND;
  auto it = owner->subkeys.find(last);
  if (it == owner->subkeys.end()) return ERROR_FILE_NOT_FOUND;
  // Only a key without subkeys can be deleted here; its values go with it. RegDeleteTreeW removes
  // whole subtrees.
  if (!it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
  owner->subkeys.erase(it);
  return reg.Save();
}

extern "C" LSTATUS RegDeleteTreeW(HKEY parent, LPCWSTR subKey) {
  Registry& reg = TheRegistry();
  std::lock_guard guard(reg.lock);
  int hive;
  std::vector<std::wstring> path;
  if (LSTATUS status = Resolve(parent, subKey, &hive, &path)) return status;
  reg.Refresh();
  // Without a sub path the key itself stays and only its contents go, which also works for a hive.
  // Otherwise the path has at least one part, so back() below is valid.
  if (SplitPath(subKey).empty()) {
    Key* key = reg.Find(hive, path);
    if (!key) return ERROR_KEY_DELETED;
    key->subkeys.clear();
    key->values.clear();
    return reg.Save();
  }
  std::wstring last = path.back();
  path.pop_back();
  Key* owner = reg.Find(hive, path);
  // Erasing the entry frees the whole subtree. Handles open on keys inside it stay in the set, and
  // reading or setting values through them then gives ERROR_KEY_DELETED.
  if (!owner || !owner->subkeys.erase(last)) return ERROR_FILE_NOT_FOUND;
  return reg.Save();
}
