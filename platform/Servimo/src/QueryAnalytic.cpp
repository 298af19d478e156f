// Window functions over the rows of a query, or over the rows of its statistics.
#include "Servimo/DynamicMapService.h"

#include <Qzbase/BString.h>
#include <Tabulon/GdbTypes.h>

#include "ResultRows.h"
#include "StatisticsPlan.h"
#include "WindowFunction.h"

namespace {

using servimo::Refuse;

// The type is the index into the list: 4 gives the polygon name. A type outside 0 to 5 gets the
// null name instead of reading past the array.
const wchar_t* GeometryTypeName(LONG type) {
  static const wchar_t* const kinds[] = {L"ovraGeometryNull", L"ovraGeometryPoint", L"ovraGeometryMultipoint", L"ovraGeometryPolyline",
                                         L"ovraGeometryPolygon", L"ovraGeometryEnvelope"};
  return type >= 0 && type <= 5 ? kinds[type] : kinds[0];
}

// The names an analytic reads besides the filter's fields.
void AddNeeded(const AnalyticRequestPart& part, std::vector<std::wstring>* names) {
  std::vector<std::wstring> list;
  // Names that do not split into a list are left out here without an error; this function has no
  // way to report one.
  if (part.type != 16 && servimo::SplitNames(part.field.c_str(), &list)) names->insert(names->end(), list.begin(), list.end());
  if (servimo::SplitNames(part.partitionBy.c_str(), &list)) names->insert(names->end(), list.begin(), list.end());
  // A percentile's order is a direction.
  std::wstring order = part.type == 7 || part.type == 8 ? std::wstring() : std::wstring(part.orderBy.c_str());
  size_t start = 0;
  // Cuts the order at its commas and keeps the first word of each item, which drops the direction:
  // "POP DESC, NAME" gives POP and NAME. Empty items, as after a trailing comma, are passed over.
  while (!order.empty() && start <= order.size()) {
    size_t comma = order.find(L',', start);
    std::wstring item = order.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    size_t b = item.find_first_not_of(L" \t");
    if (b != std::wstring::npos) {
      item = item.substr(b);
      item = item.substr(0, item.find_first_of(L" \t"));
      if (servimo::SplitNames(item, &list)) names->insert(names->end(), list.begin(), list.end());
    }
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
}

// The filtered rows of `table`: the filter's fields (every field for "*") and `needed`,
// with their shapes when `withShape`.
HRESULT ReadRows(ITable* table, IQueryFilter* filter, const wchar_t* whereClause, const std::vector<std::wstring>& needed, bool withShape,
                 servimo::ResultRows* rows, QueryResult& result) {
  ComPtr<IFields> fields;
  HRESULT hr = table->get_Fields(&fields);
  if (FAILED(hr)) return servimo::Failed(result, hr);
  BString subFields(L"*");
  if (filter) filter->get_SubFields(&subFields);
  std::wstring list = subFields.c_str();
  size_t b = list.find_first_not_of(L" \t");
  // An empty or blank field list means the same as "*".
  list = b == std::wstring::npos ? L"*" : list.substr(b);
  std::vector<std::wstring> names;
  // Only a lone star, with blanks around it or not, stands for all fields; a star followed by
  // anything else goes to SplitNames as a list.
  if (list.rfind(L"*", 0) == 0 && list.find_first_not_of(L" \t", 1) == std::wstring::npos) {
    LONG count = 0;
    fields->get_FieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IField> f;
      BString name;
      LONG type = 0;
      if (FAILED(fields->get_Field(i, &f)) || FAILED(f->get_Name(&name)) || FAILED(f->get_Type(&type))) continue;
      names.push_back(name.c_str());
    }
  } else if (!servimo::SplitNames(list, &names)) {
    return Refuse(result, E_INVALIDARG, L"The output fields \"" + list + L"\" are not a list of field names.");
  }
  // The needed names come after the filter's own, so the requested fields keep their order and the
  // extra ones follow.
  names.insert(names.end(), needed.begin(), needed.end());
  ComPtr<IFeatureClass> featureClass;
  table->QueryInterface(IID_IFeatureClass, featureClass.OutVoid());
  BString shapeName;
  LONG shapeType = 0;
  if (featureClass) {
    featureClass->get_ShapeFieldName(&shapeName);
    featureClass->get_ShapeType(&shapeType);
  }
  // Shapes are read only when the caller wants them and the table is a feature class with a named
  // shape field; otherwise rows->shapes stays empty.
  withShape = withShape && featureClass && shapeName.Length() > 0;
  std::wstring read;
  for (const auto& name : names) {
    long index, type;
    std::wstring real;
    // Lookups go by the name the table itself uses, `real`, so a field asked for twice, by the
    // filter and by an analytic, becomes one column. An unknown name ends the query before any row
    // is read.
    if (!servimo::FindTableField(table, name, &index, &type, &real)) return Refuse(result, E_INVALIDARG, L"Unknown field \"" + name + L"\".");
    if (type == tabulon::kFieldGeometry || type == tabulon::kFieldBlob || type == tabulon::kFieldRaster || rows->Find(real) >= 0) continue;
    ComPtr<IField> f;
    LONG length = 0;
    if (SUCCEEDED(fields->get_Field(index, &f))) f->get_Length(&length);
    // Columns and the quoted field list grow together, so what is queried matches what the rows
    // will hold.
    rows->columns.push_back({real, type, length});
    read += (read.empty() ? L"\"" : L",\"") + real + L"\"";
  }
  if (withShape) read += (read.empty() ? L"\"" : L",\"") + std::wstring(shapeName.c_str()) + L"\"";
  // Reached, for instance, when the names are all geometry, blob or raster fields and no shape is
  // wanted.
  if (read.empty()) return Refuse(result, E_INVALIDARG, L"The query names no fields to answer.");
  servimo::QueryFilterScope scope;
  if (FAILED(hr = scope.Open(filter, whereClause, read))) return servimo::Failed(result, hr);
  ComPtr<ICursor> cursor;
  if (FAILED(hr = table->Search(scope.get(), VARIANT_FALSE, &cursor))) return servimo::Failed(result, hr);
  // The cursor may place its fields differently from the table, so each column's position is
  // looked up on the cursor, once before the loop and not for each row.
  std::vector<LONG> index(rows->columns.size(), -1);
  for (size_t c = 0; c < rows->columns.size(); ++c) {
    if (FAILED(cursor->FindField(BString(rows->columns[c].name), &index[c])) || index[c] < 0)
      return Refuse(result, E_FAIL, L"The query gave no field \"" + rows->columns[c].name + L"\".");
  }
  ComPtr<IRow> row;
  while ((hr = cursor->NextRow(&row)) == S_OK && row) {
    std::vector<Variant> values(rows->columns.size());
    for (size_t c = 0; c < values.size(); ++c) row->get_Value(index[c], &values[c]);
    rows->rows.push_back(std::move(values));
    if (withShape) {
      ComPtr<IFeature> feature = row.As<IFeature>();
      ComPtr<IGeometry> shape;
      if (feature) feature->get_Shape(&shape);
      // Pushed even when null, so that shapes[i] keeps belonging to rows[i].
      rows->shapes.push_back(shape);
    }
  }
  // The loop ends both at the last row and on an error; only a failure code tells them apart, and
  // without this test a broken read would pass for a short answer.
  if (FAILED(hr)) return servimo::Failed(result, hr);
  rows->geometryType = GeometryTypeName(shapeType);
  rows->shapeKind = shapeType;
  return S_OK;
}

}  // namespace

// Gathers all rows in memory, either from the statistics or from the table, lets each window
// function work on them, and then filters, orders and writes them. The steps build on one another:
// the functions need the complete rows, and the analytic filter and the order apply to rows the
// functions have already worked on.
HRESULT DynamicMapService::QueryAnalytic(long id, const wchar_t* whereClause, IQueryFilter* filter, const AnalyticRequest& request,
                                         const StatisticsRequest& statistics, const QueryResultFormat& format, QueryResult& result) {
  servimo::ClearResult(result);
  ITable* table = Table(id);
  HRESULT hr = servimo::TableOf(table, id, result);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = servimo::CheckJsonOrProtobuf(format, L"Analytics", result))) return hr;
  servimo::ResultRows rows;
  rows.NameAfter(*this, id);
  if (request.hasStatistics) {
    servimo::StatisticsPlan plan;
    if (FAILED(hr = plan.Prepare(table, statistics, nullptr, result))) return hr;
    if (FAILED(hr = plan.Run(table, filter, whereClause, &rows, result))) return hr;
  } else {
    std::vector<std::wstring> needed;
    // The functions may read fields the caller did not ask for, so these are collected before the
    // table is queried.
    for (const auto& part : request.parts) AddNeeded(part, &needed);
    if (FAILED(hr = ReadRows(table, filter, whereClause, needed, format.flag, &rows, result))) return hr;
  }
  // Stays empty when no column is an object ID.
  std::wstring oidField;
  for (const auto& column : rows.columns) {
    if (column.type == tabulon::kFieldOID) oidField = column.name;
  }
  for (const auto& part : request.parts) {
    servimo::WindowFunction function;
    // Prepare sees the rows as the earlier parts left them, so the order of the parts matters.
    if (FAILED(hr = function.Prepare(part, rows, result))) return hr;
    function.Apply(rows);
  }
  std::wstring orderBy = request.orderByFields.c_str();
  // Runs after the functions, against the final set of columns, and gets the order by pointer, so
  // Select must use `orderBy` as it stands after this call.
  if (FAILED(hr = servimo::CheckOrderBy(rows, &orderBy, result))) return hr;
  if (FAILED(hr = rows.Select(request.analyticWhere.c_str(), orderBy))) return servimo::Failed(result, hr);
  // The shapes come in the filter's output reference when it has one.
  ComPtr<ISpatialReference> sr;
  // The first shape that has a reference decides for all of them; with no such shape the table's
  // own reference is taken.
  for (const auto& shape : rows.shapes) {
    if (shape && shape->get_SpatialReference(&sr) == S_OK && sr) break;
  }
  ComPtr<IGeoDataset> geo;
  table->QueryInterface(IID_IGeoDataset, geo.OutVoid());
  if (!sr && geo) geo->get_SpatialReference(&sr);
  if (FAILED(hr = rows.Write(format, oidField, sr, result))) return servimo::Failed(result, hr);
  return S_OK;
}
