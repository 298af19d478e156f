#include "frame/ClassTable.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

#include <Qzbase/Lock.h>

#include "frame/ClassFactory.h"
#include "frame/ClassIds.h"
#include "service/FolderDynamicLayerProvider.h"
#include "service/MapServerWorkspaceInfo.h"
#include "service/Osmirex.h"
#include "servicedefinition/SDGenerator.h"
#include "tilecache/MapCookerX.h"
#include "tilecache/TileDescription.h"
#include "webmap/JSONLayerHelper.h"
#include "webmap/JSONWebConverter.h"
#include "webresources/SymbolServer.h"
#include "webresources/WebResourceWrapper.h"
#include "webresources/WebSceneLayerModificationResource.h"
#include "webresources/WebStyle.h"
#include "webresources/WebVoxelStaticSectionResource.h"
#include "wms/MEFeatureLayerDrawingDescription.h"
#include "wms/WMSServerX.h"

namespace ovra {
namespace {

template <class T>
IClassFactory* NewClassObject() {
  return new ClassFactory<T>();
}

#define OVRA_CLASS_ENTRY(Name, Type) \
  {&CLSID_##Name, L## #Name, NewClassObject<Type>(), {}, 0, nullptr, 0, 0}

// Built at load; the order is the order of registration.
ClassTableEntry classTable[] = {
    OVRA_CLASS_ENTRY(Osmirex, Osmirex),
    OVRA_CLASS_ENTRY(MapCookerX, MapCookerX),
    OVRA_CLASS_ENTRY(TileDescription, TileDescription),
    OVRA_CLASS_ENTRY(WMSServerX, WMSServerX),
    OVRA_CLASS_ENTRY(MEFeatureLayerDrawingDescription, MEFeatureLayerDrawingDescription),
    OVRA_CLASS_ENTRY(MapServerWorkspaceInfo, MapServerWorkspaceInfo),
    OVRA_CLASS_ENTRY(SDGenerator, SDGenerator),
    OVRA_CLASS_ENTRY(JSONWebConverter, JSONWebConverter),
    OVRA_CLASS_ENTRY(JSONLayerHelper, JSONLayerHelper),
    OVRA_CLASS_ENTRY(WebStyle, WebStyle),
    OVRA_CLASS_ENTRY(FolderDynamicLayerProvider, FolderDynamicLayerProvider),
    OVRA_CLASS_ENTRY(WebResourceWrapper, WebResourceWrapper),
    OVRA_CLASS_ENTRY(WebSceneLayerModificationResource, WebSceneLayerModificationResource),
    OVRA_CLASS_ENTRY(WebVoxelStaticSectionResource, WebVoxelStaticSectionResource),
    OVRA_CLASS_ENTRY(SymbolServer, SymbolServer),
    {nullptr, nullptr, nullptr, {}, 0, nullptr, 0, 0},
};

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
  index = moduleIndex.load(std::memory_order_relaxed);
  if (!index) {
    index = new ClassIndex(classTable);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    moduleIndex.store(index, std::memory_order_release);
  }
  return *index;
}

// Exit: free the index, then release the class objects and clear the table.
struct TableCleanup {
  ~TableCleanup() {
    delete moduleIndex.exchange(nullptr);
    for (ClassTableEntry* e = classTable; e->clsid; ++e) {
      if (e->classObject) e->classObject->Release();
      *e = ClassTableEntry{};
    }
  }
} tableCleanup;

}  // namespace

ClassTableEntry* ClassTable() { return classTable; }
size_t ClassTableCount() { return std::size(classTable) - 1; }

ClassIndex::ClassIndex(const ClassTableEntry* table) : table_(table) {
  size_t n = 0, hooks = 0;
  for (const ClassTableEntry* e = table; e->clsid; ++e) {
    ++n;
    if (e->unloadHook) ++hooks;
  }
  hooks_ = hooks ? static_cast<const ClassTableEntry**>(std::calloc(hooks, sizeof(*hooks_))) : nullptr;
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
