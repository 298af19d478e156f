// The symbol service's web styles by item id or style path: bounded (the least recently
// used style goes first) and locked, since a service object may be shared by threads.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "webresources/DictionaryContainer.h"

namespace ovra {

class SymbolStyleCache {
 public:
  explicit SymbolStyleCache(size_t capacity = 64) : capacity_(capacity ? capacity : 1) {}
  SymbolStyleCache(const SymbolStyleCache&) = delete;
  SymbolStyleCache& operator=(const SymbolStyleCache&) = delete;

  // At least 1; entries over it go at once.
  void SetCapacity(size_t capacity);
  // The container of `key`, made the most recently used; null when there is none.
  std::shared_ptr<DictionaryContainer> Find(const std::wstring& key);
  // Stores (or replaces) the container of `key`; the least recently used entries over the
  // capacity go, and a file their registration made is deleted.
  void Put(const std::wstring& key, std::shared_ptr<DictionaryContainer> container);
  size_t Size() const;

 private:
  using Entry = std::pair<std::wstring, std::shared_ptr<DictionaryContainer>>;
  void Trim();

  mutable std::mutex lock_;
  size_t capacity_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::wstring, std::list<Entry>::iterator> index_;
};

}  // namespace ovra
