// The COM object base of every class of the module: reference count, controlling unknown
// for aggregation, the module object count, and the ISupportErrorInfo and IClassID
// tear-offs.
#pragma once

#include <atomic>

#include <ole/comptr.h>
#include <ole/refcounted.h>

#include "frame/ModuleState.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The in-house class-id interface.
struct IClassID : IUnknown {
  virtual HRESULT GetCLSID(CLSID* clsid) = 0;
  virtual HRESULT GetProgID(BSTR* progId) = 0;

 protected:
  ~IClassID() = default;
};
OLE_DECLARE_IID(IClassID, "{9F9650F1-5F49-4041-BA0F-D10BAFF1D7BC}");

// The object's own, non-delegating unknown methods. Their names differ from IUnknown's so
// that a class's IUnknown methods can forward to the controlling unknown while these stay
// its own; ovra::Unknown::InnerUnknown() is the IUnknown that reaches them.
struct IOVRAInternalUnknown {
  virtual HRESULT InternalQueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG InternalAddRef() = 0;
  virtual ULONG InternalRelease() = 0;

 protected:
  ~IOVRAInternalUnknown() = default;
};

struct UnknownErrorBase {
  virtual const wchar_t* GetErrorSource() const { return nullptr; }
  virtual const wchar_t* GetHelpFile() const { return nullptr; }

 protected:
  ~UnknownErrorBase() = default;
};

namespace ovra {

class Unknown : public IOVRAInternalUnknown, public UnknownErrorBase {
 public:
  explicit Unknown(IUnknown* outer);
  Unknown(const Unknown&) = delete;
  Unknown& operator=(const Unknown&) = delete;

  // Classes override this to answer their own interfaces, then call the base.
  HRESULT InternalQueryInterface(REFIID iid, void** out) override;
  ULONG InternalAddRef() override;
  ULONG InternalRelease() override;

  virtual const wchar_t* GetClassName() const { return L"Unknown"; }
  virtual ~Unknown();
  // The base has no class id: it answers E_FAIL with GUID_NULL.
  virtual HRESULT GetClassID(CLSID* clsid);
  virtual void OnFinalRelease() {}

  IUnknown* ControllingUnknown() const { return controlling_; }
  // The non-delegating IUnknown: the identity of an object that is not aggregated, and what
  // an aggregating outer object holds.
  IUnknown* InnerUnknown() { return &inner_; }
  ULONG RefCount() const { return refs_.load(); }

 protected:
  // Hands out `iface` (one of this object's interfaces) with a reference added through it.
  template <class I>
  static HRESULT Answer(I* iface, void** out) {
    *out = iface;
    iface->AddRef();
    return S_OK;
  }

 private:
  class Inner final : public IUnknown {
   public:
    explicit Inner(Unknown* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override { return owner_->InternalQueryInterface(iid, out); }
    ULONG AddRef() override { return owner_->InternalAddRef(); }
    ULONG Release() override { return owner_->InternalRelease(); }

   private:
    Unknown* owner_;
  };

  Inner inner_{this};
  IUnknown* controlling_;
  std::atomic<ULONG> refs_{1};
};

// Lighter base of the same kind: ISupportErrorInfo implemented directly, no IClassID.
class SimpleUnknown : public UnknownErrorBase, public ole::RefCounted<ISupportErrorInfo> {
 public:
  SimpleUnknown();
  virtual ~SimpleUnknown();
  SimpleUnknown(const SimpleUnknown&) = delete;
  SimpleUnknown& operator=(const SimpleUnknown&) = delete;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
};

// Installs COM error info on the thread: description from `text`, else from string-table
// entry `id`; source and help file from `object`. Returns `hr` in every case.
HRESULT RaiseErrorInfo(const UnknownErrorBase* object, HRESULT hr, UINT id, const wchar_t* text, REFIID iid);

}  // namespace ovra

// The IUnknown methods of a class's COM interfaces: they forward to the controlling unknown.
#define OVRA_DELEGATING_UNKNOWN()                                       \
  HRESULT QueryInterface(REFIID iid, void** out) override {             \
    return ControllingUnknown()->QueryInterface(iid, out);              \
  }                                                                     \
  ULONG AddRef() override { return ControllingUnknown()->AddRef(); }    \
  ULONG Release() override { return ControllingUnknown()->Release(); }

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
