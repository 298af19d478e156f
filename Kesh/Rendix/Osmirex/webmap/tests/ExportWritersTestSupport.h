// What the tests of the map-level export writers share: a live-layer double, a resolver double over it,
// CIM layers on the sample data and JSON read back as text.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <ole/refcounted.h>
#include <TestSupport.h>

#include "SceneViewTestSupport.h"
#include "webmap/WebMapResolver.h"

namespace webmaptest {

// A live layer whose facts the test sets.
class FakeLiveLayer final : public ole::RefCounted<IWebMapLiveLayer> {
 public:
  // The test writes these fields directly and the getters read them at call time, so a change made
  // after the layer was handed out shows in the next call.
  bool timeEnabled = false;
  std::wstring identifier;
  // When false, GetStepSettings answers S_FALSE, though it has already written the interval and
  // units.
  bool hasSteps = false;
  double interval = 0.0;
  LONG units = 0;
  // Kept apart from the stops themselves, so a test can tell an empty array of stops from no
  // array.
  bool hasStops = false;
  std::vector<double> stops;
  bool hasRange = false;
  ComPtr<ICIMLayerFloorFilterSettings> floorSettings;
  ComPtr<IArrayOfCIMFieldDescription> fields;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    // The out pointer is already null here, so a refused interface never leaves a stale pointer
    // with the caller.
    if (iid != IID_IUnknown && iid != IID_IWebMapLiveLayer) return E_NOINTERFACE;
    *out = static_cast<IWebMapLiveLayer*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT get_TimeEnabled(VARIANT_BOOL* enabled) override {
    *enabled = timeEnabled ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_Identifier(BSTR* text) override {
    *text = identifier.empty() ? nullptr : SysAllocString(identifier.c_str());
    return S_OK;
  }
  HRESULT GetStepSettings(double* stepInterval, LONG* stepUnits, SAFEARRAY** stepStops) override {
    *stepInterval = interval;
    *stepUnits = units;
    *stepStops = nullptr;
    if (!hasSteps) return S_FALSE;
    if (hasStops) {
      *stepStops = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(stops.size()));
      // SafeArrayPutElement takes the address of the index and copies the value in. The finished
      // array belongs to the caller, who destroys it.
      for (LONG i = 0; i < static_cast<LONG>(stops.size()); ++i) SafeArrayPutElement(*stepStops, &i, &stops[i]);
    }
    return S_OK;
  }
  HRESULT get_TimeReference(ICIMTimeReference** reference) override {
    *reference = nullptr;
    return S_FALSE;
  }
  HRESULT get_HasRange(VARIANT_BOOL* range) override {
    *range = hasRange ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_FloorSettings(ICIMLayerFloorFilterSettings** settings) override {
    *settings = ComPtr<ICIMLayerFloorFilterSettings>(floorSettings).Detach();
    // The temporary ComPtr above adds a reference and Detach passes it to the caller, so the field
    // keeps its own. An unset field gives null and S_FALSE.
    return *settings ? S_OK : S_FALSE;
  }
  HRESULT GetFieldDescriptions(IArrayOfCIMFieldDescription** descriptions) override {
    *descriptions = ComPtr<IArrayOfCIMFieldDescription>(fields).Detach();
    return *descriptions ? S_OK : S_FALSE;
  }
};

// Live layers by definition, as the host's map would give them.
class FakeResolver final : public ole::RefCounted<IWebMapResolver> {
 public:
  // Keyed by the definition's IUnknown pointer without holding a reference, so a definition has to
  // stay alive as long as its entry is used.
  std::map<IUnknown*, ComPtr<IWebMapLiveLayer>> layers;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IWebMapResolver) return E_NOINTERFACE;
    *out = static_cast<IWebMapResolver*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT ResolveDefinition(IUnknown* definition, IUnknown** live) override {
    *live = nullptr;
    ComPtr<IUnknown> identity;
    // Pointers to different interfaces of one object may differ, but COM promises the same
    // IUnknown pointer for it, which makes the lookup independent of the interface passed in.
    definition->QueryInterface(IID_IUnknown, identity.OutVoid());
    auto found = layers.find(identity.get());
    if (found == layers.end()) return S_FALSE;
    *live = ComPtr<IWebMapLiveLayer>(found->second).Detach();
    return S_OK;
  }
  HRESULT FindDefinition(const wchar_t*, ICIMDefinition** definition) override {
    *definition = nullptr;
    // Lookup by text finds nothing, whatever is asked for.
    return S_FALSE;
  }
  // The layer the resolver gives for `definition`, made on first use.
  FakeLiveLayer& For(IUnknown* definition) {
    ComPtr<IUnknown> identity;
    definition->QueryInterface(IID_IUnknown, identity.OutVoid());
    // The index operator inserts an empty slot for a new definition, and the reference lets the
    // code below fill it in place.
    ComPtr<IWebMapLiveLayer>& slot = layers[identity.get()];
    if (!slot) {
      auto* layer = new FakeLiveLayer;
      slot = ComPtr<IWebMapLiveLayer>(static_cast<IWebMapLiveLayer*>(layer));
      // A new object starts with one reference and the ComPtr adds another; releasing the first
      // leaves the map as the sole owner.
      layer->Release();
    }
    // The downcast holds for layers made here. An entry put into the public map by hand must be a
    // FakeLiveLayer too before For is called on its definition.
    return *static_cast<FakeLiveLayer*>(slot.get());
  }
};

inline ComPtr<FakeResolver> NewFakeResolver() {
  ComPtr<FakeResolver> resolver(new FakeResolver);
  // Drops the reference the object was born with, so the returned ComPtr holds the only one.
  resolver->Release();
  return resolver;
}

// A feature layer on the sample GeoPackage's dataset `dataset`, named and with the URI given.
inline ComPtr<ICIMFeatureLayerDefinition> SampleFeatureLayer(const wchar_t* dataset, const wchar_t* uri) {
  auto layer = ovra::CreateAs<ICIMFeatureLayerDefinition>(CLSID_CIMFeatureLayer);
  auto table = ovra::CreateAs<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  auto connection = ovra::CreateAs<ICIMDataConnection>(CLSID_CIMStandardDataConnection);
  // The path comes from SamplesDir, so the layer works wherever the samples are placed.
  const std::wstring database = L"DATABASE=" + (ovra::test::SamplesDir() / "naturalearth.gpkg").wstring();
  connection->put_WorkspaceConnectionString(database.c_str());
  connection->put_WorkspaceFactory(ovraCIMWorkspaceFactorySqlite);
  connection->put_Dataset(dataset);
  connection->put_DatasetType(5);
  table->putref_DataConnection(connection.get());
  layer->putref_FeatureTable(table.get());
  ComPtr<ICIMLayerDefinition> base = layer.As<ICIMLayerDefinition>();
  // The dataset's name doubles as the layer's name, so a test can find both by the same text.
  base->put_Name(dataset);
  base->put_URI(uri);
  return layer;
}

inline ComPtr<ICIMFieldDescription> FieldDescription(const wchar_t* name) {
  auto description = ovra::CreateAs<ICIMFieldDescription>(CLSID_CIMFieldDescription);
  description->put_FieldName(name);
  return description;
}

// Tries an object first, then an array; something that is neither gives an empty text.
inline std::string JSONText(IUnknown* json) {
  BString text;
  if (ComPtr<IJSONObject> object = ComPtr<IUnknown>(json).As<IJSONObject>()) {
    object->ToJSONString(text.Out());
  } else if (ComPtr<IJSONArray> array = ComPtr<IUnknown>(json).As<IJSONArray>()) {
    array->ToJSONString(text.Out());
  }
  return text.ToUtf8();
}

}  // namespace webmaptest
