// The query filter: where clause, sub-fields, output spatial references, order, paging
// and the spatial part, in one object answering all three filter interfaces.
#include <map>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/IClone.h>
#include <Qzbase/QzObject.h>
#include <Formix/ErrorReport.h>

#include "FieldsInternal.h"
#include "Tabulon/GdbTypes.h"
#include "Tabulon/FIDSet.h"
#include "Tabulon/QueryFilter.h"
#include "Tabulon/TimeQueryFilter.h"

namespace {

// Gives the caller a string of its own to free. Text that was never set comes back empty with
// S_OK, not as an error.
HRESULT OutText(const std::wstring& s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = BString(s).Detach();
  return S_OK;
}

// Only stores the parts of a query; nothing here runs one or checks the where clause. The
// interface properties that hold objects take and release references through ComPtr, and setting
// null clears them.
class QueryFilter final
    : public QzObject<ISpatialFilter, IQueryFilterDefinition, IQueryFilterSelection, ITimeQueryFilter, IClone> {
 public:
  HRESULT get_TimeValue(ITimeValue** value) override {
    if (!value) return E_POINTER;
    timeValue_.CopyTo(value);
    // S_FALSE tells a caller that no value was set; the other getters with this test follow the
    // same rule.
    return *value ? S_OK : S_FALSE;
  }
  HRESULT putref_TimeValue(ITimeValue* value) override {
    timeValue_ = value;
    return S_OK;
  }
  HRESULT get_OutputTimeReference(ITimeReference** reference) override {
    if (!reference) return E_POINTER;
    timeReference_.CopyTo(reference);
    return *reference ? S_OK : S_FALSE;
  }
  HRESULT putref_OutputTimeReference(ITimeReference* reference) override {
    timeReference_ = reference;
    return S_OK;
  }
  HRESULT putref_ObjectIds(IFIDSet* ids) override {
    ids_ = ids;
    return S_OK;
  }
  HRESULT get_ObjectIds(IFIDSet** ids) override {
    if (!ids) return E_POINTER;
    ids_.CopyTo(ids);
    return *ids ? S_OK : S_FALSE;
  }
  HRESULT get_SubFields(BSTR* v) override { return OutText(subFields_, v); }
  HRESULT put_SubFields(BSTR v) override {
    subFields_ = BString(v).str();
    // Empty text is stored as "*", so clearing the list means all fields rather than none.
    if (subFields_.empty()) subFields_ = L"*";
    return S_OK;
  }
  HRESULT AddField(BSTR field) override {
    std::wstring f = BString(field).str();
    if (f.empty()) return S_OK;
    // The first named field replaces "*" instead of joining it: adding A and then B to a new
    // filter gives "A,B". Duplicates are not removed.
    if (subFields_ == L"*" || subFields_.empty()) {
      subFields_ = f;
    } else {
      subFields_ += L"," + f;
    }
    return S_OK;
  }
  HRESULT get_WhereClause(BSTR* v) override { return OutText(where_, v); }
  HRESULT put_WhereClause(BSTR v) override {
    where_ = BString(v).str();
    return S_OK;
  }
  HRESULT get_OutputSpatialReference(BSTR field, ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = nullptr;
    std::wstring name = BString(field).str();
    for (auto& [f, value] : outputSr_) {
      // An empty field name asks for any reference and gets the first in the map's key order.
      // Otherwise the names are compared with SameFieldName, not by the exact key.
      if (name.empty() || tabulon::SameFieldName(f, name)) return value.CopyTo(sr);
    }
    return S_FALSE;
  }
  HRESULT putref_OutputSpatialReference(BSTR field, ISpatialReference* sr) override {
    std::wstring name = BString(field).str();
    // A null reference removes the entry, so the map never holds null pointers and a lookup that
    // finds an entry has something to return. The key is the exact text given.
    if (sr) {
      outputSr_[name] = sr;
    } else {
      outputSr_.erase(name);
    }
    return S_OK;
  }

  HRESULT get_PostfixClause(BSTR* v) override { return OutText(postfix_, v); }
  HRESULT put_PostfixClause(BSTR v) override {
    postfix_ = BString(v).str();
    return S_OK;
  }
  HRESULT SetPagination(LONG offset, LONG count) override {
    // Both values are checked before either is stored, so a refused call leaves the earlier paging
    // intact. Zero is accepted for both.
    if (offset < 0 || count < 0) {
      return formix::ReportError(E_INVALIDARG, IID_IQueryFilterDefinition, L"Pagination values cannot be negative.", L"Tabulon");
    }
    offset_ = offset;
    count_ = count;
    return S_OK;
  }
  HRESULT GetPagination(LONG* offset, LONG* count) override {
    if (!offset || !count) return E_POINTER;
    *offset = offset_;
    *count = count_;
    return S_OK;
  }

  HRESULT get_Geometry(IGeometry** g) override {
    if (!g) return E_POINTER;
    return geometry_.CopyTo(g);
  }
  HRESULT putref_Geometry(IGeometry* g) override {
    geometry_ = g;
    return S_OK;
  }
  HRESULT get_GeometryField(BSTR* v) override { return OutText(geometryField_, v); }
  HRESULT put_GeometryField(BSTR v) override {
    geometryField_ = BString(v).str();
    return S_OK;
  }
  HRESULT get_SpatialRel(LONG* v) override {
    if (!v) return E_POINTER;
    *v = rel_;
    return S_OK;
  }
  HRESULT put_SpatialRel(LONG v) override {
    // The range test relies on the relation constants being consecutive from kSpatialRelUndefined
    // to kSpatialRelRelation. A refused value leaves the old relation in place.
    if (v < tabulon::kSpatialRelUndefined || v > tabulon::kSpatialRelRelation) {
      return formix::ReportError(E_INVALIDARG, IID_ISpatialFilter, L"Unknown spatial relation " + std::to_wstring(v) + L".", L"Tabulon");
    }
    rel_ = v;
    return S_OK;
  }
  HRESULT get_SpatialRelDescription(BSTR* v) override { return OutText(relDescription_, v); }
  HRESULT put_SpatialRelDescription(BSTR v) override {
    relDescription_ = BString(v).str();
    return S_OK;
  }

  // The copy gets its own texts, numbers and map, but the geometry, references, id set and time
  // objects are shared with the original. Replacing one of them on the copy does not affect the
  // original, whereas changing the object itself shows in both. A new data member has to be added
  // to this list or clones will lose it.
  HRESULT Clone(IClone** copy) override {
    if (!copy) return E_POINTER;
    auto c = QzMakeObject<QueryFilter, IClone>();
    auto* q = static_cast<QueryFilter*>(c.get());
    q->subFields_ = subFields_;
    q->where_ = where_;
    q->postfix_ = postfix_;
    q->geometryField_ = geometryField_;
    q->relDescription_ = relDescription_;
    q->offset_ = offset_;
    q->count_ = count_;
    q->rel_ = rel_;
    q->geometry_ = geometry_;
    q->outputSr_ = outputSr_;
    q->ids_ = ids_;
    q->timeValue_ = timeValue_;
    q->timeReference_ = timeReference_;
    *copy = c.Detach();
    return S_OK;
  }
  HRESULT Assign(IClone*) override {
    return formix::ReportError(E_NOTIMPL, IID_IClone, L"Query filters are copied with Clone.", L"Tabulon");
  }
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override { return IsIdentical(other, equal); }
  // Compares object identity, not content: a fresh clone is neither identical nor equal to its
  // original, because IsEqual comes here as well.
  HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
    if (!identical) return E_POINTER;
    *identical = static_cast<IClone*>(this) == other ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 protected:
  // IQueryFilter is a base of ISpatialFilter and not in the class's own interface list, so it is
  // answered here. The cast goes through ISpatialFilter to name one definite path to that base,
  // and the AddRef is the reference the caller must release.
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid == IID_IQueryFilter) {
      *out = static_cast<IQueryFilter*>(static_cast<ISpatialFilter*>(this));
      AddRef();
      return S_OK;
    }
    return QzObject::QueryOther(iid, out);
  }

 private:
  std::wstring subFields_ = L"*", where_, postfix_, geometryField_, relDescription_;
  LONG offset_ = 0, count_ = 0, rel_ = tabulon::kSpatialRelIntersects;
  ComPtr<IGeometry> geometry_;
  std::map<std::wstring, ComPtr<ISpatialReference>> outputSr_;
  ComPtr<IFIDSet> ids_;
  ComPtr<ITimeValue> timeValue_;
  ComPtr<ITimeReference> timeReference_;
};

// The three class ids create the same class, so an object made as a plain query filter also
// accepts a geometry and a spatial relation.
const QzClassRegistrar kQueryFilter(OLE_GUID("{FDFEBD95-ED75-11D0-9A95-080009EC734B}"), L"QueryFilter", &QzCreateObjectOf<QueryFilter>);
const QzClassRegistrar kQueryFilterEx(OLE_GUID("{DE39B456-06F8-4EEC-9CAE-C6F430D8BDFF}"), L"QueryFilter", &QzCreateObjectOf<QueryFilter>);
const QzClassRegistrar kSpatialFilter(OLE_GUID("{FDFEBD96-ED75-11D0-9A95-080009EC734B}"), L"SpatialFilter", &QzCreateObjectOf<QueryFilter>);

}  // namespace
