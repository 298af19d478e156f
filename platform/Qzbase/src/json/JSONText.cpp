#include "json/JSONText.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <cmath>
#include <cstdio>
#include <limits>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <ole/numbers.h>

#include "Qzbase/JSONParse.h"
#include "Qzbase/String.h"
#include "values/ValueSupport.h"

namespace qzjson {

// ---- Value ----

Value Value::Boolean(bool b) {
  Value v;
  v.kind = Kind::Boolean;
  v.b = b;
  return v;
}
Value Value::Integer(int64_t i) {
  Value v;
  v.kind = Kind::Integer;
  v.i = i;
  return v;
}
Value Value::Double(double d, int digits) {
  Value v;
  v.kind = Kind::Double;
  v.d = d;
  v.digits = static_cast<int8_t>(digits >= 1 && digits <= 17 ? digits : 0);
  return v;
}
Value Value::String(const char* text) {
  Value v;
  v.kind = Kind::String;
  v.s = text;
  return v;
}
Value Value::Object(ObjectNode* o) {
  Value v;
  v.kind = Kind::Object;
  v.o = o;
  return v;
}
Value Value::Array(ArrayNode* a) {
  Value v;
  v.kind = Kind::Array;
  v.a = a;
  return v;
}

HRESULT TextToBstr(const char* text, BSTR* out) {
  *out = qzvalues::BstrOf(TextOf(text));
  return *out ? S_OK : E_OUTOFMEMORY;
}

ovraJSONType TypeOf(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null: return ovraJSONNull;
    case Value::Kind::Boolean: return ovraJSONBoolean;
    case Value::Kind::Integer: return ovraJSONInteger;
    case Value::Kind::Double: return ovraJSONDouble;
    case Value::Kind::String: return ovraJSONString;
    case Value::Kind::Object: return ovraJSONObject;
    case Value::Kind::Array: return ovraJSONArray;
  }
  return ovraJSONNone;
}

HRESULT ValueToVariant(const Value& value, VARIANT* out) {
  VariantInit(out);
  switch (value.kind) {
    case Value::Kind::Null:
      out->vt = VT_NULL;
      break;
    case Value::Kind::Boolean:
      out->vt = VT_BOOL;
      out->boolVal = value.b ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case Value::Kind::Integer:
      if (value.i >= std::numeric_limits<LONG>::min() && value.i <= std::numeric_limits<LONG>::max()) {
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(value.i);
      } else {
        out->vt = VT_I8;
        out->llVal = value.i;
      }
      break;
    case Value::Kind::Double:
      out->vt = VT_R8;
      out->dblVal = value.d;
      break;
    case Value::Kind::String:
      if (FAILED(TextToBstr(value.s, &out->bstrVal))) return E_OUTOFMEMORY;
      out->vt = VT_BSTR;
      break;
    case Value::Kind::Object:
      out->vt = VT_UNKNOWN;
      out->punkVal = static_cast<IJSONObject*>(new JSONObject(value.o));
      break;
    case Value::Kind::Array:
      out->vt = VT_UNKNOWN;
      out->punkVal = static_cast<IJSONArray*>(new JSONArray(value.a));
      break;
  }
  return S_OK;
}

HRESULT ValueFromVariant(Arena* arena, const VARIANT& in, Value* out) {
  switch (in.vt) {
    case VT_EMPTY:
    case VT_NULL: *out = Value(); return S_OK;
    case VT_BOOL: *out = Value::Boolean(in.boolVal != VARIANT_FALSE); return S_OK;
    case VT_I1: *out = Value::Integer(in.cVal); return S_OK;
    case VT_UI1: *out = Value::Integer(in.bVal); return S_OK;
    case VT_I2: *out = Value::Integer(in.iVal); return S_OK;
    case VT_UI2: *out = Value::Integer(in.uiVal); return S_OK;
    case VT_I4: *out = Value::Integer(in.lVal); return S_OK;
    case VT_UI4: *out = Value::Integer(in.ulVal); return S_OK;
    case VT_INT: *out = Value::Integer(in.intVal); return S_OK;
    case VT_UINT: *out = Value::Integer(in.uintVal); return S_OK;
    case VT_I8: *out = Value::Integer(in.llVal); return S_OK;
    case VT_UI8:
      *out = in.ullVal <= static_cast<ULONGLONG>(std::numeric_limits<int64_t>::max())
                 ? Value::Integer(static_cast<int64_t>(in.ullVal))
                 : Value::Double(static_cast<double>(in.ullVal));
      return S_OK;
    case VT_R4: *out = Value::Double(in.fltVal); return S_OK;
    case VT_R8: *out = Value::Double(in.dblVal); return S_OK;
    case VT_DATE: *out = Value::Double(in.date); return S_OK;
    case VT_BSTR:
      if (!arena) return E_UNEXPECTED;
      *out = Value::String(arena->Copy(in.bstrVal));
      return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* unknown = in.punkVal;
      if (!unknown) {
        *out = Value();
        return S_OK;
      }
      if (JSONObject* o = ObjectImpl(unknown)) {
        *out = Value::Object(o->Node());
        return S_OK;
      }
      if (JSONArray* a = ArrayImpl(unknown)) {
        *out = Value::Array(a->Node());
        return S_OK;
      }
      return DISP_E_TYPEMISMATCH;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

// ---- Writing ----

namespace {

// RapidJSON's escapes: control characters, the quote and the backslash; other bytes pass unchanged.
constexpr char kEscape[256] = {
    'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'b', 't', 'n', 'u', 'f', 'r', 'u', 'u',  //
    'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u',  //
    0,   0,   '"', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    //
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    //
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    //
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   '\\', 0,  0,   0,   //
};

using Buffer = rapidjson::StringBuffer;

// True when one of the eight bytes is a control character, a quote or a backslash (or,
// rarely, follows one): such words are escaped byte by byte.
inline bool MayNeedEscape(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  uint64_t quote = word ^ (ones * '"'), backslash = word ^ (ones * '\\');
  uint64_t control = (word - ones * 0x20) & ~word;
  return ((control | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & highs) != 0;
}

// Writes `text` quoted, between `before` and `after` when they are not 0.
[[gnu::always_inline]] inline void PutText(Buffer& out, std::string_view text, char before = 0, char after = 0) {
  size_t most = 4 + text.size() * 6;
  char* start = out.Push(most);
  char* p = start;
  if (before) *p++ = before;
  *p++ = '"';
  const char* in = text.data();
  size_t n = text.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, in + i, 8);
    if (MayNeedEscape(word)) break;
    std::memcpy(p, &word, 8);
    p += 8;
  }
  for (; i < n; ++i) {
    char ch = in[i];
    auto c = static_cast<unsigned char>(ch);
    char e = kEscape[c];
    if (!e) {
      *p++ = ch;
      continue;
    }
    *p++ = '\\';
    *p++ = e;
    if (e == 'u') {
      static const char hex[] = "0123456789ABCDEF";
      *p++ = '0';
      *p++ = '0';
      *p++ = hex[c >> 4];
      *p++ = hex[c & 15];
    }
  }
  *p++ = '"';
  if (after) *p++ = after;
  out.Pop(most - static_cast<size_t>(p - start));
}

void PutRaw(Buffer& out, const char* text, size_t n) { std::memcpy(out.Push(n), text, n); }

void PutDouble(Buffer& out, double value, int digits) {
  if (!std::isfinite(value)) return PutRaw(out, "null", 4);
  char* start = out.Push(160);  // %.127g at most
  char* end = digits > 0 ? ole::FormatDouble(start, start + 160, value, 'g', digits) : rapidjson::internal::dtoa(value, start);
  out.Pop(160 - static_cast<size_t>(end - start));
}

[[gnu::always_inline]] inline bool PutScalar(Buffer& out, const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null: PutRaw(out, "null", 4); return true;
    case Value::Kind::Boolean:
      if (value.b)
        PutRaw(out, "true", 4);
      else
        PutRaw(out, "false", 5);
      return true;
    case Value::Kind::Integer: {
      char* start = out.Push(24);
      out.Pop(24 - static_cast<size_t>(rapidjson::internal::i64toa(value.i, start) - start));
      return true;
    }
    case Value::Kind::Double: PutDouble(out, value.d, value.digits); return true;
    case Value::Kind::String: PutText(out, value.Str()); return true;
    default: return false;
  }
}

// The text of a value whose comma or colon is written: the containers here place their own
// separators, so no writer state is kept per value.
bool PutValue(Buffer& out, const Value& value, int depth) {
  if (PutScalar(out, value)) return true;
  if (depth >= kQzJSONMaxDepth) return false;
  if (value.kind == Value::Kind::Object) {
    out.Put('{');
    const ObjectNode& node = *value.o;
    for (uint32_t i = 0; i < node.size; ++i) {
      PutText(out, node.members[i].Key(), i ? ',' : 0, ':');
      const Value& member = node.members[i].value;
      if (!PutScalar(out, member) && !PutValue(out, member, depth + 1)) return false;
    }
    out.Put('}');
    return true;
  }
  out.Put('[');
  const ArrayNode& node = *value.a;
  for (uint32_t i = 0; i < node.size; ++i) {
    if (i) out.Put(',');
    const Value& element = node.elements[i];
    if (!PutScalar(out, element) && !PutValue(out, element, depth + 1)) return false;
  }
  out.Put(']');
  return true;
}

rapidjson::Type TypeFor(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null: return rapidjson::kNullType;
    case Value::Kind::Boolean: return value.b ? rapidjson::kTrueType : rapidjson::kFalseType;
    case Value::Kind::Integer:
    case Value::Kind::Double: return rapidjson::kNumberType;
    case Value::Kind::String: return rapidjson::kStringType;
    case Value::Kind::Object: return rapidjson::kObjectType;
    case Value::Kind::Array: return rapidjson::kArrayType;
  }
  return rapidjson::kNullType;
}

}  // namespace

void WriteDouble(TextWriter& writer, double value, int digits) {
  writer.RawValue("", 0, rapidjson::kNumberType);
  PutDouble(writer.Out(), value, digits);
}

bool WriteValue(TextWriter& writer, const Value& value, int depth) {
  // The writer places the separator (and counts the value); the text goes to its buffer.
  writer.RawValue("", 0, TypeFor(value));
  return PutValue(writer.Out(), value, depth);
}

HRESULT Serialize(const Value& value, std::string* out, const wchar_t* source) {
  rapidjson::StringBuffer buffer;
  TextWriter writer(buffer);
  if (!WriteValue(writer, value, 0))
    return qzvalues::Fail(E_FAIL, L"The JSON value nests too deeply (or contains itself) to be written.", source);
  out->assign(buffer.GetString(), buffer.GetSize());
  return S_OK;
}

// ---- Parsing ----

namespace {

// Builds the object model in the arena from RapidJSON's reader events (QzParseJSON keeps
// the depth limit). The members and elements of the open objects and arrays gather on two
// stacks and are copied into their node, sized once, when it closes.
struct Builder {
  enum class In : uint8_t { Root, Object, Array };
  struct Open {
    ObjectNode* object;
    ArrayNode* array;
    size_t start;  // of its members or elements on their stack
  };
  explicit Builder(Arena& a) : arena(a) {}
  Arena& arena;
  std::vector<Open> open;
  std::vector<Member> members;
  std::vector<Value> elements;
  In in = In::Root;
  const char* key = nullptr;
  Value root;
  static constexpr size_t kShortKey = 32;
  static constexpr int kKeyBits = 7;
  const char* keys[size_t(1) << kKeyBits] = {};

  static bool SameText(const char* cached, std::string_view name) {
    std::string_view text = TextOf(cached);
    if (text.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
      if (text[i] != name[i]) return false;
    return true;
  }

  // Fields stored one by one: a member built whole on the stack is read back at a width it
  // was not written with, which stalls the copy.
  [[gnu::always_inline]] bool Add(const Value& value) {
    if (in == In::Object) {
      Member& member = members.emplace_back();
      member.key = key;
      member.value = value;
    } else if (in == In::Array)
      elements.push_back(value);
    else
      root = value;
    return true;
  }
  bool Null() { return Add(Value()); }
  bool Bool(bool b) { return Add(Value::Boolean(b)); }
  bool Int(int i) { return Add(Value::Integer(i)); }
  bool Uint(unsigned u) { return Add(Value::Integer(u)); }
  bool Int64(int64_t i) { return Add(Value::Integer(i)); }
  bool Uint64(uint64_t u) {
    return Add(u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? Value::Integer(static_cast<int64_t>(u))
                                                                                : Value::Double(static_cast<double>(u)));
  }
  bool Double(double d) { return Add(Value::Double(d)); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return Add(Value::String(arena.Copy(std::string_view(text, length))));
  }
  // Documents repeat their member names: a short name seen before shares its copy. Two
  // places per name (the newer first), so that names of one slot do not keep evicting each
  // other.
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    std::string_view name(text, length);
    if (length > kShortKey) {
      key = arena.Copy(name);
      return true;
    }
    uint32_t mix = length ? length | static_cast<unsigned char>(text[0]) << 8 | static_cast<unsigned char>(text[length / 2]) << 16 |
                                static_cast<unsigned char>(text[length - 1]) << 24
                          : 0;
    size_t slot = ((mix * 0x9E3779B1u) >> (32 - kKeyBits)) & ~size_t(1);
    const char*& first = keys[slot];
    if (first && SameText(first, name)) {
      key = first;
      return true;
    }
    const char*& second = keys[slot + 1];
    if (second && SameText(second, name)) {
      key = second;
      return true;
    }
    second = first;
    first = arena.Copy(name);
    key = first;
    return true;
  }
  void Opened(ObjectNode* object, ArrayNode* array, size_t start) {
    Open& o = open.emplace_back();
    o.object = object;
    o.array = array;
    o.start = start;
  }
  void Close() {
    open.pop_back();
    in = open.empty() ? In::Root : open.back().object ? In::Object : In::Array;
  }
  bool StartObject() {
    ObjectNode* object = arena.NewObject();
    Add(Value::Object(object));
    Opened(object, nullptr, members.size());
    in = In::Object;
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    const Open& o = open.back();
    Fill(*o.object, members.data() + o.start, members.size() - o.start);
    members.resize(o.start);
    Close();
    return true;
  }
  bool StartArray() {
    ArrayNode* array = arena.NewArray();
    Add(Value::Array(array));
    Opened(nullptr, array, elements.size());
    in = In::Array;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    const Open& o = open.back();
    size_t count = elements.size() - o.start;
    if (count > UINT32_MAX) throw std::bad_alloc();
    ArrayNode& array = *o.array;
    array.elements = static_cast<Value*>(arena.Allocate(count * sizeof(Value)));
    if (count) std::memcpy(static_cast<void*>(array.elements), elements.data() + o.start, count * sizeof(Value));
    array.size = array.capacity = static_cast<uint32_t>(count);
    elements.resize(o.start);
    Close();
    return true;
  }
};

// The single-quoted dialect in standard form: a single-quoted text becomes a double-quoted
// one with its double quotes and backslashes escaped. `inserted` receives the output
// offsets of the added backslashes, to map error offsets back.
std::string Requote(std::string_view in, std::vector<size_t>* inserted) {
  std::string out;
  out.reserve(in.size() + 16);
  size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    char c = in[i];
    if (c == '"') {
      out += c;
      for (++i; i < n; ++i) {
        out += in[i];
        if (in[i] == '\\' && i + 1 < n) {
          out += in[++i];
        } else if (in[i] == '"') {
          break;
        }
      }
    } else if (c == '\'') {
      out += '"';
      for (++i; i < n && in[i] != '\''; ++i) {
        if (in[i] == '"' || in[i] == '\\') {
          inserted->push_back(out.size());
          out += '\\';
        }
        out += in[i];
      }
      if (i < n) out += '"';
    } else {
      out += c;
    }
  }
  return out;
}

// Whether any byte has its high bit set and whether any is a single quote, in one pass of
// eight bytes at a time.
struct TextScan {
  bool ascii = true;
  bool quote = false;
};
TextScan ScanText(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t any = 0, quotes = 0;
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    any |= word;
    const uint64_t x = word ^ (kOnes * '\'');  // a zero byte where a quote was
    quotes |= (x - kOnes) & ~x & kHigh;
  }
  for (; n > 0; ++p, --n) {
    any |= static_cast<unsigned char>(*p);
    if (*p == '\'') quotes = 1;
  }
  return {(any & kHigh) == 0, quotes != 0};
}

}  // namespace

HRESULT Parse(std::string text, Arena& arena, Value* out, const wchar_t* source) {
  size_t start = text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::string_view utf8 = std::string_view(text).substr(start);
  char* chars = text.data() + start;
  std::string requoted;
  std::vector<size_t> inserted;
  TextScan scan = ScanText(utf8);
  if (scan.quote) {
    requoted = Requote(utf8, &inserted);
    utf8 = requoted;
    chars = requoted.data();
  }
  Builder builder(arena);
  QzJSONParseResult parsed;
  if (scan.ascii) {
    // Text of ASCII alone has no encoding to check: it is parsed in place, its strings
    // unescaped where they stand before the builder copies them. It ends in the string's
    // terminating zero, which the reader takes for the end as it would at the end of a
    // counted text (it never reads past a zero there).
    rapidjson::InsituStringStream stream(chars);
    parsed = QzParseJSON<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseInsituFlag, true>(stream, builder);
  } else {
    // Any other text is checked as it is read.
    rapidjson::MemoryStream stream(utf8.data(), utf8.size());
    parsed = QzParseJSON<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag, true>(stream, builder);
  }
  if (parsed.Ok()) {
    *out = builder.root;
    return S_OK;
  }
  size_t offset = parsed.offset;
  offset -= static_cast<size_t>(std::lower_bound(inserted.begin(), inserted.end(), offset) - inserted.begin());
  if (parsed.tooDeep)
    return qzvalues::Fail(E_INVALIDARG,
                          String::Format(L"JSON nesting deeper than %d levels at offset %llu.", kQzJSONMaxDepth,
                                         static_cast<unsigned long long>(offset)).str(),
                          source);
  return qzvalues::Fail(E_INVALIDARG,
                        String::Format(L"Invalid JSON at offset %llu: %S", static_cast<unsigned long long>(offset),
                                       rapidjson::GetParseError_En(parsed.code)).str(),
                        source);
}

}  // namespace qzjson
