// The rows a statistics, binning or analytic query answers: named, typed columns of
// values (and a shape per row for cells), filtered and ordered through the geodatabase's
// checked clauses, and written as a JSON feature set.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <Formix/Geometry.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <Servimo/QueryRecords.h>
#include <ole/comptr.h>

struct ITable;
class MapLayerIDs;

namespace servimo {

struct ResultColumn {
  std::wstring name;
  long type;  // tabulon::FieldType
  long length = 0;  // texts
};

class ResultRows {
 public:
  std::vector<ResultColumn> columns;
  std::vector<std::vector<Variant>> rows;
  std::vector<ComPtr<IGeometry>> shapes;  // empty, or one per row
  std::wstring geometryType = L"ovraGeometryPolygon";
  long shapeKind = 4;  // formix::GeometryType of the shapes
  // "displayFieldName" of the JSON answer, and the aliases of columns that are fields of
  // the layer or table (by name in upper case; other columns are their own alias).
  std::wstring displayField;
  ComPtr<IPropertySet> aliases;

  // Names the answer after the layer or table `id`: its display field and field aliases.
  void NameAfter(const MapLayerIDs& ids, long id);

  // The column of `name` (case ignored, double quotes allowed); -1 when none.
  long Find(const std::wstring& name) const;
  // Keeps the rows that `where` selects and orders them by `orderBy` ("name [ASC|DESC],
  // ..."); both go through the geodatabase's clause checks over these columns. Empty
  // texts keep all rows and their order.
  HRESULT Select(const std::wstring& where, const std::wstring& orderBy);
  // Writes the rows as a JSON feature set (format code 3), or a protocol buffer feature
  // collection (9), into `result`: the columns in order (the one named `oidField` typed as
  // object id), at most `format.recordLimit` rows when it is above 0, and the shapes (in
  // `sr`) when there are shapes and `format.flag` is set.
  HRESULT Write(const QueryResultFormat& format, const std::wstring& oidField, ISpatialReference* sr,
                QueryResult& result) const;
};

// Empties the result record for a new answer.
void ClearResult(QueryResult& result);
// Checks an order-by clause ("[ORDER BY] name [ASC|DESC], ...") against the columns of
// `rows`; `clause` is given back without its "ORDER BY".
HRESULT CheckOrderBy(const ResultRows& rows, std::wstring* clause, QueryResult& result);
// Trims `clause` and drops a leading "ORDER BY"; S_OK when it is then empty, or a list of
// names with ASC or DESC each of which `known` takes (it may rewrite the name it is given
// for the refusal), else a refusal.
HRESULT CheckOrderByNames(std::wstring* clause, const std::function<bool(std::wstring& name)>& known, QueryResult& result);

// Posts `message` as the thread's error info and as the result's error text.
HRESULT Refuse(QueryResult& result, HRESULT hr, const std::wstring& message);
// S_OK for JSON (format code 3) and protocol buffers (9), else a refusal saying that
// `answers` (the kind of rows, capitalized) are only given so.
HRESULT CheckJsonOrProtobuf(const QueryResultFormat& format, const wchar_t* answers, QueryResult& result);
// The description of the thread's error info (empty when none).
std::wstring LastErrorText();
// Keeps the thread's error info of a failed call as the result's error text.
HRESULT Failed(QueryResult& result, HRESULT hr);

// "a, "b" ,c" as names without quotes or blanks; false when an item is not a plain name.
bool SplitNames(const std::wstring& text, std::vector<std::wstring>* names);
// The field of `table` named `name` (case ignored): its index and type; false when none.
bool FindTableField(ITable* table, const std::wstring& name, long* index, long* type, std::wstring* realName = nullptr);

}  // namespace servimo
