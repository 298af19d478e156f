// The module's class table and the class-object lookup behind DllGetClassObject.
#pragma once

#include <ole/oleauto.h>

namespace ovra {

struct ClassTableEntry {
  const CLSID* clsid;  // null in the terminating entry
  const wchar_t* name;
  IClassFactory* classObject;  // the table owns one reference
  const GUID* categories[6];
  LONG unloadHook;
  const GUID* errorLookupClass;
  LONG threadingModel;  // 0 Apartment, 1 Free, 2 Both
  LONG isCategory;
};

// The table, in registration order, ending with an all-null entry. Defined at the
// module's top (OsmirexClasses.cpp), which sees every subsystem's classes.
ClassTableEntry* ClassTable();
size_t ClassTableCount();

// Looks a class object up by class id and asks it for `iid`.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);
// Runs the unload hooks; S_OK when the module may be unloaded.
HRESULT CanUnloadNow();

// The hash index over an arbitrary table (the module's own, or a test's).
class ClassIndex {
 public:
  explicit ClassIndex(const ClassTableEntry* table);
  ~ClassIndex();
  ClassIndex(const ClassIndex&) = delete;
  ClassIndex& operator=(const ClassIndex&) = delete;

  const ClassTableEntry* Find(REFCLSID clsid) const;
  bool UsesHash() const { return useHash_; }
  size_t SlotCount() const { return slotCount_; }
  size_t Placed() const { return placed_; }
  const ClassTableEntry* const* UnloadHooks(size_t* count) const {
    *count = hookCount_;
    return hooks_;
  }

 private:
  const ClassTableEntry* table_;
  bool useHash_ = true;
  const ClassTableEntry** slots_ = nullptr;
  size_t slotCount_ = 0;
  size_t placed_ = 0;
  const ClassTableEntry** hooks_ = nullptr;
  size_t hookCount_ = 0;
};

}  // namespace ovra

// The unload hook a flagged class object may answer.
struct IUnloadHook : IUnknown {
  virtual HRESULT OnUnload() = 0;

 protected:
  ~IUnloadHook() = default;
};
OLE_DECLARE_IID(IUnloadHook, "{932AB930-A190-11D1-8467-0000F875B9C6}");
