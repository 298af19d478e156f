// Coded value and range domains.
#include <algorithm>
#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Variant.h>
#include <Formix/ErrorReport.h>

#include "DomainsInternal.h"
#include "FieldsInternal.h"
#include "Tabulon/ClassIds.h"

namespace tabulon {
namespace {

HRESULT Fail(const std::wstring& message) { return formix::ReportError(E_INVALIDARG, IID_IDomain, message, L"Tabulon"); }

HRESULT OutText(const std::wstring& s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = BString(s).Detach();
  return S_OK;
}

HRESULT OutLong(LONG v, LONG* out) {
  if (!out) return E_POINTER;
  *out = v;
  return S_OK;
}

// The value as the domain's field type holds it; false when it does not convert.
bool Normalize(LONG fieldType, const VARIANT& value, Variant* out) {
  *out = Variant(value);
  // The line above copies first, so `value` and `*out` may be the same object, as the range test
  // and DomainFromOgr have it.
  VARTYPE want = VarTypeOf(fieldType);
  // Objects and byte arrays have no order or equality that Compare could use, so they are refused
  // before any conversion.
  if (want == VT_UNKNOWN || want == (VT_ARRAY | VT_UI1)) return false;
  // A value already of the wanted type skips conversion. Otherwise the text "12" becomes the
  // number 12 under a numeric type, while "abc" fails.
  return out->vt == want || out->ChangeType(want);
}

// <0, 0, >0 for two values of one field type.
int Compare(const Variant& a, const Variant& b) {
  // The type is taken from `a` alone, so both sides must have gone through Normalize with the same
  // field type. Text is compared by character code: "A" and "a" differ, and "10" sorts before "9".
  if (a.vt == VT_BSTR) return a.ToString().compare(b.ToString());
  Variant x(a), y(b);
  x.ChangeType(VT_R8);
  y.ChangeType(VT_R8);
  return x.dblVal < y.dblVal ? -1 : x.dblVal > y.dblVal ? 1 : 0;
}

// Kept outside the template so that DomainFromOgr and DomainToOgr can reach these fields through
// one pointer type for both kinds. Writing them directly passes by the checks of the put_ methods.
struct DomainState {
  virtual ~DomainState() = default;
  std::wstring name_, description_;
  LONG fieldType_ = kFieldInteger;
  LONG split_ = kSplitDefaultValue, merge_ = kMergeDefaultValue;
};

// What both kinds of domain share; `Kind` is the kind's own interface.
template <class Kind>
class DomainBase : public QzObject<IDomain, Kind>, public DomainState {
 public:
  HRESULT get_Name(BSTR* name) override { return OutText(name_, name); }
  HRESULT put_Name(BSTR name) override {
    name_ = BString(name).str();
    return S_OK;
  }
  HRESULT get_Description(BSTR* description) override { return OutText(description_, description); }
  HRESULT put_Description(BSTR description) override {
    description_ = BString(description).str();
    return S_OK;
  }
  HRESULT get_FieldType(LONG* type) override { return OutLong(fieldType_, type); }
  HRESULT put_FieldType(LONG type) override {
    VARTYPE vt = VarTypeOf(type);
    if (type == kFieldOID || vt == VT_UNKNOWN || vt == (VT_ARRAY | VT_UI1)) {
      return Fail(L"A domain cannot hold values of field type " + std::to_wstring(type) + L".");
    }
    fieldType_ = type;
    return S_OK;
  }
  HRESULT get_SplitPolicy(LONG* policy) override { return OutLong(split_, policy); }
  HRESULT put_SplitPolicy(LONG policy) override {
    // The test relies on the constants being consecutive, with the default lowest here and highest
    // among the merge policies.
    if (policy < kSplitDefaultValue || policy > kSplitGeometryRatio) return Fail(L"Unknown split policy " + std::to_wstring(policy) + L".");
    split_ = policy;
    return S_OK;
  }
  HRESULT get_MergePolicy(LONG* policy) override { return OutLong(merge_, policy); }
  HRESULT put_MergePolicy(LONG policy) override {
    if (policy < kMergeSumValues || policy > kMergeDefaultValue) return Fail(L"Unknown merge policy " + std::to_wstring(policy) + L".");
    merge_ = policy;
    return S_OK;
  }
  HRESULT MemberOf(VARIANT value, VARIANT_BOOL* member) override {
    if (!member) return E_POINTER;
    Variant v;
    // Empty and null belong to every domain, whatever its codes or bounds. A value that does not
    // convert to the field type is reported as no member, with S_OK, rather than as an error.
    bool in = value.vt == VT_EMPTY || value.vt == VT_NULL || (Normalize(fieldType_, value, &v) && Contains(v));
    *member = in ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 protected:
  virtual bool Contains(const Variant& value) const = 0;
};

class CodedValueDomain final : public DomainBase<ICodedValueDomain> {
 public:
  HRESULT get_Type(LONG* type) override { return OutLong(kDomainCodedValue, type); }
  HRESULT get_CodeCount(LONG* count) override { return OutLong(static_cast<LONG>(codes_.size()), count); }
  HRESULT get_CodeName(LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (index < 0 || index >= static_cast<LONG>(codes_.size())) return Fail(L"Code index " + std::to_wstring(index) + L" is out of range.");
    return OutText(codes_[index].second, name);
  }
  HRESULT get_CodeValue(LONG index, VARIANT* value) override {
    if (!value) return E_POINTER;
    // Initialised without freeing earlier contents, as the VARIANT counts as pure output. A bad
    // index therefore leaves VT_EMPTY behind.
    VariantInit(value);
    if (index < 0 || index >= static_cast<LONG>(codes_.size())) return Fail(L"Code index " + std::to_wstring(index) + L" is out of range.");
    return VariantCopy(value, &codes_[index].first);
  }
  HRESULT AddCode(VARIANT value, BSTR name) override {
    Variant v;
    if (!Normalize(fieldType_, value, &v)) return Fail(L"The code does not fit the domain \"" + name_ + L"\".");
    // Tested after the conversion, so in an integer domain the text "5" meets a stored 5 and is
    // refused. Names are not compared; two codes may share one.
    if (Contains(v)) return Fail(L"The code \"" + v.ToString() + L"\" is already in the domain \"" + name_ + L"\".");
    codes_.emplace_back(std::move(v), BString(name).str());
    return S_OK;
  }
  HRESULT DeleteCode(VARIANT value) override {
    Variant v;
    // A value that does not convert keeps the end iterator and gets the same error as an absent
    // code.
    auto it = codes_.end();
    if (Normalize(fieldType_, value, &v)) {
      it = std::find_if(codes_.begin(), codes_.end(), [&](const auto& c) { return Compare(c.first, v) == 0; });
    }
    if (it == codes_.end()) return Fail(L"The code is not in the domain \"" + name_ + L"\".");
    // Later codes move down by one: after deleting 2 from 1, 2, 3, index 1 gives 3. A caller that
    // deletes while counting up has to allow for this.
    codes_.erase(it);
    return S_OK;
  }

  // Codes with their names in the order they were added; the position is the index that
  // get_CodeName and get_CodeValue take. DomainFromOgr appends here directly, without the
  // duplicate test of AddCode.
  std::vector<std::pair<Variant, std::wstring>> codes_;

 private:
  bool Contains(const Variant& v) const override {
    return std::any_of(codes_.begin(), codes_.end(), [&](const auto& c) { return Compare(c.first, v) == 0; });
  }
};

class RangeDomain final : public DomainBase<IRangeDomain> {
 public:
  // With both bounds at 0.0, zero is the one value besides empty and null that is a member until a
  // bound is set.
  RangeDomain() {
    fieldType_ = kFieldDouble;
    min_ = Variant(0.0);
    max_ = Variant(0.0);
  }
  HRESULT get_Type(LONG* type) override { return OutLong(kDomainRange, type); }
  HRESULT get_MinValue(VARIANT* value) override { return Get(min_, value); }
  HRESULT put_MinValue(VARIANT value) override { return Put(value, &min_); }
  HRESULT get_MaxValue(VARIANT* value) override { return Get(max_, value); }
  HRESULT put_MaxValue(VARIANT value) override { return Put(value, &max_); }

  Variant min_, max_;

 private:
  static HRESULT Get(const Variant& bound, VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    return VariantCopy(value, &bound);
  }
  // The bounds are not compared with each other, so they can be set in either order. While the
  // minimum exceeds the maximum, Contains accepts nothing.
  HRESULT Put(const VARIANT& value, Variant* bound) {
    Variant v;
    if (!Normalize(fieldType_, value, &v)) return Fail(L"The bound does not fit the domain \"" + name_ + L"\".");
    *bound = std::move(v);
    return S_OK;
  }
  bool Contains(const Variant& v) const override {
    // Copies are converted on each test because put_FieldType changes the type without touching
    // the stored bounds.
    Variant lo(min_), hi(max_);
    if (!Normalize(fieldType_, lo, &lo) || !Normalize(fieldType_, hi, &hi)) return false;
    // Both ends belong to the range: with 0 and 10, the value 10 is in and 10.5 is out.
    return Compare(lo, v) <= 0 && Compare(v, hi) <= 0;
  }
};

QZ_REGISTER_CLASS(CodedValueDomain, "{B9B0B1E8-3F1C-4C35-8A3E-5D6A7C8E9F01}");
QZ_REGISTER_CLASS(RangeDomain, "{B9B0B1E8-3F1C-4C35-8A3E-5D6A7C8E9F02}");

std::string Utf8(const std::wstring& s) { return ole::ToUtf8(s); }

Variant FromOgrField(const OGRField& f, OGRFieldType type) {
  // The unset and null markers share the union's storage with the value, so they are tested before
  // a member is read.
  if (OGR_RawField_IsUnset(&f) || OGR_RawField_IsNull(&f)) return Variant();
  switch (type) {
    case OFTInteger: return Variant(static_cast<LONG>(f.Integer));
    case OFTInteger64: return Variant(static_cast<LONGLONG>(f.Integer64));
    case OFTReal: return Variant(f.Real);
    default: return Variant();
  }
}

void ToOgrField(const Variant& v, OGRFieldType type, OGRField* f) {
  // Starts out unset, which GDAL takes as no bound. An empty Variant, a failed conversion or
  // another field type leaves it that way; a stored number overwrites the marker.
  OGR_RawField_SetUnset(f);
  Variant x(v);
  if (v.IsEmpty()) return;
  if (type == OFTInteger && x.ChangeType(VT_I4)) f->Integer = x.lVal;
  if (type == OFTInteger64 && x.ChangeType(VT_I8)) f->Integer64 = x.llVal;
  if (type == OFTReal && x.ChangeType(VT_R8)) f->Real = x.dblVal;
}

}  // namespace

ComPtr<IDomain> DomainFromOgr(const OGRFieldDomain& d) {
  auto setCommon = [&](DomainState* domain) {
    domain->name_ = ole::FromUtf8(d.GetName());
    domain->description_ = ole::FromUtf8(d.GetDescription());
    domain->fieldType_ = FieldTypeOfOgr(d.GetFieldType(), d.GetFieldSubType());
    domain->split_ = d.GetSplitPolicy() == OFDSP_DUPLICATE ? kSplitDuplicate
                     : d.GetSplitPolicy() == OFDSP_GEOMETRY_RATIO ? kSplitGeometryRatio : kSplitDefaultValue;
    domain->merge_ = d.GetMergePolicy() == OFDMP_SUM ? kMergeSumValues
                     : d.GetMergePolicy() == OFDMP_GEOMETRY_WEIGHTED ? kMergeGeometryWeighted : kMergeDefaultValue;
  };
  if (d.GetDomainType() == OFDT_CODED) {
    auto* coded = new CodedValueDomain();
    // Has to run before the loop, because Normalize needs the field type set here.
    setCommon(coded);
    // GDAL ends the enumeration with an entry whose code is null.
    for (const OGRCodedValue* c = static_cast<const OGRCodedFieldDomain&>(d).GetEnumeration(); c && c->pszCode; ++c) {
      Variant code(ole::FromUtf8(c->pszCode));
      Normalize(coded->fieldType_, code, &code);
      // A code without a value text is listed under the code itself.
      coded->codes_.emplace_back(std::move(code), ole::FromUtf8(c->pszValue ? c->pszValue : c->pszCode));
    }
    ComPtr<IDomain> result;
    result.Attach(static_cast<IDomain*>(coded));
    return result;
  }
  if (d.GetDomainType() == OFDT_RANGE) {
    const auto& r = static_cast<const OGRRangeFieldDomain&>(d);
    auto* range = new RangeDomain();
    setCommon(range);
    bool inclusive = false;
    range->min_ = FromOgrField(r.GetMin(inclusive), d.GetFieldType());
    range->max_ = FromOgrField(r.GetMax(inclusive), d.GetFieldType());
    ComPtr<IDomain> result;
    result.Attach(static_cast<IDomain*>(range));
    return result;
  }
  return {};
}

std::unique_ptr<OGRFieldDomain> DomainToOgr(IDomain* domain) {
  OGRFieldSubType sub;
  std::unique_ptr<OGRFieldDomain> result;
  // A null `domain` fails both casts and so gives a null result.
  if (auto* coded = dynamic_cast<CodedValueDomain*>(domain)) {
    OGRFieldType type = OgrTypeOf(coded->fieldType_, &sub);
    // The GDAL domain takes the texts over.
    std::vector<OGRCodedValue> values;
    // CPLStrdup, because the GDAL domain releases these texts with CPLFree.
    for (const auto& c : coded->codes_) values.push_back({CPLStrdup(Utf8(c.first.ToString()).c_str()), CPLStrdup(Utf8(c.second).c_str())});
    result = std::make_unique<OGRCodedFieldDomain>(Utf8(coded->name_), Utf8(coded->description_), type, sub, std::move(values));
  } else if (auto* range = dynamic_cast<RangeDomain*>(domain)) {
    OGRFieldType type = OgrTypeOf(range->fieldType_, &sub);
    OGRField lo, hi;
    ToOgrField(range->min_, type, &lo);
    ToOgrField(range->max_, type, &hi);
    // Both bounds are passed as inclusive, matching the test in RangeDomain.
    result = std::make_unique<OGRRangeFieldDomain>(Utf8(range->name_), Utf8(range->description_), type, sub, lo, true, hi, true);
  }
  if (!result) return result;
  // A cast across to the shared base. It cannot fail here, as a result exists only for the two
  // classes derived from it.
  LONG split = dynamic_cast<DomainState*>(domain)->split_;
  LONG merge = dynamic_cast<DomainState*>(domain)->merge_;
  result->SetSplitPolicy(split == kSplitDuplicate ? OFDSP_DUPLICATE : split == kSplitGeometryRatio ? OFDSP_GEOMETRY_RATIO : OFDSP_DEFAULT_VALUE);
  result->SetMergePolicy(merge == kMergeSumValues ? OFDMP_SUM : merge == kMergeGeometryWeighted ? OFDMP_GEOMETRY_WEIGHTED : OFDMP_DEFAULT_VALUE);
  return result;
}

}  // namespace tabulon
