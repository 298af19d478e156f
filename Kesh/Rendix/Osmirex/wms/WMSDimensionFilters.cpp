/*
 * Applies the dimension values and the elevation of a request to the layers of a map.
 * ApplyRequestFilters drives it: ApplyDimensionFilters checks the values against each layer's
 * source, writes them into the layer's live data connection and reconnects the layer. For an
 * elevation, ResolveElevation then builds a where clause from a related layer's item collection,
 * and ApplyElevationFilter sends the value down the dimension route under the collection's own
 * field name. Failures are gathered in the shared error list. The connections stay changed
 * afterwards, as nothing here sets them back.
 */
#include "wms/WMSDimensionFilters.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>

#include <Mervel/ItemCollection.h>
#include <Mervel/MultidimensionalSource.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Qzbase/BString.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/String.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/XMLElementReader.h>
#include <Carto/LayerInfoRelation.h>
#include <Carto/ServiceDescription.h>
#include <Servimo/ItemSource.h>
#include <Servimo/MEMap.h>

#include "service/OsmirexInterfaces.h"
#include "wms/WMSDimensionValues.h"

namespace ovra {
namespace {

// A layer's way to its data: the engine layer, its connection (the live one of its CIM
// definition) and, for a multidimensional source, the source's description.
struct LayerSource {
  // Kept so that the layer can be told to reconnect once its connection has changed.
  ComPtr<IMELayer> layer;
  ComPtr<ICIMDataConnection> connection;
  ComPtr<IMultidimensionalDescription> description;
  ComPtr<IItemCollection> collection;  // when the connection names an item collection
  // Set only after a connection was found, which keeps a layer without data apart from one whose
  // data cannot be opened.
  bool workspaceFailed = false;
};

// Empty without a server or a document path; relative connections then have no folder to start
// from.
std::wstring DocumentFolder(IMapServer* server) {
  BString path;
  if (!server || FAILED(server->get_FilePath(path.Out())) || !path.c_str()) return {};
  return std::filesystem::path(path.c_str()).parent_path().wstring();
}

// Fills the result in stages and returns what it has at the first failure, so callers must test
// the member they need. A null connection means the walk ended before any data was named.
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
  // A workspace that describes its own dimensions is enough; the item collection is tried only
  // without one.
  if (source.description) return source;
  // A workspace of tables: the dataset the connection names may be an item collection,
  // the description of its own dimensions.
  ComPtr<IUnknown> collection;
  const HRESULT hr = Kesh::GetItemCollectionFromDataConn(source.connection, folder.c_str(), &collection);
  SetErrorInfo(0, nullptr);
  if (hr == S_OK && collection) {
    source.collection = collection.As<IItemCollection>();
    // Both members then refer to the same object through two interfaces. The description can still
    // be null when the object offers only the first.
    source.description = collection.As<IMultidimensionalDescription>();
  }
  return source;
}

// The item collection behind a layer's data connection (null when it is none).
ComPtr<IItemCollection> ItemCollectionOf(IMapServer* server, const std::wstring& mapName, LONG layerId) {
  // Takes the same way as ReachLayer, but asks the connection for a collection directly, without
  // opening a workspace first.
  ComPtr<IOsmirexObjects> objects = ComPtr<IMapServer>(server).As<IOsmirexObjects>();
  ComPtr<IUnknown> layer;
  if (!objects || FAILED(objects->GetLayer(BString(mapName.c_str()), layerId, &layer)) || !layer) return nullptr;
  ComPtr<IMELayer> meLayer = layer.As<IMELayer>();
  ComPtr<ICIMLayerDefinition> definition;
  ComPtr<ICIMDataConnection> connection;
  if (!meLayer || FAILED(meLayer->get_LayerDefinition(&definition)) || !definition ||
      Kesh::GetDataConnectionFromDataElement(definition, &connection) != S_OK)
    return nullptr;
  ComPtr<IUnknown> collection;
  const std::wstring folder = DocumentFolder(server);
  const HRESULT hr = Kesh::GetItemCollectionFromDataConn(connection, folder.c_str(), &collection);
  SetErrorInfo(0, nullptr);
  if (hr != S_OK || !collection) return nullptr;
  return collection.As<IItemCollection>();
}

// Failure comes back as null, so a caller can create several objects and test them together.
template <class I>
ComPtr<I> CreatePlatformObject(REFCLSID clsid) {
  ComPtr<I> object;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid()))) return nullptr;
  return object;
}

// The where clause of the elevation on one collection; false when the layer is not one
// that takes an elevation. `invalid` when it does but the elevation matches nothing.
bool ElevationOfCollection(IItemCollection* collection, const std::wstring& elevation, std::wstring* definition,
                           bool* invalid, const ServerLogger* logger) {
  *invalid = false;
  ComPtr<IItemCollectionProperties> properties = ComPtr<IItemCollection>(collection).As<IItemCollectionProperties>();
  ComPtr<IUnknown> catalogObject;
  BString vertical;
  // Without a vertical dimension or a catalog the layer takes no elevation. That is reported as
  // false with `invalid` unset, so it does not count as an error.
  if (!properties || FAILED(properties->get_Property(BString(L"VerticalDimension"), vertical.Out())) ||
      vertical.IsEmpty() || FAILED(collection->get_Catalog(&catalogObject)) || !catalogObject)
    return false;
  ComPtr<IItemCatalog> catalog = catalogObject.As<IItemCatalog>();
  if (!catalog) return false;
  // The first variable that has the vertical dimension, else the last one named.
  LONG variables = 0;
  catalog->get_VariableCount(&variables);
  std::wstring variable, lastNamed;
  // The outer loop ends once a variable with the vertical dimension is found; lastNamed keeps the
  // fallback for when there is none.
  for (LONG v = 0; v < variables && variable.empty(); ++v) {
    BString name;
    if (FAILED(catalog->get_VariableName(v, name.Out())) || name.IsEmpty()) continue;
    lastNamed = name.c_str();
    LONG count = 0;
    catalog->get_VariableDimensionCount(v, &count);
    for (LONG d = 0; d < count; ++d) {
      BString dimension;
      if (SUCCEEDED(catalog->get_VariableDimension(v, d, dimension.Out())) && dimension.c_str() &&
          QzCompareNoCase(dimension.c_str(), vertical.c_str()) == 0)
        variable = lastNamed;
    }
  }
  if (variable.empty()) {
    if (logger) logger->LogMessage(2, L"ValidateElevation", 9999, L"Requested elevation dimension not found");
    variable = lastNamed;
  }
  const BString variableText(variable.c_str());
  double e = 0;
  bool matched = false;
  // The catalog turns the text into a number in the terms of this variable. Text it cannot parse
  // leaves `matched` false and ends as an invalid elevation.
  if (SUCCEEDED(catalog->ParseValue(variableText, vertical, BString(elevation.c_str()), &e))) {
    VARIANT ranges;
    VariantInit(&ranges);
    const bool withRanges = catalog->get_DimensionProperty(variableText, vertical, BString(L"HasRanges"), &ranges) == S_OK &&
                            ranges.vt == VT_BOOL && ranges.boolVal != VARIANT_FALSE;
    VariantClear(&ranges);
    ComPtr<IDoubleArray> values, ends;
    if (SUCCEEDED(catalog->GetValues(variableText, vertical, &values, &ends)) && values) {
      LONG count = 0, endCount = 0;
      values->get_Count(&count);
      if (ends) ends->get_Count(&endCount);
      for (LONG i = 0; i < count && !matched; ++i) {
        double v = 0, end = 0;
        if (FAILED(values->get_Element(i, &v))) continue;
        // Ranges include both ends: with 0 to 10 and 10 to 20, a request for 10 matches the first
        // and ends the loop. Without a readable end the value itself has to match. The tolerance
        // is absolute and as small as the spacing of doubles just above 1, so from 2 upwards it
        // amounts to exact equality.
        if (withRanges && ends && i < endCount && SUCCEEDED(ends->get_Element(i, &end)))
          matched = v <= e && e <= end;
        else
          matched = std::fabs(v - e) <= 2.220446049250313e-16;
      }
    }
  }
  SetErrorInfo(0, nullptr);
  ComPtr<IDimensionDefinition> dimension = CreatePlatformObject<IDimensionDefinition>(CLSID_DimensionDefinition);
  ComPtr<IMultidimensionalFilter> filter = CreatePlatformObject<IMultidimensionalFilter>(CLSID_MultidimensionalFilter);
  ComPtr<IDoubleArray> wanted = CreatePlatformObject<IDoubleArray>(CLSID_DoubleArray);
  BString expression;
  // The query is built only for a matched value; otherwise the expression stays empty and the
  // elevation is reported as invalid below.
  if (matched && dimension && filter && wanted) {
    dimension->put_DimensionName(vertical);
    dimension->put_VariableName(variableText);
    // The requested number goes into the filter, not the stored one: a request for 5 that matched
    // the range 0 to 10 is queried as 5.
    wanted->Add(e);
    dimension->putref_Values(wanted);
    filter->AddDimensionDefinition(dimension);
    // A failed query drops whatever was written to the expression, so it too ends as invalid.
    if (FAILED(catalog->GetQueryExpression(filter, expression.Out()))) expression = BString();
    SetErrorInfo(0, nullptr);
  }
  if (!expression.IsEmpty()) {
    *definition = expression.c_str();
    if (logger) logger->LogMessage(2, L"bsQueryExpression", 9999, expression.c_str());
    return true;
  }
  *invalid = true;
  if (logger) logger->LogMessage(1, L"ValidateElevation", 9999, L"Invalid elevation name/value specified in the request.");
  return true;
}

// Dates are not numbers here, so a dimension of VT_DATE values is compared as text.
bool IsNumber(VARTYPE type) { return type == VT_R4 || type == VT_R8 || type == VT_I2 || type == VT_I4; }

double NumberOf(const VARIANT& value) {
  VARIANT number;
  VariantInit(&number);
  // NaN keeps the place of a value that cannot be converted, and it compares equal to no number.
  double result = NAN;
  if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8))) result = number.dblVal;
  VariantClear(&number);
  return result;
}

// Goes through ConvertVariantValue, so dates come out as year-month-day and not in the form of the
// system's locale.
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
  // A dimension without values cannot be checked against and counts as unreadable.
  if (FAILED(description->get_ValueCount(name, &count)) || count < 1) return false;
  VARIANT first;
  VariantInit(&first);
  if (FAILED(description->get_Value(name, 0, &first))) return false;
  // The type of the first value decides for the whole dimension, so only one of the two lists,
  // numbers or texts, is filled.
  dimension->numeric = IsNumber(first.vt);
  VariantClear(&first);
  for (LONG i = 0; i < count; ++i) {
    VARIANT value;
    VariantInit(&value);
    // One unreadable value fails the whole read; leaving it out would shift the positions of those
    // behind it.
    if (FAILED(description->get_Value(name, i, &value))) return false;
    if (dimension->numeric) dimension->numbers.push_back(NumberOf(value));
    else dimension->texts.push_back(TextOf(value));
    VariantClear(&value);
  }
  VARIANT_BOOL indexMode = VARIANT_FALSE;
  if (auto indexing = ComPtr<IMultidimensionalDescription>(description).As<IMultidimensionalIndexing>())
    indexing->get_IndexMode(name, &indexMode);
  dimension->indexMode = indexMode != VARIANT_FALSE;
  // Stays -1 when the source reports no limit.
  LONG limit = -1;
  description->get_IndexLimit(name, &limit);
  dimension->indexLimit = limit;
  // The function stored below may be called after this one has returned, so it holds its own
  // reference to the description and its own copy of the name. Capturing the bare pointers would
  // leave them dangling.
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

void ApplyRequestFilters(const std::vector<LONG>& layerIds, const WMSDimensionMap* dimensions,
                         const std::wstring& elevation, std::wstring* elevationDefinition, LONG* elevationLayer,
                         IMapServer* server, const std::wstring& mapName, WMSErrorList& errors,
                         const ServerLogger* logger) {
  *elevationLayer = -1;
  if (dimensions) ApplyDimensionFilters(layerIds, *dimensions, server, mapName, errors, logger);
  // Without an elevation only elevationLayer has been reset; the definition keeps what the caller
  // put there.
  if (elevation.empty()) return;
  ResolveElevation(layerIds, elevation, elevationDefinition, elevationLayer, server, mapName, errors, logger);
  ApplyElevationFilter(layerIds, elevation, server, mapName, errors, logger);
}

bool ReadRequestDimensions(IXMLElement* request, WMSDimensionMap* dimensions) {
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  LONG count = 0;
  // A null request leaves the list empty, and ReadDimensionParameters still decides the result.
  if (request) request->get_AttributeCount(&count);
  for (LONG i = 0; i < count; ++i) {
    BString name, value;
    if (SUCCEEDED(request->get_AttributeName(i, &name)) && SUCCEEDED(request->get_AttributeValue(i, &value)))
      attributes.emplace_back(name.c_str(), value.c_str());
  }
  return ReadDimensionParameters(attributes, dimensions);
}

// Converts like VariantChangeType, except that a date becomes text in a fixed form that does not
// depend on the locale. The flags argument is ignored.
HRESULT ConvertVariantValue(VARIANT* out, const VARIANT* in, USHORT, VARTYPE type) {
  if (!out || !in) return E_INVALIDARG;
  if (type != VT_BSTR || in->vt != VT_DATE) {
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = VariantChangeType(&result, in, 0, type);
    if (FAILED(hr)) return hr;
    // The output is cleared only after the conversion has succeeded. A failure leaves it
    // untouched, and `in` and `out` may be the same variant.
    VariantClear(out);
    *out = result;
    return S_OK;
  }
  const double date = in->date;
  std::wstring text;
  // The bounds enclose the OLE date range, from year 100 to the end of year 9999. Infinite and NaN
  // dates take this branch as well.
  if (!std::isfinite(date) || date <= -657435.0 || date >= 2958466.0) {
    text = L"<?>";
  } else {
    // Whole days from 1899-12-30; the fraction is the time of day on either side of zero.
    const double day = std::trunc(date);
    // The fraction counts forward from midnight even for negative dates: -1.25 is day -1 with
    // 21600 seconds, that is 1899-12-29 06:00:00.
    long long seconds = std::llround(std::fabs(date - day) * 86400.0);
    long long days = static_cast<long long>(day);
    // Rounding to whole seconds can give a full 86400, which would otherwise print as hour 24.
    if (seconds >= 86400) {
      seconds -= 86400;
      days += date < 0 ? -1 : 1;
    }
    // Moves the day count from 1899-12-30 to 1970-01-01 and on to 0000-03-01. With years that
    // begin in March the leap day comes last, and the divisions below need no special case. Day
    // 45000 gives z = 738899.
    long long z = days - 25569 + 719468;  // days from 0000-03-01
    // An era is 400 years or 146097 days. For z = 738899 it is 5, with doe = 8414, yoe = 23 and
    // doy = 14.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    // Months count from March, so 0 to 9 are March to December, and 10 and 11 are January and
    // February. For doy = 14 this gives mp = 0, day 15 and month 3.
    const long long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next calendar year, hence the added one. Day 45000 ends
    // as 2023-03-15.
    const long long y = yoe + era * 400 + (m <= 2);
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", y, m, d);
    if (n < 0) return E_FAIL;
    // Midnight is written as the date alone: 45000 gives "2023-03-15" and 45000.25 gives
    // "2023-03-15 06:00:00".
    if (seconds != 0)
      n = std::snprintf(buffer + n, sizeof buffer - n, " %02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                        seconds % 60);
    if (n < 0) return E_FAIL;
    text = ole::FromUtf8(buffer);
  }
  // Allocated before the output is cleared, so running out of memory leaves the caller's value as
  // it was.
  BSTR made = SysAllocString(text.c_str());
  if (!made) return E_OUTOFMEMORY;
  VariantClear(out);
  out->vt = VT_BSTR;
  out->bstrVal = made;
  return S_OK;
}

std::wstring ElevationFieldOfCollection(IItemCollection* collection) {
  // Accepts null, so the result of ItemCollectionOf can be passed in without a test.
  if (!collection) return {};
  BString field;
  if (FAILED(collection->get_ElevationField(field.Out()))) field = BString();
  if (auto second = ComPtr<IItemCollection>(collection).As<IItemCollection2>()) {
    BString named;
    // The newer interface wins whenever its read succeeds, even with an empty name.
    if (SUCCEEDED(second->get_ElevationFieldName(named.Out()))) field = std::move(named);
  }
  return field.c_str() ? field.c_str() : L"";
}

std::wstring CurrentValueOfCollection(IItemCollection* collection, const std::wstring& dimension, bool indexMode) {
  if (!collection) return {};
  VARIANT current;
  VariantInit(&current);
  std::wstring text;
  if (collection->get_CurrentValue(BString(dimension.c_str()), indexMode ? VARIANT_TRUE : VARIANT_FALSE, &current) ==
      S_OK) {
    if (indexMode) {
      VARIANT index;
      VariantInit(&index);
      // An index is brought to a whole number first, so a current value held as 3.0 is written as
      // "3".
      if (SUCCEEDED(VariantChangeType(&index, &current, 0, VT_I4))) text = std::to_wstring(index.lVal);
      VariantClear(&index);
    } else {
      text = TextOf(current);
    }
  }
  VariantClear(&current);
  SetErrorInfo(0, nullptr);
  return text;
}

// The return value has to be read together with hasDimension. True without a dimension means there
// was nothing to check; false without one means that the data could not be reached. Only when the
// flag is set does the result speak about the values themselves.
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
  // Passes on the source's own spelling, since the request may differ in case.
  if (resolved) *resolved = name.c_str();
  if (hasDimension) *hasDimension = true;
  WMSSourceDimension own;
  if (!ReadSourceDimension(source.description, name.get(), &own)) return false;
  // An empty value takes the collection's current value when it keeps one (rasters keep
  // none), and ends the walk valid; otherwise it is checked as given.
  bool valid = true;
  // The checked values go into a second container, so the one being walked does not change under
  // its iterator.
  WMSDimensionValues checked;
  for (auto it = values->begin(); it != values->end(); ++it) {
    if (it->empty() && source.collection) {
      const std::wstring current = CurrentValueOfCollection(source.collection, name.c_str(), own.indexMode);
      if (!current.empty()) {
        checked.insert(current);
        checked.insert(std::next(it), values->end());
        *values = std::move(checked);
        if (defaultUsed) *defaultUsed = true;
        return true;
      }
    }
    // Works on a copy, so a value that fails the check is kept as the request gave it.
    std::wstring snapped = *it;
    valid = MatchDimensionValue(own, &snapped);
    checked.insert(valid ? snapped : *it);
  }
  *values = std::move(checked);
  return valid;
}

void ApplyDimensionFilters(const std::vector<LONG>& layerIds, const WMSDimensionMap& dimensions, IMapServer* server,
                           const std::wstring& mapName, WMSErrorList& errors, const ServerLogger* logger) {
  std::vector<LONG> failed;
  for (const auto& [requestedName, requestedValues] : dimensions) {
    // Copies, because the check replaces the values with those it found in the source. The
    // caller's map stays as it was, and the next layer starts from the replaced values.
    WMSDimensionValues values = requestedValues;
    std::wstring name = requestedName;
    for (LONG layerId : layerIds) {
      bool hasDimension = false, defaultUsed = false;
      std::wstring resolved = name;
      const bool valid =
          MatchDimensionValues(layerId, name, &resolved, &values, server, mapName, &hasDimension, &defaultUsed);
      // Has to come before the test of `valid`: a layer whose data cannot be reached returns false
      // here too, and is passed over without counting as failed.
      if (!hasDimension) continue;
      if (!valid) {
        failed.push_back(layerId);
        // A failed layer is tolerated while others may still take the value. With three layers,
        // two failures are passed over and the third adds the error and stops.
        if (failed.size() >= layerIds.size()) {
          errors.Add(L"InvalidDimensionValue", L"Invalid dimension value specified in the request.");
          return;
        }
        continue;
      }
      name = resolved;
      // Reached again because the check kept its own source to itself. The connection is the
      // layer's live one, so the update below changes the layer.
      const LayerSource source = ReachLayer(server, mapName, layerId);
      if (!source.connection || !source.description) continue;
      VARIANT first;
      VariantInit(&first);
      if (FAILED(source.description->get_Value(BString(name.c_str()), 0, &first))) continue;
      // The source's first value supplies the type that the request's text is converted to before
      // it enters the connection.
      const VARTYPE type = first.vt;
      VariantClear(&first);
      bool taken = true;
      for (const std::wstring& value : values) {
        VARIANT text, typed;
        VariantInit(&text);
        VariantInit(&typed);
        text.vt = VT_BSTR;
        // The variant owns this string, and VariantClear below frees it.
        text.bstrVal = SysAllocString(value.c_str());
        // Once one value has failed, the short circuit keeps the later ones from being written.
        taken = taken && SUCCEEDED(ConvertVariantValue(&typed, &text, 0, type)) &&
                SUCCEEDED(Kesh::UpdateDataConnectionFromDimension(source.connection, name.c_str(), typed));
        VariantClear(&text);
        VariantClear(&typed);
      }
      // The layer opens its data again through the changed connection.
      ComPtr<IMEDataReconnect> reconnect = source.layer.As<IMEDataReconnect>();
      // Reconnects only after all values were taken. A layer without the interface counts as done.
      if (taken && reconnect) taken = SUCCEEDED(reconnect->Reconnect());
      // Unlike a failed match, this ends the whole run at once, and layers changed earlier keep
      // their new values.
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

void ResolveElevation(const std::vector<LONG>& layerIds, const std::wstring& elevation, std::wstring* definition,
                      LONG* layerId, IMapServer* server, const std::wstring& mapName, WMSErrorList& errors,
                      const ServerLogger* logger) {
  // Reset before any check, so an early return never leaves an old clause or layer id behind.
  if (definition) definition->clear();
  if (layerId) *layerId = -1;
  if (!definition || !layerId || !server) return;
  ComPtr<IOsmirexObjects> objects = ComPtr<IMapServer>(server).As<IOsmirexObjects>();
  ComPtr<IMapServerInfo> info;
  ComPtr<IMapLayerInfos> infos;
  const BString map(mapName.c_str());
  // Without map information the elevation is passed over silently: the outputs stay empty and no
  // error is added.
  if (!objects || FAILED(server->GetServerInfo(map, &info)) || !info || FAILED(info->get_MapLayerInfos(&infos)) || !infos) {
    SetErrorInfo(0, nullptr);
    return;
  }
  // The layer objects and layer infos by id, walked from the last to the first.
  std::map<LONG, std::pair<ComPtr<IMELayer>, ComPtr<IMapLayerInfo>>> byId;
  LONG count = 0;
  infos->get_Count(&count);
  // Should two infos share an id, the one with the lower index is stored last and stays in the
  // map.
  for (LONG i = count - 1; i >= 0; --i) {
    ComPtr<IMapLayerInfo> layerInfo;
    LONG id = -1;
    if (FAILED(infos->get_Element(i, &layerInfo)) || !layerInfo) continue;
    if (ComPtr<IMapTableInfo> table = layerInfo.As<IMapTableInfo>()) table->get_ID(&id);
    ComPtr<IUnknown> object;
    // An info without an engine layer is left out, so the lookups below miss it and skip that
    // layer.
    if (FAILED(objects->GetLayer(map, id, &object)) || !object) continue;
    byId[id] = {object.As<IMELayer>(), layerInfo};
  }
  SetErrorInfo(0, nullptr);
  for (LONG id : layerIds) {
    auto found = byId.find(id);
    // Feature and raster layers only: a group shows its members' items.
    if (found == byId.end() || !found->second.first || found->second.first.As<IMELayerContainer>()) continue;
    // The items belong to the layer this one is related to, not to the requested layer itself; -1
    // remains when no relation is given.
    LONG related = -1;
    if (ComPtr<IMapLayerInfoRelation> relation = found->second.second.As<IMapLayerInfoRelation>())
      relation->get_RelatedLayerID(&related);
    auto relatedLayer = byId.find(related);
    ComPtr<IMEItemSource> source =
        relatedLayer == byId.end() ? nullptr : relatedLayer->second.first.As<IMEItemSource>();
    if (!source) continue;
    *layerId = related;  // also when the items take no elevation
    ComPtr<IUnknown> items;
    const HRESULT hr = source->get_ItemCollection(&items);
    SetErrorInfo(0, nullptr);
    ComPtr<IItemCollection> collection = hr == S_OK ? items.As<IItemCollection>() : nullptr;
    std::wstring clause;
    bool invalid = false;
    // A related layer whose items take no elevation is skipped without an error.
    if (!collection || !ElevationOfCollection(collection, elevation, &clause, &invalid, logger)) continue;
    if (invalid) {
      errors.Add(L"InvalidElevationValue", L"InvalidElevation");
      // Goes on after recording the error, so a later layer can still supply a clause.
      continue;
    }
    *definition = clause;
  }
}

void ApplyElevationFilter(const std::vector<LONG>& layerIds, const std::wstring& elevation, IMapServer* server,
                          const std::wstring& mapName, WMSErrorList& errors, const ServerLogger* logger) {
  for (LONG id : layerIds) {
    // The first layer with an elevation field settles the name for the whole request.
    const std::wstring field = ElevationFieldOfCollection(ItemCollectionOf(server, mapName, id));
    if (field.empty()) continue;
    WMSDimensionMap dimensions;
    // Wraps the elevation as an ordinary dimension, so it gets the same value check, connection
    // update and reconnect.
    dimensions[field].insert(elevation);
    ApplyDimensionFilters(layerIds, dimensions, server, mapName, errors, logger);
    // One call already covers all layers, and those without this dimension are passed over there.
    // Continuing the loop would apply the elevation again.
    return;
  }
}

}  // namespace ovra
