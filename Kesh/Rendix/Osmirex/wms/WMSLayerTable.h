// The WMS names and numbers of a map's layers and tables: a client names a layer by its
// URL-safe WMS name (InheritLayerNames) or by its WMS number; the map knows it by id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <ole/comptr.h>

#include <Carto/ServiceDescription.h>

namespace ovra {

struct WMSLayerInfo {
  LONG id = -1;
  LONG number = -1;  // -1 for an entry the numbering does not reach
  std::wstring title;
  std::wstring name;
  ComPtr<IMapLayerInfo> layerInfo;
  LONG parentId = -1;
};

struct WMSLayerTable {
  std::vector<WMSLayerInfo> entries;
  bool inheritNames = false;
  bool duplicatesFound = false;
};

// Rebuilds the table from the layer infos (null: an empty table). Always true.
bool BuildWMSLayerTable(WMSLayerTable& table, IMapLayerInfos* layerInfos, bool inheritNames);
WMSLayerTable CopyWMSLayerTable(const WMSLayerTable& table);

LONG FindLayerIdByName(const WMSLayerTable& table, const wchar_t* name);
LONG FindLayerIdByNumber(const WMSLayerTable& table, LONG number);
LONG FindLayerNumberById(const WMSLayerTable& table, LONG id);
std::wstring GetLayerTitleById(const WMSLayerTable& table, LONG id);
std::wstring GetLayerNameById(const WMSLayerTable& table, LONG id);
ComPtr<IMapLayerInfo> GetLayerInfoById(const WMSLayerTable& table, LONG id);

// The decimal low 16 bits of the 64-bit FNV-1a hash of the text's UTF-16LE bytes.
std::wstring WMSLayerNameSuffix(const std::wstring& text);
// Every URL-unsafe character becomes "_", a first character that is no letter too, then
// the suffix of the unchanged name; a name without unsafe characters stays as it is.
std::wstring EscapeWMSLayerName(const std::wstring& name);

}  // namespace ovra
