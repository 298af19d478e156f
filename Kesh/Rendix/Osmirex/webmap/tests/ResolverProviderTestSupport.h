// A resolver provider double (the host's web resource wrapper) for the export writers' tests: it counts what
// it is asked for and answers with its own symbol resolver, modification resource and voxel resource, with
// null objects or with failures; the resources record what they are given.
#pragma once

#include <string>
#include <vector>

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Osmirex/WebStyleInterfaces.h>
#include <Qzbase/IJSONObject.h>
#include <ole/comptr.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace webmaptest {

// Reference counting of the doubles; `addRefs` counts the references callers took.
template <class I>
class CountedDouble : public I {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != ole::iid_of<I>()) return E_NOINTERFACE;
    *out = static_cast<I*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override {
    ++addRefs;
    return ++refs;
  }
  ULONG Release() override {
    const ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }

  ULONG refs = 1;
  ULONG addRefs = 0;

 protected:
  virtual ~CountedDouble() = default;
};

// A new double held by the returned pointer only.
template <class T>
ComPtr<T> NewDouble() {
  ComPtr<T> held;
  held.Attach(new T);
  return held;
}

// The symbol resolver: a web style that does nothing.
class FakeSymbolResolver final : public CountedDouble<IWebStyle> {
 public:
  HRESULT Init(ICIMRepository*, BSTR, BSTR, VARIANT_BOOL, VARIANT_BOOL, VARIANT_BOOL, LONG) override { return E_NOTIMPL; }
  HRESULT InitEx(ICIMRepository*, BSTR, BSTR, VARIANT_BOOL, VARIANT_BOOL, VARIANT_BOOL, LONG, VARIANT_BOOL,
                 VARIANT_BOOL) override {
    return E_NOTIMPL;
  }
  HRESULT put_URLPrefix(BSTR) override { return E_NOTIMPL; }
  HRESULT put_ItemRelativeReferences(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_OutputFolder(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_WorkingFolder(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_ItemRelativeReferences(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT AddSymbolReference(ICIMSymbolReference*, ICIMSymbolReference**) override { return E_NOTIMPL; }
  HRESULT WriteStyleItems(IUnknown*) override { return E_NOTIMPL; }
  HRESULT WriteArchives(SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT Reset() override { return E_NOTIMPL; }
  HRESULT get_ItemCount(LONG*) override { return E_NOTIMPL; }
  HRESULT SetPortalVersion(BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT GetPortalVersion(BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT WriteRules(BSTR) override { return E_NOTIMPL; }
  HRESULT SetCIMStyleUrl(BSTR) override { return E_NOTIMPL; }
  HRESULT SetGltfOptions(VARIANT_BOOL, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT InitDictionaryInfo(IJSONObject*) override { return E_NOTIMPL; }
  HRESULT put_FilesPerArchive(LONG) override { return E_NOTIMPL; }
  HRESULT get_LastError(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Web2DOnly(VARIANT_BOOL) override { return E_NOTIMPL; }
};

// Records each scene layer it is given and puts a "modifications" text into the layer's JSON.
class FakeModificationResource final : public CountedDouble<IWebSceneLayerModificationResource> {
 public:
  struct Call {
    std::wstring layerPath;
    IJSONObject* layerJSON;
    VARIANT_BOOL modifications;
  };
  std::vector<Call> calls;

  HRESULT Write(BSTR layerPath, IJSONObject* layerJSON, VARIANT_BOOL modifications) override {
    calls.push_back({layerPath ? layerPath : L"", layerJSON, modifications});
    if (layerJSON) Kesh::JSONWrapper::JSONObj(layerJSON).AddProperty(L"modifications", L"./modifications/m.json");
    return S_OK;
  }
  HRESULT ZipResources(SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT get_ResourceCount(ULONG*) override { return E_NOTIMPL; }
  HRESULT Init(ICIMRepository*, BSTR, BSTR, VARIANT_BOOL, VARIANT_BOOL, VARIANT_BOOL, LONG) override {
    return E_NOTIMPL;
  }
};

// Records each voxel layer it is given; its failure must not reach the writer's caller.
class FakeVoxelResource final : public CountedDouble<IWebVoxelStaticSectionResource> {
 public:
  std::vector<ComPtr<ICIMVoxelLayerDefinition>> layers;

  HRESULT Write(ICIMVoxelLayerDefinition* layer) override {
    layers.emplace_back(layer);
    return E_FAIL;
  }
  HRESULT ZipResources(SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT get_ResourceCount(ULONG*) override { return E_NOTIMPL; }
  HRESULT Init(ICIMRepository*, BSTR, BSTR, LONG) override { return E_NOTIMPL; }
};

class FakeResolverProvider final : public CountedDouble<IWebResourceWrapper> {
 public:
  // How its getters answer: with their object, with S_OK and null, or with E_FAIL and null.
  enum class Answer { Object, Null, Failure };
  Answer answer = Answer::Object;
  int styleRequests = 0, modificationRequests = 0, voxelRequests = 0;
  ComPtr<FakeSymbolResolver> symbolResolver = NewDouble<FakeSymbolResolver>();
  ComPtr<FakeModificationResource> modifications = NewDouble<FakeModificationResource>();
  ComPtr<FakeVoxelResource> voxels = NewDouble<FakeVoxelResource>();

  HRESULT Init(ICIMRepository*, BSTR, BSTR, VARIANT_BOOL, VARIANT_BOOL, VARIANT_BOOL, LONG) override {
    return E_NOTIMPL;
  }
  HRESULT get_Archives(SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT get_ResourceCount(ULONG*) override { return E_NOTIMPL; }
  HRESULT SetPortalVersion(BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT Reserved() override { return E_NOTIMPL; }
  HRESULT get_WebStyle(IWebStyle** style) override { return HandOut(symbolResolver, style, styleRequests); }
  HRESULT get_ModificationResource(IWebSceneLayerModificationResource** resource) override {
    return HandOut(modifications, resource, modificationRequests);
  }
  HRESULT get_VoxelResource(IWebVoxelStaticSectionResource** resource) override {
    return HandOut(voxels, resource, voxelRequests);
  }

 private:
  // The hand-out's own reference is not counted in the object's `addRefs`.
  template <class T, class I>
  HRESULT HandOut(const ComPtr<T>& held, I** out, int& requests) {
    ++requests;
    if (!out) return E_POINTER;
    *out = nullptr;
    if (answer == Answer::Failure) return E_FAIL;
    if (answer == Answer::Null) return S_OK;
    ++held->refs;
    *out = held.get();
    return S_OK;
  }
};

}  // namespace webmaptest

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
