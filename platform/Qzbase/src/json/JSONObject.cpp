/*
 * Wraps one object node of an arena as a COM object, so that callers can add, look up, remove and
 * convert its members. A wrapper holds no data but the node pointer and one reference on the
 * node's arena, so several wrappers may stand for the same node and see each other's changes. The
 * Add and Create methods build a Value and store it through Put; the getters read through Lookup
 * and report a missing member or another kind in `found`, not as an error. Whole texts go through
 * Parse and Serialize, and TakeMembers moves a parsed root into the node.
 */
#include <limits>

#include "json/JSONNode.h"
#include "values/ValueSupport.h"

namespace qzjson {
namespace {

// Private ids through which the component finds its own objects behind an interface.
constexpr IID kObjectImplId = OLE_GUID("{D0071F58-1E34-4500-A1EB-FF02700ED1B6}");
constexpr IID kArrayImplId = OLE_GUID("{E7774F56-7E6D-4046-A9EC-6AEDC72E4CC4}");

}  // namespace

// The query adds a reference, which is given back at once, so the result is borrowed: it is valid
// only while the caller's own reference to `unknown` lasts. QueryOther stores a plain JSONObject
// pointer for this id, and the cast back from void* must name that same type.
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
  // The base class is given only the two extended interfaces, so the id of IJSONObject itself is
  // answered here.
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

JSONObject::JSONObject() {
  // Create returns the arena with one reference, which this wrapper takes over; the destructor
  // releases it. No AddRef belongs here, unlike in the constructor for an existing node, whose
  // arena already has other owners.
  Arena* arena = Arena::Create();
  node_ = arena->NewObject();
}

JSONObject::JSONObject(ObjectNode* node) : node_(node) { node_->arena->AddRef(); }

JSONObject::~JSONObject() { node_->arena->Release(); }

// The result points into the member list, so use it before the next change to the object: adding
// may move the list and removing may shift it.
const Value* JSONObject::Lookup(BSTR name) const {
  ptrdiff_t at = qzjson::Find(*node_, KeyText(name).View());
  return at < 0 ? nullptr : &node_->members[at].value;
}

// The name is copied into the node's arena first, because Set stores the pointer it is given.
// Running out of memory surfaces as std::bad_alloc, not as a result code.
HRESULT JSONObject::Put(BSTR name, Value value) {
  Set(*node_, node_->arena->Key(name), value);
  return S_OK;
}

// The member list is taken over, not copied, so the arena of `from` must be held first. Capacity
// is set to the size so that no spare room of the other node is counted as ours. The index stays
// empty, as the old one belongs to the replaced members, and the object keeps its own case
// setting.
void JSONObject::TakeMembers(ObjectNode& from) {
  node_->arena->Hold(from.arena);
  ObjectNode taken{node_->arena};
  taken.caseSensitive = node_->caseSensitive;
  taken.members = from.members;
  taken.size = taken.capacity = from.size;
  *node_ = taken;
}

// ---- text ----

HRESULT JSONObject::FromJSONString(BSTR json) {
  Value root;
  HRESULT hr = Parse(qzvalues::Utf8Of(json), *node_->arena, &root, kObjectSource);
  if (FAILED(hr)) return hr;
  if (root.kind != Value::Kind::Object)
    return qzvalues::Fail(E_INVALIDARG, L"The JSON text is not an object.", kObjectSource);
  // Reached only after a successful parse with an object at the root, so a failed call leaves the
  // old members in place.
  TakeMembers(*root.o);
  return S_OK;
}

HRESULT JSONObject::ToJSONString(BSTR* json) {
  if (!json) return E_POINTER;
  *json = nullptr;
  std::string text;
  HRESULT hr = Serialize(Value::Object(node_), &text, kObjectSource);
  if (FAILED(hr)) return hr;
  *json = qzvalues::BstrOf(text);
  return *json ? S_OK : E_OUTOFMEMORY;
}

HRESULT JSONObject::GetCaseSensitive(VARIANT_BOOL* caseSensitive) {
  if (!caseSensitive) return E_POINTER;
  *caseSensitive = node_->caseSensitive ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT JSONObject::SetCaseSensitive(VARIANT_BOOL caseSensitive) {
  // The flag is stored in the node, so it changes lookups through every wrapper of this object.
  node_->caseSensitive = caseSensitive != VARIANT_FALSE;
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
  JSONObject* parsed = ObjectImpl(root.get());
  TakeMembers(*parsed->Node());
  return S_OK;
}

// Any JSON value will do, not just an object: the text 5 stores an integer that GetLong returns as
// 5. On a parse error an existing member of that name stays as it was.
HRESULT JSONObject::AddMemberFromString(BSTR name, BSTR json) {
  Value value;
  HRESULT hr = Parse(qzvalues::Utf8Of(json), *node_->arena, &value, kObjectSource);
  return FAILED(hr) ? hr : Put(name, value);
}

HRESULT JSONObject::AddMemberFromStream(BSTR name, IStream* stream) {
  std::string text;
  HRESULT hr = qzvalues::ReadAll(stream, &text);
  if (FAILED(hr)) return hr;
  Value value;
  hr = Parse(std::move(text), *node_->arena, &value, kObjectSource);
  return FAILED(hr) ? hr : Put(name, value);
}

// ---- members ----

HRESULT JSONObject::GetMemberCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(node_->size);
  return S_OK;
}

// Both outputs are optional; with neither, the call just checks the index. Positions start at 0,
// so with 3 members index 3 gives E_INVALIDARG.
HRESULT JSONObject::GetMemberAt(LONG index, BSTR* name, VARIANT* value) {
  if (value) VariantInit(value);
  if (name) *name = nullptr;
  if (index < 0 || static_cast<uint32_t>(index) >= node_->size) return E_INVALIDARG;
  const Member& member = node_->members[index];
  if (name && FAILED(TextToBstr(member.key, name))) return E_OUTOFMEMORY;
  return value ? ValueToVariant(member.value, value) : S_OK;
}

HRESULT JSONObject::HasMember(BSTR name, VARIANT_BOOL* has) {
  if (!has) return E_POINTER;
  *has = Lookup(name) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// A missing member gives VARIANT_FALSE here, as does a non-null one; HasMember tells the two
// apart.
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
// The digits affect only the written text: 3.14159 with 3 digits is written as 3.14, while
// GetDouble still returns 3.14159. Counts outside 1 to 17 mean exact output.
HRESULT JSONObject::AddDoubleWithPrecision(BSTR name, double value, LONG digits) {
  return Put(name, Value::Double(value, static_cast<int>(digits)));
}
HRESULT JSONObject::AddString(BSTR name, BSTR value) { return Put(name, Value::String(node_->arena->Copy(value))); }
HRESULT JSONObject::AddNull(BSTR name) { return Put(name, Value()); }
HRESULT JSONObject::SetNull(BSTR name) { return Put(name, Value()); }

HRESULT JSONObject::AddVariant(BSTR name, VARIANT value) {
  Value converted;
  HRESULT hr = ValueFromVariant(node_->arena, value, &converted);
  if (FAILED(hr)) return qzvalues::Fail(hr, L"The value has no JSON form.", kObjectSource);
  if (converted.kind == Value::Kind::Object && converted.o == node_)
    return qzvalues::Fail(E_INVALIDARG, L"A JSON object cannot contain itself.", kObjectSource);
  return Put(name, converted);
}

HRESULT JSONObject::AddObject(BSTR name, IJSONObject* value) {
  if (!value) return Put(name, Value());
  JSONObject* impl = ObjectImpl(value);
  if (!impl) return qzvalues::Fail(E_INVALIDARG, L"The object is not a JSON object of this component.", kObjectSource);
  // Nodes are compared, not interface pointers, since two wrappers can share a node. Only direct
  // containment is caught here; a longer cycle makes Serialize fail at its depth limit.
  if (impl->Node() == node_) return qzvalues::Fail(E_INVALIDARG, L"A JSON object cannot contain itself.", kObjectSource);
  // The node is shared, so later changes made through `value` show up in this object too.
  return Put(name, Value::Object(impl->Node()));
}

HRESULT JSONObject::AddArray(BSTR name, IJSONArray* value) {
  if (!value) return Put(name, Value());
  JSONArray* impl = ArrayImpl(value);
  if (!impl) return qzvalues::Fail(E_INVALIDARG, L"The array is not a JSON array of this component.", kObjectSource);
  return Put(name, Value::Array(impl->Node()));
}

// The child lives in the parent's arena and its wrapper holds that arena, so it stays usable after
// the parent wrapper is released or the member is replaced.
HRESULT JSONObject::CreateMemberObject(BSTR name, IJSONObject** created) {
  if (!created) return E_POINTER;
  ObjectNode* node = node_->arena->NewObject();
  Put(name, Value::Object(node));
  *created = new JSONObject(node);
  return S_OK;
}

HRESULT JSONObject::CreateMemberArray(BSTR name, IJSONArray** created) {
  if (!created) return E_POINTER;
  ArrayNode* node = node_->arena->NewArray();
  Put(name, Value::Array(node));
  *created = new JSONArray(node);
  return S_OK;
}

HRESULT JSONObject::RemoveProperty(BSTR name) {
  ptrdiff_t at = qzjson::Find(*node_, KeyText(name).View());
  // S_FALSE is a success code, so removing an absent name passes a SUCCEEDED check.
  if (at < 0) return S_FALSE;
  Remove(*node_, static_cast<size_t>(at));
  return S_OK;
}

// Resetting the node would also turn case sensitivity back on, hence the saved flag. The old
// members' memory stays in the arena, so wrappers of former children keep working.
HRESULT JSONObject::Clear() {
  bool caseSensitive = node_->caseSensitive;
  *node_ = ObjectNode{node_->arena};
  node_->caseSensitive = caseSensitive;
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

// An integer that does not fit counts as not found: 3000000000 gives 0 here, but GetInt64 returns
// it. Doubles are not converted, so 2.0 is not found either.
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

// Integers are accepted too, though beyond 2^53 they may be rounded: 9007199254740993 becomes
// 9007199254740992.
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
  if (ok && FAILED(TextToBstr(v->s, value))) return E_OUTOFMEMORY;
  return S_OK;
}

// Each call makes a new wrapper over the same node, so two calls give different pointers to shared
// contents.
HRESULT JSONObject::GetChild(BSTR name, IJSONObject** value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  const Value* v = Lookup(name);
  bool ok = v && v->kind == Value::Kind::Object;
  *value = nullptr;
  if (ok) {
    *value = new JSONObject(v->o);
  }
  SetFound(found, ok);
  return S_OK;
}

HRESULT JSONObject::GetArray(BSTR name, IJSONArray** value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  const Value* v = Lookup(name);
  bool ok = v && v->kind == Value::Kind::Array;
  *value = nullptr;
  if (ok) {
    *value = new JSONArray(v->a);
  }
  SetFound(found, ok);
  return S_OK;
}

// A JSON null gives VT_NULL with `found` true; a missing member leaves VT_EMPTY with `found`
// false.
HRESULT JSONObject::GetValue(BSTR name, VARIANT* value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  VariantInit(value);
  const Value* v = Lookup(name);
  SetFound(found, v != nullptr);
  return v ? ValueToVariant(*v, value) : S_OK;
}

QZ_REGISTER_CLASS(JSONObject, "{DB25E387-8D9F-4D79-B1DF-8F65694465F0}");

}  // namespace qzjson
