// A bounded least-recently-used cache whose entries are handed to one client at a time.
// Several entries may serve one name: an entry's key is the name, kKeySeparator and a
// suffix from the client that put it, so a lookup by name meets that name's entries only.
// Values belong to the delete handler, which hears of every entry that leaves the cache.
// No lock: the owner serialises all calls.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/format.hpp>
#include <boost/shared_ptr.hpp>

namespace LRUCacheLib {

// Told of every entry that leaves the cache, while that entry is still alive. The reference is
// good only during the call, since the list node is destroyed right after it.
template <class V>
class CacheItemDeleteEventHandler {
 public:
  typedef std::pair<std::wstring, V> Entry;
  virtual ~CacheItemDeleteEventHandler() = default;
  virtual void OnDelete(Entry& entry) = 0;
};

// Entries live in a list ordered by recent use, and three maps hang on it: key to position, client
// to its checkout record, key to the client that last put or took the entry. A client can hold one
// entry at a time but may take it several times; the record's count says how many releases are
// still due.
template <class V>
class LRUCacheWithCheckout {
 public:
  typedef std::pair<std::wstring, V> Entry;
  typedef std::list<Entry> EntryList;
  typedef typename EntryList::iterator Position;
  typedef CacheItemDeleteEventHandler<V> Handler;

  // Names hold letters, digits, '_', '-', '.' and '/', never this.
  static constexpr wchar_t kKeySeparator = L'#';

  // Drops the checkout records of a departing entry, then tells the user's handler.
  class CheckoutCacheDeleteEventHandler : public Handler {
   public:
    CheckoutCacheDeleteEventHandler(LRUCacheWithCheckout* owner, boost::shared_ptr<Handler> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    void OnDelete(Entry& entry) override {
      owner_->OnItemDeleted(entry);
      if (inner_) inner_->OnDelete(entry);
    }

   private:
    // A plain back pointer: the cache owns this handler and cannot be copied, so the pointer stays
    // valid as long as the handler does.
    LRUCacheWithCheckout* owner_;
    boost::shared_ptr<Handler> inner_;
  };

  // A capacity of 0 becomes 1, because Trim keeps the newest entry in any case.
  LRUCacheWithCheckout(size_t capacity, boost::shared_ptr<Handler> handler)
      : capacity_(capacity < 1 ? 1 : capacity),
        deleteHandler_(new CheckoutCacheDeleteEventHandler(this, std::move(handler))) {}
  // Clear runs while all members still exist; the handler it calls works on the checkout and owner
  // maps.
  ~LRUCacheWithCheckout() { Clear(); }
  LRUCacheWithCheckout(const LRUCacheWithCheckout&) = delete;
  LRUCacheWithCheckout& operator=(const LRUCacheWithCheckout&) = delete;

  size_t Capacity() const { return capacity_; }
  size_t Size() const { return entries_.size(); }
  size_t PendingCount() const { return pendingRemovals_.size(); }

  // True when `key` is an entry key of `name`.
  static bool KeyOfName(const std::wstring& key, const std::wstring& name) {
    return key.size() > name.size() && key.compare(0, name.size(), name) == 0 && key[name.size()] == kKeySeparator;
  }

  // Throws on a duplicate key before anything changes. Trim never evicts the front entry, so the
  // returned position is valid even when the cache was full.
  Position Put(const std::wstring& key, V value) {
    if (index_.count(key)) throw std::logic_error(Text("Put exception: entry with the key %1% already exists", key));
    entries_.emplace_front(key, value);
    index_[key] = entries_.begin();
    Trim();
    return entries_.begin();
  }

  // Puts a value under a key made from the name and the client, and returns that key. The new
  // checkout record has count 0: the entry belongs to the client but is not held until
  // _GetItemIterator raises the count.
  std::wstring PutAndCheckOut(const std::wstring& name, int32_t client, V value) {
    PurgePending();
    std::wstring key = name + kKeySeparator + std::to_wstring(client);
    // If client 7 already has "roads#7", the next keys tried are "roads#_8", "roads#_9" and so on.
    // The 64-bit counter keeps client + 1 from overflowing at the largest client id.
    for (int64_t n = static_cast<int64_t>(client) + 1; index_.count(key); ++n)
      key = name + kKeySeparator + L"_" + std::to_wstring(n);
    // Checked before Put, so a client that still holds an entry of another name gets the exception
    // without a new entry being left behind.
    auto held = checkouts_.find(client);
    if (held != checkouts_.end() && held->second.count > 0 && !KeyOfName(held->second.entry->first, name))
      throw std::logic_error(
          (boost::format("%1% Put exception: the client id %1% already has a value %2% checked out.") % client %
           Narrow(held->second.entry->first))
              .str());
    Position entry = Put(key, value);
    // Looked up afresh, because Trim inside Put may have evicted the entry of this client's idle
    // record and dropped the record with it.
    if (!checkouts_.count(client)) checkouts_[client] = Checkout{entry, 0};
    owners_[key] = client;
    return key;
  }

  // The returned key is what Release expects later; an empty string means nothing was available,
  // and Release ignores it.
  std::wstring Get(const std::wstring& name, int32_t client, V* value) {
    Position entry = _GetItemIterator(name, client);
    if (entry == entries_.end()) return std::wstring();
    if (value) *value = entry->second;
    return entry->first;
  }

  // Finds an entry of the name and counts one checkout for the client; each success needs one
  // Release. A client that already holds an entry of this name gets the same one again, and a
  // client holding another name gets an exception.
  Position _GetItemIterator(const std::wstring& name, int32_t client) {
    // While the client's own entry waits for removal, a lookup reports a miss, even to the client
    // that still holds it.
    if (!pendingRemovals_.empty() && pendingRemovals_.count(name + kKeySeparator + std::to_wstring(client)))
      return entries_.end();
    auto held = checkouts_.find(client);
    if (held != checkouts_.end() && held->second.count > 0) {
      if (KeyOfName(held->second.entry->first, name)) {
        ++held->second.count;
        return held->second.entry;
      }
      throw std::logic_error((boost::format("_GetItemIterator exception: client id %1% is trying to check out %2% "
                                            "but it already checked out %3%") %
                              client % Narrow(name) % Narrow(held->second.entry->first))
                                 .str());
    }
    Position chosen = entries_.end();
    // Keys are sorted, so those starting with the name form one run. That run can also contain
    // other names: "roads2#1" starts with "roads", and KeyOfName rejects it.
    for (auto it = index_.lower_bound(name); it != index_.end() && it->first.compare(0, name.size(), name) == 0; ++it) {
      if (KeyOfName(it->first, name) && IsAvailable(it->first, it->second, client)) {
        chosen = it->second;
        break;
      }
    }
    if (chosen == entries_.end()) return chosen;
    Touch(chosen->first);
    // An idle record of this client is reused and moved to the chosen entry; emplace only creates
    // one when there is none.
    Checkout& record = checkouts_.emplace(client, Checkout{chosen, 0}).first->second;
    record.entry = chosen;
    ++record.count;
    owners_[chosen->first] = client;
    return chosen;
  }

  // Undoes one checkout. Calls with an empty key or from a client holding nothing are ignored,
  // while a key other than the held one throws. After the last release the idle record stays,
  // unless the entry was waiting for removal.
  void Release(const std::wstring& key, int32_t client) {
    if (key.empty()) return;
    auto held = checkouts_.find(client);
    if (held == checkouts_.end() || held->second.count == 0) return;
    if (held->second.entry->first != key)
      throw std::logic_error(
          (boost::format("%1% Release exception: The client id %1% checked out item %2% but tries to release %3%") %
           client % Narrow(held->second.entry->first) % Narrow(key))
              .str());
    if (--held->second.count > 0) return;
    if (pendingRemovals_.count(key)) {
      checkouts_.erase(held);
      owners_.erase(key);
      pendingRemovals_.erase(key);
      Remove(key);
    }
    // A held entry that Trim had to keep goes now that it is free.
    Trim();
  }

  // Returns true also when the entry is held and only marked; it then leaves the cache at the last
  // Release.
  bool Erase(const std::wstring& key) {
    if (!Contains(key)) return false;
    if (pendingRemovals_.count(key)) return true;
    if (Defer(key)) return true;
    return Remove(key);
  }

  size_t EraseAll(const std::wstring& name) {
    // Keys are gathered first because Remove erases from the index, which would invalidate the
    // iterator of this loop. The result counts the matching entries, including those only marked.
    std::list<std::wstring> keys;
    for (auto it = index_.lower_bound(name); it != index_.end() && it->first.compare(0, name.size(), name) == 0; ++it)
      if (KeyOfName(it->first, name)) keys.push_back(it->first);
    for (const std::wstring& key : keys) {
      if (!Contains(key) || pendingRemovals_.count(key)) continue;
      if (!Defer(key)) Remove(key);
    }
    return keys.size();
  }

  // Removes at once without asking whether a client holds the entry; Erase and EraseAll go through
  // Defer for that. The list node is erased last because the handler still reads the entry.
  bool Remove(const std::wstring& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return false;
    Position entry = found->second;
    index_.erase(found);
    deleteHandler_->OnDelete(*entry);
    entries_.erase(entry);
    return true;
  }

  bool Contains(const std::wstring& key) const { return index_.count(key) != 0; }

  void Touch(const std::wstring& key) {
    auto found = index_.find(key);
    // splice moves the node without copying it, so positions stored in the index and the checkout
    // records stay valid.
    if (found != index_.end() && found->second != entries_.begin())
      entries_.splice(entries_.begin(), entries_, found->second);
  }

  // An entry is free for the client if it is not marked for removal and its last owner is this
  // client, has no record, is idle, or has moved on to another entry.
  bool IsAvailable(const std::wstring& key, Position, int32_t client) const {
    if (pendingRemovals_.count(key)) return false;
    auto owner = owners_.find(key);
    if (owner == owners_.end() || owner->second == client) return true;
    auto held = checkouts_.find(owner->second);
    if (held == checkouts_.end()) return true;
    if (held->second.entry->first == key) return held->second.count == 0;
    return true;
  }

  void PurgePending() {
    for (auto it = pendingRemovals_.begin(); it != pendingRemovals_.end();) {
      auto owner = owners_.find(it->first);
      if (owner == owners_.end()) {
        ++it;
        continue;
      }
      auto held = checkouts_.find(owner->second);
      if (held != checkouts_.end() && held->second.count == 0) {
        const std::wstring key = it->first;
        checkouts_.erase(held);
        owners_.erase(owner);
        Remove(key);
      }
      it = pendingRemovals_.erase(it);
    }
  }

  // Evicts least recently used entries past the capacity; an entry a client holds is
  // passed over (the cache may exceed its capacity by the held entries until they are
  // released), and the most recent entry always stays.
  void Trim() {
    // Walks from the oldest entry forward. With capacity 2 and A, B, C from newest to oldest, C
    // held: C is passed over, B is evicted, and the size is 2.
    auto it = entries_.end();
    while (entries_.size() > capacity_ && it != entries_.begin()) {
      if (--it == entries_.begin()) break;
      if (!index_.count(it->first)) throw std::logic_error("Found corrupted cache object while trying to Trim()");
      if (IsHeld(it->first)) continue;
      // Steps off the victim before it is erased; the next decrement then lands on its newer
      // neighbour.
      Position victim = it++;
      index_.erase(victim->first);
      pendingRemovals_.erase(victim->first);
      deleteHandler_->OnDelete(*victim);
      entries_.erase(victim);
    }
  }

  void Clear() {
    // The list is emptied only after this loop, since OnItemDeleted dereferences the positions in
    // the checkout records.
    for (Entry& entry : entries_) deleteHandler_->OnDelete(entry);
    entries_.clear();
    index_.clear();
    checkouts_.clear();
    owners_.clear();
    pendingRemovals_.clear();
  }

  // True when some client holds the entry of `key`.
  bool IsHeld(const std::wstring& key) const {
    auto owner = owners_.find(key);
    if (owner == owners_.end()) return false;
    auto held = checkouts_.find(owner->second);
    return held != checkouts_.end() && held->second.count > 0 && held->second.entry->first == key;
  }

 private:
  // The position must point to a live entry; OnItemDeleted drops the records of an entry before
  // its node goes.
  struct Checkout {
    Position entry;
    int32_t count;
  };

  void OnItemDeleted(const Entry& entry) {
    for (auto it = checkouts_.begin(); it != checkouts_.end();) {
      if (&*it->second.entry == &entry) it = checkouts_.erase(it);
      else ++it;
    }
    owners_.erase(entry.first);
  }

  // Marks a held entry for removal at its owner's last Release (true), or drops the
  // bookkeeping of one no one holds (false: the caller removes it).
  bool Defer(const std::wstring& key) {
    auto owner = owners_.find(key);
    if (owner == owners_.end()) return false;
    auto held = checkouts_.find(owner->second);
    if (held != checkouts_.end() && held->second.entry->first == key) {
      if (held->second.count > 0) {
        pendingRemovals_.emplace(key, owner->second);
        return true;
      }
      // The idle record goes too, so that it cannot point to the entry the caller is about to
      // remove.
      checkouts_.erase(held);
    }
    owners_.erase(owner);
    return false;
  }

  static std::string Narrow(const std::wstring& text) {
    std::string out(text.size() * 4 + 1, '\0');
    const size_t n = std::wcstombs(out.data(), text.c_str(), out.size());
    // wcstombs fails on a character the current locale cannot express; each character is then cut
    // to one byte, so the message still gets some text.
    if (n == static_cast<size_t>(-1)) return std::string(text.begin(), text.end());
    out.resize(n);
    return out;
  }
  static std::string Text(const char* format, const std::wstring& key) {
    return (boost::format(format) % Narrow(key)).str();
  }

  EntryList entries_;
  // Ordered, so that the lookups by name can scan a key range.
  std::map<std::wstring, Position> index_;
  size_t capacity_;
  boost::shared_ptr<Handler> deleteHandler_;
  std::map<int32_t, Checkout> checkouts_;
  std::map<std::wstring, int32_t> owners_;
  // Held entries to be removed, each with the client whose last Release does it.
  std::map<std::wstring, int32_t> pendingRemovals_;
};

}  // namespace LRUCacheLib
