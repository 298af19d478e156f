/*
 * Builds and searches the table that links a map's layer ids to the names and numbers WMS clients
 * use. BuildWMSLayerTable fills the entries in description order, makes each name unique, then
 * numbers the layers from the top-level ones down. The Find and Get functions scan the entries in
 * order and report a miss as -1, an empty string or null. The inheritNames flag chooses between
 * names and numbers both when reading client text and when giving out a layer's name, so the two
 * directions must change together.
 */
#include "wms/WMSLayerTable.h"

#include <cwchar>
#include <cwctype>

#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/ValueArrays.h>

namespace ovra {
namespace {

constexpr const wchar_t* kUnsafe = L"?&=+`#%^{}[]<>,|\\\" ";

bool SameNoCase(const std::wstring& a, const std::wstring& b) { return String(a).EqualsNoCase(b.c_str()); }

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Without an info, an array or a readable count the list is empty. An id that cannot be read is
// skipped, so the list may be shorter than the count.
std::vector<LONG> SubLayerIds(IMapLayerInfo* info) {
  std::vector<LONG> ids;
  ComPtr<IUnknown> object;
  if (info) info->get_SubLayerIDs(&object);
  ComPtr<ILongArray> array = object.As<ILongArray>();
  LONG count = 0;
  if (array && SUCCEEDED(array->get_Count(&count))) {
    for (LONG i = 0; i < count; ++i) {
      LONG id = 0;
      if (SUCCEEDED(array->get_Element(i, &id))) ids.push_back(id);
    }
  }
  return ids;
}

// Post-order from the top: sub-layers first, then the layer; the counter runs down. The
// depth guard keeps a cyclic description from recursing without end.
void NumberLayer(WMSLayerTable& table, const WMSLayerInfo& entry, LONG& counter, int depth) {
  if (depth > 64) return;
  for (LONG sub : SubLayerIds(entry.layerInfo)) {
    for (const WMSLayerInfo& candidate : table.entries) {
      if (candidate.id == sub) {
        const WMSLayerInfo copy = candidate;
        NumberLayer(table, copy, counter, depth + 1);
        break;
      }
    }
  }
  // For top-level layers 0 (a group of 1 and 2) and 3, the counter starts at 3: layer 1 gets 3,
  // layer 2 gets 2, the group gets 1 and layer 3 gets 0.
  for (WMSLayerInfo& other : table.entries)
    if (other.id == entry.id) other.number = counter;
  --counter;
}

}  // namespace

std::wstring WMSLayerNameSuffix(const std::wstring& text) {
  uint64_t hash = 14695981039346656037ULL;
  for (wchar_t c : text) {
    // UTF-16LE: a character beyond the basic plane is its surrogate pair.
    uint32_t code = static_cast<uint32_t>(c);
    uint16_t units[2];
    int n = 1;
    if (code > 0xFFFF) {
      code -= 0x10000;
      units[0] = static_cast<uint16_t>(0xD800 + (code >> 10));
      units[1] = static_cast<uint16_t>(0xDC00 + (code & 0x3FF));
      n = 2;
    } else {
      units[0] = static_cast<uint16_t>(code);
    }
    for (int i = 0; i < n; ++i) {
      // Low byte first, so "A" feeds 0x41 and then 0x00. U+1F600 has been split into 0xD83D and
      // 0xDE00 by now, which gives the same hash whether wchar_t has two or four bytes.
      for (uint8_t byte : {static_cast<uint8_t>(units[i] & 0xFF), static_cast<uint8_t>(units[i] >> 8)}) {
        hash ^= byte;
        hash *= 1099511628211ULL;
      }
    }
  }
  return std::to_wstring(static_cast<unsigned>(hash & 0xFFFF));
}

// "a b" and "a&b" both turn into "a_b", and the suffix, hashed from the unchanged name, is what
// tells them apart. "1 a" becomes "__a" plus its suffix.
std::wstring EscapeWMSLayerName(const std::wstring& name) {
  if (name.find_first_of(kUnsafe) == std::wstring::npos) return name;
  std::wstring escaped = name;
  for (wchar_t& c : escaped)
    if (std::wcschr(kUnsafe, c)) c = L'_';
  if (!escaped.empty() && !IsAsciiLetter(escaped[0])) escaped[0] = L'_';
  return escaped + WMSLayerNameSuffix(name);
}

bool BuildWMSLayerTable(WMSLayerTable& table, IMapLayerInfos* layerInfos, bool inheritNames) {
  table.inheritNames = inheritNames;
  table.duplicatesFound = false;
  table.entries.clear();
  LONG count = 0;
  if (!layerInfos || FAILED(layerInfos->get_Count(&count))) return true;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMapLayerInfo> info;
    if (FAILED(layerInfos->get_Element(i, &info)) || !info) continue;
    WMSLayerInfo entry;
    entry.layerInfo = info;
    if (ComPtr<IMapTableInfo> tableInfo = info.As<IMapTableInfo>()) {
      tableInfo->get_ID(&entry.id);
      BString name;
      tableInfo->get_Name(&name);
      entry.title = name.c_str();
    }
    std::wstring wmsName = EscapeWMSLayerName(entry.title);
    // Unique ignoring case: a taken name gets the suffix of what it has become, until
    // no entry has it.
    for (bool taken = true; taken;) {
      taken = false;
      for (const WMSLayerInfo& other : table.entries) {
        if (SameNoCase(other.name, wmsName)) {
          table.duplicatesFound = true;
          wmsName += WMSLayerNameSuffix(wmsName);
          taken = true;
          break;
        }
      }
    }
    entry.name = std::move(wmsName);
    info->get_ParentLayerID(&entry.parentId);
    table.entries.push_back(std::move(entry));
  }
  // Starting at size - 1 makes the numbers run down to 0 when each entry is reached once.
  LONG counter = static_cast<LONG>(table.entries.size()) - 1;
  const std::vector<WMSLayerInfo> order = table.entries;
  for (const WMSLayerInfo& entry : order)
    if (entry.parentId < 0) NumberLayer(table, entry, counter, 0);
  return true;
}

WMSLayerTable CopyWMSLayerTable(const WMSLayerTable& table) { return table; }

LONG FindLayerIdByNumber(const WMSLayerTable& table, LONG number) {
  for (const WMSLayerInfo& entry : table.entries)
    if (entry.number == number && number >= 0) return entry.id;
  return -1;
}

LONG FindLayerIdByName(const WMSLayerTable& table, const wchar_t* name) {
  if (!name) return -1;
  if (!table.inheritNames) {
    wchar_t* end = nullptr;
    long value = std::wcstol(name, &end, 10);
    // Where long has 64 bits, the cast would otherwise wrap: 4294967296 would become number 0.
    if (value < INT32_MIN || value > INT32_MAX) return -1;
    return FindLayerIdByNumber(table, static_cast<LONG>(value));
  }
  for (const WMSLayerInfo& entry : table.entries) {
    if (!SameNoCase(entry.name, name)) continue;
    BString type;
    if (entry.layerInfo) entry.layerInfo->get_Type(&type);
    // Annotation layers cannot be found by name; the lookup by number has no such test.
    if (String(type.c_str()).EqualsNoCase(L"Annotation Layer")) continue;
    return entry.id;
  }
  return -1;
}

LONG FindLayerNumberById(const WMSLayerTable& table, LONG id) {
  for (const WMSLayerInfo& entry : table.entries)
    if (entry.id == id) return entry.number;
  return -1;
}

std::wstring GetLayerTitleById(const WMSLayerTable& table, LONG id) {
  for (const WMSLayerInfo& entry : table.entries)
    if (entry.id == id) return entry.title;
  return {};
}

std::wstring GetLayerNameById(const WMSLayerTable& table, LONG id) {
  for (const WMSLayerInfo& entry : table.entries)
    if (entry.id == id) return table.inheritNames ? entry.name : std::to_wstring(entry.number);
  return {};
}

ComPtr<IMapLayerInfo> GetLayerInfoById(const WMSLayerTable& table, LONG id) {
  for (const WMSLayerInfo& entry : table.entries)
    if (entry.id == id) return entry.layerInfo;
  return nullptr;
}

}  // namespace ovra
