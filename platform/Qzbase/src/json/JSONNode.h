// The JSON component's own object model. A document's nodes, strings and names live in one
// arena; the COM objects (JSONObject, JSONArray) are small wrappers made when a caller asks
// for an object or array, and each keeps the arena alive. Values are plain 16-byte records,
// so a value holding an object shares that object's node (as a reference would).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Qzbase/IJSONObject.h"
#include "Qzbase/IJSONReader.h"
#include "Qzbase/IJSONWriter.h"
#include "Qzbase/QzObject.h"

namespace qzjson {

class Arena;
struct ObjectNode;
struct ArrayNode;

// Text in an arena: a 32-bit length followed by the UTF-8 bytes.
inline std::string_view TextOf(const char* text) {
  uint32_t length;
  std::memcpy(&length, text, sizeof length);
  return {text + sizeof length, length};
}

struct Value {
  enum class Kind : uint8_t { Null, Boolean, Integer, Double, String, Object, Array };

  static Value Boolean(bool b);
  static Value Integer(int64_t i);
  static Value Double(double d, int digits = 0);
  static Value String(const char* text);  // text of the arena
  static Value Object(ObjectNode* o);
  static Value Array(ArrayNode* a);
  std::string_view Str() const { return TextOf(s); }

  Kind kind = Kind::Null;
  int8_t digits = 0;  // significant digits a double is written with; 0 = exact
  union {
    bool b;
    int64_t i = 0;
    double d;
    const char* s;
    ObjectNode* o;
    ArrayNode* a;
  };
};

struct Member {
  const char* key;  // text of the arena
  Value value;
  std::string_view Key() const { return TextOf(key); }
};

struct ObjectNode {
  Arena* arena;  // where the node and its members live
  Member* members = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  uint32_t* index = nullptr;  // open-addressing table of positions + 1 for large objects
  uint32_t indexSlots = 0;
  bool caseSensitive = true;
};

struct ArrayNode {
  Arena* arena;
  Value* elements = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
};

// A BSTR's length in characters from its 4-byte byte-length prefix (the BSTR layout), read
// here without a call per name.
inline UINT BstrLength(BSTR text) {
  if (!text) return 0;
  UINT bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof bytes, sizeof bytes);
  return bytes / sizeof(wchar_t);
}

// Bump allocation for one document, freed as a whole when the last reference goes.
// Memory of removed or replaced values is reclaimed then too. Nodes and their member and
// element lists come from one lane, text from another, so that a list that was allocated
// last can grow in place while its object is being filled. An arena may hold other arenas
// whose nodes its values share.
class Arena {
 public:
  static Arena* Create();  // with one reference
  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release();

  // 8-byte aligned; throw std::bad_alloc.
  void* Allocate(size_t bytes) { return nodes_.Take(bytes, *this); }
  // Grows the block allocated last from 'bytes' to 'wanted' bytes; false when it is not last.
  bool Extend(void* block, size_t bytes, size_t wanted) { return nodes_.Extend(block, bytes, wanted); }
  const char* Copy(std::string_view utf8);
  const char* Copy(BSTR text);
  const char* Copy(BSTR text, UINT length);
  // The text of a member name; names a caller passes again and again (its name constants)
  // share one copy.
  const char* Key(BSTR name) {
    UINT n = BstrLength(name);
    size_t slot = (reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15u) >> (64 - kKeyCacheBits);
    // Two places per name, so that a few names of one slot do not keep evicting each other.
    CachedKey& first = keys_[slot];
    if (first.key && first.name == name && first.length == n && SameChars(first.text, name, n)) return first.key;
    CachedKey& second = keys_[slot ^ 1];
    if (second.key && second.name == name && second.length == n && SameChars(second.text, name, n)) return second.key;
    return NewKey(name, n, !first.key || second.key ? first : second);
  }
  ObjectNode* NewObject();
  ArrayNode* NewArray();
  // Keeps `other` alive as long as this arena (nothing when it is this arena).
  void Hold(Arena* other) {
    if (other != this) HoldOther(other);
  }
  // Guards the lazily built name index of large objects, so that readers may share a document.
  std::mutex& IndexLock() { return indexLock_; }

 private:
  struct Lane {
    void* Take(size_t bytes, Arena& arena) {
      bytes = (bytes + 7) & ~size_t(7);
      if (static_cast<size_t>(end - cursor) < bytes) return arena.Grow(*this, bytes);
      void* at = cursor;
      cursor += bytes;
      return at;
    }
    bool Extend(void* block, size_t bytes, size_t wanted) {
      bytes = (bytes + 7) & ~size_t(7);
      wanted = (wanted + 7) & ~size_t(7);
      if (static_cast<char*>(block) + bytes != cursor || static_cast<size_t>(end - cursor) < wanted - bytes) return false;
      cursor += wanted - bytes;
      return true;
    }
    char* cursor = nullptr;
    char* end = nullptr;
    size_t nextChunk = 256;
  };
  struct Chunk {
    Chunk* next;
    size_t size;
  };
  Arena() = default;
  ~Arena();
  void* Grow(Lane& lane, size_t bytes);
  void HoldOther(Arena* other);

  struct CachedKey {
    BSTR name = nullptr;
    const wchar_t* text = nullptr;  // the name as it was when cached
    UINT length = 0;
    const char* key = nullptr;
  };

  static constexpr int kKeyCacheBits = 6;
  // Names are short: compared eight bytes at a time, without a call.
  static bool SameChars(const wchar_t* a, const wchar_t* b, UINT n) {
    static_assert(sizeof(wchar_t) == 4, "names are compared as 4-byte characters");
    size_t bytes = n * sizeof(wchar_t), i = 0;
    for (; i + 8 <= bytes; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, reinterpret_cast<const char*>(a) + i, 8);
      std::memcpy(&y, reinterpret_cast<const char*>(b) + i, 8);
      if (x != y) return false;
    }
    if (i == bytes) return true;
    uint32_t x, y;  // one character is left
    std::memcpy(&x, reinterpret_cast<const char*>(a) + i, 4);
    std::memcpy(&y, reinterpret_cast<const char*>(b) + i, 4);
    return x == y;
  }
  const char* NewKey(BSTR name, UINT n, CachedKey& cached);

  std::atomic<ULONG> refs_{1};
  Lane nodes_, text_;
  CachedKey keys_[1 << kKeyCacheBits];
  Chunk* chunks_ = nullptr;
  std::vector<Arena*> held_;
  std::mutex indexLock_;
};

// A member name as UTF-8, on the stack when it is short ASCII.
class KeyText {
 public:
  explicit KeyText(BSTR name);
  KeyText(const KeyText&) = delete;
  KeyText& operator=(const KeyText&) = delete;
  std::string_view View() const { return view_; }

 private:
  char small_[64];
  std::string large_;
  std::string_view view_;
};

// Member and element operations, in the node's arena. An object or array value of another
// arena makes the node's arena hold that one.
ptrdiff_t Find(ObjectNode& node, std::string_view key);
void Set(ObjectNode& node, const char* key, Value value);  // key: text of the node's arena
// Parsed members (names already in the arena); a later equal name replaces the earlier value.
void Fill(ObjectNode& node, const Member* members, size_t count);
void Remove(ObjectNode& node, size_t at);
void Append(ArrayNode& node, Value value);
void Remove(ArrayNode& node, size_t at);

// Converts a VARIANT into a value whose text goes to `arena` (none: a VT_BSTR gives
// E_UNEXPECTED); DISP_E_TYPEMISMATCH for kinds JSON has no form for.
HRESULT ValueFromVariant(Arena* arena, const VARIANT& in, Value* out);
// The value as a VARIANT (see IJSONObject::GetMemberAt).
HRESULT ValueToVariant(const Value& value, VARIANT* out);
HRESULT TextToBstr(const char* text, BSTR* out);
ovraJSONType TypeOf(const Value& value);

class JSONObject final : public QzObject<IJSONObjectEx, IJSONObjectInt64> {
 public:
  JSONObject();  // a new document
  explicit JSONObject(ObjectNode* node);
  ObjectNode* Node() const { return node_; }
  // Wrappers are made and dropped for every member object handed out: their blocks are
  // recycled per thread.
  static void* operator new(size_t size);
  static void operator delete(void* block);

  // IJSONObject
  HRESULT FromJSONString(BSTR json) override;
  HRESULT ToJSONString(BSTR* json) override;
  HRESULT GetCaseSensitive(VARIANT_BOOL* caseSensitive) override;
  HRESULT SetCaseSensitive(VARIANT_BOOL caseSensitive) override;
  HRESULT GetMemberCount(LONG* count) override;
  HRESULT GetMemberAt(LONG index, BSTR* name, VARIANT* value) override;
  HRESULT HasMember(BSTR name, VARIANT_BOOL* has) override;
  HRESULT IsNull(BSTR name, VARIANT_BOOL* isNull) override;
  HRESULT GetMemberType(BSTR name, ovraJSONType* type) override;
  HRESULT AddBoolean(BSTR name, VARIANT_BOOL value) override;
  HRESULT AddLong(BSTR name, LONG value) override;
  HRESULT AddDouble(BSTR name, double value) override;
  HRESULT AddDoubleWithPrecision(BSTR name, double value, LONG digits) override;
  HRESULT AddString(BSTR name, BSTR value) override;
  HRESULT AddNull(BSTR name) override;
  HRESULT AddVariant(BSTR name, VARIANT value) override;
  HRESULT AddObject(BSTR name, IJSONObject* value) override;
  HRESULT AddArray(BSTR name, IJSONArray* value) override;
  HRESULT CreateMemberObject(BSTR name, IJSONObject** created) override;
  HRESULT CreateMemberArray(BSTR name, IJSONArray** created) override;
  HRESULT SetNull(BSTR name) override;
  HRESULT RemoveProperty(BSTR name) override;
  HRESULT Clear() override;
  HRESULT GetBoolean(BSTR name, VARIANT_BOOL* value, VARIANT_BOOL* found) override;
  HRESULT GetLong(BSTR name, LONG* value, VARIANT_BOOL* found) override;
  HRESULT GetDouble(BSTR name, double* value, VARIANT_BOOL* found) override;
  HRESULT GetString(BSTR name, BSTR* value, VARIANT_BOOL* found) override;
  HRESULT GetChild(BSTR name, IJSONObject** value, VARIANT_BOOL* found) override;
  HRESULT GetArray(BSTR name, IJSONArray** value, VARIANT_BOOL* found) override;
  HRESULT GetValue(BSTR name, VARIANT* value, VARIANT_BOOL* found) override;
  HRESULT ToJSONWriter(IJSONWriter* writer, LONG flags) override;
  HRESULT FromJSONReader(IJSONReader* reader) override;
  // IJSONObjectEx / IJSONObjectInt64
  HRESULT AddInt64(BSTR name, LONGLONG value) override;
  HRESULT GetInt64(BSTR name, LONGLONG* value, VARIANT_BOOL* found) override;
  HRESULT AddMemberFromString(BSTR name, BSTR json) override;
  HRESULT AddMemberFromStream(BSTR name, IStream* stream) override;

 protected:
  ~JSONObject() override;
  HRESULT QueryOther(REFIID iid, void** out) override;

 private:
  HRESULT Put(BSTR name, Value value);
  const Value* Lookup(BSTR name) const;
  // Takes the members of `from` (of any arena).
  void TakeMembers(ObjectNode& from);

  ObjectNode* node_;
};

class JSONArray final : public QzObject<IJSONArray> {
 public:
  JSONArray();  // a new document
  explicit JSONArray(ArrayNode* node);
  ArrayNode* Node() const { return node_; }
  // Wrappers are made and dropped for every member object handed out: their blocks are
  // recycled per thread.
  static void* operator new(size_t size);
  static void operator delete(void* block);

  HRESULT FromJSONString(BSTR json) override;
  HRESULT ToJSONString(BSTR* json) override;
  HRESULT GetCount(LONG* count) override;
  HRESULT GetType(LONG index, ovraJSONType* type) override;
  HRESULT AddBoolean(VARIANT_BOOL value) override;
  HRESULT AddLong(LONG value) override;
  HRESULT AddInt64(LONGLONG value) override;
  HRESULT AddDouble(double value) override;
  HRESULT AddDoubleWithPrecision(double value, LONG digits) override;
  HRESULT AddString(BSTR value) override;
  HRESULT AddNull() override;
  HRESULT AddVariant(VARIANT value) override;
  HRESULT AddObject(IJSONObject* value) override;
  HRESULT AddArray(IJSONArray* value) override;
  HRESULT CreateObject(IJSONObject** created) override;
  HRESULT CreateArray(IJSONArray** created) override;
  HRESULT Remove(LONG index) override;
  HRESULT Clear() override;
  HRESULT GetBoolean(LONG index, VARIANT_BOOL* value, VARIANT_BOOL* found) override;
  HRESULT GetLong(LONG index, LONG* value, VARIANT_BOOL* found) override;
  HRESULT GetInt64(LONG index, LONGLONG* value, VARIANT_BOOL* found) override;
  HRESULT GetDouble(LONG index, double* value, VARIANT_BOOL* found) override;
  HRESULT GetString(LONG index, BSTR* value, VARIANT_BOOL* found) override;
  HRESULT GetObject(LONG index, IJSONObject** value, VARIANT_BOOL* found) override;
  HRESULT GetArray(LONG index, IJSONArray** value, VARIANT_BOOL* found) override;
  HRESULT GetValue(LONG index, VARIANT* value, VARIANT_BOOL* found) override;
  HRESULT ToJSONWriter(IJSONWriter* writer, LONG flags) override;

 protected:
  ~JSONArray() override;
  HRESULT QueryOther(REFIID iid, void** out) override;

 private:
  const Value* At(LONG index) const;
  HRESULT Push(Value value);

  ArrayNode* node_;
};

// Our own object or array behind an interface pointer, or null.
JSONObject* ObjectImpl(IUnknown* unknown);
JSONArray* ArrayImpl(IUnknown* unknown);

// Parses UTF-8 JSON (standard or single-quoted) into a value of `arena`; the text is used up.
// Failures give E_INVALIDARG with error info naming the offset.
HRESULT Parse(std::string utf8, Arena& arena, Value* out, const wchar_t* source);
// Compact UTF-8 text of a value; E_FAIL when it nests past the depth limit (or is cyclic).
HRESULT Serialize(const Value& value, std::string* out, const wchar_t* source);

inline void SetFound(VARIANT_BOOL* found, bool value) {
  if (found) *found = value ? VARIANT_TRUE : VARIANT_FALSE;
}

inline const wchar_t kObjectSource[] = L"JSONObject";
inline const wchar_t kArraySource[] = L"JSONArray";
inline const wchar_t kReaderSource[] = L"JSONReader";
inline const wchar_t kWriterSource[] = L"JSONWriter";

}  // namespace qzjson
