// Field and field collection objects.
#include <cwctype>
#include <vector>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/IClone.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Variant.h>
#include <Formix/ErrorReport.h>

#include "FieldsInternal.h"
#include "SqlText.h"
#include "Tabulon/ClassIds.h"
#include "Tabulon/GeometryDef.h"

namespace tabulon {
namespace {

// The caller owns the returned BSTR and frees it.
HRESULT OutText(const std::wstring& s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = BString(s).Detach();
  return S_OK;
}

// All the interfaces work on one FieldInfo, so a change made through an edit interface shows at
// once through the reading ones and the geometry definition.
class Field final : public QzObject<IField, IFieldEdit, IClone, IGeometryDef, IFieldEdit2> {
 public:
  Field() = default;
  explicit Field(const FieldInfo& info) : info_(info) {}

  HRESULT get_Name(BSTR* v) override { return OutText(info_.name, v); }
  // The fallback is made on each read, not stored: until an alias is set, renaming the field
  // changes its alias too.
  HRESULT get_AliasName(BSTR* v) override { return OutText(info_.alias.empty() ? info_.name : info_.alias, v); }
  HRESULT get_Type(LONG* v) override { return Out(v, info_.type); }
  HRESULT get_Length(LONG* v) override { return Out(v, info_.length); }
  HRESULT get_Precision(LONG* v) override { return Out(v, info_.precision); }
  HRESULT get_Scale(LONG* v) override { return Out(v, info_.scale); }
  HRESULT get_IsNullable(VARIANT_BOOL* v) override { return Out(v, info_.nullable ? VARIANT_TRUE : VARIANT_FALSE); }
  HRESULT get_Editable(VARIANT_BOOL* v) override { return Out(v, info_.editable ? VARIANT_TRUE : VARIANT_FALSE); }
  HRESULT get_DefaultValue(VARIANT* v) override {
    if (!v) return E_POINTER;
    // An out parameter may arrive uninitialized, and VariantCopy clears its target first, so it
    // must be made a valid empty VARIANT.
    VariantInit(v);
    return VariantCopy(v, &info_.defaultValue);
  }
  // No domain is S_FALSE with a null pointer, not a failure. One that is there is returned with a
  // reference the caller must release. get_SpatialReference works the same way.
  HRESULT get_Domain(IDomain** d) override {
    if (!d) return E_POINTER;
    *d = info_.domain.get();
    if (*d) (*d)->AddRef();
    return *d ? S_OK : S_FALSE;
  }
  HRESULT get_GeometryType(LONG* v) override { return Out(v, info_.geometryType); }
  HRESULT get_HasZ(VARIANT_BOOL* v) override { return Out(v, info_.hasZ ? VARIANT_TRUE : VARIANT_FALSE); }
  HRESULT get_HasM(VARIANT_BOOL* v) override { return Out(v, info_.hasM ? VARIANT_TRUE : VARIANT_FALSE); }
  HRESULT get_SpatialReference(ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = info_.sr.get();
    if (*sr) (*sr)->AddRef();
    return *sr ? S_OK : S_FALSE;
  }

  HRESULT put_Name(BSTR v) override {
    info_.name = BString(v).str();
    return S_OK;
  }
  HRESULT put_AliasName(BSTR v) override {
    info_.alias = BString(v).str();
    return S_OK;
  }
  HRESULT put_Type(LONG v) override {
    // The check takes the type codes as one unbroken range between these two constants. A code
    // outside it is refused and the old type stays.
    if (v < kFieldSmallInteger || v > kFieldTimestampOffset) {
      return formix::ReportError(E_INVALIDARG, IID_IFieldEdit, L"Unknown field type " + std::to_wstring(v) + L".", L"Tabulon");
    }
    info_.type = v;
    return S_OK;
  }
  HRESULT put_Length(LONG v) override { return Put(info_.length, v); }
  HRESULT put_Precision(LONG v) override { return Put(info_.precision, v); }
  HRESULT put_Scale(LONG v) override { return Put(info_.scale, v); }
  HRESULT put_IsNullable(VARIANT_BOOL v) override {
    // Any nonzero value counts as true, so a caller passing 1 instead of VARIANT_TRUE (-1) gets
    // the same result.
    info_.nullable = v != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_Editable(VARIANT_BOOL v) override {
    info_.editable = v != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_DefaultValue(VARIANT v) override {
    info_.defaultValue = Variant(v);
    return S_OK;
  }
  HRESULT putref_Domain(IDomain* domain) override {
    info_.domain = domain;
    return S_OK;
  }
  HRESULT put_GeometryType(LONG v) override {
    info_.geometryType = v;
    return S_OK;
  }
  HRESULT putref_SpatialReference(ISpatialReference* sr) override {
    info_.sr = sr;
    return S_OK;
  }
  HRESULT putref_GeometryDef(IGeometryDef* definition) override { return ApplyGeometryDef(definition, &info_); }

  // The copy gets its own FieldInfo, but the domain and spatial reference in it are counted
  // pointers, so both fields share those two objects.
  HRESULT Clone(IClone** copy) override {
    if (!copy) return E_POINTER;
    *copy = QzMakeObject<Field, IClone>(info_).Detach();
    return *copy ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Assign(IClone* source) override {
    // The cast gives null for a null source as well as for another implementation of IClone, so
    // both end in E_INVALIDARG with this field unchanged.
    auto* other = dynamic_cast<Field*>(source);
    if (!other) return E_INVALIDARG;
    info_ = other->info_;
    return S_OK;
  }
  // Equality means the same name, case included, and the same type; length, alias, domain and
  // spatial reference do not count. A null or foreign object is simply not equal.
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    auto* o = dynamic_cast<Field*>(other);
    *equal = o && o->info_.name == info_.name && o->info_.type == info_.type ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
    if (!identical) return E_POINTER;
    *identical = static_cast<IClone*>(this) == other ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  // Lets ReadFieldInfo copy a field of this class whole instead of property by property.
  const FieldInfo& Info() const { return info_; }

 private:
  template <class T, class V>
  static HRESULT Out(T* out, V v) {
    if (!out) return E_POINTER;
    *out = static_cast<T>(v);
    return S_OK;
  }
  // Zero is accepted; a negative size is refused and `target` keeps its old value.
  HRESULT Put(LONG& target, LONG v) {
    if (v < 0) return formix::ReportError(E_INVALIDARG, IID_IFieldEdit, L"Field sizes cannot be negative.", L"Tabulon");
    target = v;
    return S_OK;
  }
  FieldInfo info_;
};

// Holds references to the field objects, not copies: get_Field hands out the very object that was
// added, and later edits to it show in the collection.
class Fields final : public QzObject<IFields, IFieldsEdit> {
 public:
  Fields() = default;
  explicit Fields(const std::vector<FieldInfo>& infos) {
    // Names are not compared here as they are in AddField, so the descriptions must already have
    // distinct names, as FieldChecker gives them.
    for (const auto& i : infos) fields_.push_back(QzMakeObject<Field, IField>(i));
  }
  HRESULT get_FieldCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(fields_.size());
    return S_OK;
  }
  HRESULT get_Field(LONG index, IField** field) override {
    if (!field) return E_POINTER;
    *field = nullptr;
    if (index < 0 || index >= static_cast<LONG>(fields_.size())) {
      return formix::ReportError(E_INVALIDARG, IID_IFields, L"Field index " + std::to_wstring(index) + L" is out of range.", L"Tabulon");
    }
    return fields_[index].CopyTo(field);
  }
  // A name that is not found is S_OK with index -1, so callers must test the index and not the
  // result. The first match wins.
  HRESULT FindField(BSTR name, LONG* index) override {
    if (!index) return E_POINTER;
    *index = -1;
    std::wstring wanted = BString(name).str();
    for (size_t i = 0; i < fields_.size(); ++i) {
      BString n;
      fields_[i]->get_Name(&n);
      if (SameFieldName(n.str(), wanted)) {
        *index = static_cast<LONG>(i);
        return S_OK;
      }
    }
    return S_OK;
  }
  HRESULT AddField(IField* field) override {
    if (!field) return E_POINTER;
    BString name;
    field->get_Name(&name);
    LONG existing = -1;
    // The new name is the one searched for, so it may match by its last part: adding "Roads.Name"
    // is refused when "NAME" is there, but adding "Name" beside an existing "Roads.Name" is not.
    FindField(name, &existing);
    if (name.IsEmpty() || existing >= 0) {
      return formix::ReportError(E_INVALIDARG, IID_IFieldsEdit, L"The field name \"" + name.str() + L"\" is empty or already used.", L"Tabulon");
    }
    fields_.emplace_back(field);
    return S_OK;
  }
  HRESULT DeleteField(IField* field) override {
    for (auto it = fields_.begin(); it != fields_.end(); ++it) {
      // Fields are matched by object, not by name, so a clone of a member is not found.
      if (it->get() == field) {
        // Erasing makes the iterator invalid, so the loop has to end here.
        fields_.erase(it);
        return S_OK;
      }
    }
    return formix::ReportError(E_INVALIDARG, IID_IFieldsEdit, L"The field is not in the collection.", L"Tabulon");
  }

 private:
  std::vector<ComPtr<IField>> fields_;
};

QZ_REGISTER_CLASS(Field, "{F94F7534-9FDF-11D0-BEC7-00805F7C4268}");
QZ_REGISTER_CLASS(Fields, "{4FF08DE5-26EE-44F6-B01C-8E3549CC75E8}");

}  // namespace

// Only `wanted` is split, at its last dot: "db.Parcels.AREA" matches the field "Area". `fieldName`
// is compared whole, and the unsplit comparison comes first so that a field whose own name holds a
// dot is still found.
bool SameFieldName(const std::wstring& fieldName, const std::wstring& wanted) {
  if (SameText(fieldName, wanted)) return true;
  size_t dot = wanted.rfind(L'.');
  return dot != std::wstring::npos && SameText(fieldName, wanted.substr(dot + 1));
}

ComPtr<IFields> MakeFields(const std::vector<FieldInfo>& infos) { return QzMakeObject<Fields, IFields>(infos); }

// A field of this library is copied whole; one from another implementation is read through its
// interface. Only a null field or a failing get_Name gives false, and `info` is then untouched.
// The other calls are not checked, so a property that cannot be read may leave what `info` held
// before: pass a fresh FieldInfo.
bool ReadFieldInfo(IField* field, FieldInfo* info) {
  if (auto* own = dynamic_cast<Field*>(field)) {
    *info = own->Info();
    return true;
  }
  BString name, alias;
  if (!field || FAILED(field->get_Name(&name))) return false;
  field->get_AliasName(&alias);
  info->name = name.str();
  info->alias = alias.str();
  field->get_Type(&info->type);
  field->get_Length(&info->length);
  field->get_GeometryType(&info->geometryType);
  // Heights and measures are asked of the geometry definition interface; for a field that lacks
  // it, `info` keeps its flags.
  if (ComPtr<IGeometryDef> geometry = ComPtr<IField>(field).As<IGeometryDef>()) {
    VARIANT_BOOL hasZ = VARIANT_FALSE, hasM = VARIANT_FALSE;
    geometry->get_HasZ(&hasZ);
    geometry->get_HasM(&hasM);
    info->hasZ = hasZ != VARIANT_FALSE;
    info->hasM = hasM != VARIANT_FALSE;
  }
  ComPtr<ISpatialReference> sr;
  field->get_SpatialReference(&sr);
  info->sr = sr;
  ComPtr<IDomain> domain;
  field->get_Domain(&domain);
  info->domain = domain;
  return true;
}

LONG FieldTypeOfOgr(OGRFieldType type, OGRFieldSubType subType) {
  switch (type) {
    // Booleans have no field type of their own here and become small integers.
    case OFTInteger: return subType == OFSTInt16 || subType == OFSTBoolean ? kFieldSmallInteger : kFieldInteger;
    case OFTInteger64: return kFieldBigInteger;
    case OFTReal: return subType == OFSTFloat32 ? kFieldSingle : kFieldDouble;
    case OFTString: return subType == OFSTUUID ? kFieldGUID : kFieldString;
    case OFTDate: return kFieldDateOnly;
    case OFTTime: return kFieldTimeOnly;
    case OFTDateTime: return kFieldDate;
    case OFTBinary: return kFieldBlob;
    // Types without a case, such as the OGR lists, are treated as text.
    default: return kFieldString;
  }
}

// Not an exact inverse of FieldTypeOfOgr, because several field types share an OGR type. An object
// id goes out as OFTInteger64 and would come back as a big integer, a timestamp with offset as a
// plain date, and a GUID as a string, since no UUID subtype is set for it.
OGRFieldType OgrTypeOf(LONG fieldType, OGRFieldSubType* subType) {
  *subType = OFSTNone;
  switch (fieldType) {
    case kFieldSmallInteger: *subType = OFSTInt16; return OFTInteger;
    case kFieldInteger: return OFTInteger;
    case kFieldBigInteger:
    case kFieldOID: return OFTInteger64;
    case kFieldSingle: *subType = OFSTFloat32; return OFTReal;
    case kFieldDouble: return OFTReal;
    case kFieldDate:
    case kFieldTimestampOffset: return OFTDateTime;
    case kFieldDateOnly: return OFTDate;
    case kFieldTimeOnly: return OFTTime;
    case kFieldBlob: return OFTBinary;
    default: return OFTString;
  }
}

// Singles are carried as VT_R8 like doubles, and the four date and time types all as VT_DATE.
// Blobs are byte arrays, geometries interface pointers, and types not listed, GUIDs among them,
// are text.
VARTYPE VarTypeOf(LONG fieldType) {
  switch (fieldType) {
    case kFieldSmallInteger: return VT_I2;
    case kFieldInteger: return VT_I4;
    case kFieldBigInteger:
    case kFieldOID: return VT_I8;
    case kFieldSingle:
    case kFieldDouble: return VT_R8;
    case kFieldDate:
    case kFieldDateOnly:
    case kFieldTimeOnly:
    case kFieldTimestampOffset: return VT_DATE;
    case kFieldGeometry: return VT_UNKNOWN;
    case kFieldBlob: return VT_ARRAY | VT_UI1;
    default: return VT_BSTR;
  }
}

}  // namespace tabulon
