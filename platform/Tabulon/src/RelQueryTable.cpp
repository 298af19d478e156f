// Joined tables: the rows of a source table with the first matching row of a destination
// table, copied into a table of their own in memory when the join is made.
#include <map>
#include <set>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Variant.h>
#include <Formix/ErrorReport.h>

#include "FieldsInternal.h"
#include "GdalData.h"
#include "SqlText.h"
#include "Tabulon/RelQueryTable.h"
#include "Tabulon/RelationshipClass.h"

namespace tabulon {
namespace {

// Joins two related tables by copying them. The factory's Open takes the tables and keys from a
// relationship class, builds a joined list of fields, indexes the first target row of each key and
// then writes the source rows with their matches into a private in-memory table. RelQueryTable
// wraps that copy: reads go to the copied rows, while name and workspace come from the source.
// Later changes to either table do not show in the join, which has to be opened again to pick them
// up.
HRESULT Refuse(HRESULT hr, const std::wstring& message) { return formix::ReportError(hr, IID_IRelQueryTableFactory, message, L"Tabulon"); }

// A table that is no dataset has an empty name; AddSide then qualifies its fields with a bare dot.
std::wstring NameOf(ITable* table) {
  BString name;
  if (auto ds = ComPtr<ITable>(table).As<IDataset>()) ds->get_Name(&name);
  return name.str();
}

// Answers IFeatureClass and IGeoDataset as its rows do (a join of a table has no shape).
class RelQueryTable final
    : public QzObject<ITable, IFeatureClass, IGeoDataset, IRelQueryTable, IDataset, IFieldSourceTable, ITableWrapper> {
 public:
  // `sides`: the joined name of each field and its side (0 source, 1 destination).
  RelQueryTable(ComPtr<ITable> rows, ComPtr<ITable> source, ComPtr<ITable> destination,
                std::vector<std::pair<std::wstring, LONG>> sides)
      : rows_(std::move(rows)), features_(rows_.As<IFeatureClass>()), geo_(rows_.As<IGeoDataset>()), source_(std::move(source)),
        destination_(std::move(destination)), sides_(std::move(sides)) {}

  // Leads a joined field name back to the table it came from. The names compared are the qualified
  // ones made by AddSide, and an unknown name gives null with S_FALSE.
  HRESULT FindFieldSource(BSTR fieldName, ITable** table) override {
    if (!table) return E_POINTER;
    *table = nullptr;
    const std::wstring name = BString(fieldName).str();
    for (const auto& [joined, side] : sides_)
      if (SameFieldName(joined, name)) return (side == 0 ? source_ : destination_).CopyTo(table);
    return S_FALSE;
  }

  HRESULT get_Fields(IFields** fields) override { return rows_->get_Fields(fields); }
  HRESULT FindField(BSTR name, LONG* index) override { return rows_->FindField(name, index); }
  HRESULT get_HasOID(VARIANT_BOOL* has) override { return rows_->get_HasOID(has); }
  HRESULT get_OIDFieldName(BSTR* name) override { return rows_->get_OIDFieldName(name); }
  HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override { return rows_->Search(filter, recycling, cursor); }
  HRESULT RowCount(IQueryFilter* filter, LONGLONG* count) override { return rows_->RowCount(filter, count); }
  HRESULT GetRow(LONGLONG oid, IRow** row) override { return rows_->GetRow(oid, row); }
  // Edits are refused here for the whole class: AddField and CreateFeature call this with null to
  // report the same error, which is why row may be null.
  HRESULT CreateRow(IRow** row) override {
    if (row) *row = nullptr;
    return formix::ReportError(E_FAIL, IID_ITable, L"A joined table cannot be edited.", L"Tabulon");
  }
  HRESULT AddField(IField*) override { return CreateRow(nullptr); }
  HRESULT get_Indexes(IIndexes** indexes) override { return rows_->get_Indexes(indexes); }

  // features_ and geo_ are the rows' own interfaces, taken once in the constructor. The shape and
  // extent methods that use them are meant for a join with shapes.
  HRESULT get_ShapeType(LONG* type) override { return features_->get_ShapeType(type); }
  HRESULT get_ShapeFieldName(BSTR* name) override { return features_->get_ShapeFieldName(name); }
  HRESULT FeatureCount(IQueryFilter* filter, LONGLONG* count) override { return rows_->RowCount(filter, count); }
  HRESULT GetFeature(LONGLONG oid, IFeature** feature) override { return features_->GetFeature(oid, feature); }
  HRESULT CreateFeature(IFeature** feature) override {
    if (feature) *feature = nullptr;
    return CreateRow(nullptr);
  }
  HRESULT get_FeatureType(LONG* type) override { return features_->get_FeatureType(type); }
  HRESULT get_Extent(IEnvelope** extent) override { return geo_->get_Extent(extent); }
  HRESULT get_SpatialReference(ISpatialReference** sr) override { return geo_->get_SpatialReference(sr); }

  HRESULT get_SourceTable(ITable** table) override {
    if (!table) return E_POINTER;
    return source_.CopyTo(table);
  }
  HRESULT get_DestinationTable(ITable** table) override {
    if (!table) return E_POINTER;
    return destination_.CopyTo(table);
  }
  // For code that unwraps tables, the join counts as a wrapper of its source, not of the copied
  // rows.
  HRESULT get_InnerTable(ITable** table) override { return get_SourceTable(table); }

  // The source's name and workspace: a join lives where its source does.
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = BString(NameOf(source_)).Detach();
    return S_OK;
  }
  HRESULT get_Type(LONG* type) override {
    if (!type) return E_POINTER;
    // The type is that of the copied table, since a join with shapes is stored as a feature class
    // and one without as a plain table.
    return rows_.As<IDataset>()->get_Type(type);
  }
  HRESULT get_Workspace(IWorkspace** workspace) override {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    auto ds = source_.As<IDataset>();
    return ds ? ds->get_Workspace(workspace) : S_FALSE;
  }

 private:
  // rows_ holds the joined copy and answers the reads. source_ and destination_ are kept so that a
  // field or the whole join can be led back to them.
  ComPtr<ITable> rows_;
  ComPtr<IFeatureClass> features_;
  ComPtr<IGeoDataset> geo_;
  ComPtr<ITable> source_, destination_;
  std::vector<std::pair<std::wstring, LONG>> sides_;
};

// The fields of one side, qualified with its table name; `keep` says which to take.
template <class Keep>
HRESULT AddSide(ITable* table, Keep keep, std::vector<FieldInfo>* infos, std::vector<std::pair<LONG, LONG>>* columns, LONG side) {
  // Adds one entry to infos and one to columns for each field taken, so infos[c] always describes
  // columns[c]. Open relies on the two staying in step.
  ComPtr<IFields> fields;
  HRESULT hr = table->get_Fields(&fields);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  fields->get_FieldCount(&count);
  std::wstring prefix = NameOf(table) + L".";
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    fields->get_Field(i, &field);
    FieldInfo info;
    // keep sees the plain field name, because the prefix is added only afterwards. A caller
    // therefore asks for NAME, not for the qualified form.
    if (!ReadFieldInfo(field, &info) || !keep(info)) continue;
    info.name = prefix + info.name;
    info.alias.clear();
    info.domain = nullptr;
    info.nullable = info.type != kFieldOID;  // an outer join leaves target values empty
    infos->push_back(info);
    columns->emplace_back(side, i);
  }
  return S_OK;
}

class RelQueryTableFactory final : public QzObject<IRelQueryTableFactory> {
 public:
  // Builds the join in a fixed order: checks, joined fields, target index, new table, then rows.
  // joined is set only at the very end, so a failure leaves it null.
  HRESULT Open(IUnknown* relationship, VARIANT_BOOL forward, IQueryFilter* sourceFilter, IUnknown* sourceSelection,
               BSTR targetColumns, VARIANT_BOOL, VARIANT_BOOL outerJoin, ITable** joined) override {
    if (!joined) return E_POINTER;
    *joined = nullptr;
    ComPtr<IRelationshipClass> rel;
    if (!relationship || FAILED(relationship->QueryInterface(IID_IRelationshipClass, rel.OutVoid()))) {
      return Refuse(E_INVALIDARG, L"A join needs a relationship class.");
    }
    // A selection is refused rather than ignored, as ignoring it would return more rows than the
    // caller asked for.
    if (sourceSelection) return Refuse(E_INVALIDARG, L"Joins of a selection are not supported.");
    VARIANT_BOOL attributed = VARIANT_FALSE;
    rel->get_IsAttributed(&attributed);
    if (attributed) return Refuse(E_INVALIDARG, L"Joins through a relationship table are not supported.");
    ComPtr<IObjectClass> origin, destination;
    HRESULT hr = rel->get_OriginClass(&origin);
    if (SUCCEEDED(hr)) hr = rel->get_DestinationClass(&destination);
    if (FAILED(hr)) return hr;
    BString originKey, destinationKey;
    rel->get_OriginPrimaryKey(&originKey);
    // The origin's foreign key is a field of the destination table that refers back to the origin,
    // hence its name here.
    rel->get_OriginForeignKey(&destinationKey);
    // Going backward swaps tables and keys together. With owners (ID) as origin and parcels
    // (OWNER_ID) as destination, forward gives owners with their first parcel, backward gives
    // parcels with their owner.
    ComPtr<ITable> source = (forward ? origin : destination).As<ITable>(), target = (forward ? destination : origin).As<ITable>();
    std::wstring sourceKey = (forward ? originKey : destinationKey).str(), targetKey = (forward ? destinationKey : originKey).str();
    if (!source || !target) return Refuse(E_INVALIDARG, L"Both ends of a join must be tables.");

    // The joined schema: every source field, then the wanted target fields.
    std::set<std::wstring> wanted;
    std::wstring list = BString(targetColumns).str();
    // Splits the list at commas: "A,B" gives "A", then start is 2 and the rest is "B". An empty
    // list or "*" skips the loop and leaves wanted empty, which means all target fields. The test
    // start <= size lets a trailing comma end in an empty piece, which substr allows.
    for (size_t start = 0; !list.empty() && list != L"*" && start <= list.size();) {
      size_t comma = list.find(L',', start);
      wanted.insert(TrimBlanks(list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start)));
      if (comma == std::wstring::npos) break;
      start = comma + 1;
    }
    std::vector<FieldInfo> infos;
    std::vector<std::pair<LONG, LONG>> columns;  // side (0 source, 1 target), field index
    // The source goes first, as side 0, and gives all its fields. Its id and shape become those of
    // the join.
    if (FAILED(hr = AddSide(source, [](const FieldInfo&) { return true; }, &infos, &columns, 0))) return hr;
    auto keepTarget = [&](const FieldInfo& f) {
      // The target's id and shape are left out even when asked for by name, so the joined table
      // has no second id or shape field.
      if (f.type == kFieldOID || f.type == kFieldGeometry) return false;
      if (wanted.empty()) return true;
      for (const auto& w : wanted) {
        if (SameFieldName(f.name, w)) return true;
      }
      return false;
    };
    if (FAILED(hr = AddSide(target, keepTarget, &infos, &columns, 1))) return hr;

    // The indexes start at -1, so a key that is not found is caught by the test below.
    LONG sourceKeyIndex = -1, targetKeyIndex = -1;
    source->FindField(BString(sourceKey), &sourceKeyIndex);
    target->FindField(BString(targetKey), &targetKeyIndex);
    if (sourceKeyIndex < 0 || targetKeyIndex < 0) return Refuse(E_INVALIDARG, L"A key of the join is not a field of its table.");

    // The first target row of each key.
    std::map<std::wstring, std::vector<Variant>> matches;
    ComPtr<ICursor> cursor;
    if (FAILED(hr = target->Search(nullptr, VARIANT_TRUE, &cursor))) return hr;
    ComPtr<IRow> row;
    while ((hr = cursor->NextRow(&row)) == S_OK) {
      Variant key;
      row->get_Value(targetKeyIndex, &key);
      // Keys are compared as text, so a number and a string match if ToString gives the same
      // characters. Rows with an empty key are left out, and later rows with a known key are
      // ignored.
      if (key.IsEmpty() || matches.count(key.ToString())) continue;
      std::vector<Variant>& values = matches[key.ToString()];
      // A slot is made for every joined column, also for those of the source, which stay empty.
      // With 3 source and 2 target columns, slots 3 and 4 are filled, and the same c indexes
      // columns and values.
      for (const auto& [side, index] : columns) {
        values.emplace_back();
        if (side == 1) row->get_Value(index, &values.back());
      }
    }
    // The end of the cursor is a success code, so this catches real read errors only.
    if (FAILED(hr)) return hr;

    // The joined rows, under the source's object ids.
    ComPtr<IWorkspace> ws;
    if (FAILED(hr = CreatePrivateMemoryWorkspace(&ws))) return hr;
    ComPtr<ITable> rows;
    ComPtr<IFields> fields = MakeFields(infos);
    LONG shapeType = formix::kGeometryNull;
    ComPtr<ISpatialReference> sr;
    if (auto fc = source.As<IFeatureClass>()) fc->get_ShapeType(&shapeType);
    if (auto geo = source.As<IGeoDataset>()) geo->get_SpatialReference(&sr);
    // The new table takes its shape type and spatial reference from the source alone.
    if (shapeType == formix::kGeometryNull) {
      hr = ws->CreateTable(BString(NameOf(source)), fields, &rows);
    } else {
      ComPtr<IFeatureClass> fc;
      hr = ws->CreateFeatureClass(BString(NameOf(source)), fields, shapeType, sr, &fc);
      if (SUCCEEDED(hr)) hr = fc->QueryInterface(IID_ITable, rows.OutVoid());
    }
    if (FAILED(hr)) return hr;
    std::vector<LONG> positions;  // the shape comes last in the new table
    for (const FieldInfo& info : infos) {
      positions.push_back(-1);
      rows->FindField(BString(info.name), &positions.back());
    }
    // The filter applies to the source only; the target was read without one.
    if (FAILED(hr = source->Search(sourceFilter, VARIANT_TRUE, &cursor))) return hr;
    while ((hr = cursor->NextRow(&row)) == S_OK) {
      Variant key;
      row->get_Value(sourceKeyIndex, &key);
      // An empty source key matches nothing, not even an empty target key.
      auto match = key.IsEmpty() ? matches.end() : matches.find(key.ToString());
      // Without outerJoin a source row that has no match is dropped; with it the row stays and its
      // target fields are left empty.
      if (match == matches.end() && !outerJoin) continue;
      ComPtr<IRow> copy;
      rows->CreateRow(&copy);
      LONGLONG oid = -1;
      row->get_OID(&oid);
      SetNewRowOid(copy, oid);
      for (size_t c = 0; c < columns.size() && SUCCEEDED(hr); ++c) {
        // The id was set by SetNewRowOid above, so it is not written as a value.
        if (infos[c].type == kFieldOID) continue;
        Variant value;
        if (columns[c].first == 0) {
          row->get_Value(columns[c].second, &value);
        } else if (match != matches.end()) {
          // match is tested first because an outer join reaches this point without one; value then
          // stays empty.
          value = match->second[c];
        }
        hr = copy->put_Value(positions[c], value);
      }
      if (SUCCEEDED(hr)) hr = copy->Store();
      if (FAILED(hr)) return hr;
    }
    if (FAILED(hr)) return hr;
    std::vector<std::pair<std::wstring, LONG>> sides;
    // Records the side of each joined name for FindFieldSource.
    for (size_t i = 0; i < infos.size() && i < columns.size(); ++i) sides.emplace_back(infos[i].name, columns[i].first);
    *joined = QzMakeObject<RelQueryTable, ITable>(rows, source, target, std::move(sides)).Detach();
    return *joined ? S_OK : E_OUTOFMEMORY;
  }
};

const QzClassRegistrar kRelQueryTables(CLSID_RelQueryTableFactory, L"RelQueryTableFactory", &QzCreateObjectOf<RelQueryTableFactory>);

}  // namespace
}  // namespace tabulon
