// The document arena and the member and element operations on its nodes.
#include <algorithm>
#include <cstdlib>
#include <new>

#include <ole/ThreadBlocks.h>

#include "json/JSONNode.h"
#include "values/ValueSupport.h"

namespace qzjson {
namespace {

constexpr size_t kMaxChunk = 1 << 20;
// Objects this small are searched member by member.
constexpr uint32_t kIndexThreshold = 32;

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
size_t Aligned(size_t bytes) { return (bytes + 7) & ~size_t(7); }

// Full-size chunks of freed arenas, kept for the next documents so that building a large
// document does not fault in fresh pages each time. Bounded: at most kPooledChunks MB.
constexpr size_t kPooledChunks = 32;
struct ChunkPool {
  std::mutex lock;
  std::vector<void*> chunks;
};
ChunkPool& Pool() {
  static auto* pool = new ChunkPool();  // never destroyed: arenas may die at exit
  return *pool;
}

// A pooled chunk still holds the bytes of its former document, so code that needs zeroed memory
// must clear it. Returns null when malloc fails; Arena::Grow turns that into bad_alloc.
void* TakeChunk(size_t size) {
  if (size == kMaxChunk) {
    ChunkPool& pool = Pool();
    std::lock_guard lock(pool.lock);
    if (!pool.chunks.empty()) {
      void* chunk = pool.chunks.back();
      pool.chunks.pop_back();
      return chunk;
    }
  }
  return std::malloc(size);
}

// The size must be the one the chunk was taken with, because it alone decides between pool and
// free.
void GiveChunk(void* chunk, size_t size) {
  if (size == kMaxChunk) {
    ChunkPool& pool = Pool();
    std::lock_guard lock(pool.lock);
    if (pool.chunks.size() < kPooledChunks) {
      pool.chunks.push_back(chunk);
      return;
    }
  }
  std::free(chunk);
}

// Arenas whose last reference went while another one was being freed on this thread:
// freeing them in a loop keeps long chains of held arenas off the stack.
thread_local std::vector<Arena*>* pendingFree = nullptr;

// Folds only ASCII letters; other UTF-8 bytes must match exactly.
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

// Equal names; most differ in length or in the first byte.
inline bool SameKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

uint32_t HashOf(std::string_view key) {
  uint32_t h = 2166136261u;  // FNV-1a
  // Without the cast, bytes from 0x80 up could be sign-extended and change the upper bits of the
  // hash.
  for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// Open addressing with linear probing. A slot holds position + 1, so that 0 can mean empty. The
// mask works because the slot count is a power of two, and the loop ends because the table is kept
// at most half full.
void IndexInsert(ObjectNode& node, uint32_t position) {
  uint32_t mask = node.indexSlots - 1;
  for (uint32_t slot = HashOf(node.members[position].Key()) & mask;; slot = (slot + 1) & mask) {
    if (node.index[slot] == 0) {
      node.index[slot] = position + 1;
      return;
    }
  }
}

// Picks the smallest power of two, from 64 up, that is at least twice the member count: 33 members
// need 66, so they get 128 slots. A replaced table stays in the arena until the arena is freed.
void BuildIndex(ObjectNode& node) {
  Arena& arena = *node.arena;
  uint32_t slots = 64;
  while (slots < node.size * 2) slots *= 2;
  node.index = static_cast<uint32_t*>(arena.Allocate(slots * sizeof(uint32_t)));
  std::memset(node.index, 0, slots * sizeof(uint32_t));
  node.indexSlots = slots;
  for (uint32_t i = 0; i < node.size; ++i) IndexInsert(node, i);
}

// One more slot: in place while the list is the arena's last allocation, else a copy with
// room to spare.
template <class T>
void Grow(Arena& arena, T*& items, uint32_t size, uint32_t& capacity) {
  if (capacity == UINT32_MAX) throw std::bad_alloc();
  // Extending adds exactly one slot, since the next append can try the same again at no copying
  // cost.
  if (capacity && arena.Extend(items, capacity * sizeof(T), (capacity + 1) * sizeof(T))) {
    ++capacity;
    return;
  }
  // After a copy the capacity runs from 0 to 2, from 1 to 4, and doubles from there. The old list
  // is left in the arena.
  uint32_t wanted = capacity ? std::max<uint32_t>(4, capacity * 2) : 2;
  auto* grown = static_cast<T*>(arena.Allocate(wanted * sizeof(T)));
  if (size) std::memcpy(static_cast<void*>(grown), items, size * sizeof(T));
  items = grown;
  capacity = wanted;
}

// A container value is a pointer into its own arena, so the receiving arena must keep that one
// alive. Scalars point to no other node.
void Hold(Arena& arena, const Value& value) {
  if (value.kind == Value::Kind::Object) arena.Hold(value.o->arena);
  if (value.kind == Value::Kind::Array) arena.Hold(value.a->arena);
}

// Does not look for an existing name; callers run Find first.
void AppendMember(ObjectNode& node, const char* key, Value value) {
  Arena& arena = *node.arena;
  if (node.size == node.capacity) Grow(arena, node.members, node.size, node.capacity);
  node.members[node.size] = Member{key, value};
  ++node.size;
  if (node.index) {
    // Rebuilds before the table gets more than half full: with 128 slots the 65th member leads to
    // 256. BuildIndex already enters the new member, hence either one or the other.
    if (node.size * 2 > node.indexSlots)
      BuildIndex(node);
    else
      IndexInsert(node, node.size - 1);
  }
}

}  // namespace

// ---- Arena ----

Arena* Arena::Create() { return new Arena(); }

void Arena::Release() {
  // The only reference cannot be shared with another thread: no atomic update needed.
  if (refs_.load(std::memory_order_acquire) != 1 && refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // An outer Release on this thread is already deleting. Queueing here keeps the depth constant:
  // if A holds B and B holds C, deleting A queues B, and deleting B queues C.
  if (pendingFree) {
    pendingFree->push_back(this);
    return;
  }
  std::vector<Arena*> pending{this};
  pendingFree = &pending;
  while (!pending.empty()) {
    Arena* arena = pending.back();
    // Removed before the delete, because the destructor may push further arenas onto this same
    // vector.
    pending.pop_back();
    delete arena;
  }
  pendingFree = nullptr;
}

Arena::~Arena() {
  for (Arena* held : held_) held->Release();
  while (chunks_) {
    Chunk* next = chunks_->next;
    GiveChunk(chunks_, chunks_->size);
    chunks_ = next;
  }
}

// Starts a new chunk for a request the lane cannot fit. A request larger than nextChunk gets a
// chunk of its own size plus the header. Chunk sizes double up to kMaxChunk, the one size that the
// pool recycles.
void* Arena::Grow(Lane& lane, size_t bytes) {
  size_t size = std::max(lane.nextChunk, bytes + Aligned(sizeof(Chunk)));
  auto* chunk = static_cast<Chunk*>(TakeChunk(size));
  if (!chunk) throw std::bad_alloc();
  chunk->next = chunks_;
  chunk->size = size;
  chunks_ = chunk;
  if (lane.nextChunk < kMaxChunk) lane.nextChunk *= 2;
  char* start = reinterpret_cast<char*>(chunk) + Aligned(sizeof(Chunk));
  lane.cursor = start + bytes;
  lane.end = reinterpret_cast<char*>(chunk) + size;
  return start;
}

// Stores a four-byte length followed by the bytes, without a terminator, and returns the address
// of the length. "abc" takes 7 bytes. memcpy writes the length whatever the alignment of the
// address.
const char* Arena::Copy(std::string_view utf8) {
  if (utf8.size() > UINT32_MAX) throw std::bad_alloc();
  auto length = static_cast<uint32_t>(utf8.size());
  auto* text = static_cast<char*>(text_.Take(sizeof length + length, *this));
  std::memcpy(text, &length, sizeof length);
  if (length) std::memcpy(text + sizeof length, utf8.data(), length);
  return text;
}

const char* Arena::Copy(BSTR text) { return Copy(text, BstrLength(text)); }

// Assumes ASCII and reserves one byte per character. The first character from 0x80 up drops that
// attempt and converts the whole text instead, so n must be the full length of the BSTR; the
// reserved bytes stay unused in the arena.
const char* Arena::Copy(BSTR text, UINT n) {
  auto* out = static_cast<char*>(text_.Take(sizeof(uint32_t) + n, *this));
  for (UINT i = 0; i < n; ++i) {
    if (static_cast<unsigned>(text[i]) >= 0x80) return Copy(qzvalues::Utf8Of(text));
    out[sizeof(uint32_t) + i] = static_cast<char>(text[i]);
  }
  uint32_t length = n;
  std::memcpy(out, &length, sizeof length);
  return out;
}

const char* Arena::NewKey(BSTR name, UINT n, CachedKey& cached) {
  const char* key = Copy(name, n);
  // The wide copy belongs to the arena, so the cached name can still be read after the caller has
  // freed or reused its BSTR.
  auto* text = static_cast<wchar_t*>(text_.Take(n * sizeof(wchar_t), *this));
  if (n) std::memcpy(text, name, n * sizeof(wchar_t));  // a null BSTR is the empty name
  cached = CachedKey{name, text, n, key};
  return key;
}

// Nodes are placed in arena memory and their destructors are not run, so they must not own
// anything that needs releasing.
ObjectNode* Arena::NewObject() { return new (Allocate(sizeof(ObjectNode))) ObjectNode{this}; }
ArrayNode* Arena::NewArray() { return new (Allocate(sizeof(ArrayNode))) ArrayNode{this}; }

void Arena::HoldOther(Arena* other) {
  // Skips only a repeat of the latest entry, which covers many values added in a row from one
  // arena. Adding from A, B, A holds A twice; that balances, because the destructor releases once
  // per entry.
  if (!other || (!held_.empty() && held_.back() == other)) return;
  held_.push_back(other);
  other->AddRef();
}

// ---- wrapper blocks ----

namespace {

// Freed wrapper blocks of this thread, at most kKeptBlocks of kBlockSize bytes.
constexpr size_t kBlockSize = 64;
constexpr unsigned kKeptBlocks = 256;
using WrapperBlocks = ole::ThreadBlocks<kBlockSize, 1, kKeptBlocks>;

void* TakeBlock(size_t size) {
  void* block = WrapperBlocks::Take(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void GiveBlock(void* block) { WrapperBlocks::Give(block); }

}  // namespace

// Both wrapper classes draw from the same fixed-size blocks, so growing either beyond kBlockSize
// must fail at compile time.
static_assert(sizeof(JSONObject) <= kBlockSize && sizeof(JSONArray) <= kBlockSize);
void* JSONObject::operator new(size_t size) { return TakeBlock(size); }
void JSONObject::operator delete(void* block) { GiveBlock(block); }
void* JSONArray::operator new(size_t size) { return TakeBlock(size); }
void JSONArray::operator delete(void* block) { GiveBlock(block); }

// ---- nodes ----

KeyText::KeyText(BSTR name) {
  // A short ASCII name is narrowed into small_ without an allocation; a longer or non-ASCII one is
  // converted into large_. view_ points into one of the two and is valid only while this object
  // lives. A null BSTR gives an empty view.
  UINT n = SysStringLen(name);
  if (n <= sizeof small_) {
    UINT i = 0;
    for (; i < n && static_cast<unsigned>(name[i]) < 0x80; ++i) small_[i] = static_cast<char>(name[i]);
    if (i == n) {
      view_ = std::string_view(small_, n);
      return;
    }
  }
  large_ = qzvalues::Utf8Of(name);
  view_ = large_;
}

ptrdiff_t Find(ObjectNode& node, std::string_view key) {
  // The index hashes exact bytes, so names that ignore case are searched one by one at any size.
  if (!node.caseSensitive) {
    for (uint32_t i = 0; i < node.size; ++i)
      if (EqualsNoCase(node.members[i].Key(), key)) return i;
    return -1;
  }
  if (node.size <= kIndexThreshold) {
    for (uint32_t i = 0; i < node.size; ++i)
      if (SameKey(node.members[i].Key(), key)) return i;
    return -1;
  }
  // A lookup may build the index and so change the node; the lock keeps two lookups from building
  // it at once.
  std::lock_guard lock(node.arena->IndexLock());
  if (!node.index) BuildIndex(node);
  uint32_t mask = node.indexSlots - 1;
  for (uint32_t slot = HashOf(key) & mask; node.index[slot]; slot = (slot + 1) & mask) {
    uint32_t position = node.index[slot] - 1;
    if (SameKey(node.members[position].Key(), key)) return position;
  }
  return -1;
}

void Set(ObjectNode& node, const char* key, Value value) {
  // Done before the value is stored, so the node never points into an arena that is not held.
  // Replacing a value later does not drop the hold, which lasts until this arena is destroyed.
  Hold(*node.arena, value);
  ptrdiff_t at = Find(node, TextOf(key));
  if (at >= 0) {
    node.members[at].value = value;
    return;
  }
  AppendMember(node, key, value);
}

// Expects a fresh node, as the member list is replaced. Room for all members is reserved up front,
// so appending here does not grow the list.
void Fill(ObjectNode& node, const Member* members, size_t count) {
  if (count > UINT32_MAX) throw std::bad_alloc();
  node.members = static_cast<Member*>(node.arena->Allocate(count * sizeof(Member)));
  node.capacity = static_cast<uint32_t>(count);
  if (node.caseSensitive && count <= kIndexThreshold) {
    // Small objects seldom repeat a name: copied whole unless one does.
    bool repeated = false;
    // Compares each name with those before it, at most 496 pairs for 32 members.
    for (size_t i = 1; i < count && !repeated; ++i)
      for (size_t j = 0; j < i && !repeated; ++j) repeated = SameKey(members[i].Key(), members[j].Key());
    if (!repeated) {
      if (count) std::memcpy(static_cast<void*>(node.members), members, count * sizeof(Member));
      node.size = static_cast<uint32_t>(count);
      return;
    }
  }
  // A repeated name keeps its first place and takes the last value: a=1, b=2, a=3 gives a=3, b=2.
  // Past the threshold Find builds the index, so long lists are not searched linearly.
  for (size_t i = 0; i < count; ++i) {
    ptrdiff_t at = Find(node, members[i].Key());
    if (at >= 0)
      node.members[at].value = members[i].value;
    else
      AppendMember(node, members[i].key, members[i].value);
  }
}

void Remove(ObjectNode& node, size_t at) {
  std::memmove(static_cast<void*>(node.members + at), node.members + at + 1, (node.size - at - 1) * sizeof(Member));
  --node.size;
  // The members after the gap have moved down, so the stored positions are wrong. The next Find on
  // a large object builds a new index.
  node.index = nullptr;
  node.indexSlots = 0;
}

void Append(ArrayNode& node, Value value) {
  Hold(*node.arena, value);
  if (node.size == node.capacity) Grow(*node.arena, node.elements, node.size, node.capacity);
  node.elements[node.size++] = value;
}

void Remove(ArrayNode& node, size_t at) {
  std::memmove(static_cast<void*>(node.elements + at), node.elements + at + 1, (node.size - at - 1) * sizeof(Value));
  --node.size;
}

}  // namespace qzjson
