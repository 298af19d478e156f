#include "wms/WMSDimensionFilters.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <Mervel/MultidimensionalSource.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Qzbase/BString.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/XMLElementReader.h>
#include <Servimo/MEMap.h>

#include "service/OsmirexInterfaces.h"
#include "wms/WMSDimensionValues.h"

namespace ovra {
namespace {

// A layer's way to its data: the engine layer, its connection (the live one of its CIM
// definition) and, for a multidimensional source, the source's description.
struct LayerSource {
  ComPtr<IMELayer> layer;
  ComPtr<ICIMDataConnection> connection;
  ComPtr<IMultidimensionalDescription> description;
  bool workspaceFailed = false;
};

std::wstring DocumentFolder(IMapServer* server) {
  BString path;
  if (!server || FAILED(server->get_FilePath(path.Out())) || !path.c_str()) return {};
  return std::filesystem::path(path.c_str()).parent_path().wstring();
}

LayerSource ReachLayer(IMapServer* server, const std::wstring& mapName, LONG layerId) {
  LayerSource source;
  ComPtr<IOsmirexObjects> objects = ComPtr<IMapServer>(server).As<IOsmirexObjects>();
  ComPtr<IUnknown> layer;
  if (!objects || FAILED(objects->GetLayer(BString(mapName.c_str()), layerId, &layer)) || !layer) return source;
  source.layer = layer.As<IMELayer>();
  ComPtr<ICIMLayerDefinition> definition;
  if (!source.layer || FAILED(source.layer->get_LayerDefinition(&definition)) || !definition) return source;
  if (Kesh::GetDataConnectionFromDataElement(definition, &source.connection) != S_OK) return source;
  ComPtr<IUnknown> workspace;
  const std::wstring folder = DocumentFolder(server);
  if (FAILED(Kesh::GetWorkspaceFromDataConn(source.connection, folder.c_str(), &workspace)) || !workspace) {
    source.workspaceFailed = true;
    return source;
  }
  source.description = workspace.As<IMultidimensionalDescription>();
  return source;
}

bool IsNumber(VARTYPE type) { return type == VT_R4 || type == VT_R8 || type == VT_I2 || type == VT_I4; }

double NumberOf(const VARIANT& value) {
  VARIANT number;
  VariantInit(&number);
  double result = NAN;
  if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8))) result = number.dblVal;
  VariantClear(&number);
  return result;
}

std::wstring TextOf(const VARIANT& value) {
  VARIANT text;
  VariantInit(&text);
  std::wstring result;
  if (SUCCEEDED(ConvertVariantValue(&text, &value, 0, VT_BSTR)) && text.vt == VT_BSTR && text.bstrVal)
    result = text.bstrVal;
  VariantClear(&text);
  return result;
}

// The dimension as the value check takes it, read from the source's description.
bool ReadSourceDimension(IMultidimensionalDescription* description, BSTR name, WMSSourceDimension* dimension) {
  LONG count = 0;
  if (FAILED(description->get_ValueCount(name, &count)) || count < 1) return false;
  VARIANT first;
  VariantInit(&first);
  if (FAILED(description->get_Value(name, 0, &first))) return false;
  dimension->numeric = IsNumber(first.vt);
  VariantClear(&first);
  for (LONG i = 0; i < count; ++i) {
    VARIANT value;
    VariantInit(&value);
    if (FAILED(description->get_Value(name, i, &value))) return false;
    if (dimension->numeric) dimension->numbers.push_back(NumberOf(value));
    else dimension->texts.push_back(TextOf(value));
    VariantClear(&value);
  }
  VARIANT_BOOL indexMode = VARIANT_FALSE;
  if (auto indexing = ComPtr<IMultidimensionalDescription>(description).As<IMultidimensionalIndexing>())
    indexing->get_IndexMode(name, &indexMode);
  dimension->indexMode = indexMode != VARIANT_FALSE;
  LONG limit = -1;
  description->get_IndexLimit(name, &limit);
  dimension->indexLimit = limit;
  ComPtr<IMultidimensionalDescription> held(description);
  const std::wstring key = name ? name : L"";
  dimension->indexOf = [held, key](double x) -> long {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = x;
    LONG index = -1;
    if (FAILED(held->IndexOfValue(BString(key.c_str()), value, &index))) return -1;
    return index;
  };
  return true;
}

}  // namespace

bool ReadRequestDimensions(IXMLElement* request, WMSDimensionMap* dimensions) {
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  LONG count = 0;
  if (request) request->get_AttributeCount(&count);
  for (LONG i = 0; i < count; ++i) {
    BString name, value;
    if (SUCCEEDED(request->get_AttributeName(i, &name)) && SUCCEEDED(request->get_AttributeValue(i, &value)))
      attributes.emplace_back(name.c_str(), value.c_str());
  }
  return ReadDimensionParameters(attributes, dimensions);
}

HRESULT ConvertVariantValue(VARIANT* out, const VARIANT* in, USHORT, VARTYPE type) {
  if (!out || !in) return E_INVALIDARG;
  if (type != VT_BSTR || in->vt != VT_DATE) {
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = VariantChangeType(&result, in, 0, type);
    if (FAILED(hr)) return hr;
    VariantClear(out);
    *out = result;
    return S_OK;
  }
  const double date = in->date;
  std::wstring text;
  if (!std::isfinite(date) || date <= -657435.0 || date >= 2958466.0) {
    text = L"<?>";
  } else {
    // Whole days from 1899-12-30; the fraction is the time of day on either side of zero.
    const double day = std::trunc(date);
    long long seconds = std::llround(std::fabs(date - day) * 86400.0);
    long long days = static_cast<long long>(day);
    if (seconds >= 86400) {
      seconds -= 86400;
      days += date < 0 ? -1 : 1;
    }
    long long z = days - 25569 + 719468;  // days from 0000-03-01
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2);
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", y, m, d);
    if (n < 0) return E_FAIL;
    if (seconds != 0)
      n = std::snprintf(buffer + n, sizeof buffer - n, " %02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                        seconds % 60);
    if (n < 0) return E_FAIL;
    text = ole::FromUtf8(buffer);
  }
  BSTR made = SysAllocString(text.c_str());
  if (!made) return E_OUTOFMEMORY;
  VariantClear(out);
  out->vt = VT_BSTR;
  out->bstrVal = made;
  return S_OK;
}

bool MatchDimensionValues(LONG layerId, const std::wstring& dimension, std::wstring* resolved,
                          WMSDimensionValues* values, IMapServer* server, const std::wstring& mapName,
                          bool* hasDimension, bool* defaultUsed) {
  if (hasDimension) *hasDimension = false;
  if (defaultUsed) *defaultUsed = false;
  if (!values) return false;
  const LayerSource source = ReachLayer(server, mapName, layerId);
  if (!source.connection) return true;
  if (source.workspaceFailed || !source.description) return false;
  LONG count = 0;
  source.description->get_DimensionCount(&count);
  BString name;
  for (LONG i = 0; i < count && !name.get(); ++i) {
    BString candidate;
    if (SUCCEEDED(source.description->get_DimensionName(i, candidate.Out())) && candidate.get() &&
        QzCompareNoCase(candidate.c_str(), dimension.c_str()) == 0)
      name = std::move(candidate);
  }
  if (!name.get()) return true;
  if (resolved) *resolved = name.c_str();
  if (hasDimension) *hasDimension = true;
  WMSSourceDimension own;
  if (!ReadSourceDimension(source.description, name.get(), &own)) return false;
  // Sources here keep no current value of a dimension, so an empty value is checked as is.
  bool valid = true;
  WMSDimensionValues checked;
  for (const std::wstring& value : *values) {
    std::wstring snapped = value;
    valid = MatchDimensionValue(own, &snapped);
    checked.insert(valid ? snapped : value);
  }
  *values = std::move(checked);
  return valid;
}

void ApplyDimensionFilters(const std::vector<LONG>& layerIds, const WMSDimensionMap& dimensions, IMapServer* server,
                           const std::wstring& mapName, WMSErrorList& errors, const ServerLogger* logger) {
  std::vector<LONG> failed;
  for (const auto& [requestedName, requestedValues] : dimensions) {
    WMSDimensionValues values = requestedValues;
    std::wstring name = requestedName;
    for (LONG layerId : layerIds) {
      bool hasDimension = false, defaultUsed = false;
      std::wstring resolved = name;
      const bool valid =
          MatchDimensionValues(layerId, name, &resolved, &values, server, mapName, &hasDimension, &defaultUsed);
      if (!hasDimension) continue;
      if (!valid) {
        failed.push_back(layerId);
        if (failed.size() >= layerIds.size()) {
          errors.Add(L"InvalidDimensionValue", L"Invalid dimension value specified in the request.");
          return;
        }
        continue;
      }
      name = resolved;
      const LayerSource source = ReachLayer(server, mapName, layerId);
      if (!source.connection || !source.description) continue;
      VARIANT first;
      VariantInit(&first);
      if (FAILED(source.description->get_Value(BString(name.c_str()), 0, &first))) continue;
      const VARTYPE type = first.vt;
      VariantClear(&first);
      bool taken = true;
      for (const std::wstring& value : values) {
        VARIANT text, typed;
        VariantInit(&text);
        VariantInit(&typed);
        text.vt = VT_BSTR;
        text.bstrVal = SysAllocString(value.c_str());
        taken = taken && SUCCEEDED(ConvertVariantValue(&typed, &text, 0, type)) &&
                SUCCEEDED(Kesh::UpdateDataConnectionFromDimension(source.connection, name.c_str(), typed));
        VariantClear(&text);
        VariantClear(&typed);
      }
      // The layer opens its data again through the changed connection.
      ComPtr<IMEDataReconnect> reconnect = source.layer.As<IMEDataReconnect>();
      if (taken && reconnect) taken = SUCCEEDED(reconnect->Reconnect());
      if (!taken) {
        if (logger)
          logger->LogMessageFormat(1, L"ApplyDimensionFilters", 9999,
                                   L"Layer %d cannot take the value of dimension %s.", static_cast<int>(layerId),
                                   name.c_str());
        errors.Add(L"InvalidDimensionValue", L"Invalid dimension value specified in the request.");
        return;
      }
    }
  }
}

}  // namespace ovra
