#include <gtest/gtest.h>

#include <ole/stream.h>
#include <Qzbase/BString.h>

#include "frame/ClassFactory.h"
#include "frame/ModuleState.h"
#include "frame/Unknown.h"

namespace {

struct IProbe : IUnknown {
  virtual int Value() = 0;

 protected:
  ~IProbe() = default;
};

}  // namespace
OLE_DECLARE_IID(IProbe, "{11111111-2222-3333-4444-555555555555}");

namespace {

// A class on the base with one interface; `source` gives it an error source.
class Probe final : public ovra::Unknown, public IProbe {
 public:
  explicit Probe(IUnknown* outer, const wchar_t* source = nullptr) : Unknown(outer), source_(source) {}
  OVRA_DELEGATING_UNKNOWN()
  HRESULT InternalQueryInterface(REFIID iid, void** out) override {
    if (out && iid == IID_IProbe) return Answer(static_cast<IProbe*>(this), out);
    return Unknown::InternalQueryInterface(iid, out);
  }
  int Value() override { return 42; }
  const wchar_t* GetErrorSource() const override { return source_; }
  const wchar_t* GetHelpFile() const override { return source_ ? L"\"Probe.hlp\"" : nullptr; }

 private:
  const wchar_t* source_;
};

TEST(Unknown, ErrorInfoTearOffOnlyWithAnErrorSource) {
  auto* silent = new Probe(nullptr, nullptr);
  ComPtr<ISupportErrorInfo> support;
  EXPECT_EQ(silent->InternalQueryInterface(IID_ISupportErrorInfo, support.OutVoid()), E_NOINTERFACE);
  silent->InternalRelease();

  auto* probe = new Probe(nullptr, L"\"ovraRendix.Probe\"");
  ASSERT_EQ(probe->InternalQueryInterface(IID_ISupportErrorInfo, support.OutVoid()), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IStream), S_OK);
  // A tear-off asked for IUnknown gives the owner's own unknown.
  ComPtr<IUnknown> fromTearOff;
  ASSERT_EQ(support->QueryInterface(IID_IUnknown, fromTearOff.OutVoid()), S_OK);
  EXPECT_EQ(fromTearOff.get(), probe->InnerUnknown());
  fromTearOff = nullptr;
  probe->InternalRelease();
  // The tear-off still holds the owner.
  LONG before = ovra::ModuleObjectCount();
  support = nullptr;
  EXPECT_EQ(ovra::ModuleObjectCount(), before - 1);
}

TEST(Unknown, ClassIdTearOffsAreDistinctAndKeepTheOwnerAlive) {
  LONG start = ovra::ModuleObjectCount();
  auto* probe = new Probe(nullptr, nullptr);
  ComPtr<IClassID> a, b;
  ASSERT_EQ(probe->InternalQueryInterface(IID_IClassID, a.OutVoid()), S_OK);
  ASSERT_EQ(probe->InternalQueryInterface(IID_IClassID, b.OutVoid()), S_OK);
  EXPECT_NE(a.get(), b.get());
  probe->InternalRelease();
  EXPECT_EQ(ovra::ModuleObjectCount(), start + 1);
  CLSID clsid;
  EXPECT_EQ(a->GetCLSID(&clsid), E_FAIL);  // the base has no class id
  EXPECT_EQ(clsid, GUID_NULL);
  BSTR progId = nullptr;
  EXPECT_EQ(a->GetProgID(&progId), E_FAIL);
  EXPECT_EQ(a->GetProgID(nullptr), E_POINTER);
  a = nullptr;
  b = nullptr;
  EXPECT_EQ(ovra::ModuleObjectCount(), start);
}

TEST(Unknown, AggregatedObjectCountsOnTheOuter) {
  struct Outer : IUnknown {
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
  } outer;
  auto* probe = new Probe(&outer, nullptr);
  ComPtr<IProbe> iface;
  ASSERT_EQ(probe->InternalQueryInterface(IID_IProbe, iface.OutVoid()), S_OK);
  EXPECT_EQ(outer.refs, 2u);
  EXPECT_EQ(probe->RefCount(), 1u);
  EXPECT_EQ(iface->Value(), 42);
  iface = nullptr;
  EXPECT_EQ(outer.refs, 1u);
  LONG before = ovra::ModuleObjectCount();
  EXPECT_EQ(probe->InnerUnknown()->Release(), 0u);
  EXPECT_EQ(ovra::ModuleObjectCount(), before - 1);
}

// An outer object aggregating a Probe made by its class object; it holds only the inner
// unknown and answers everything but IUnknown through it.
class Aggregate final : public IUnknown {
 public:
  Aggregate() {
    ComPtr<IClassFactory> factory;
    factory.Attach(new ovra::ClassFactory<Probe>());
    void* out = this;
    EXPECT_EQ(factory->CreateInstance(this, IID_IProbe, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    created = factory->CreateInstance(this, IID_IUnknown, &out);
    inner = static_cast<IUnknown*>(out);
  }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown) return inner->QueryInterface(iid, out);
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }

  HRESULT created = E_FAIL;
  IUnknown* inner = nullptr;
  ULONG refs = 1;
};

TEST(Unknown, AggregationThroughTheInnerUnknown) {
  LONG start = ovra::ModuleObjectCount();
  Aggregate outer;
  ASSERT_EQ(outer.created, S_OK);
  ASSERT_NE(outer.inner, nullptr);
  EXPECT_EQ(ovra::ModuleObjectCount(), start + 1);

  // The inner unknown answers the object's interfaces; they count on and delegate to the outer.
  ComPtr<IProbe> probe;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IProbe, probe.OutVoid()), S_OK);
  EXPECT_EQ(probe->Value(), 42);
  EXPECT_EQ(outer.refs, 2u);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(probe->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
  identity = nullptr;
  probe = nullptr;
  EXPECT_EQ(outer.refs, 1u);

  // Asked for IUnknown, the inner unknown gives itself and counts on the inner object.
  IUnknown* self = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
  EXPECT_EQ(self, outer.inner);
  EXPECT_EQ(outer.inner->AddRef(), 3u);
  EXPECT_EQ(outer.inner->Release(), 2u);
  EXPECT_EQ(self->Release(), 1u);
  EXPECT_EQ(outer.refs, 1u);
  void* none = &none;
  EXPECT_EQ(outer.inner->QueryInterface(IID_IStream, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);

  // The object lives as long as the inner count.
  EXPECT_EQ(ovra::ModuleObjectCount(), start + 1);
  EXPECT_EQ(outer.inner->Release(), 0u);
  EXPECT_EQ(ovra::ModuleObjectCount(), start);
}

// Not aggregated, the inner unknown is the object's identity.
TEST(Unknown, InnerUnknownIsTheIdentity) {
  ComPtr<IClassFactory> factory;
  factory.Attach(new ovra::ClassFactory<Probe>());
  ComPtr<IUnknown> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()), S_OK);
  ComPtr<IProbe> probe;
  ASSERT_EQ(object->QueryInterface(IID_IProbe, probe.OutVoid()), S_OK);
  EXPECT_EQ(static_cast<Probe*>(probe.get())->InnerUnknown(), object.get());
  ComPtr<IUnknown> identity;
  ASSERT_EQ(probe->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
  EXPECT_EQ(identity.get(), object.get());
  EXPECT_EQ(static_cast<Probe*>(probe.get())->RefCount(), 3u);
}

TEST(Unknown, RaiseErrorInfoTextIdAndMissingEntry) {
  Probe probe(nullptr, L"\"ovraRendix.Probe\"");
  const IID iid = IID_IProbe;
  EXPECT_EQ(ovra::RaiseErrorInfo(&probe, E_FAIL, 5045, L"given text", iid), E_FAIL);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BString description, source, help;
  info->GetDescription(&description);
  info->GetSource(&source);
  info->GetHelpFile(&help);
  GUID guid;
  DWORD context = 7;
  info->GetGUID(&guid);
  info->GetHelpContext(&context);
  EXPECT_EQ(description.str(), L"given text");
  EXPECT_EQ(source.str(), L"\"ovraRendix.Probe\"");
  EXPECT_EQ(help.str(), L"\"Probe.hlp\"");
  EXPECT_EQ(guid, iid);
  EXPECT_EQ(context, 0u);

  // From the string table.
  EXPECT_EQ(ovra::RaiseErrorInfo(&probe, E_INVALIDARG, 5487, nullptr, iid), E_INVALIDARG);
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  info->GetDescription(&description);
  EXPECT_EQ(description.str(), L"Failed to find the map.");

  // A missing entry leaves the thread's error info as it was.
  ovra::RaiseErrorInfo(&probe, E_FAIL, 0, L"earlier", iid);
  EXPECT_EQ(ovra::RaiseErrorInfo(&probe, E_ABORT, 1, nullptr, iid), E_ABORT);
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  info->GetDescription(&description);
  EXPECT_EQ(description.str(), L"earlier");
}

}  // namespace
