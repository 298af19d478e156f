/*
 * Turns a print request's web map into a layout document. The web map is converted to a CIM map,
 * the map options are applied to it, and a layout is set up from a copy of the template or from a
 * new document. The map content is then moved into that layout, its frames are pointed at the map,
 * and the layout options come last. The steps share the converter's current layout document, which
 * therefore has to be set before the content is moved.
 */
#include "webmap/PrintWebMapToLayout.h"

#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/ColorRampColors.h>
#include <Mervel/JSONWrapper.h>
#include <Mervel/ServiceConnections.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/LayoutMapFrame.h"
#include "webmap/PrintLayoutOptions.h"
#include "webmap/PrintMapExtent.h"

namespace ovra {

namespace {

// Null when there is no document, when its first item cannot be fetched, or when that item is not
// a map definition.
ComPtr<ICIMMapDefinition> FirstMapOf(ICIMMapDocument* document) {
  ComPtr<IArrayOfCIMDefinition> maps;
  ComPtr<ICIMDefinition> map;
  if (!document || document->get_MapDefinitions(maps.GetAddressOf()) != S_OK || !maps ||
      FAILED(maps->get_Item(0, map.GetAddressOf())))
    return nullptr;
  return Kesh::As<ICIMMapDefinition>(map.get());
}

// A private copy of the template through its CIM text. On failure the message names why, with
// the serializer's own error text when it left one.
HRESULT CopyLayoutTemplate(JSONWebConverter& converter, IUnknown* layoutTemplate, ComPtr<IUnknown>& copy) {
  auto serializer = CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
  if (!serializer) {
    converter.AddConverterMessage(L"The layout template cannot be copied.", kConverterError);
    return E_FAIL;
  }
  SetErrorInfo(0, nullptr);  // only the serializer's own error text may name the fault
  BString text;
  ComPtr<IUnknown> object;
  if (FAILED(serializer->ToJSON(layoutTemplate, text.Out())) ||
      FAILED(serializer->FromJSON(text.str().c_str(), object.GetAddressOf())) || !object) {
    // E_FAIL here is taken to mean that the serializer's error text was added; another result
    // brings the general message instead.
    if (converter.AddErrorInfoMessage() != E_FAIL)
      converter.AddConverterMessage(L"The layout template cannot be copied.", kConverterError);
    return E_FAIL;
  }
  // Text that reads back without error can still describe another kind of CIM object, so the type
  // is checked before copy is set.
  if (!Kesh::As<ICIMLayoutDocument>(object.get())) {
    converter.AddConverterMessage(L"The layout template is not a layout document.", kConverterError);
    return E_FAIL;
  }
  copy = object;
  return S_OK;
}

// The frame and its view each hold a map URI; both are changed so that they name the same map. A
// frame without a view gets just its own.
void PointFrameAt(ICIMMapFrame* frame, const std::wstring& uri) {
  frame->put_MapURI(uri.c_str());
  ComPtr<ICIMMapViewDefinition> view;
  if (frame->get_View(view.GetAddressOf()) == S_OK && view) view->put_MapURI(uri.c_str());
}

}  // namespace

HRESULT ApplyPrintWebMapToLayoutImpl(JSONWebConverter& converter, IJSONObject* webMap, IUnknown* layoutTemplate,
                                     BSTR mapFrameName, IUnknown** layoutDocument) {
  if (!webMap || !layoutDocument) return E_POINTER;

  // Connections start afresh: the manager over this converter's registrations is reset (other requests
  // keep theirs), and connections that failed before are tried again.
  if (ComPtr<IRemoteConnectionManager> manager = converter.ConnectionRegistrations().CreateManager())
    manager->Reset();
  Kesh::ResetAllBrokenConnections();

  ComPtr<ICIMMapDocument> mapDocument;
  HRESULT hr = static_cast<IJSONWebConverter&>(converter).ConvertWebMapToCIM(webMap, nullptr, mapDocument.GetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<ICIMMapDefinition> map = FirstMapOf(mapDocument.get());
  if (!map) return E_FAIL;

  map->put_EnableWraparound(VARIANT_FALSE);
  ComPtr<ICIMColor> background;
  // White is a fallback: a background colour the map already has is kept.
  if (map->get_BackgroundColor(background.GetAddressOf()) != S_OK || !background)
    if (ComPtr<ICIMColor> white = Kesh::CreateRGBColor(255, 255, 255, 100)) map->putref_BackgroundColor(white.get());

  const Kesh::JSONWrapper::JSONObj web(webMap);
  const Kesh::JSONWrapper::JSONObj mapOptions = web.GetChild(WebMapConstants::c_mapOptions);
  if (!mapOptions || mapOptions.IsEmpty()) return converter.AddMissingPropertyMessage(WebMapConstants::c_mapOptions);
  hr = ApplyPrintMapOptions(converter, mapOptions, map.get());
  if (FAILED(hr)) return hr;

  ComPtr<IUnknown>& current = converter.CurrentLayoutDocument();
  if (layoutTemplate) {
    ComPtr<IUnknown> copy;
    hr = CopyLayoutTemplate(converter, layoutTemplate, copy);
    // Assigned before the failure check: copy is still null after a failure, so the converter does
    // not keep a layout from an earlier request.
    current = copy;
    if (FAILED(hr)) return hr;
  } else {
    current = nullptr;
    current = CreateAs<IUnknown>(CLSID_CIMLayoutDocument);
    if (!Kesh::As<ICIMLayoutDocument>(current.get())) current = nullptr;
    if (!current) return E_FAIL;
  }

  MoveMapContentToLayout(converter, mapDocument.get());

  std::vector<ComPtr<ICIMMapFrame>> others;
  ComPtr<ICIMMapFrame> frame = FindWebMapMapFrame(converter, mapFrameName, &others);
  if (frame) {
    // Merging comes before PointFrameAt, which overwrites the URI by which the frame names its
    // template map.
    MergeTemplateMap(converter, map.get(), frame.get());
    BString uri;
    map->get_URI(uri.Out());
    PointFrameAt(frame.get(), uri.str());
    FitMapFrame(converter, map.get(), frame.get());
    // The other frames show the same map but are neither merged nor fitted.
    for (const ComPtr<ICIMMapFrame>& other : others) PointFrameAt(other.get(), uri.str());
  }

  Kesh::JSONWrapper::JSONObj layoutOptions = web.GetChild(L"layoutOptions");
  // An empty object stands in for absent options, so the layout step below runs either way.
  if (!layoutOptions) layoutOptions = Kesh::JSONWrapper::JSONObj(CreateJSONObject().get());
  // The result is not checked, as this step is best effort; the layout is returned even if no
  // option took effect.
  ApplyPrintLayoutOptions(converter, layoutOptions);

  // The caller receives its own reference through Detach, while the converter's current document
  // keeps another. The output pointer is written on success and left untouched by the earlier
  // returns.
  ComPtr<ICIMLayoutDocument> result = Kesh::As<ICIMLayoutDocument>(current.get());
  if (!result) return E_FAIL;
  *layoutDocument = result.Detach();
  return S_OK;
}

}  // namespace ovra
