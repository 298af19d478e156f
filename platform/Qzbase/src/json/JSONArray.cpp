/*
 * Implements a JSON array as a thin wrapper around a node that lives in an arena. Wrappers hold a
 * reference to the arena and not to the node, so several of them can share one node and see each
 * other's changes. Added values go through Push, which also makes this arena hold the arena of an
 * added container. Getters test the kind of the stored value and report a mismatch or a bad index
 * through the found flag, not through the result code.
 */
#include <limits>

#include "json/JSONNode.h"
#include "values/ValueSupport.h"

namespace qzjson {

JSONArray::JSONArray() {
  // No AddRef here: the wrapper takes over the reference the new arena starts with, and the
  // destructor gives it back.
  Arena* arena = Arena::Create();
  node_ = arena->NewArray();
}

JSONArray::JSONArray(ArrayNode* node) : node_(node) { node_->arena->AddRef(); }

JSONArray::~JSONArray() { node_->arena->Release(); }

// The pointer leads into the element list, so it must not be kept across an append or a removal,
// which can move elements.
const Value* JSONArray::At(LONG index) const {
  if (index < 0 || static_cast<uint32_t>(index) >= node_->size) return nullptr;
  return &node_->elements[index];
}

HRESULT JSONArray::Push(Value value) {
  Append(*node_, value);
  return S_OK;
}

HRESULT JSONArray::FromJSONString(BSTR json) {
  Value root;
  // Parses into this array's own arena. On a failure or another kind of root the elements stay as
  // they were, but whatever was parsed keeps its memory until the arena goes.
  HRESULT hr = Parse(qzvalues::Utf8Of(json), *node_->arena, &root, kArraySource);
  if (FAILED(hr)) return hr;
  if (root.kind != Value::Kind::Array)
    return qzvalues::Fail(E_INVALIDARG, L"The JSON text is not an array.", kArraySource);
  // Takes over the parsed list without copying, which works because both nodes belong to the same
  // arena. With capacity equal to size, the next Push goes through Grow.
  node_->elements = root.a->elements;
  node_->size = node_->capacity = root.a->size;
  return S_OK;
}

HRESULT JSONArray::ToJSONString(BSTR* json) {
  if (!json) return E_POINTER;
  *json = nullptr;
  std::string text;
  HRESULT hr = Serialize(Value::Array(node_), &text, kArraySource);
  if (FAILED(hr)) return hr;
  *json = qzvalues::BstrOf(text);
  return *json ? S_OK : E_OUTOFMEMORY;
}

HRESULT JSONArray::ToJSONWriter(IJSONWriter* writer, LONG) {
  if (!writer) return E_POINTER;
  return writer->WriteArray(nullptr, this);
}

HRESULT JSONArray::GetCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(node_->size);
  return S_OK;
}

HRESULT JSONArray::GetType(LONG index, ovraJSONType* type) {
  if (!type) return E_POINTER;
  // A bad index is no error here: it yields ovraJSONNone with S_OK.
  const Value* v = At(index);
  *type = v ? TypeOf(*v) : ovraJSONNone;
  return S_OK;
}

HRESULT JSONArray::AddBoolean(VARIANT_BOOL value) { return Push(Value::Boolean(value != VARIANT_FALSE)); }
HRESULT JSONArray::AddLong(LONG value) { return Push(Value::Integer(value)); }
HRESULT JSONArray::AddInt64(LONGLONG value) { return Push(Value::Integer(value)); }
HRESULT JSONArray::AddDouble(double value) { return Push(Value::Double(value)); }
HRESULT JSONArray::AddDoubleWithPrecision(double value, LONG digits) {
  return Push(Value::Double(value, static_cast<int>(digits)));
}
HRESULT JSONArray::AddString(BSTR value) { return Push(Value::String(node_->arena->Copy(value))); }
HRESULT JSONArray::AddNull() { return Push(Value()); }

HRESULT JSONArray::AddVariant(VARIANT value) {
  Value converted;
  HRESULT hr = ValueFromVariant(node_->arena, value, &converted);
  if (FAILED(hr)) return qzvalues::Fail(hr, L"The value has no JSON form.", kArraySource);
  // Catches an array added directly to itself, which would make walking it endless; AddArray has
  // the same test.
  if (converted.kind == Value::Kind::Array && converted.a == node_)
    return qzvalues::Fail(E_INVALIDARG, L"A JSON array cannot contain itself.", kArraySource);
  return Push(converted);
}

HRESULT JSONArray::AddObject(IJSONObject* value) {
  // A null pointer is stored as a JSON null.
  if (!value) return Push(Value());
  JSONObject* impl = ObjectImpl(value);
  if (!impl) return qzvalues::Fail(E_INVALIDARG, L"The object is not a JSON object of this component.", kArraySource);
  // Stores a reference to the node, not a copy, so later changes through the caller's wrapper show
  // up in this array.
  return Push(Value::Object(impl->Node()));
}

HRESULT JSONArray::AddArray(IJSONArray* value) {
  if (!value) return Push(Value());
  JSONArray* impl = ArrayImpl(value);
  if (!impl) return qzvalues::Fail(E_INVALIDARG, L"The array is not a JSON array of this component.", kArraySource);
  if (impl->Node() == node_) return qzvalues::Fail(E_INVALIDARG, L"A JSON array cannot contain itself.", kArraySource);
  return Push(Value::Array(impl->Node()));
}

HRESULT JSONArray::CreateObject(IJSONObject** created) {
  if (!created) return E_POINTER;
  // The child is made in the same arena and pushed while still empty; the caller then fills it in
  // place through the returned wrapper.
  ObjectNode* node = node_->arena->NewObject();
  Push(Value::Object(node));
  *created = new JSONObject(node);
  return S_OK;
}

HRESULT JSONArray::CreateArray(IJSONArray** created) {
  if (!created) return E_POINTER;
  ArrayNode* node = node_->arena->NewArray();
  Push(Value::Array(node));
  *created = new JSONArray(node);
  return S_OK;
}

HRESULT JSONArray::Remove(LONG index) {
  if (!At(index)) return E_INVALIDARG;
  qzjson::Remove(*node_, static_cast<size_t>(index));
  return S_OK;
}

HRESULT JSONArray::Clear() {
  *node_ = ArrayNode{node_->arena};
  return S_OK;
}

HRESULT JSONArray::GetBoolean(LONG index, VARIANT_BOOL* value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  const Value* v = At(index);
  // Nothing is converted: a stored integer 1 is reported as not found.
  bool ok = v && v->kind == Value::Kind::Boolean;
  *value = ok && v->b ? VARIANT_TRUE : VARIANT_FALSE;
  SetFound(found, ok);
  return S_OK;
}

HRESULT JSONArray::GetLong(LONG index, LONG* value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  const Value* v = At(index);
  // An integer outside the LONG range counts as not found and gives 0: 3000000000 fails here, but
  // GetInt64 returns it.
  bool ok = v && v->kind == Value::Kind::Integer && v->i >= std::numeric_limits<LONG>::min() &&
            v->i <= std::numeric_limits<LONG>::max();
  *value = ok ? static_cast<LONG>(v->i) : 0;
  SetFound(found, ok);
  return S_OK;
}

HRESULT JSONArray::GetInt64(LONG index, LONGLONG* value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  const Value* v = At(index);
  bool ok = v && v->kind == Value::Kind::Integer;
  *value = ok ? v->i : 0;
  SetFound(found, ok);
  return S_OK;
}

HRESULT JSONArray::GetDouble(LONG index, double* value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  const Value* v = At(index);
  // Integers are accepted too, so 5 reads as 5.0; beyond 2^53 the conversion may round.
  bool isInt = v && v->kind == Value::Kind::Integer;
  bool ok = isInt || (v && v->kind == Value::Kind::Double);
  *value = !ok ? 0.0 : isInt ? static_cast<double>(v->i) : v->d;
  SetFound(found, ok);
  return S_OK;
}

HRESULT JSONArray::GetString(LONG index, BSTR* value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  *value = nullptr;
  const Value* v = At(index);
  bool ok = v && v->kind == Value::Kind::String;
  // Set before the text is converted, so found can be true even when the call returns
  // E_OUTOFMEMORY.
  SetFound(found, ok);
  if (ok && FAILED(TextToBstr(v->s, value))) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT JSONArray::GetObject(LONG index, IJSONObject** value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  const Value* v = At(index);
  bool ok = v && v->kind == Value::Kind::Object;
  *value = ok ? new JSONObject(v->o) : nullptr;
  SetFound(found, ok);
  return S_OK;
}

HRESULT JSONArray::GetArray(LONG index, IJSONArray** value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  const Value* v = At(index);
  bool ok = v && v->kind == Value::Kind::Array;
  *value = ok ? new JSONArray(v->a) : nullptr;
  SetFound(found, ok);
  return S_OK;
}

HRESULT JSONArray::GetValue(LONG index, VARIANT* value, VARIANT_BOOL* found) {
  if (!value) return E_POINTER;
  VariantInit(value);
  const Value* v = At(index);
  SetFound(found, v != nullptr);
  // For a bad index the variant stays empty and the call still succeeds, so found is what tells a
  // missing element apart.
  return v ? ValueToVariant(*v, value) : S_OK;
}

QZ_REGISTER_CLASS(JSONArray, "{7F763998-814E-45BD-9EBD-28CDA2A10FC6}");

}  // namespace qzjson
