#include "Mervel/MultidimensionalSource.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <gdal_priv.h>

#include <Mervel/DataConnectionData.h>
#include <Qzbase/BString.h>
#include <Qzbase/CivilDate.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/String.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/Workspace.h>
#include <ole/errorinfo.h>

#include "DataConnectionSupport.h"
#include "NamedRasterDataset.h"
#include <Qzbase/GdalDrivers.h>

namespace Kesh {
namespace {

using dataconnection::Refuse;
using dataconnection::Text;

bool SameName(const std::wstring& a, const std::wstring& b) { return QzCompareNoCase(a.c_str(), b.c_str()) == 0; }

std::wstring USNumber(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::wstring(buffer, result.ptr);
}

bool ReadNumber(const std::wstring& text, double* value) {
  const std::string narrow = ole::ToUtf8(text);
  if (narrow.empty()) return false;
  const char* begin = narrow.c_str();
  if (*begin == '+') ++begin;
  const auto result = std::from_chars(begin, narrow.c_str() + narrow.size(), *value);
  return result.ec == std::errc() && result.ptr == narrow.c_str() + narrow.size() && std::isfinite(*value);
}

// A time axis "<unit> since <date>[ <time>]": seconds per unit and the epoch's seconds
// from 1970. False for any other units.
bool ReadTimeUnits(const std::string& units, double* scale, double* epoch) {
  char unit[32] = {0};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  if (std::sscanf(units.c_str(), "%31s since %d-%d-%d%n", unit, &y, &mo, &d, &used) != 4) return false;
  const char* rest = units.c_str() + used;
  while (*rest == ' ' || *rest == 'T') ++rest;
  if (*rest && std::sscanf(rest, "%d:%d:%d", &h, &mi, &s) < 2) return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60) return false;
  const std::string u = unit;
  if (u == "seconds" || u == "second" || u == "s") *scale = 1;
  else if (u == "minutes" || u == "minute") *scale = 60;
  else if (u == "hours" || u == "hour" || u == "h") *scale = 3600;
  else if (u == "days" || u == "day" || u == "d") *scale = 86400;
  else return false;
  *epoch = double(QzDaysFromCivil(y, unsigned(mo), unsigned(d))) * 86400 + h * 3600 + mi * 60 + s;
  return true;
}

std::wstring ISOTime(double seconds) {
  const double whole = std::floor(seconds + 0.5);
  const long long days = static_cast<long long>(std::floor(whole / 86400));
  const long long rest = static_cast<long long>(whole) - days * 86400;
  long long y = 0;
  unsigned m = 0, d = 0;
  QzCivilFromDays(days, &y, &m, &d);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", y, m, d, rest / 3600, rest / 60 % 60, rest % 60);
  return ole::FromUtf8(text);
}

// Some drivers load extensions that set the numeric locale and never restore it.
class LocaleKeeper {
 public:
  LocaleKeeper() {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = current ? current : "C";
  }
  ~LocaleKeeper() {
    const char* after = std::setlocale(LC_NUMERIC, nullptr);
    if (!after || saved_ != after) std::setlocale(LC_NUMERIC, saved_.c_str());
  }

 private:
  std::string saved_;
};

struct Dimension {
  std::wstring name;
  std::wstring units;
  bool time = false, vertical = false;
  std::vector<double> raw;       // the source's values
  std::vector<std::wstring> times;  // ISO 8601, for time dimensions
  // The ends of the values' intervals (the CF "bounds" of the axis); empty without them.
  std::vector<double> rangeEnds;
  std::vector<std::wstring> rangeEndTimes;
};

struct Variable {
  std::wstring name;
  std::vector<size_t> dimensions;  // indexes into the dimension list
};

// The dimensions and variables of a multidimensional raster, read once.
class MultidimensionalDataset final
    : public NamedRasterDataset<IMultidimensionalDescription, IMultidimensionalIndexing, IMultidimensionalRanges> {
 public:
  MultidimensionalDataset(std::wstring name, std::vector<Dimension> dimensions, std::vector<Variable> variables)
      : NamedRasterDataset(std::move(name)), dimensions_(std::move(dimensions)), variables_(std::move(variables)) {}

  // IMultidimensionalDescription
  HRESULT get_DimensionCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(dimensions_.size());
    return S_OK;
  }
  HRESULT get_DimensionName(LONG index, BSTR* name) override {
    return NameAt(dimensions_, index, name);
  }
  HRESULT get_ValueCount(BSTR dimension, LONG* count) override {
    if (!count) return E_POINTER;
    const Dimension* found = Find(dimension);
    if (!found) return E_INVALIDARG;
    *count = static_cast<LONG>(found->raw.size());
    return S_OK;
  }
  HRESULT get_Value(BSTR dimension, LONG index, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    const Dimension* found = Find(dimension);
    if (!found || index < 0 || size_t(index) >= found->raw.size()) return E_INVALIDARG;
    if (found->time) {
      value->vt = VT_BSTR;
      value->bstrVal = SysAllocString(found->times[index].c_str());
    } else {
      value->vt = VT_R8;
      value->dblVal = found->raw[index];
    }
    return S_OK;
  }
  HRESULT IndexOfValue(BSTR dimension, VARIANT value, LONG* index) override {
    if (!index) return E_POINTER;
    *index = -1;
    const Dimension* found = Find(dimension);
    if (!found) return E_INVALIDARG;
    if (found->time) {
      if (value.vt != VT_BSTR) return E_INVALIDARG;
      const std::wstring text = value.bstrVal ? value.bstrVal : L"";
      for (size_t i = 0; i < found->times.size(); ++i)
        if (found->times[i] == text) *index = static_cast<LONG>(i);
      return S_OK;
    }
    double x = 0;
    if (value.vt == VT_R8) x = value.dblVal;
    else if (value.vt == VT_BSTR && ReadNumber(value.bstrVal ? value.bstrVal : L"", &x)) {
    } else {
      return E_INVALIDARG;
    }
    const std::vector<double>& v = found->raw;
    const bool descending = v.size() >= 2 && v.back() < v.front();
    for (size_t i = 0; i < v.size(); ++i)
      if (descending ? v[i] >= x : v[i] <= x) *index = static_cast<LONG>(i);
    return S_OK;
  }
  HRESULT get_IndexLimit(BSTR dimension, LONG* limit) override {
    if (!limit) return E_POINTER;
    *limit = -1;
    return Find(dimension) ? S_OK : E_INVALIDARG;
  }
  HRESULT get_VariableCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(variables_.size());
    return S_OK;
  }
  HRESULT get_VariableName(LONG index, BSTR* name) override {
    return NameAt(variables_, index, name);
  }
  HRESULT get_VariableDimensionCount(LONG variable, LONG* count) override {
    if (!count) return E_POINTER;
    if (variable < 0 || size_t(variable) >= variables_.size()) return E_INVALIDARG;
    *count = static_cast<LONG>(variables_[variable].dimensions.size());
    return S_OK;
  }
  HRESULT get_VariableDimension(LONG variable, LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (variable < 0 || size_t(variable) >= variables_.size()) return E_INVALIDARG;
    const auto& own = variables_[variable].dimensions;
    if (index < 0 || size_t(index) >= own.size()) return E_INVALIDARG;
    *name = SysAllocString(dimensions_[own[index]].name.c_str());
    return S_OK;
  }
  HRESULT get_Property(BSTR name, BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    const std::wstring key = name ? name : L"";
    for (const Dimension& d : dimensions_) {
      if ((SameName(key, L"StartTimeFieldName") && d.time) || (SameName(key, L"VerticalDimension") && d.vertical)) {
        *value = SysAllocString(d.name.c_str());
        return S_OK;
      }
    }
    *value = SysAllocString(L"");
    return S_FALSE;
  }
  HRESULT get_DimensionProperty(BSTR dimension, BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    const Dimension* found = Find(dimension);
    if (!found) return E_INVALIDARG;
    const std::wstring key = name ? name : L"";
    if (SameName(key, L"Units")) {
      value->vt = VT_BSTR;
      value->bstrVal = SysAllocString(found->time ? L"ISO8601" : found->units.c_str());
      return S_OK;
    }
    if (SameName(key, L"HasRanges")) {
      value->vt = VT_BOOL;
      value->boolVal = found->rangeEnds.empty() ? VARIANT_FALSE : VARIANT_TRUE;
      return S_OK;
    }
    return S_FALSE;
  }
  HRESULT FormatValue(BSTR dimension, LONG index, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    const Dimension* found = Find(dimension);
    if (!found || index < 0 || size_t(index) >= found->raw.size()) return E_INVALIDARG;
    *text = SysAllocString(found->time ? found->times[index].c_str() : USNumber(found->raw[index]).c_str());
    return S_OK;
  }

  // IMultidimensionalRanges
  HRESULT FormatRangeEnd(BSTR dimension, LONG index, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    const Dimension* found = Find(dimension);
    if (!found || index < 0 || size_t(index) >= found->raw.size()) return E_INVALIDARG;
    if (found->rangeEnds.empty()) return S_FALSE;
    *text = SysAllocString(found->time ? found->rangeEndTimes[index].c_str() : USNumber(found->rangeEnds[index]).c_str());
    return *text ? S_OK : E_OUTOFMEMORY;
  }

  // IMultidimensionalIndexing: every dimension here is addressed by its values.
  HRESULT get_IndexMode(BSTR dimension, VARIANT_BOOL* indexMode) override {
    if (!indexMode) return E_POINTER;
    *indexMode = VARIANT_FALSE;
    return Find(dimension) ? S_OK : E_INVALIDARG;
  }

 private:
  // The name of a dimension or variable by its index.
  template <class Entry>
  static HRESULT NameAt(const std::vector<Entry>& list, LONG index, BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (index < 0 || size_t(index) >= list.size()) return E_INVALIDARG;
    *name = SysAllocString(list[index].name.c_str());
    return S_OK;
  }

  const Dimension* Find(BSTR name) const {
    const std::wstring key = name ? name : L"";
    for (const Dimension& d : dimensions_)
      if (SameName(d.name, key)) return &d;
    return nullptr;
  }

  std::vector<Dimension> dimensions_;
  std::vector<Variable> variables_;
};

std::string AttributeText(const std::shared_ptr<GDALMDArray>& array, const char* name) {
  if (!array) return {};
  std::shared_ptr<GDALAttribute> attribute = array->GetAttribute(name);
  if (!attribute) return {};
  const char* text = attribute->ReadAsString();
  return text ? text : "";
}

// The ends of an axis' intervals from the array its CF "bounds" attribute names (one row
// of start and end per value). True and none when the axis names no bounds; false with
// `problem` when the named array is missing, of another shape or unreadable.
bool ReadRangeEnds(const std::shared_ptr<GDALGroup>& root, const std::shared_ptr<GDALMDArray>& values, size_t count,
                   std::vector<double>* ends, std::wstring* problem) {
  const std::string name = AttributeText(values, "bounds");
  if (name.empty() || count == 0) return true;
  std::shared_ptr<GDALMDArray> bounds = root->OpenMDArray(name);
  const std::wstring axis = ole::FromUtf8(values->GetName());
  if (!bounds || bounds->GetDimensionCount() != 2 || bounds->GetDimensions()[0]->GetSize() != count ||
      bounds->GetDimensions()[1]->GetSize() != 2) {
    *problem = L"The bounds " + ole::FromUtf8(name) + L" of " + axis + L" are no array of two values per value.";
    return false;
  }
  std::vector<double> pairs(count * 2);
  const GUInt64 start[2] = {0, 0};
  const size_t size[2] = {count, 2};
  if (!bounds->Read(start, size, nullptr, nullptr, GDALExtendedDataType::Create(GDT_Float64), pairs.data())) {
    *problem = L"The bounds of " + axis + L" cannot be read: " + ole::FromUtf8(CPLGetLastErrorMsg());
    return false;
  }
  ends->resize(count);
  for (size_t k = 0; k < count; ++k) {
    if (!std::isfinite(pairs[2 * k + 1])) {
      *problem = L"The bounds of " + axis + L" hold a value that is no number.";
      return false;
    }
    (*ends)[k] = pairs[2 * k + 1];
  }
  return true;
}

// Reads the dimensions (all but the grid's two) and the variables of a multidimensional
// raster. False with `problem` when it cannot be read.
bool ReadDescription(const std::string& path, std::vector<Dimension>* dimensions, std::vector<Variable>* variables,
                     std::wstring* problem) {
  QzRegisterGdalDrivers();
  LocaleKeeper keeper;
  CPLErrorReset();
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_MULTIDIM_RASTER | GDAL_OF_READONLY));
  std::shared_ptr<GDALGroup> root = ds ? ds->GetRootGroup() : nullptr;
  CPLPopErrorHandler();
  if (!root) {
    *problem = L"The source " + ole::FromUtf8(path) + L" is no multidimensional raster.";
    return false;
  }
  std::vector<std::string> indexing;
  for (const auto& dimension : root->GetDimensions()) {
    if (auto values = dimension->GetIndexingVariable()) {
      indexing.push_back(values->GetName());
      // An axis' bounds are no variable of the source.
      const std::string bounds = AttributeText(values, "bounds");
      if (!bounds.empty()) indexing.push_back(bounds);
    }
  }
  for (const std::string& arrayName : root->GetMDArrayNames()) {
    if (std::find(indexing.begin(), indexing.end(), arrayName) != indexing.end()) continue;
    std::shared_ptr<GDALMDArray> array = root->OpenMDArray(arrayName);
    if (!array) continue;
    const auto& own = array->GetDimensions();
    if (own.size() < 2) continue;  // a grid has two dimensions at least
    Variable variable;
    variable.name = ole::FromUtf8(arrayName);
    for (size_t i = 0; i + 2 < own.size(); ++i) {
      const std::wstring name = ole::FromUtf8(own[i]->GetName());
      size_t at = 0;
      while (at < dimensions->size() && !SameName((*dimensions)[at].name, name)) ++at;
      if (at == dimensions->size()) {
        Dimension dimension;
        dimension.name = name;
        dimension.vertical = own[i]->GetType() == GDAL_DIM_TYPE_VERTICAL;
        dimension.time = own[i]->GetType() == GDAL_DIM_TYPE_TEMPORAL;
        const size_t count = static_cast<size_t>(own[i]->GetSize());
        std::shared_ptr<GDALMDArray> values = own[i]->GetIndexingVariable();
        dimension.raw.resize(count);
        for (size_t k = 0; k < count; ++k) dimension.raw[k] = double(k);
        if (values && values->GetDimensionCount() == 1 && count > 0) {
          const GUInt64 start = 0;
          const size_t size = count;
          if (!values->Read(&start, &size, nullptr, nullptr, GDALExtendedDataType::Create(GDT_Float64),
                            dimension.raw.data())) {
            *problem = L"The values of " + name + L" cannot be read: " + ole::FromUtf8(CPLGetLastErrorMsg());
            return false;
          }
        }
        if (values && values->GetDimensionCount() == 1 &&
            !ReadRangeEnds(root, values, count, &dimension.rangeEnds, problem))
          return false;
        const std::string units = AttributeText(values, "units");
        dimension.units = ole::FromUtf8(units);
        double scale = 0, epoch = 0;
        if (dimension.time && ReadTimeUnits(units, &scale, &epoch)) {
          for (double v : dimension.raw) dimension.times.push_back(ISOTime(epoch + v * scale));
          for (double v : dimension.rangeEnds) dimension.rangeEndTimes.push_back(ISOTime(epoch + v * scale));
        } else {
          dimension.time = false;  // a time axis whose units we cannot read stays numeric
        }
        dimensions->push_back(std::move(dimension));
      }
      variable.dimensions.push_back(at);
    }
    variables->push_back(std::move(variable));
  }
  return true;
}

bool Unsafe(const std::wstring& text) {
  for (wchar_t c : text)
    if (c == L';' || c == L'=' || c < 0x20 || c == 0x7f) return true;
  return false;
}

const wchar_t kDimensionKey[] = L"DIMENSION.";

// The entries of a connection string, in order.
std::vector<std::wstring> Entries(const std::wstring& text) {
  std::vector<std::wstring> entries;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find(L';', begin);
    if (end == std::wstring::npos) end = text.size();
    if (end > begin) entries.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return entries;
}

}  // namespace

HRESULT GetDataConnectionFromDataElement(IUnknown* element, ICIMDataConnection** connection) {
  if (!connection) return E_POINTER;
  *connection = nullptr;
  if (!element) return E_POINTER;
  ComPtr<IUnknown> item(element);
  if (auto feature = item.As<ICIMFeatureLayerDefinition>()) {
    ComPtr<ICIMDisplayTableDefinition> table;
    if (FAILED(feature->get_FeatureTable(&table)) || !table) return S_FALSE;
    table->get_DataConnection(connection);
  } else if (auto raster = item.As<ICIMRasterLayerDefinition>()) {
    raster->get_DataConnection(connection);
  } else if (auto standalone = item.As<ICIMStandaloneTableDefinition>()) {
    standalone->get_DataConnection(connection);
  } else if (auto display = item.As<ICIMDisplayTableDefinition>()) {
    display->get_DataConnection(connection);
  } else {
    return E_INVALIDARG;
  }
  return *connection ? S_OK : S_FALSE;
}

HRESULT PutDataConnectionInDataElement(IUnknown* element, ICIMDataConnection* connection) {
  if (!element) return E_POINTER;
  ComPtr<IUnknown> item(element);
  if (auto feature = item.As<ICIMFeatureLayerDefinition>()) {
    ComPtr<ICIMDisplayTableDefinition> table;
    if (FAILED(feature->get_FeatureTable(&table)) || !table) return E_FAIL;
    return table->putref_DataConnection(connection);
  }
  if (auto raster = item.As<ICIMRasterLayerDefinition>()) return raster->putref_DataConnection(connection);
  if (auto standalone = item.As<ICIMStandaloneTableDefinition>()) return standalone->putref_DataConnection(connection);
  if (auto display = item.As<ICIMDisplayTableDefinition>()) return display->putref_DataConnection(connection);
  return E_INVALIDARG;
}

HRESULT GetWorkspaceFromDataConn(ICIMDataConnection* connection, const wchar_t* folder, IUnknown** workspace) {
  if (!workspace) return E_POINTER;
  *workspace = nullptr;
  if (!connection) return E_POINTER;
  BSTR raw = nullptr;
  connection->get_WorkspaceConnectionString(&raw);
  const std::wstring path = WorkspacePathOfConnection(Text(raw).c_str(), folder);
  if (path.empty()) return Refuse(L"The data connection names no workspace.");
  std::error_code ec;
  const bool isFolder = std::filesystem::is_directory(path, ec);
  if (!isFolder && !std::filesystem::exists(path, ec)) return Refuse(L"The workspace " + path + L" does not exist.");
  const std::wstring extension = std::filesystem::path(path).extension().wstring();
  if (isFolder || SameName(extension, L".gpkg")) {
    ComPtr<IWorkspace> opened;
    const HRESULT hr = dataconnection::OpenFileWorkspace(path, isFolder, &opened);
    if (FAILED(hr)) return hr;
    return opened.As<IUnknown>().CopyTo(workspace);
  }
  std::vector<Dimension> dimensions;
  std::vector<Variable> variables;
  std::wstring problem;
  if (!ReadDescription(ole::ToUtf8(path), &dimensions, &variables, &problem)) return Refuse(problem);
  ComPtr<IDataset> made = QzMakeObject<MultidimensionalDataset, IDataset>(
      std::filesystem::path(path).filename().wstring(), std::move(dimensions), std::move(variables));
  if (!made) return E_OUTOFMEMORY;
  return made.As<IUnknown>().CopyTo(workspace);
}

HRESULT UpdateDataConnectionFromDimension(ICIMDataConnection* connection, const wchar_t* dimension,
                                          const VARIANT& value) {
  if (!connection || !dimension) return E_POINTER;
  std::wstring text;
  if (value.vt == VT_BSTR) text = value.bstrVal ? value.bstrVal : L"";
  else if (value.vt == VT_R8 && std::isfinite(value.dblVal)) text = USNumber(value.dblVal);
  else if (value.vt == VT_R4 && std::isfinite(value.fltVal)) text = USNumber(value.fltVal);
  else if (value.vt == VT_I4) text = std::to_wstring(value.lVal);
  else if (value.vt == VT_I2) text = std::to_wstring(value.iVal);
  else return Refuse(L"The dimension value has a type the data connection cannot hold.");
  const std::wstring name = dimension;
  if (name.empty() || Unsafe(name) || Unsafe(text))
    return Refuse(L"The dimension name or value holds characters a data connection cannot hold.");
  BSTR raw = nullptr;
  if (FAILED(connection->get_WorkspaceConnectionString(&raw))) return E_FAIL;
  std::wstring rebuilt;
  bool written = false;
  for (const std::wstring& entry : Entries(Text(raw))) {
    std::wstring keep = entry;
    const size_t equals = entry.find(L'=');
    if (equals != std::wstring::npos && entry.compare(0, wcslen(kDimensionKey), kDimensionKey) == 0 &&
        SameName(entry.substr(wcslen(kDimensionKey), equals - wcslen(kDimensionKey)), name)) {
      if (written) continue;
      keep = kDimensionKey + name + L"=" + text;
      written = true;
    }
    rebuilt += (rebuilt.empty() ? L"" : L";") + keep;
  }
  if (!written) rebuilt += (rebuilt.empty() ? L"" : L";") + std::wstring(kDimensionKey) + name + L"=" + text;
  return connection->put_WorkspaceConnectionString(BString(rebuilt.c_str()));
}

std::map<std::wstring, std::wstring> DimensionValuesOfConnection(ICIMDataConnection* connection) {
  std::map<std::wstring, std::wstring> values;
  if (!connection) return values;
  BSTR raw = nullptr;
  connection->get_WorkspaceConnectionString(&raw);
  for (const std::wstring& entry : Entries(Text(raw))) {
    const size_t equals = entry.find(L'=');
    if (equals == std::wstring::npos || entry.compare(0, wcslen(kDimensionKey), kDimensionKey) != 0) continue;
    values[entry.substr(wcslen(kDimensionKey), equals - wcslen(kDimensionKey))] = entry.substr(equals + 1);
  }
  return values;
}

HRESULT RasterSliceName(const std::wstring& path, const std::wstring& variable,
                        const std::map<std::wstring, std::wstring>& values, std::string* name,
                        std::wstring* problemOut) {
  if (!name) return E_POINTER;
  name->clear();
  auto Refuse = [problemOut](const std::wstring& message) {
    if (problemOut) *problemOut = message;
    return Kesh::Refuse(message);
  };
  if (path.find_first_of(L"\"?&") != std::wstring::npos || variable.find_first_of(L"\"?&:") != std::wstring::npos)
    return Refuse(L"The raster's path or variable cannot be named in a slice.");
  std::vector<Dimension> dimensions;
  std::vector<Variable> variables;
  std::wstring problem;
  const std::string narrow = ole::ToUtf8(path);
  if (!ReadDescription(narrow, &dimensions, &variables, &problem)) return Refuse(problem);
  const Variable* chosen = nullptr;
  for (const Variable& v : variables)
    if (variable.empty() ? variables.size() == 1 : SameName(v.name, variable)) chosen = &v;
  if (!chosen) return Refuse(L"The raster " + path + L" has no variable " + variable + L".");
  // The raw value of each of the variable's dimensions: the given one, else the first.
  std::vector<std::pair<std::string, double>> wanted;
  for (size_t at : chosen->dimensions) {
    const Dimension& d = dimensions[at];
    if (d.raw.empty()) return Refuse(L"The dimension " + d.name + L" has no values.");
    double raw = d.raw.front();
    for (const auto& [key, text] : values) {
      if (!SameName(key, d.name)) continue;
      // Times match exactly; a number takes its nearest value when within a relative
      // error of 0.001 (the tolerance the value check of a request allows).
      long index = -1;
      double x = 0, best = 0.001;
      const bool number = !d.time && ReadNumber(text, &x);
      for (size_t k = 0; k < d.raw.size(); ++k) {
        if (d.time) {
          if (index < 0 && d.times[k] == text) index = static_cast<long>(k);
          continue;
        }
        if (!number) break;
        const double distance = std::fabs(x - d.raw[k]);
        const double error = d.raw[k] == 0 ? distance : distance / std::fabs(d.raw[k]);
        if (error < best || (index < 0 && error == 0)) {
          best = error;
          index = static_cast<long>(k);
        }
      }
      if (index < 0) return Refuse(L"The value " + text + L" is not one of the dimension " + d.name + L".");
      raw = d.raw[index];
    }
    wanted.emplace_back(ole::ToUtf8(d.name), raw);
  }
  const std::string source = variable.empty() ? narrow : "NETCDF:\"" + narrow + "\":" + ole::ToUtf8(variable);
  LocaleKeeper keeper;
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDatasetH ds = GDALOpenEx(source.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  CPLPopErrorHandler();
  if (!ds) return Refuse(L"The raster " + ole::FromUtf8(source) + L" cannot be opened.");
  int band = 0;
  for (int b = 1; b <= GDALGetRasterCount(ds) && !band; ++b) {
    GDALRasterBandH h = GDALGetRasterBand(ds, b);
    bool all = true;
    for (const auto& [dim, raw] : wanted) {
      const char* text = GDALGetMetadataItem(h, ("NETCDF_DIM_" + dim).c_str(), nullptr);
      double v = 0;
      all = all && text && ReadNumber(ole::FromUtf8(text), &v) &&
            std::fabs(v - raw) <= 1e-9 * std::max(1.0, std::fabs(raw));
    }
    if (all) band = b;
  }
  GDALClose(ds);
  if (!band) return Refuse(L"No band of " + ole::FromUtf8(source) + L" holds the slice asked for.");
  *name = "vrt://" + source + "?bands=" + std::to_string(band);
  return S_OK;
}

}  // namespace Kesh
