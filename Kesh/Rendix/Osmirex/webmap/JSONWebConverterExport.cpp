// The CIM-to-web entries of the converter. Maps and single layers go through the document writers and the layer
// entry; renderers, symbols, colours and point-cloud renderers through the JSON writer.
#include <Mervel/AnalyzerHelper.h>
#include <Mervel/CIMValues.h>
#include <Modelra/CIMColorJSON.h>
#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>
#include <Qzbase/XmlNamespaceUtil.h>
#include <Qzbase/ServerLogger.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/FeatureCollectionWriter.h"
#include "webmap/LayerEntryWriter.h"
#include "webmap/WebMapDocumentWriter.h"
#include "webmap/LayerTemplateExport.h"
#include "webmap/WebSceneWriter.h"
#include "webmap/MobileMapWriter.h"
#include "webmap/MobileSceneWriter.h"

namespace ovra {

namespace {

// The Mode2 feature service layer paths and the layer field maps of the option set.
void ReadExportOptions(JSONWebConverter& converter, IPropertySet* options) {
  // The converter's path list is filled only if the option holds an object and the list exists;
  // otherwise the option is passed over without an error. The caller empties the list and the
  // field maps first, because this function only adds to them.
  Variant value;
  if (options->GetProperty(BString(L"Mode2FeatureServiceLayerPaths"), &value) == S_OK && value.vt == VT_UNKNOWN &&
      converter.Mode2LayerPaths()) {
    ComPtr<IStringArray> paths = Kesh::As<IStringArray>(value.punkVal);
    LONG count = 0;
    // An element that cannot be read is left out and the rest are still added.
    if (paths && SUCCEEDED(paths->get_Count(&count)))
      for (LONG i = 0; i < count; ++i) {
        BString path;
        if (SUCCEEDED(paths->get_Element(i, path.Out()))) converter.Mode2LayerPaths()->Add(path);
      }
  }
  Variant maps;
  if (options->GetProperty(BString(L"WebMapLayerFieldMaps"), &maps) == S_OK) ReadLayerFieldMaps(converter, maps);
}

// "uri|id" pairs in key order, joined by ";"; a null text for an empty map.
BString JoinWebMapIds(const std::map<std::wstring, std::wstring>& ids) {
  // The null text still makes a valid VT_BSTR value, since a null BSTR stands for an empty string.
  if (ids.empty()) return BString();
  std::wstring text;
  for (const auto& [uri, id] : ids) {
    // The separator goes before every pair but the first, so none trails: the ids a=1 and b=2 give
    // "a|1;b|2".
    if (!text.empty()) text += L';';
    text += uri + L'|' + id;
  }
  return BString(text.c_str());
}

}  // namespace

// Clears what an earlier export left on the converter, loads the options, writes the document,
// then reports the layer ids through the settings. The converter's members carry the state between
// these steps, so their order matters.
HRESULT JSONWebConverter::ConvertCIMMapToWebMap(ICIMMapDocument* document, IUnknown* mapResolver,
                                                IJSONObject** webMap) {
  if (!document || !webMap) return E_POINTER;
  *webMap = nullptr;
  // The paths and id maps belong to one export; without this reset, entries of the previous map
  // would mix with those of this one.
  tolvexPaths_.Reset();
  webMapIdsByLayerURI_.clear();
  mobileItemIdsByLayerURI_.clear();
  if (currentMapDocument_.get() != document) currentMapDocument_ = document;
  // The renderer and symbol entries below pass this flag to the writer as well, so the value set
  // here also holds for later calls to them.
  webScene_ = false;
  writer_.outputMode = 0;

  std::wstring portalVersion;
  if (AnalyzerHelper::GetPortalVersion(L"", &portalVersion)) writer_.SetPortalVersion(BString(portalVersion.c_str()));

  if (mode2LayerPaths_) mode2LayerPaths_->RemoveAll();
  layerFieldMaps_.clear();
  // Options are read after the lists are emptied and before the document is written, so the
  // writers see just this call's settings. Without settings the writer keeps the options it had.
  if (settings_) {
    writer_.SetOptions(settings_.get());
    ReadExportOptions(*this, settings_.get());
  }

  const Kesh::JSONWrapper::JSONObj result = WriteWebMapDocument(*this, document, mapResolver, false, {}, nullptr);
  if (mode2LayerPaths_) mode2LayerPaths_->RemoveAll();

  // The settings serve as output too: the ids collected while writing go back to the caller as one
  // text. This happens even if no document came out, and an empty map stores an empty text, which
  // replaces an older one.
  if (settings_) {
    Variant ids;
    ids.vt = VT_BSTR;
    // Detach gives the string to the Variant, so it is not freed twice.
    ids.bstrVal = JoinWebMapIds(webMapIdsByLayerURI_).Detach();
    settings_->SetProperty(BString(L"cimLayerToWebmapIDMap"), ids);
  }
  // Whether CIM symbols were written is known only after the document is done, so this cannot move
  // up. The fallback version is set only when no target version exists; one already set is kept
  // and written as it is.
  if (writer_.wroteCIMSymbols) {
    if (writer_.TargetCimVersion().IsEmpty())
      writer_.SetTargetCimVersion(XmlNamespaceUtil::GetJSONDocumentVersion(310).c_str());
    if (result && !writer_.TargetCimVersion().IsEmpty())
      result.Get()->AddString(BString(L"cimVersion"), BString(writer_.TargetCimVersion().c_str()));
  }
  // Cleared before the result is tested, so a failed export does not leave the converter pointing
  // at the caller's document.
  currentMapDocument_ = nullptr;
  if (!result) return E_OUTOFMEMORY;
  return result.Get()->QueryInterface(IID_IJSONObject, reinterpret_cast<void**>(webMap));
}

HRESULT JSONWebConverter::ConvertCIMSceneToWebScene(ICIMMapDocument* document, IUnknown* mapResolver,
                                                    IJSONObject** webScene) {
  return ConvertCIMSceneToWebSceneImpl(*this, document, mapResolver, webScene);
}

// A layer that is left out is no error: the result is S_FALSE with a null object, so a caller that
// tests only SUCCEEDED must check the pointer too. A null map resolver is refused here, while
// ConvertCIMMapToWebMap passes it on.
HRESULT JSONWebConverter::ConvertCIMLayerToJSON(ICIMLayerDefinition* layer, IUnknown* mapResolver,
                                                IJSONObject** json) {
  if (!layer || !mapResolver || !json) return E_POINTER;
  *json = nullptr;
  const Kesh::JSONWrapper::JSONObj written = WriteLayerEntry(*this, layer, mapResolver);
  if (!written || written.GetMemberCount() == 0) return S_FALSE;
  return written.Get()->QueryInterface(IID_IJSONObject, reinterpret_cast<void**>(json));
}

// The caller receives the object before the writer runs, so it holds a reference to release even
// when the returned HRESULT is a failure.
HRESULT JSONWebConverter::ConvertRendererToJSON(ICIMRenderer* renderer, IUnknown* table, LONG geometryType,
                                                IJSONObject** json) {
  if (!json) return E_POINTER;
  *json = nullptr;
  ComPtr<IJSONObject> object = CreateJSONObject();
  if (!object) return E_OUTOFMEMORY;
  *json = object.get();
  // This reference is the caller's; the local pointer drops its own on return.
  object->AddRef();
  const ServerLogger logger(L"JSONWebConverter");
  unsigned char unsupported = 0;
  return writer_.QueryJSONRenderer(geometryType, table, &logger, renderer, object.get(), &unsupported, false,
                                   webScene_, false, L"", 4);
}

HRESULT JSONWebConverter::ConvertSymbolToJSON(ICIMSymbolReference* symbol, LONG geometryType, IJSONObject** json) {
  if (!json) return E_POINTER;
  *json = nullptr;
  ComPtr<IJSONObject> object = CreateJSONObject();
  if (!object) return E_OUTOFMEMORY;
  *json = object.get();
  object->AddRef();
  return writer_.QueryJSONSymbol(geometryType, symbol, object.get(), false, false, webScene_, false, false);
}

// Same ownership as the two entries above, but with a static serializer, so neither the writer's
// options nor the scene flag plays a part.
HRESULT JSONWebConverter::ConvertCIMColorToJSON(ICIMColor* color, IJSONArray** json) {
  if (!json) return E_POINTER;
  *json = nullptr;
  ComPtr<IJSONArray> array = CreateJSONArray();
  if (!array) return E_OUTOFMEMORY;
  *json = array.get();
  array->AddRef();
  return CIM::JSONSerializeCIMColorToJSONArray(color, array.get());
}

// The settings are given to the writer again here, since this entry may be called without a map
// export before it.
HRESULT JSONWebConverter::ConvertPointCloudRendererToJSON(ICIMPointCloudRenderer* renderer, IJSONObject** json) {
  if (!renderer || !json) return E_POINTER;
  *json = nullptr;
  if (settings_) writer_.SetOptions(settings_.get());
  return writer_.QueryJSONPointCloudRenderer(renderer, json);
}

HRESULT JSONWebConverter::ConvertCIMLayerToLayerTemplate(ICIMLayerDefinition* layer, IUnknown* mapResolver,
                                                         IPropertySet** parameters) {
  return ConvertCIMLayerToLayerTemplateImpl(*this, layer, mapResolver, parameters);
}

HRESULT JSONWebConverter::ConvertCIMMapToMobileMap(ICIMMapDocument* document, IUnknown* mapResolver,
                                                   IUnknown* /*unused*/, IJSONObject** json) {
  return ConvertCIMMapToMobileMapImpl(*this, document, mapResolver, json);
}

HRESULT JSONWebConverter::ConvertCIMSceneToMobileScene(ICIMMapDocument* document, IUnknown* mapResolver,
                                                       IUnknown* /*unused*/, IJSONObject** json) {
  return ConvertCIMSceneToMobileSceneImpl(*this, document, mapResolver, json);
}

HRESULT JSONWebConverter::ConvertCIMLayerToFeatureCollection(ICIMLayerDefinition* layer, IJSONObject** json,
                                                             ITable* table, IPropertySet* recordSetOptions) {
  return ConvertLayerToFeatureCollection(*this, layer, json, table, recordSetOptions);
}

}  // namespace ovra
