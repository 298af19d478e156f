/*
 * Keeps styles in a list ordered by use, with a map from key to list position. Each public method
 * locks, while Trim relies on its caller's lock.
 */
#include "webresources/SymbolStyleCache.h"

namespace ovra {

void SymbolStyleCache::SetCapacity(size_t capacity) {
  std::lock_guard guard(lock_);
  capacity_ = capacity ? capacity : 1;
  Trim();
}

std::shared_ptr<DictionaryContainer> SymbolStyleCache::Find(const std::wstring& key) {
  std::lock_guard guard(lock_);
  auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  // Splicing moves the node without invalidating iterators, so index_ needs no update.
  order_.splice(order_.begin(), order_, found->second);
  return found->second->second;
}

void SymbolStyleCache::Put(const std::wstring& key, std::shared_ptr<DictionaryContainer> container) {
  std::lock_guard guard(lock_);
  auto found = index_.find(key);
  if (found != index_.end()) {
    found->second->second = std::move(container);
    order_.splice(order_.begin(), order_, found->second);
    return;
  }
  order_.emplace_front(key, std::move(container));
  index_[key] = order_.begin();
  Trim();
}

size_t SymbolStyleCache::Size() const {
  std::lock_guard guard(lock_);
  return order_.size();
}

void SymbolStyleCache::Trim() {
  while (order_.size() > capacity_) {
    Entry& last = order_.back();
    if (last.second) DeleteRegisteredFile(*last.second);
    // The key lives in the list node, so the index entry goes before pop_back destroys it.
    index_.erase(last.first);
    order_.pop_back();
  }
}

}  // namespace ovra
