/*
 * Finds class objects by class id and answers whether the module may unload. ModuleIndex builds
 * one ClassIndex over the class table on first use; GetClassObject looks ids up in it, and
 * CanUnloadNow runs the unload hooks it collected. The index holds pointers into the table, so at
 * exit it goes before the rows are cleared.
 */
#include "frame/ClassTable.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

#include <Qzbase/Lock.h>

#include "frame/ModuleState.h"

namespace ovra {
namespace {

QzCriticalSection& TableLock() {
  static QzCriticalSection lock;
  return lock;
}
std::atomic<ClassIndex*> moduleIndex{nullptr};

// Double-checked: built once under the table lock, read without it afterwards.
const ClassIndex& ModuleIndex() {
  ClassIndex* index = moduleIndex.load(std::memory_order_acquire);
  if (index) return *index;
  QzAutoLock guard(TableLock());
  // Another thread may have built the index while this one waited. The lock already orders this
  // load, so relaxed is enough.
  index = moduleIndex.load(std::memory_order_relaxed);
  if (!index) {
    index = new ClassIndex(ClassTable());
    std::atomic_thread_fence(std::memory_order_seq_cst);
    moduleIndex.store(index, std::memory_order_release);
  }
  return *index;
}

// Exit: free the index, then release the class objects and clear the table.
struct TableCleanup {
  ~TableCleanup() {
    delete moduleIndex.exchange(nullptr);
    for (ClassTableEntry* e = ClassTable(); e->clsid; ++e) {
      if (e->classObject) e->classObject->Release();
      *e = ClassTableEntry{};
    }
  }
} tableCleanup;

}  // namespace

ClassIndex::ClassIndex(const ClassTableEntry* table) : table_(table) {
  size_t n = 0, hooks = 0;
  for (const ClassTableEntry* e = table; e->clsid; ++e) {
    ++n;
    if (e->unloadHook) ++hooks;
  }
  hooks_ = hooks ? static_cast<const ClassTableEntry**>(std::calloc(hooks, sizeof(*hooks_))) : nullptr;
  // Tables of up to 5 rows are scanned directly. Above that the slot count is the power of two at
  // or above 2n (6 rows: 12, so 16; 20 rows: 40, so 64), which lets a mask pick the home slot and
  // leaves at least half of the slots empty.
  if (n > 5) {
    double bits = std::ceil(std::log2(2.0 * static_cast<double>(n)));
    slotCount_ = static_cast<size_t>(std::lround(std::pow(2.0, bits)));
    if (slotCount_ < 16) slotCount_ = 16;
    slots_ = static_cast<const ClassTableEntry**>(std::calloc(slotCount_, sizeof(*slots_)));
  } else {
    useHash_ = false;
  }
  for (const ClassTableEntry* e = table; e->clsid; ++e) {
    if (e->unloadHook && hooks_) hooks_[hookCount_++] = e;
    if (!useHash_ || e->isCategory || !slots_) continue;
    ++placed_;
    size_t home = e->clsid->Data1 & (slotCount_ - 1);
    for (size_t i = 0; i < slotCount_; ++i) {
      size_t slot = (home + i) % slotCount_;
      if (!slots_[slot]) {
        slots_[slot] = e;
        break;
      }
    }
  }
}

ClassIndex::~ClassIndex() {
  std::free(slots_);
  std::free(hooks_);
}

const ClassTableEntry* ClassIndex::Find(REFCLSID clsid) const {
  if (useHash_) {
    if (!slots_) return nullptr;
    size_t home = clsid.Data1 & (slotCount_ - 1);
    for (size_t i = 0; i < slotCount_; ++i) {
      const ClassTableEntry* e = slots_[(home + i) % slotCount_];
      // Rows are never taken out of the slots, so an empty one ends the search. Of rows with the
      // same id the first in the table is found, as in the scan below.
      if (!e) return nullptr;
      if (*e->clsid == clsid) return e;
    }
    return nullptr;
  }
  for (const ClassTableEntry* e = table_; e->clsid; ++e)
    if (!e->isCategory && *e->clsid == clsid) return e;
  return nullptr;
}

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const ClassTableEntry* entry = ModuleIndex().Find(clsid);
  if (!entry || !entry->classObject) return CLASS_E_CLASSNOTAVAILABLE;
  return entry->classObject->QueryInterface(iid, out);
}

HRESULT CanUnloadNow() {
  size_t count = 0;
  const ClassTableEntry* const* hooks = ModuleIndex().UnloadHooks(&count);
  // The hooks run each time the question is asked, and before the object count is read, so objects
  // they release no longer keep the module loaded.
  for (size_t i = 0; i < count; ++i) {
    IUnloadHook* hook = nullptr;
    if (hooks[i]->classObject &&
        SUCCEEDED(hooks[i]->classObject->QueryInterface(IID_IUnloadHook, reinterpret_cast<void**>(&hook))) && hook) {
      hook->OnUnload();
      hook->Release();
    }
  }
  return ModuleObjectCount() > 0 ? S_FALSE : S_OK;
}

}  // namespace ovra
