// Attribute indexes, as SQLite reports them for GeoPackage tables.
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Formix/ErrorReport.h>

#include "TableExtras.h"

namespace tabulon {
namespace {

// What is gathered about one index before its object is made. The direction starts as ascending
// and is cleared by a descending column.
struct IndexData {
  std::wstring name;
  bool unique = false, ascending = true;
  std::vector<FieldInfo> fields;
};

// A fixed copy of one index's description: it has no setters and does not go back to the database.
class Index final : public QzObject<IIndex> {
 public:
  explicit Index(IndexData data) : d_(std::move(data)) {}
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = BString(d_.name).Detach();
    return S_OK;
  }
  HRESULT get_IsUnique(VARIANT_BOOL* unique) override {
    if (!unique) return E_POINTER;
    *unique = d_.unique ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_IsAscending(VARIANT_BOOL* ascending) override {
    if (!ascending) return E_POINTER;
    *ascending = d_.ascending ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Builds a new collection on each call and passes its reference to the caller, who must release
  // it.
  HRESULT get_Fields(IFields** fields) override {
    if (!fields) return E_POINTER;
    *fields = MakeFields(d_.fields).Detach();
    return *fields ? S_OK : E_OUTOFMEMORY;
  }

 private:
  IndexData d_;
};

class Indexes final : public QzObject<IIndexes> {
 public:
  explicit Indexes(std::vector<ComPtr<IIndex>> items) : items_(std::move(items)) {}
  HRESULT get_IndexCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }
  // The result is cleared before the range check, so a bad position gives null and not a stale
  // pointer.
  HRESULT get_Index(LONG index, IIndex** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index < 0 || index >= static_cast<LONG>(items_.size())) {
      return formix::ReportError(E_INVALIDARG, IID_IIndexes, L"Index position " + std::to_wstring(index) + L" is out of range.", L"Tabulon");
    }
    return items_[index].CopyTo(item);
  }
  // A name that is not found is no error: the call returns S_OK with -1, so callers must test the
  // position. The loop does not stop at a match, so the last of several wins.
  HRESULT FindIndex(BSTR name, LONG* index) override {
    if (!index) return E_POINTER;
    *index = -1;
    for (size_t i = 0; i < items_.size(); ++i) {
      BString n;
      items_[i]->get_Name(&n);
      if (SameFieldName(n.str(), BString(name).str())) *index = static_cast<LONG>(i);
    }
    return S_OK;
  }

 private:
  std::vector<ComPtr<IIndex>> items_;
};

}  // namespace

// Sources other than GeoPackage get an empty collection, not an error. The field list supplies the
// full definition of each indexed column.
HRESULT ReadIndexes(GdalSource& source, const std::string& layer, const std::vector<FieldInfo>& fields, IIndexes** out) {
  if (!out) return E_POINTER;
  std::vector<ComPtr<IIndex>> items;
  if (source.IsGeoPackage()) {
    // index_list: seq, name, unique, origin, partial; index_xinfo: seqno, cid, name, desc, coll, key.
    for (const auto& index : source.Query("PRAGMA index_list(" + SqlLiteral(layer) + ")")) {
      IndexData data;
      data.name = ole::FromUtf8(index[1]);
      data.unique = index[2] == "1";
      bool known = true;
      for (const auto& column : source.Query("PRAGMA index_xinfo(" + SqlLiteral(index[1]) + ")")) {
        // Skips the auxiliary columns, such as the rowid, that SQLite stores in an index beside
        // its key.
        if (column[5] != "1") continue;
        const FieldInfo* field = nullptr;
        for (const auto& f : fields) {
          // An expression has no column name, which arrives as empty text and must not be matched.
          if (!column[2].empty() && SameFieldName(f.name, ole::FromUtf8(column[2]))) field = &f;
        }
        // One unmatched column rules out the whole index: on (a, lower(b)) it is dropped, not
        // listed as an index on a alone.
        known = known && field;  // expression indexes name no field
        if (field) data.fields.push_back(*field);
        // A single descending key column is enough: a ascending with b descending is reported as
        // not ascending.
        data.ascending = data.ascending && column[3] != "1";
      }
      if (known && !data.fields.empty()) items.push_back(QzMakeObject<Index, IIndex>(std::move(data)));
    }
  }
  // Listed in creation order, as SQLite lists the newest first.
  std::reverse(items.begin(), items.end());
  *out = QzMakeObject<Indexes, IIndexes>(std::move(items)).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace tabulon
