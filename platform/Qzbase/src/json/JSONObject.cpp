#include <limits>

#include "json/JSONNode.h"
#include "values/ValueSupport.h"

namespace qzjson {
namespace {

// Private ids through which the component finds its own objects behind an interface.
constexpr IID kObjectImplId = OLE_GUID("{D0071F58-1E34-4500-A1EB-FF02700ED1B6}");
constexpr IID kArrayImplId = OLE_GUID("{E7774F56-7E6D-4046-A9EC-6AEDC72E4CC4}");

// Objects this small are searched member by member.
constexpr size_t kIndexThreshold = 32;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

JSONObject* ObjectImpl(IUnknown* unknown) {
  void* impl = nullptr;
  if (!unknown || FAILED(unknown->QueryInterface(kObjectImplId, &impl)) || !impl) return nullptr;
  auto* object = static_cast<JSONObject*>(impl);
  object->Release();
  return object;
}

JSONArray* ArrayImpl(IUnknown* unknown) {
  void* impl = nullptr;
  if (!unknown || FAILED(unknown->QueryInterface(kArrayImplId, &impl)) || !impl) return nullptr;
  auto* array = static_cast<JSONArray*>(impl);
  array->Release();
  return array;
}

HRESULT JSONObject::QueryOther(REFIID iid, void** out) {
  if (iid == IID_IJSONObject) {
    *out = static_cast<IJSONObject*>(this);
  } else if (iid == kObjectImplId) {
    *out = this;
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT JSONArray::QueryOther(REFIID iid, void** out) {
  if (iid != kArrayImplId) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  *out = this;
  AddRef();
  return S_OK;
}

// ---- model ----

void JSONObject::Reindex() const {
  index_.clear();
  index_.reserve(members_.size());
  for (size_t i = 0; i < members_.size(); ++i) index_.emplace(members_[i].name, i);
  indexed_ = true;
}

ptrdiff_t JSONObject::Find(std::string_view name) const {
  if (!caseSensitive_) {
    for (size_t i = 0; i < members_.size(); ++i)
      if (EqualsNoCase(members_[i].name, name)) return static_cast<ptrdiff_t>(i);
    return -1;
  }
  if (members_.size() <= kIndexThreshold) {
    for (size_t i = 0; i < members_.size(); ++i)
      if (members_[i].name == name) return static_cast<ptrdiff_t>(i);
    return -1;
  }
  if (!indexed_) Reindex();
  auto it = index_.find(std::string(name));
  return it == index_.end() ? -1 : static_cast<ptrdiff_t>(it->second);
}

void JSONObject::Set(std::string name, Value value) {
  ptrdiff_t at = Find(name);
  if (at >= 0) {
    members_[static_cast<size_t>(at)].value = std::move(value);
    return;
  }
  if (indexed_) index_.emplace(name, members_.size());
  if (members_.capacity() == 0) members_.reserve(4);
  members_.push_back({std::move(name), std::move(value)});
}

void JSONObject::Adopt(std::vector<Member>& parsed) {
  members_.reserve(members_.size() + parsed.size());
  for (Member& member : parsed) Set(std::move(member.name), std::move(member.value));
}

void JSONObject::SwapMembers(JSONObject& other) {
  members_.swap(other.members_);
  index_.clear();
  indexed_ = false;
  other.index_.clear();
  other.indexed_ = false;
}

const Value* JSONObject::Lookup(BSTR name) const {
  ptrdiff_t at = Find(qzvalues::Utf8Of(name));
  return at < 0 ? nullptr : &members_[static_cast<size_t>(at)].value;
}

HRESULT JSONObject::Put(BSTR name, Value value) {
  Set(qzvalues::Utf8Of(name), std::move(value));
  return S_OK;
}

// ---- text ----

HRESULT JSONObject::FromJSONString(BSTR json) {
  Value root;
  HRESULT hr = Parse(qzvalues::Utf8Of(json), &root, kObjectSource);
  if (FAILED(hr)) return hr;
  if (root.kind != Value::Kind::Object)
    return qzvalues::Fail(E_INVALIDARG, L"The JSON text is not an object.", kObjectSource);
  SwapMembers(*root.o);
  return S_OK;
}

HRESULT JSONObject::ToJSONString(BSTR* json) {
  if (!json) return E_POINTER;
  *json = nullptr;
  std::string text;
  HRESULT hr = Serialize(Value::Object(this), &text, kObjectSource);
  if (FAILED(hr)) return hr;
  *json = qzvalues::BstrOf(text);
  return *json ? S_OK : E_OUTOFMEMORY;
}

HRESULT JSONObject::GetCaseSensitive(VARIANT_BOOL* caseSensitive) {
  if (!caseSensitive) return E_POINTER;
  *caseSensitive = caseSensitive_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT JSONObject::SetCaseSensitive(VARIANT_BOOL caseSensitive) {
  caseSensitive_ = caseSensitive != VARIANT_FALSE;
  return S_OK;
}

HRESULT JSONObject::ToJSONWriter(IJSONWriter* writer, LONG) {
  if (!writer) return E_POINTER;
  return writer->WriteObject(nullptr, this);
}

HRESULT JSONObject::FromJSONReader(IJSONReader* reader) {
  if (!reader) return E_POINTER;
  ComPtr<IJSONObject> root;
  HRESULT hr = reader->ReadObject(&root);
  if (FAILED(hr)) return hr;
  SwapMembers(*ObjectImpl(root.get()));
  return S_OK;
}

HRESULT JSONObject::AddMemberFromString(BSTR name, BSTR json) {
  Value value;
  HRESULT hr = Parse(qzvalues::Utf8Of(json), &value, kObjectSource);
  return FAILED(hr) ? hr : Put(name, std::move(value));
}

HRESULT JSONObject::AddMemberFromStream(BSTR name, IStream* stream) {
  std::string text;
  HRESULT hr = qzvalues::ReadAll(stream, &text);
  if (FAILED(hr)) return hr;
  Value value;
  hr = Parse(text, &value, kObjectSource);
  return FAILED(hr) ? hr : Put(name, std::move(value));
}

// ---- members ----

HRESULT JSONObject::GetMemberCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(members_.size());
  return S_OK;
}

HRESULT JSONObject::GetMemberAt(LONG index, BSTR* name, VARIANT* value) {
  if (value) VariantInit(value);
  if (name) *name = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= members_.size()) return E_INVALIDARG;
  const Member& member = members_[static_cast<size_t>(index)];
  if (name && !(*name = qzvalues::BstrOf(member.name))) return E_OUTOFMEMORY;
  return value ? ValueToVariant(member.value, value) : S_OK;
}

HRESULT JSONObject::HasMember(BSTR name, VARIANT_BOOL* has) {
  if (!has) return E_POINTER;
  *has = Lookup(name) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT JSONObject::IsNull(BSTR name, VARIANT_BOOL* isNull) {
  if (!isNull) return E_POINTER;
  const Value* value = Lookup(name);
  *isNull = value && value->kind == Value::Kind::Null ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT JSONObject::GetMemberType(BSTR name, ovraJSONType* type) {
  if (!type) return E_POINTER;
  const Value* value = Lookup(name);
  *type = value ? TypeOf(*value) : ovraJSONNone;
  return S_OK;
}

HRESULT JSONObject::AddBoolean(BSTR name, VARIANT_BOOL value) { return Put(name, Value::Boolean(value != VARIANT_FALSE)); }
HRESULT JSONObject::AddLong(BSTR name, LONG value) { return Put(name, Value::Integer(value)); }
HRESULT JSONObject::AddInt64(BSTR name, LONGLONG value) { return Put(name, Value::Integer(value)); }
HRESULT JSONObject::AddDouble(BSTR name, double value) { return Put(name, Value::Double(value)); }
HRESULT JSONObject::AddDoubleWithPrecision(BSTR name, double value, LONG digits) {
  return Put(name, Value::Double(value, static_cast<int>(digits)));
}
HRESULT JSONObject::AddString(BSTR name, BSTR value) { return Put(name, Value::String(qzvalues::Utf8Of(value))); }
HRESULT JSONObject::AddNull(BSTR name) { return Put(name, Value()); }
HRESULT JSONObject::SetNull(BSTR name) { return Put(name, Value()); }

HRESULT JSONObject::AddVariant(BSTR name, VARIANT value) {
  Value converted;
  HRESULT hr = ValueFromVariant(value, &converted);
  if (FAILED(hr)) return qzvalues::Fail(hr, L"The value has no JSON form.", kObjectSource);
  if (converted.kind == Value::Kind::Object && converted.o == this)
    return qzvalues::Fail(E_INVALIDARG, L"A JSON object cannot contain itself.", kObjectSource);
  return Put(name, std::move(converted));
}

HRESULT JSONObject::AddObject(BSTR name, IJSONObject* value) {
  if (!value) return Put(name, Value());
  JSONObject* impl = ObjectImpl(value);
  if (!impl) return qzvalues::Fail(E_INVALIDARG, L"The object is not a JSON object of this component.", kObjectSource);
  if (impl == this) return qzvalues::Fail(E_INVALIDARG, L"A JSON object cannot contain itself.", kObjectSource);
  return Put(name, Value::Object(impl));
}

HRESULT JSONObject::AddArray(BSTR name, IJSONArray* value) {
  if (!value) return Put(name, Value());
  JSONArray* impl = ArrayImpl(value);
  if (!impl) return qzvalues::Fail(E_INVALIDARG, L"The array is not a JSON array of this component.", kObjectSource);
  return Put(name, Value::Array(impl));
}

HRESULT JSONObject::CreateMemberObject(BSTR name, IJSONObject** created) {
  if (!created) return E_POINTER;
  auto* object = new JSONObject();
  Put(name, Value::Object(object));
  *created = object;
  return S_OK;
}

HRESULT JSONObject::CreateMemberArray(BSTR name, IJSONArray** created) {
  if (!created) return E_POINTER;
  auto* array = new JSONArray();
  Put(name, Value::Array(array));
  *created = array;
  return S_OK;
}

HRESULT JSONObject::RemoveProperty(BSTR name) {
  ptrdiff_t at = Find(qzvalues::Utf8Of(name));
  if (at < 0) return S_FALSE;
  members_.erase(members_.begin() + at);
  index_.clear();
  indexed_ = false;
  return S_OK;
}

HRESULT JSONObject::Clear() {
  members_.clear();
  index_.clear();
  indexed_ = false;
  return S_OK;
}

// ---- getters ----

HRESULT JSONObject::GetBoolean(BSTR name, VARIANT_BOOL* value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  const Value* v = Lookup(name);
  bool ok = v && v->kind == Value::Kind::Boolean;
  *value = ok && v->b ? VARIANT_TRUE : VARIANT_FALSE;
  SetFound(found, ok);
  return S_OK;
}

HRESULT JSONObject::GetLong(BSTR name, LONG* value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  const Value* v = Lookup(name);
  bool ok = v && v->kind == Value::Kind::Integer && v->i >= std::numeric_limits<LONG>::min() &&
            v->i <= std::numeric_limits<LONG>::max();
  *value = ok ? static_cast<LONG>(v->i) : 0;
  SetFound(found, ok);
  return S_OK;
}

HRESULT JSONObject::GetInt64(BSTR name, LONGLONG* value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  const Value* v = Lookup(name);
  bool ok = v && v->kind == Value::Kind::Integer;
  *value = ok ? v->i : 0;
  SetFound(found, ok);
  return S_OK;
}

HRESULT JSONObject::GetDouble(BSTR name, double* value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  const Value* v = Lookup(name);
  bool isInt = v && v->kind == Value::Kind::Integer;
  bool ok = isInt || (v && v->kind == Value::Kind::Double);
  *value = !ok ? 0.0 : isInt ? static_cast<double>(v->i) : v->d;
  SetFound(found, ok);
  return S_OK;
}

HRESULT JSONObject::GetString(BSTR name, BSTR* value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  *value = nullptr;
  const Value* v = Lookup(name);
  bool ok = v && v->kind == Value::Kind::String;
  SetFound(found, ok);
  if (ok && !(*value = qzvalues::BstrOf(v->s))) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT JSONObject::GetChild(BSTR name, IJSONObject** value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  const Value* v = Lookup(name);
  bool ok = v && v->kind == Value::Kind::Object;
  *value = ok ? v->o : nullptr;
  if (ok) v->o->AddRef();
  SetFound(found, ok);
  return S_OK;
}

HRESULT JSONObject::GetArray(BSTR name, IJSONArray** value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  const Value* v = Lookup(name);
  bool ok = v && v->kind == Value::Kind::Array;
  *value = ok ? v->a : nullptr;
  if (ok) v->a->AddRef();
  SetFound(found, ok);
  return S_OK;
}

HRESULT JSONObject::GetValue(BSTR name, VARIANT* value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  VariantInit(value);
  const Value* v = Lookup(name);
  SetFound(found, v != nullptr);
  return v ? ValueToVariant(*v, value) : S_OK;
}

QZ_REGISTER_CLASS(JSONObject, "{DB25E387-8D9F-4D79-B1DF-8F65694465F0}");

}  // namespace qzjson
