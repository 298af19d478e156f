/*
 * Joins a converted web map to a layout template, working on the converter's current layout
 * document, which is fetched afresh wherever it is needed. MoveMapContentToLayout hands the map
 * document's definitions over, FindWebMapMapFrame picks the frame, MergeTemplateMap folds the map
 * behind that frame into the new one, and FitMapFrame sets the frame's background, view settings
 * and camera. The merge finds the template's map through the URI the frame holds, so it has to run
 * while the frame still names that map. Only the frame search reports messages; the other steps
 * skip what they cannot read or create.
 */
#include "webmap/LayoutMapFrame.h"

#include <cwchar>
#include <string>

#include <Formix/ClassIds.h>
#include <Formix/GeometryTypes.h>
#include <Formix/JSONConverterGeometry.h>
#include <Mervel/CIMValues.h>
#include <Mervel/LayoutUtility.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {

namespace {

// Null when the converter's current document does not implement the layout interface, so callers
// have to test the result before using it.
ComPtr<ICIMLayoutDocument> LayoutDocumentOf(JSONWebConverter& converter) {
  return Kesh::As<ICIMLayoutDocument>(converter.CurrentLayoutDocument().get());
}

// The array a layout document keeps under one property, made and stored when it has none.
template <class Array, class Get, class Put>
ComPtr<Array> LayoutArray(ICIMLayoutDocument* document, Get get, Put put, REFCLSID clsid) {
  ComPtr<Array> array;
  // A list counts as present only with S_OK and a non-null pointer; a success code with nothing
  // behind it still leads to a new list.
  if ((document->*get)(array.GetAddressOf()) == S_OK && array) return array;
  array = CreateAs<Array>(clsid);
  // A list the document refused is dropped, because whatever was added to it would never reach the
  // document.
  if (array && FAILED((document->*put)(array.get()))) array = nullptr;
  return array;
}

// Hands over the definition objects themselves, without cloning them, in their existing order. A
// null list on either side makes this a no-op, and an entry that cannot be read is passed over
// without stopping the rest.
void AppendDefinitions(IArrayOfCIMDefinition* from, IArrayOfCIMDefinition* to) {
  LONG count = 0;
  if (!from || !to || FAILED(from->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    if (SUCCEEDED(from->get_Item(i, definition.GetAddressOf())) && definition) to->Add(definition.get());
  }
}

std::wstring MapURIOf(ICIMMapFrame* frame) {
  BString uri;
  if (frame) frame->get_MapURI(uri.Out());
  return uri.str();
}

// COM guarantees a stable pointer only for IUnknown. Two interface pointers to one object may
// differ, so both sides are queried for IUnknown before they are compared.
bool SameObject(IUnknown* a, IUnknown* b) {
  return Kesh::As<IUnknown>(a).get() == Kesh::As<IUnknown>(b).get();
}

ComPtr<ILayoutUtility> LayoutUtility() { return CreateAs<ILayoutUtility>(mervel::CLSID_LayoutUtility); }

// The envelope of a geometry JSON text, in the geometry's own coordinates.
bool EnvelopeOfGeometryText(IJSONConverterGeometry* geometries, const BString& json, WKSEnvelope* box,
                            ISpatialReference** sr) {
  if (!geometries || json.str().empty()) return false;
  ComPtr<IGeometry> geometry;
  if (FAILED(geometries->ReadGeometryText(json, geometry.GetAddressOf())) || !geometry) return false;
  ComPtr<IEnvelope> envelope;
  VARIANT_BOOL empty = VARIANT_TRUE;
  // An empty envelope has no usable coordinates and counts as failure. The flag starts as true, so
  // an envelope is accepted only after it has said that it is not empty.
  if (FAILED(geometry->get_Envelope(envelope.GetAddressOf())) || !envelope ||
      FAILED(envelope->get_IsEmpty(&empty)) || empty != VARIANT_FALSE)
    return false;
  if (FAILED(envelope->QueryCoords(&box->XMin, &box->YMin, &box->XMax, &box->YMax))) return false;
  // The spatial reference is a bonus for callers that pass a pointer: its result is not checked,
  // so true can come with a null reference.
  if (sr) geometry->get_SpatialReference(sr);
  return true;
}

// A polygon symbol that fills with the colour.
ComPtr<ICIMSymbolReference> FillSymbolReference(ICIMColor* color) {
  // The colour is cloned so that the frame's symbol and the map definition do not share one colour
  // object; a later change to either would otherwise show in both.
  ComPtr<IClone> colorCopy;
  ComPtr<IClone> colorClone = Kesh::As<IClone>(color);
  if (!colorClone || FAILED(colorClone->Clone(colorCopy.GetAddressOf()))) return nullptr;
  auto fill = CreateAs<ICIMSolidFill>(CLSID_CIMSolidFill);
  auto layers = CreateAs<IArrayOfCIMSymbolLayer>(CLSID_ArrayOfCIMSymbolLayer);
  auto symbol = CreateAs<ICIMMultiLayerSymbol>(CLSID_CIMPolygonSymbol);
  auto reference = CreateAs<ICIMSymbolReference>(CLSID_CIMSymbolReference);
  if (!fill || !layers || !symbol || !reference) return nullptr;
  // Builds from the inside out: colour into fill, fill into layer list, list into symbol, symbol
  // into reference. One failed link gives null, so the caller never gets a half-built symbol.
  if (FAILED(fill->putref_Color(Kesh::As<ICIMColor>(colorCopy.get()).get())) ||
      FAILED(layers->Add(Kesh::As<ICIMSymbolLayer>(fill.get()).get())) || FAILED(symbol->putref_SymbolLayers(layers.get())) ||
      FAILED(reference->putref_Symbol(Kesh::As<ICIMSymbol>(symbol.get()).get())))
    return nullptr;
  return reference;
}

}  // namespace

// Does nothing unless the current document is a layout. The three lists are read without checking
// results, since a list that could not be read stays null and is tolerated further down.
void MoveMapContentToLayout(JSONWebConverter& converter, ICIMMapDocument* mapDocument) {
  ComPtr<ICIMLayoutDocument> layout = LayoutDocumentOf(converter);
  if (!layout || !mapDocument) return;
  ComPtr<IArrayOfCIMDefinition> layers, tables, maps;
  mapDocument->get_LayerDefinitions(layers.GetAddressOf());
  mapDocument->get_TableDefinitions(tables.GetAddressOf());
  mapDocument->get_MapDefinitions(maps.GetAddressOf());
  // The target list is an argument, so it is fetched or created before AppendDefinitions looks at
  // the source. The layout therefore ends up with a layer list, and below a table list, even when
  // the map document has none.
  AppendDefinitions(layers.get(), LayoutArray<IArrayOfCIMDefinition>(layout.get(), &ICIMLayoutDocument::get_LayerDefinitions,
                                                                     &ICIMLayoutDocument::putref_LayerDefinitions,
                                                                     CLSID_ArrayOfCIMDefinition).get());
  AppendDefinitions(tables.get(), LayoutArray<IArrayOfCIMDefinition>(layout.get(), &ICIMLayoutDocument::get_TableDefinitions,
                                                                     &ICIMLayoutDocument::putref_TableDefinitions,
                                                                     CLSID_ArrayOfCIMDefinition).get());
  // A layout document without a binary references list gets one, so the map's references are kept.
  ComPtr<IArrayOfCIMBinaryReference> references;
  LONG count = 0;
  if (mapDocument->get_BinaryReferences(references.GetAddressOf()) == S_OK && references &&
      SUCCEEDED(references->get_Count(&count)) && count > 0) {
    // Reached only when there is at least one reference to carry over, so no empty list is created
    // here, unlike for layers and tables.
    auto target = LayoutArray<IArrayOfCIMBinaryReference>(layout.get(), &ICIMLayoutDocument::get_BinaryReferences,
                                                          &ICIMLayoutDocument::putref_BinaryReferences,
                                                          CLSID_ArrayOfCIMBinaryReference);
    for (LONG i = 0; target && i < count; ++i) {
      ComPtr<ICIMBinaryReference> reference;
      if (SUCCEEDED(references->get_Item(i, reference.GetAddressOf())) && reference) target->Add(reference.get());
    }
  }
  // The map definition: the document's first map.
  ComPtr<ICIMDefinition> map;
  // Only the entry at index 0 is moved; further map definitions stay behind in the map document.
  if (maps && SUCCEEDED(maps->get_Item(0, map.GetAddressOf())) && map) {
    auto target = LayoutArray<IArrayOfCIMDefinition>(layout.get(), &ICIMLayoutDocument::get_MapDefinitions,
                                                      &ICIMLayoutDocument::putref_MapDefinitions, CLSID_ArrayOfCIMDefinition);
    if (target) target->Add(map.get());
  }
}

// Returns null without a message when there is no layout to search or the frames cannot be listed;
// the two messages are kept for a layout that was searched without success.
ComPtr<ICIMMapFrame> FindWebMapMapFrame(JSONWebConverter& converter, const wchar_t* name,
                                        std::vector<ComPtr<ICIMMapFrame>>* others) {
  ComPtr<ICIMLayoutDocument> document = LayoutDocumentOf(converter);
  ComPtr<ICIMLayout> layout;
  if (!document || document->get_Layout(layout.GetAddressOf()) != S_OK || !layout) return nullptr;
  ComPtr<ILayoutUtility> utility = LayoutUtility();
  auto frames = CreateAs<IArrayOfCIMElement>(CLSID_ArrayOfCIMElement);
  if (!utility || !frames || FAILED(utility->ListElements(layout.get(), IID_ICIMMapFrame, frames.get()))) return nullptr;
  LONG count = 0;
  frames->get_Count(&count);

  ComPtr<ICIMMapFrame> chosen;
  if (!name || !*name) {
    if (count == 0) {
      converter.AddConverterMessage(String(7118, ResourceModule()).c_str(), kConverterError);
      return nullptr;
    }
    // A lone frame is taken whatever its name is. With several, the name must match the default
    // exactly, including case: of "Main" and "WEBMAP_MAP_FRAME" the second is chosen, while "Main"
    // and "Inset" end in message 7117.
    for (LONG i = 0; i < count && !chosen; ++i) {
      ComPtr<ICIMElement> element;
      frames->get_Item(i, element.GetAddressOf());
      BString elementName;
      if (element) element->get_Name(elementName.Out());
      if (count == 1 || elementName.str() == kWebMapMapFrameName) chosen = Kesh::As<ICIMMapFrame>(element.get());
    }
    if (!chosen) {
      converter.AddConverterMessage(String::Format(String(7117, ResourceModule()).c_str(), kWebMapMapFrameName).c_str(),
                                    kConverterError);
      return nullptr;
    }
  } else {
    // The name is looked up among the layout's elements rather than in the frame list, so a name
    // that belongs to another kind of element leaves the frame null and also ends in 7117.
    ComPtr<ICIMElement> element;
    if (utility->FindElementByName(layout.get(), name, element.GetAddressOf()) == S_OK)
      chosen = Kesh::As<ICIMMapFrame>(element.get());
    if (!chosen) {
      converter.AddConverterMessage(String::Format(String(7117, ResourceModule()).c_str(), name).c_str(), kConverterError);
      return nullptr;
    }
  }

  const std::wstring uri = MapURIOf(chosen.get());
  // Runs only when the caller asked for the other frames. The chosen frame is left out by object
  // identity, since its own URI would match.
  for (LONG i = 0; others && i < count; ++i) {
    ComPtr<ICIMElement> element;
    frames->get_Item(i, element.GetAddressOf());
    ComPtr<ICIMMapFrame> frame = Kesh::As<ICIMMapFrame>(element.get());
    if (!frame || SameObject(frame.get(), chosen.get())) continue;
    if (QzCompareNoCase(MapURIOf(frame.get()).c_str(), uri.c_str()) == 0) others->push_back(frame);
  }
  return chosen;
}

// Without a layout document, its map list or a definition for the frame's URI, the new map stays
// untouched. The URI comparison here is exact, including case.
void MergeTemplateMap(JSONWebConverter& converter, ICIMMapDefinition* newMap, ICIMMapFrame* frame) {
  ComPtr<ICIMLayoutDocument> document = LayoutDocumentOf(converter);
  ComPtr<IArrayOfCIMDefinition> maps;
  if (!document || !newMap || !frame || document->get_MapDefinitions(maps.GetAddressOf()) != S_OK || !maps) return;
  const std::wstring uri = MapURIOf(frame);
  LONG count = 0, found = -1;
  maps->get_Count(&count);
  ComPtr<ICIMMapDefinition> templateMap;
  // The new map itself is never taken for the template's, even when their URIs agree.
  for (LONG i = 0; i < count && found < 0; ++i) {
    ComPtr<ICIMDefinition> definition;
    BString definitionUri;
    if (FAILED(maps->get_Item(i, definition.GetAddressOf())) || !definition || SameObject(definition.get(), newMap))
      continue;
    definition->get_URI(definitionUri.Out());
    if (definitionUri.str() != uri) continue;
    templateMap = Kesh::As<ICIMMapDefinition>(definition.get());
    // The index is recorded only for an entry that really is a map, so another kind of definition
    // with the same URI does not end the search.
    if (templateMap) found = i;
  }
  if (!templateMap) return;

  SAFEARRAY* raw = nullptr;
  std::vector<std::wstring> layers;
  if (newMap->get_Layers(&raw) == S_OK) layers = Kesh::TextsOf(raw);
  raw = nullptr;
  if (templateMap->get_Layers(&raw) == S_OK) {
    // The template's layers go after the new map's, so new {a, b} and template {t} give {a, b, t}.
    for (std::wstring& layer : Kesh::TextsOf(raw)) layers.push_back(std::move(layer));
    if (SAFEARRAY* merged = Kesh::NewTextsArray(layers)) {
      newMap->put_Layers(merged);
      // The array was created here and is only lent to the setter, so it has to be destroyed here.
      SafeArrayDestroy(merged);
    }
  }
  ComPtr<ICIMGeneralPlacementProperties> placement;
  ComPtr<IClone> placementCopy;
  ComPtr<IClone> placementClone;
  // A clone is stored, so the new map does not depend on an object that belongs to the map about
  // to be removed.
  if (templateMap->get_GeneralPlacementProperties(placement.GetAddressOf()) == S_OK &&
      (placementClone = Kesh::As<IClone>(placement.get())) &&
      SUCCEEDED(placementClone->Clone(placementCopy.GetAddressOf())))
    newMap->putref_GeneralPlacementProperties(Kesh::As<ICIMGeneralPlacementProperties>(placementCopy.get()).get());
  // Removal comes last, once layers and placement have been taken over. The index still holds
  // because nothing above changes the list.
  maps->Remove(found);
}

void FitMapFrame(JSONWebConverter& converter, ICIMMapDefinition* map, ICIMMapFrame* frame) {
  if (!map || !frame) return;
  ComPtr<ICIMViewSettings> settings;
  // A frame without view settings gets new ones. If they cannot be stored the pointer is cleared,
  // and the later steps that need settings are skipped while background and camera are still
  // handled.
  if (frame->get_ViewSettings(settings.GetAddressOf()) != S_OK || !settings) {
    settings = CreateAs<ICIMViewSettings>(CLSID_CIMViewSettings);
    if (settings && FAILED(frame->putref_ViewSettings(settings.get()))) settings = nullptr;
  }

  // Background: the graphic frame fills with the map's background colour.
  ComPtr<ICIMColor> background;
  ComPtr<ICIMFrameElement> element = Kesh::As<ICIMFrameElement>(frame);
  if (element && map->get_BackgroundColor(background.GetAddressOf()) == S_OK && background) {
    if (ComPtr<ICIMSymbolReference> symbol = FillSymbolReference(background.get())) {
      ComPtr<ICIMGraphicFrame> graphicFrame;
      // An existing graphic frame is reused, which leaves its other properties alone; a new one is
      // made only when there is none.
      if (element->get_GraphicFrame(graphicFrame.GetAddressOf()) != S_OK || !graphicFrame) {
        graphicFrame = CreateAs<ICIMGraphicFrame>(CLSID_CIMGraphicFrame);
        if (graphicFrame && FAILED(element->putref_GraphicFrame(graphicFrame.get()))) graphicFrame = nullptr;
      }
      if (graphicFrame) graphicFrame->putref_BackgroundSymbol(symbol.get());
    }
  }

  BString extentJson;
  WKSEnvelope extent;
  ComPtr<ISpatialReference> extentSr;
  const bool hasExtent = map->get_DefaultExtent(extentJson.Out()) == S_OK &&
                         EnvelopeOfGeometryText(converter.GeometryConverter(), extentJson, &extent, extentSr.GetAddressOf());
  // Zero stands for "not given" for both values, and the choices below test for it.
  const double scale = Kesh::DoubleOr(map, &ICIMMapDefinition::get_Scale, 0.0);
  const double rotation = Kesh::DoubleOr(map, &ICIMMapDefinition::get_Rotation, 0.0);
  // A scale takes precedence over the extent. With scale 24000 the extent text is not put into the
  // settings even if it is readable; with scale 0 and a readable extent it is. With neither, the
  // settings keep their mode and source.
  if (settings && hasExtent && scale == 0) {
    settings->put_Mode(3);
    settings->put_Source(0);
    settings->put_Extent(extentJson);
  } else if (settings && scale != 0) {
    settings->put_Mode(1);
    settings->put_Source(0);
  }

  ComPtr<ICIMMapViewDefinition> view;
  ComPtr<ICIMCamera> camera;
  // Background and view settings are already in place here; a frame without a view or camera keeps
  // those and only misses the fitting.
  if (frame->get_View(view.GetAddressOf()) != S_OK || !view || view->get_Camera(camera.GetAddressOf()) != S_OK || !camera)
    return;
  if (hasExtent) {
    BString shapeJson;
    WKSEnvelope shape;
    ComPtr<ICIMLayout> layout;
    ComPtr<ICIMPage> page;
    // Stays unknown when the page cannot be read, and the fit is still attempted with that value.
    LONG pageUnits = formix::kUnitUnknown;
    ComPtr<ICIMLayoutDocument> document = LayoutDocumentOf(converter);
    if (document && document->get_Layout(layout.GetAddressOf()) == S_OK && layout &&
        layout->get_Page(page.GetAddressOf()) == S_OK && page)
      page->get_Units(&pageUnits);
    ComPtr<ILayoutUtility> utility = LayoutUtility();
    if (utility && element && element->get_FrameShape(shapeJson.Out()) == S_OK &&
        EnvelopeOfGeometryText(converter.GeometryConverter(), shapeJson, &shape, nullptr))
      utility->FitCameraToExtent(camera.get(), extent, extentSr.get(), shape, pageUnits);
    // The camera's heading has the opposite sign of the map's rotation, so 30 becomes -30. Zero is
    // handled apart because negating it would give -0.0.
    camera->put_Heading(rotation == 0 ? 0.0 : -rotation);
    // Has to follow the fit, so that a positive map scale is what the camera ends up with.
    if (scale > 0) camera->put_Scale(scale);
  }
  // Done last, and also without an extent, so the settings get the camera in its final state.
  if (settings) settings->putref_Camera(camera.get());
}

}  // namespace ovra
