/*
 * Describes the dimensions of an item collection in a GeoPackage and turns requested dimension
 * values into SQL where clauses. ReadCatalog reads the catalog rows of one collection, checks the
 * fields they name and gathers the values found in the items. The result is either wrapped in an
 * ItemCollection, which answers queries from memory, or used directly to build the clause for a
 * connection's slice. A cheap look at the SQLite schema, cached per file, comes first, so files
 * without a catalog are not opened through GDAL. S_FALSE means that there is no catalog or slice
 * to speak of, which is no error.
 */
#include "Mervel/ItemCollection.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>
#include <sqlite3.h>

#include <Mervel/DataConnectionData.h>
#include <Mervel/MultidimensionalSource.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/SqliteFileStamp.h>
#include <Qzbase/SqliteSchemaNames.h>
#include <Qzbase/String.h>

#include "DataConnectionSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace Kesh {
namespace {

using dataconnection::Refuse;
using dataconnection::Text;

const char kCatalogTable[] = "ovra_item_collections";

// Names of dimensions, variables and properties are compared through this, so case does not matter
// in any lookup.
bool SameName(const std::wstring& a, const std::wstring& b) { return QzCompareNoCase(a.c_str(), b.c_str()) == 0; }
std::wstring TextOf(BSTR text) { return text ? text : L""; }

// std::to_chars ignores the locale and writes the shortest text that reads back as the same
// double: 0.5 gives "0.5" with a point everywhere. The where clauses depend on both, as they
// compare for equality.
std::wstring USNumber(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::wstring(buffer, result.ptr);
}

// Field names go into where clauses unquoted, so only plain identifiers are taken.
bool PlainName(const std::string& name) {
  // "depth_m" passes, while "2nd" and "a b" do not. The casts to unsigned char are needed because
  // the character functions are undefined for negative values, which UTF-8 bytes can be.
  if (name.empty() || name.size() > 64 || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
    return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The output is written only once the array is full; after a failed Add the partial array is
// released by its ComPtr.
HRESULT MakeDoubleArray(const std::vector<double>& values, IDoubleArray** out) {
  ComPtr<IDoubleArray> array;
  HRESULT hr = QzCreateInstance(CLSID_DoubleArray, nullptr, CLSCTX_ALL, ole::iid_of<IDoubleArray>(), array.OutVoid());
  if (FAILED(hr) || !array) return FAILED(hr) ? hr : E_FAIL;
  for (double v : values)
    if (FAILED(hr = array->Add(v))) return hr;
  *out = array.Detach();
  return S_OK;
}

// A list's size as a count.
HRESULT CountOut(size_t size, LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(size);
  return S_OK;
}

// The name at `index` of a list of `size` names; E_INVALIDARG outside the list.
template <class NameOf>
HRESULT NameAt(size_t size, LONG index, BSTR* name, NameOf nameOf) {
  // The callback returns a plain pointer, so the string behind it must outlive the call. It is
  // called only with an index already checked against the size.
  if (!name) return E_POINTER;
  *name = nullptr;
  if (index < 0 || size_t(index) >= size) return E_INVALIDARG;
  *name = SysAllocString(nameOf(size_t(index)));
  return S_OK;
}

// The text a vertical dimension gives; an empty one and S_FALSE when there is none.
HRESULT VerticalOut(bool vertical, const std::wstring& text, BSTR* out) {
  *out = SysAllocString(vertical ? text.c_str() : L"");
  // Even with S_FALSE the caller receives an allocated string and has to free it.
  return vertical ? S_OK : S_FALSE;
}

// Names one dimension of one variable and the values wanted from it. GetQueryExpression reads
// these objects through a filter.
class DimensionDefinition final : public QzObject<IDimensionDefinition> {
 public:
  HRESULT get_DimensionName(BSTR* name) override { return Out(dimension_, name); }
  HRESULT put_DimensionName(BSTR name) override {
    dimension_ = TextOf(name);
    return S_OK;
  }
  HRESULT get_VariableName(BSTR* name) override { return Out(variable_, name); }
  HRESULT put_VariableName(BSTR name) override {
    variable_ = TextOf(name);
    return S_OK;
  }
  HRESULT get_Values(IDoubleArray** values) override {
    if (!values) return E_POINTER;
    *values = nullptr;
    // A definition without values gives null and S_FALSE, so callers have to test the pointer and
    // not just for failure.
    return values_ ? values_.CopyTo(values) : S_FALSE;
  }
  HRESULT putref_Values(IDoubleArray* values) override {
    // Keeps a reference and makes no copy, so values added to the array later are seen by this
    // definition as well. Null clears the values.
    values_ = values;
    return S_OK;
  }

 private:
  static HRESULT Out(const std::wstring& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocString(text.c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  std::wstring dimension_, variable_;
  ComPtr<IDoubleArray> values_;
};

// An ordered list of dimension definitions. It does not check them: unknown names, missing values
// and the combination of the conditions are dealt with in ItemCollection::GetQueryExpression.
class MultidimensionalFilter final : public QzObject<IMultidimensionalFilter> {
 public:
  HRESULT AddDimensionDefinition(IDimensionDefinition* definition) override {
    if (!definition) return E_POINTER;
    // Holds a reference to the caller's definition. Adding the same one twice keeps two entries,
    // and each becomes a condition of its own.
    definitions_.emplace_back(definition);
    return S_OK;
  }
  HRESULT get_DimensionDefinitionCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(definitions_.size());
    return S_OK;
  }
  HRESULT get_DimensionDefinition(LONG index, IDimensionDefinition** definition) override {
    if (!definition) return E_POINTER;
    *definition = nullptr;
    if (index < 0 || size_t(index) >= definitions_.size()) return E_INVALIDARG;
    return definitions_[index].CopyTo(definition);
  }

 private:
  std::vector<ComPtr<IDimensionDefinition>> definitions_;
};

// One dimension of the collection, as the catalog table lists it, with the items' values.
struct CatalogDimension {
  std::wstring variable, name, units;
  // Column names of the items table, kept in UTF-8 as GDAL takes them. ReadCatalog lets only plain
  // identifiers through, because they end up unquoted in SQL.
  std::string field, rangeEndField;  // rangeEndField empty: points
  bool vertical = false;
  // IndexOfValue searches this list in halves, so it must stay sorted.
  std::vector<double> values;     // ascending, distinct
  // Runs parallel to the values, at the same index. For a dimension of points each entry is the
  // value itself.
  std::vector<double> rangeEnds;  // per value, the largest end of its items' ranges
  bool hasCurrent = false;        // the catalog's current value, when it gives one
  double current = 0;
};

// Units go into documents: a short printable text without blanks at its ends.
bool UsableUnits(const std::wstring& units) {
  if (units.size() > 64) return false;
  if (!units.empty() && (units.front() == L' ' || units.back() == L' ')) return false;
  // Refuses control characters, including 0x7F to 0x9F, and two code points that are no
  // characters. Empty units pass.
  return std::none_of(units.begin(), units.end(),
                      [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF; });
}

// One object behind several interfaces, filled at construction and not changed afterwards, so
// pointers into its lists stay valid for its lifetime. The attribute methods cover all dimensions,
// including those with ranges, while the description methods cover dimensions of points only. The
// same dimension can therefore have different indexes in the two groups.
class ItemCollection final
    : public QzObject<IItemCollection, IItemCollection2, IItemCollectionProperties, IItemCatalog,
                      IMultidimensionalDescription, IMultidimensionalIndexing> {
 public:
  explicit ItemCollection(std::vector<CatalogDimension> dimensions) : dimensions_(std::move(dimensions)) {
    // Collects the distinct variable names in the order of the catalog rows; rows naming "Temp"
    // and "temp" give one variable, spelled as in the first. The loop reads the member, since the
    // parameter has been moved from.
    for (const CatalogDimension& d : dimensions_)
      if (std::find_if(variables_.begin(), variables_.end(), [&](const std::wstring& v) { return SameName(v, d.variable); }) ==
          variables_.end())
        variables_.push_back(d.variable);
  }

  // IItemCollection
  HRESULT get_ElevationField(BSTR* name) override {
    // Returns the column that holds the vertical values, whereas get_ElevationFieldName returns
    // the name of the dimension.
    if (!name) return E_POINTER;
    const CatalogDimension* vertical = Vertical();
    return VerticalOut(vertical, vertical ? ole::FromUtf8(vertical->field) : std::wstring(), name);
  }
  HRESULT get_AttributeCount(LONG* count) override { return CountOut(dimensions_.size(), count); }
  HRESULT get_AttributeName(LONG index, BSTR* name) override {
    return NameAt(dimensions_.size(), index, name, [&](size_t i) { return dimensions_[i].name.c_str(); });
  }
  HRESULT get_AttributeProperty(BSTR attribute, BSTR property, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    // A null variable searches across all variables, so the first dimension of that name in
    // catalog order answers.
    const CatalogDimension* found = Find(nullptr, attribute);
    if (!found) return E_INVALIDARG;
    // A known dimension with an unknown property is no error: the value stays empty and S_FALSE is
    // returned.
    if (!SameName(TextOf(property), L"units")) return S_FALSE;
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(found->units.c_str());
    return S_OK;
  }
  HRESULT get_AttributeValueCount(BSTR attribute, LONG* count) override {
    if (!count) return E_POINTER;
    const CatalogDimension* found = Find(nullptr, attribute);
    if (!found) return E_INVALIDARG;
    *count = static_cast<LONG>(found->values.size());
    return S_OK;
  }
  HRESULT FormatAttributeValue(BSTR attribute, LONG index, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    const CatalogDimension* found = Find(nullptr, attribute);
    if (!found || index < 0 || size_t(index) >= found->values.size()) return E_INVALIDARG;
    *text = SysAllocString(USNumber(found->values[index]).c_str());
    return S_OK;
  }
  HRESULT get_CurrentValue(BSTR attribute, VARIANT_BOOL indexMode, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    const CatalogDimension* found = Find(nullptr, attribute);
    if (!found) return E_INVALIDARG;
    // The catalog gives no current value, which is reported apart from an unknown attribute.
    if (!found->hasCurrent) return S_FALSE;
    if (indexMode == VARIANT_FALSE) {
      value->vt = VT_R8;
      value->dblVal = found->current;
      return S_OK;
    }
    // The index exists only when the current value equals one of the items' values. With values 0,
    // 10 and 20, a current value of 10 gives index 1, and 15 gives S_FALSE.
    const auto at = std::find(found->values.begin(), found->values.end(), found->current);
    if (at == found->values.end()) return S_FALSE;
    value->vt = VT_I4;
    value->lVal = static_cast<LONG>(at - found->values.begin());
    return S_OK;
  }
  HRESULT get_Catalog(IUnknown** catalog) override {
    if (!catalog) return E_POINTER;
    // The catalog is this same object seen through another interface; QueryInterface adds the
    // reference the caller owns.
    return QueryInterface(ole::iid_of<IItemCatalog>(), reinterpret_cast<void**>(catalog));
  }

  // IItemCollection2
  HRESULT get_ElevationFieldName(BSTR* name) override {
    if (!name) return E_POINTER;
    const CatalogDimension* vertical = Vertical();
    return VerticalOut(vertical, vertical ? vertical->name : std::wstring(), name);
  }
  HRESULT CheckUnits(BSTR attribute, VARIANT_BOOL* valid) override {
    if (!valid) return E_POINTER;
    *valid = VARIANT_FALSE;
    const CatalogDimension* found = Find(nullptr, attribute);
    if (!found) return E_INVALIDARG;
    *valid = UsableUnits(found->units) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  // IMultidimensionalDescription: the collection's dimensions of point values with the
  // items' values. A dimension whose items hold ranges is none of its dimensions: a value
  // within a range is no value of a list, and the catalog's where clause selects it. Its
  // variables and "VerticalDimension" property are the catalog's and the properties'
  // (the same names and signatures).
  HRESULT get_DimensionCount(LONG* count) override { return CountOut(PointDimensions().size(), count); }
  HRESULT get_DimensionName(LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    // The index counts dimensions of points only. With rows for time, a ranged depth and height,
    // index 1 is height here but depth in get_AttributeName.
    const auto points = PointDimensions();
    return NameAt(points.size(), index, name, [&](size_t i) { return points[i]->name.c_str(); });
  }
  HRESULT get_ValueCount(BSTR dimension, LONG* count) override {
    if (!count) return E_POINTER;
    return FindPoints(dimension) ? get_AttributeValueCount(dimension, count) : E_INVALIDARG;
  }
  HRESULT get_Value(BSTR dimension, LONG index, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    const CatalogDimension* found = FindPoints(dimension);
    if (!found || index < 0 || size_t(index) >= found->values.size()) return E_INVALIDARG;
    value->vt = VT_R8;
    value->dblVal = found->values[index];
    return S_OK;
  }
  // The last value not beyond the given one (-1 before the first).
  HRESULT IndexOfValue(BSTR dimension, VARIANT value, LONG* index) override {
    if (!index) return E_POINTER;
    *index = -1;
    // A dimension with ranges is refused just like an unknown one.
    const CatalogDimension* found = FindPoints(dimension);
    if (!found) return E_INVALIDARG;
    VARIANT number;
    VariantInit(&number);
    // Converts a copy and leaves the caller's variant alone. Whatever does not convert to a finite
    // number is refused before the search.
    if (FAILED(VariantChangeType(&number, &value, 0, VT_R8)) || !std::isfinite(number.dblVal)) return E_INVALIDARG;
    // Finds the first value greater than the given one and steps back by one. With values 0, 10
    // and 20, 15 gives 1, 20 and 25 give 2, and -5 gives -1.
    const auto after = std::upper_bound(found->values.begin(), found->values.end(), number.dblVal);
    *index = static_cast<LONG>(after - found->values.begin()) - 1;
    return S_OK;
  }
  HRESULT get_IndexLimit(BSTR dimension, LONG* limit) override {
    if (!limit) return E_POINTER;
    *limit = -1;
    return FindPoints(dimension) ? S_OK : E_INVALIDARG;
  }
  HRESULT get_DimensionProperty(BSTR dimension, BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    const CatalogDimension* found = FindPoints(dimension);
    if (!found) return E_INVALIDARG;
    // Units are answered here, since the overload with a variable does not know them; the other
    // names are passed on to it.
    if (SameName(TextOf(name), L"Units")) {
      value->vt = VT_BSTR;
      value->bstrVal = SysAllocString(found->units.c_str());
      return S_OK;
    }
    // With a null variable that overload looks up the same dimension that was just found.
    return get_DimensionProperty(nullptr, dimension, name, value);
  }
  HRESULT FormatValue(BSTR dimension, LONG index, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    return FindPoints(dimension) ? FormatAttributeValue(dimension, index, text) : E_INVALIDARG;
  }

  // IMultidimensionalIndexing: no dimension of the items is addressed by index.
  HRESULT get_IndexMode(BSTR dimension, VARIANT_BOOL* indexMode) override {
    if (!indexMode) return E_POINTER;
    *indexMode = VARIANT_FALSE;
    return FindPoints(dimension) ? S_OK : E_INVALIDARG;
  }

  // IItemCollectionProperties
  HRESULT get_Property(BSTR name, BSTR* value) override {
    if (!value) return E_POINTER;
    // Any other property name is treated like a missing vertical dimension and gives empty text
    // with S_FALSE.
    const CatalogDimension* vertical = SameName(TextOf(name), L"VerticalDimension") ? Vertical() : nullptr;
    return VerticalOut(vertical, vertical ? vertical->name : std::wstring(), value);
  }

  // IItemCatalog
  HRESULT get_VariableCount(LONG* count) override { return CountOut(variables_.size(), count); }
  HRESULT get_VariableName(LONG index, BSTR* name) override {
    return NameAt(variables_.size(), index, name, [&](size_t i) { return variables_[i].c_str(); });
  }
  HRESULT get_VariableDimensionCount(LONG variable, LONG* count) override {
    if (!count) return E_POINTER;
    if (variable < 0 || size_t(variable) >= variables_.size()) return E_INVALIDARG;
    *count = static_cast<LONG>(DimensionsOf(variables_[variable]).size());
    return S_OK;
  }
  HRESULT get_VariableDimension(LONG variable, LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (variable < 0 || size_t(variable) >= variables_.size()) return E_INVALIDARG;
    // The index is relative to the variable's own dimensions. The local list holds pointers into
    // the collection, so the names stay valid while NameAt copies one.
    const auto own = DimensionsOf(variables_[variable]);
    return NameAt(own.size(), index, name, [&](size_t i) { return own[i]->name.c_str(); });
  }
  HRESULT ParseValue(BSTR variable, BSTR dimension, BSTR text, double* value) override {
    if (!value) return E_POINTER;
    if (!Find(variable, dimension)) return E_INVALIDARG;
    const std::string narrow = ole::ToUtf8(TextOf(text));
    const char* begin = narrow.c_str();
    // std::from_chars does not accept a leading plus sign, so it is skipped here.
    if (*begin == '+') ++begin;
    double parsed = 0;
    const auto result = std::from_chars(begin, narrow.c_str() + narrow.size(), parsed);
    // The whole text must be one number: "1.5" is taken, "1.5m" and "1,5" are refused. The parser
    // also reads words for infinity and NaN, which the last test turns away.
    if (narrow.empty() || result.ec != std::errc() || result.ptr != narrow.c_str() + narrow.size() ||
        !std::isfinite(parsed))
      return Refuse(L"The text is no value of the dimension.");
    *value = parsed;
    return S_OK;
  }
  HRESULT get_DimensionProperty(BSTR variable, BSTR dimension, BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    const CatalogDimension* found = Find(variable, dimension);
    if (!found) return E_INVALIDARG;
    if (!SameName(TextOf(name), L"HasRanges")) return S_FALSE;
    value->vt = VT_BOOL;
    value->boolVal = found->rangeEndField.empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  // The second array stays null for a dimension of points, which tells the caller that there are
  // no ranges. When present it matches the values index by index.
  HRESULT GetValues(BSTR variable, BSTR dimension, IDoubleArray** values, IDoubleArray** rangeEnds) override {
    if (!values || !rangeEnds) return E_POINTER;
    *values = *rangeEnds = nullptr;
    const CatalogDimension* found = Find(variable, dimension);
    if (!found) return E_INVALIDARG;
    HRESULT hr = MakeDoubleArray(found->values, values);
    if (SUCCEEDED(hr) && !found->rangeEndField.empty()) hr = MakeDoubleArray(found->rangeEnds, rangeEnds);
    return hr;
  }
  // Joins the values of one definition with OR and the definitions with AND. Values 10 and 20 for
  // field z and 5 for the range t0 to t1 give "(z = 10 OR z = 20) AND (t0 <= 5 AND t1 >= 5)". The
  // expression stays null on any failure.
  HRESULT GetQueryExpression(IMultidimensionalFilter* filter, BSTR* expression) override {
    if (!filter || !expression) return E_POINTER;
    *expression = nullptr;
    LONG count = 0;
    filter->get_DimensionDefinitionCount(&count);
    std::wstring where;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IDimensionDefinition> definition;
      BString variable, dimension;
      ComPtr<IDoubleArray> values;
      if (FAILED(filter->get_DimensionDefinition(i, &definition)) || !definition ||
          FAILED(definition->get_VariableName(variable.Out())) || FAILED(definition->get_DimensionName(dimension.Out())))
        return E_INVALIDARG;
      const CatalogDimension* found = Find(variable.get(), dimension.get());
      if (!found) return Refuse(L"The filter names a dimension the collection does not have.");
      definition->get_Values(&values);
      LONG n = 0;
      if (values) values->get_Count(&n);
      // A definition without values is refused instead of being skipped, since skipping it would
      // silently widen the selection.
      if (n == 0) return Refuse(L"The filter asks for no value of " + found->name + L".");
      const std::wstring field = ole::FromUtf8(found->field), end = ole::FromUtf8(found->rangeEndField);
      std::wstring any;
      for (LONG k = 0; k < n; ++k) {
        double v = 0;
        if (FAILED(values->get_Element(k, &v)) || !std::isfinite(v)) return E_INVALIDARG;
        const std::wstring text = USNumber(v);
        // A range matches when it contains the value, with both ends included.
        const std::wstring one =
            end.empty() ? field + L" = " + text : L"(" + field + L" <= " + text + L" AND " + end + L" >= " + text + L")";
        any += (any.empty() ? L"" : L" OR ") + one;
      }
      // AND binds tighter than OR in SQL, so several alternatives need parentheses. A single
      // condition is either a plain comparison or already enclosed.
      if (n > 1) any = L"(" + any + L")";
      where += (where.empty() ? L"" : L" AND ") + any;
    }
    // An empty clause would mean no restriction at all, so an empty filter is an error.
    if (where.empty()) return Refuse(L"The filter holds no dimension definition.");
    *expression = SysAllocString(where.c_str());
    return *expression ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // When several rows are marked vertical, the first in catalog order wins.
  const CatalogDimension* Vertical() const {
    for (const CatalogDimension& d : dimensions_)
      if (d.vertical) return &d;
    return nullptr;
  }
  // By dimension name, within the variable when one is given.
  const CatalogDimension* Find(BSTR variable, BSTR dimension) const {
    for (const CatalogDimension& d : dimensions_)
      if (SameName(d.name, TextOf(dimension)) && (!variable || SameName(d.variable, TextOf(variable)))) return &d;
    return nullptr;
  }
  // Gives null both for an unknown name and for a dimension with ranges, so the description
  // methods treat the two alike.
  const CatalogDimension* FindPoints(BSTR dimension) const {
    const CatalogDimension* found = Find(nullptr, dimension);
    return found && found->rangeEndField.empty() ? found : nullptr;
  }
  std::vector<const CatalogDimension*> PointDimensions() const {
    std::vector<const CatalogDimension*> points;
    for (const CatalogDimension& d : dimensions_)
      if (d.rangeEndField.empty()) points.push_back(&d);
    return points;
  }
  std::vector<const CatalogDimension*> DimensionsOf(const std::wstring& variable) const {
    std::vector<const CatalogDimension*> own;
    for (const CatalogDimension& d : dimensions_)
      if (SameName(d.variable, variable)) own.push_back(&d);
    return own;
  }

  std::vector<CatalogDimension> dimensions_;
  std::vector<std::wstring> variables_;
};

// An index of -1 stands for a missing column and gives empty text, as does a null field. The text
// is copied because GDAL's pointer lasts only until the feature is used again or destroyed.
std::string FieldText(OGRFeatureH feature, int index) {
  if (index < 0 || !OGR_F_IsFieldSetAndNotNull(feature, index)) return {};
  const char* text = OGR_F_GetFieldAsString(feature, index);
  return text ? text : "";
}

// True when the file is plainly a GeoPackage without a catalog table: its schema, read
// straight from SQLite, lists no table or view of that name. Opening the GeoPackage whole
// costs far more, and most have no catalog. False whenever that is not certain.
bool ReadPlainlyWithoutCatalog(const std::string& path) {
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite can hand out a handle even when opening fails, so it is closed on each return. The
  // statements are finalized before that, because sqlite3_close refuses a connection that still
  // has one.
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close(db); }
  } closer{db};
  if (opened != SQLITE_OK) return false;
  sqlite3_stmt* statement = nullptr;
  // One row answers three questions: the application id, whether gpkg_contents exists, and whether
  // the catalog exists under any ASCII casing. The catalog name is bound as a parameter.
  const char* sql =
      "SELECT (SELECT application_id FROM pragma_application_id), "
      "(SELECT COUNT(*) FROM sqlite_master WHERE type IN ('table', 'view') AND name = 'gpkg_contents'), "
      "(SELECT COUNT(*) FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE)";
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return false;
  }
  // Stays false when binding or stepping fails, which sends the caller on to the full GDAL open.
  bool plain = false;
  if (sqlite3_bind_text(statement, 1, kCatalogTable, -1, SQLITE_STATIC) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    const sqlite3_int64 application = sqlite3_column_int64(statement, 0);
    plain = (application == 0x47504B47 || application == 0x47503130) && sqlite3_column_int64(statement, 1) == 1 &&
            sqlite3_column_int64(statement, 2) == 0;
  }
  sqlite3_finalize(statement);
  return plain;
}

// The same from the names of the file's tables and views that a reader of it kept.
bool PlainlyWithoutCatalog(const SqliteSchemaNames& schema) {
  // Folds only A to Z, independent of the locale, which gives the same answer as the NOCASE
  // comparison in the SQL query.
  const auto sameAscii = [](const std::string& a, const char* b) {
    const size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
      const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
      if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
  };
  if (schema.applicationId != 0x47504B47 && schema.applicationId != 0x47503130) return false;
  int contents = 0;
  for (const std::string& name : schema.names) {
    // Compared with case, as in the query; only the catalog's name is matched without it.
    if (name == "gpkg_contents") ++contents;
    if (sameAscii(name, kCatalogTable)) return false;
  }
  return contents == 1;
}

// The same, kept for each file while it stays as it was: every layer of a map asks.
bool PlainlyWithoutCatalog(const std::string& path) {
  // A file that cannot be stamped gives false and nothing is cached, so the full open decides.
  const std::optional<SqliteFileStamp> before = SqliteFileStampOf(path);
  if (!before) return false;
  // Shared by all callers in the process; the map is touched only while the lock is held.
  static std::mutex lock;
  static std::map<std::string, std::pair<SqliteFileStamp, bool>> known;
  {
    // The lock covers the lookup but not the read that follows, so a slow file does not hold up
    // others. Two threads may then read the same file at once, and the later one just overwrites
    // the entry.
    std::lock_guard<std::mutex> guard(lock);
    auto it = known.find(path);
    if (it != known.end() && it->second.first == *before) return it->second.second;
  }
  // Prefers names already kept for this very stamp and reads the schema only when there are none.
  const std::optional<SqliteSchemaNames> schema = FindSqliteSchemaNames(*before);
  const bool plain = schema ? PlainlyWithoutCatalog(*schema) : ReadPlainlyWithoutCatalog(path);
  // Kept only when the file did not change while it was read.
  const std::optional<SqliteFileStamp> after = SqliteFileStampOf(path);
  std::lock_guard<std::mutex> guard(lock);
  if (after && *after == *before) {
    // Caps the cache at 64 files. The entry dropped is the first by path order, not the oldest,
    // and a path already present is replaced without dropping one.
    if (known.size() >= 64 && !known.count(path)) known.erase(known.begin());
    known[path] = {*before, plain};
  }
  return plain;
}

// The catalog rows of `collection` and the values its items hold. S_FALSE when the
// GeoPackage has no catalog table or the table does not list the collection.
HRESULT ReadCatalog(const std::string& path, const std::string& collection, std::vector<CatalogDimension>* dimensions) {
  if (PlainlyWithoutCatalog(path)) return S_FALSE;
  const char* drivers[] = {"GPKG", nullptr};
  CPLErrorReset();
  // GDAL's own messages are silenced because a failure is reported through Refuse below. Each push
  // needs its pop, or later errors would be lost.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
  CPLPopErrorHandler();
  if (!ds) return Refuse(L"The GeoPackage " + ole::FromUtf8(path) + L" cannot be opened.");
  // Closes the dataset on each return. The layers and definitions fetched below belong to it and
  // must not be used after that.
  struct Closer {
    GDALDatasetH ds;
    ~Closer() { GDALClose(ds); }
  } closer{ds};
  CPLPushErrorHandler(CPLQuietErrorHandler);
  OGRLayerH catalog = GDALDatasetGetLayerByName(ds, kCatalogTable);
  CPLPopErrorHandler();
  // The cheap check may have been unsure, so a missing catalog can still turn up here and is an
  // ordinary result.
  if (!catalog) return S_FALSE;
  OGRFeatureDefnH catalogDefinition = OGR_L_GetLayerDefn(catalog);
  // The order fixes the meaning of the indexes used below: at[0] is the collection and at[6] the
  // range end. All seven columns must exist, though their cells may be empty.
  const char* columns[] = {"collection", "variable", "dimension", "field", "units", "vertical", "range_end_field"};
  int at[7];
  for (int i = 0; i < 7; ++i) {
    at[i] = OGR_FD_GetFieldIndex(catalogDefinition, columns[i]);
    if (at[i] < 0) return Refuse(L"The catalog table has no column " + ole::FromUtf8(columns[i]) + L".");
  }
  const int currentAt = OGR_FD_GetFieldIndex(catalogDefinition, "current_value");  // optional column
  OGR_L_ResetReading(catalog);
  // Clears older errors, so that the test after the loop sees only those raised while reading
  // rows.
  CPLErrorReset();
  while (OGRFeatureH row = OGR_L_GetNextFeature(catalog)) {
    if (QzCompareNoCase(ole::FromUtf8(FieldText(row, at[0])).c_str(), ole::FromUtf8(collection).c_str()) == 0) {
      CatalogDimension d;
      d.variable = ole::FromUtf8(FieldText(row, at[1]));
      d.name = ole::FromUtf8(FieldText(row, at[2]));
      d.field = FieldText(row, at[3]);
      d.units = ole::FromUtf8(FieldText(row, at[4]));
      d.vertical = OGR_F_IsFieldSetAndNotNull(row, at[5]) && OGR_F_GetFieldAsInteger(row, at[5]) != 0;
      d.rangeEndField = FieldText(row, at[6]);
      if (currentAt >= 0 && OGR_F_IsFieldSetAndNotNull(row, currentAt)) {
        d.current = OGR_F_GetFieldAsDouble(row, currentAt);
        // A current value that is infinite or NaN counts as not given.
        d.hasCurrent = std::isfinite(d.current);
      }
      dimensions->push_back(std::move(d));
    }
    OGR_F_Destroy(row);
  }
  // A read error ends the loop as the table's end does.
  if (CPLGetLastErrorType() >= CE_Failure) return Refuse(L"The catalog table cannot be read.");
  if (dimensions->empty()) return S_FALSE;
  CPLPushErrorHandler(CPLQuietErrorHandler);
  OGRLayerH items = GDALDatasetGetLayerByName(ds, collection.c_str());
  CPLPopErrorHandler();
  if (!items) return Refuse(L"The collection " + ole::FromUtf8(collection) + L" has no items table.");
  OGRFeatureDefnH itemDefinition = OGR_L_GetLayerDefn(items);
  std::vector<std::pair<int, int>> fields;
  for (CatalogDimension& d : *dimensions) {
    // This check keeps unsuitable names out of the where clauses built later. One bad row refuses
    // the whole collection.
    if (d.name.empty() || d.variable.empty() || !PlainName(d.field) ||
        (!d.rangeEndField.empty() && !PlainName(d.rangeEndField)))
      return Refuse(L"The catalog of " + ole::FromUtf8(collection) + L" names a dimension or field it cannot use.");
    const int field = OGR_FD_GetFieldIndex(itemDefinition, d.field.c_str());
    // The index -1 marks a dimension without range ends; a named end field that the items lack is
    // an error instead.
    const int end = d.rangeEndField.empty() ? -1 : OGR_FD_GetFieldIndex(itemDefinition, d.rangeEndField.c_str());
    if (field < 0 || (!d.rangeEndField.empty() && end < 0))
      return Refuse(L"The items of " + ole::FromUtf8(collection) + L" have no field " + ole::FromUtf8(d.field) + L".");
    fields.emplace_back(field, end);
  }
  // One sorted map per dimension, from value to largest range end, which yields ascending,
  // distinct values. Items (10, 15), (10, 18) and (20, null) give the values 10 and 20 with the
  // ends 18 and 20.
  std::vector<std::map<double, double>> seen(dimensions->size());
  OGR_L_ResetReading(items);
  CPLErrorReset();
  while (OGRFeatureH item = OGR_L_GetNextFeature(items)) {
    for (size_t i = 0; i < fields.size(); ++i) {
      const auto [field, end] = fields[i];
      // A null or non-finite value is skipped for this dimension only; the item still counts for
      // the others.
      if (!OGR_F_IsFieldSetAndNotNull(item, field)) continue;
      const double v = OGR_F_GetFieldAsDouble(item, field);
      if (!std::isfinite(v)) continue;
      // An item without an end is taken as a range that ends where it starts.
      const double e = end >= 0 && OGR_F_IsFieldSetAndNotNull(item, end) ? OGR_F_GetFieldAsDouble(item, end) : v;
      // emplace leaves an existing entry alone, so for a repeated value the end is raised by hand
      // when the new one is larger.
      auto [slot, fresh] = seen[i].emplace(v, e);
      if (!fresh && std::isfinite(e)) slot->second = std::max(slot->second, e);
    }
    OGR_F_Destroy(item);
  }
  // A failed read would otherwise pass for a shorter list of values.
  if (CPLGetLastErrorType() >= CE_Failure)
    return Refuse(L"The items of " + ole::FromUtf8(collection) + L" cannot be read.");
  for (size_t i = 0; i < fields.size(); ++i)
    for (const auto& [v, e] : seen[i]) {
      (*dimensions)[i].values.push_back(v);
      (*dimensions)[i].rangeEnds.push_back(e);
    }
  return S_OK;
}

}  // namespace

QZ_REGISTER_CLASS(DimensionDefinition, "{6877A80A-99A5-4A57-9398-06EB8FCD5A5D}");
QZ_REGISTER_CLASS(MultidimensionalFilter, "{27AEBDC9-D676-4015-8F2C-424F54B47B58}");

namespace {

// The GeoPackage and dataset of a connection that may name an item collection; false for
// any other connection.
bool CollectionDataset(ICIMDataConnection* connection, const wchar_t* folder, std::wstring* path, std::wstring* dataset) {
  // Only an existing .gpkg file with a named dataset qualifies. The GDAL drivers are registered
  // after these tests, so other connections do not cause that work, and before ReadCatalog needs
  // them.
  dataconnection::ConnectionPathAndDataset(connection, folder, path, dataset);
  std::error_code ec;
  if (path->empty() || dataset->empty() || !SameName(std::filesystem::path(*path).extension().wstring(), L".gpkg") ||
      !std::filesystem::is_regular_file(*path, ec))
    return false;
  QzRegisterGdalDrivers();
  return true;
}

}  // namespace

// Gives S_FALSE and null for a connection without an item collection, and an error when the
// catalog exists but cannot be used.
HRESULT GetItemCollectionFromDataConn(ICIMDataConnection* connection, const wchar_t* folder, IUnknown** collection) {
  if (!collection) return E_POINTER;
  *collection = nullptr;
  if (!connection) return E_POINTER;
  std::wstring path, dataset;
  if (!CollectionDataset(connection, folder, &path, &dataset)) return S_FALSE;
  std::vector<CatalogDimension> dimensions;
  const HRESULT hr = ReadCatalog(ole::ToUtf8(path), ole::ToUtf8(dataset), &dimensions);
  // S_FALSE is a success code, so the test is against S_OK; otherwise a collection without
  // dimensions would be made.
  if (hr != S_OK) return hr;
  ComPtr<IItemCollection> made = QzMakeObject<ItemCollection, IItemCollection>(std::move(dimensions));
  if (!made) return E_OUTOFMEMORY;
  return made.As<IUnknown>().CopyTo(collection);
}

// Builds the clause for the dimension values stored in the connection itself. A connection without
// such values returns early, before any file is touched.
HRESULT GetItemSliceWhereClause(ICIMDataConnection* connection, const wchar_t* folder, BSTR* where) {
  if (!where) return E_POINTER;
  *where = nullptr;
  const std::map<std::wstring, std::wstring> slice = DimensionValuesOfConnection(connection);
  if (slice.empty()) return S_FALSE;
  std::wstring path, dataset;
  if (!CollectionDataset(connection, folder, &path, &dataset)) return S_FALSE;
  std::vector<CatalogDimension> dimensions;
  // Unlike GetItemCollectionFromDataConn, an unreadable catalog here means just that there is no
  // clause, so the error details are cleared along with the failure.
  if (ReadCatalog(ole::ToUtf8(path), ole::ToUtf8(dataset), &dimensions) != S_OK) {
    SetErrorInfo(0, nullptr);
    return S_FALSE;
  }
  std::wstring clause;
  for (const auto& [name, text] : slice) {
    // Looks the dimension up by name alone, so the first row wins when several variables share it.
    // An unknown name is an error, because ignoring it would select too many items.
    const auto found = std::find_if(dimensions.begin(), dimensions.end(),
                                    [&](const CatalogDimension& d) { return SameName(d.name, name); });
    if (found == dimensions.end()) return Refuse(L"The items have no dimension " + name + L".");
    const std::string narrow = ole::ToUtf8(text);
    double v = 0;
    const auto read = std::from_chars(narrow.data(), narrow.data() + narrow.size(), v);
    // The text has to be a finite number from its first character to its last.
    if (narrow.empty() || read.ec != std::errc() || read.ptr != narrow.data() + narrow.size() || !std::isfinite(v))
      return Refuse(L"The value of dimension " + name + L" is no number.");
    const std::wstring field = ole::FromUtf8(found->field), end = ole::FromUtf8(found->rangeEndField);
    const std::wstring number = USNumber(v);
    // Each dimension has one value here, so no OR is needed: 5 for the range top to bottom gives
    // "(top <= 5 AND bottom >= 5)".
    const std::wstring one =
        end.empty() ? field + L" = " + number : L"(" + field + L" <= " + number + L" AND " + end + L" >= " + number + L")";
    clause += (clause.empty() ? L"" : L" AND ") + one;
  }
  *where = SysAllocString(clause.c_str());
  return *where ? S_OK : E_OUTOFMEMORY;
}

}  // namespace Kesh
