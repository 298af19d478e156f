// A chained hash table of 17 buckets keyed by the address of a workspace object, each
// chain kept in ascending order of the key's 31-bit hash (djb2 over the address's eight
// bytes, least significant first). Each entry holds a reference on its workspace and its
// value.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <Tabulon/Workspace.h>
#include <ole/comptr.h>

namespace ovra {

class WorkspaceTable {
 public:
  static constexpr uint32_t kBuckets = 17;

  static uint32_t Hash(const void* key) {
    uint64_t bits = reinterpret_cast<uintptr_t>(key);
    uint32_t hash = 5381;
    for (int i = 0; i < 8; ++i, bits >>= 8) hash = hash * 33 + static_cast<uint32_t>(bits & 0xFF);
    return hash & 0x7FFFFFFF;
  }

  // The value of `workspace`; null when absent.
  ComPtr<IUnknown> Find(IWorkspace* workspace) const {
    const uint32_t hash = Hash(workspace);
    for (const Entry* e = buckets_[hash % kBuckets].get(); e && e->hash <= hash; e = e->next.get())
      if (e->hash == hash && e->workspace.get() == workspace) return e->value;
    return {};
  }
  bool Contains(IWorkspace* workspace) const {
    const uint32_t hash = Hash(workspace);
    for (const Entry* e = buckets_[hash % kBuckets].get(); e && e->hash <= hash; e = e->next.get())
      if (e->hash == hash && e->workspace.get() == workspace) return true;
    return false;
  }
  // Replaces the value of a present key; else links a new entry at its place.
  void Insert(IWorkspace* workspace, IUnknown* value) {
    const uint32_t hash = Hash(workspace);
    std::unique_ptr<Entry>* link = &buckets_[hash % kBuckets];
    for (; *link && (*link)->hash <= hash; link = &(*link)->next) {
      if ((*link)->hash == hash && (*link)->workspace.get() == workspace) {
        (*link)->value = ComPtr<IUnknown>(value);
        return;
      }
    }
    auto entry = std::make_unique<Entry>();
    entry->workspace = ComPtr<IWorkspace>(workspace);
    entry->value = ComPtr<IUnknown>(value);
    entry->hash = hash;
    entry->next = std::move(*link);
    *link = std::move(entry);
    ++count_;
  }
  // Every entry, bucket by bucket and each chain in order.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const auto& head : buckets_)
      for (const Entry* e = head.get(); e; e = e->next.get()) visit(e->workspace.get(), e->value.get());
  }
  void Clear() {
    for (auto& head : buckets_) {
      // Unlinked one by one: a long chain never recurses in the destructors.
      while (head) head = std::move(head->next);
    }
    count_ = 0;
  }
  uint32_t Count() const { return count_; }
  ~WorkspaceTable() { Clear(); }

 private:
  struct Entry {
    ComPtr<IWorkspace> workspace;
    ComPtr<IUnknown> value;
    std::unique_ptr<Entry> next;
    uint32_t hash = 0;
  };
  std::array<std::unique_ptr<Entry>, kBuckets> buckets_;
  uint32_t count_ = 0;
};

}  // namespace ovra
