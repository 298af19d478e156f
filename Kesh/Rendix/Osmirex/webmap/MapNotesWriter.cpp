/*
 * Turns a layer into the JSON of a feature collection, choosing the path by the layer's interface.
 * Group members and single feature layers go through the shared feature layer writer. A graphics
 * layer is resolved to its element container, its elements are copied and sorted into four
 * buckets, and each filled bucket becomes one layer with its own definition, features and extent.
 * The coordinate precision is state shared along that last path: it is passed by reference from
 * the collection down to the single feature, so a value set by one curve stays in force for what
 * follows.
 */
#include "webmap/MapNotesWriter.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <Formix/ClassIds.h>
#include <Formix/GeometryTypes.h>
#include <Formix/JSONConverterGeometry.h>
#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/ElementUtil.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/MultidimensionalSource.h>
#include <Osmirex/WebMapResolverInterfaces.h>
#include <Qzbase/BString.h>
#include <Qzbase/IClone.h>
#include <Tabulon/Table.h>

#include "frame/TypedCreators.h"
#include "webmap/FeatureCollectionWriter.h"
#include "webmap/FeatureLayerDefinitionWriter.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {

using Kesh::JSONWrapper::JSONObj;

namespace {

// Graphics of this kind are not map notes.
constexpr IID kExcludedGraphicKind = OLE_GUID("{CA052026-250F-4B0F-88E2-CC14533571C0}");
// Bounds the loop in MapNotesCurvePrecision; a side of 1e-20 would otherwise ask for 23 decimals.
constexpr LONG kMaxCurveDecimals = 15;

// Types other than these three, such as multipoints and envelopes, get an empty title.
const wchar_t* TitleOf(LONG type) {
  switch (type) {
    case formix::kGeometryPoint: return L"Point";
    case formix::kGeometryPolyline: return L"Line";
    case formix::kGeometryPolygon: return L"Area";
    default: return L"";
  }
}

JSONObj NewObject() { return JSONObj(CreateJSONObject().get()); }

// Null text is written as an empty string, so the member is present either way.
void AddText(IJSONObject* json, const wchar_t* key, const wchar_t* text) {
  json->AddString(BString(key), BString(text ? text : L"").get());
}

// Returns the member if it exists and creates it otherwise, so loops can call this on each pass
// and keep adding to the same child. The result is empty when creation fails, and callers have to
// test it.
JSONObj ChildOf(const JSONObj& json, const wchar_t* key) {
  JSONObj child = json.GetChild(key);
  if (child) return child;
  ComPtr<IJSONObject> created;
  if (FAILED(json.Get()->CreateMemberObject(BString(key), created.GetAddressOf())) || !created) return JSONObj();
  return JSONObj(created.get());
}

ComPtr<IArrayOfCIMDefinition> DefinitionsOf(JSONWebConverter& converter) { return converter.GetDocumentDefinitions(); }

ComPtr<ICIMGraphic> GraphicOf(ICIMElement* element) {
  auto graphicElement = Kesh::As<ICIMGraphicElement>(element);
  ComPtr<ICIMGraphic> graphic;
  if (!graphicElement || graphicElement->get_Graphic(graphic.GetAddressOf()) != S_OK) return nullptr;
  return graphic;
}

// A null geometry and a failed query both give the null type, which SortGraphicElements drops in
// its default case.
LONG GeometryTypeOf(IGeometry* geometry) {
  LONG type = formix::kGeometryNull;
  if (!geometry || FAILED(geometry->get_GeometryType(&type))) return formix::kGeometryNull;
  return type;
}

// The graphics source the layer names: the map resolver's when it looks element sources up, else the
// first of the document's definitions with that URI (an exact match).
ComPtr<ICIMElementContainer> FindGraphicsSource(JSONWebConverter& converter, ICIMGraphicsLayer* layer,
                                                IUnknown* mapResolver) {
  BString reference;
  if (FAILED(layer->get_GraphicsSourceURI(reference.Out()))) return nullptr;
  ComPtr<IUnknown> found;
  // Once the resolver offers element lookup its answer is final: a failed lookup does not fall
  // back to the document's definitions.
  if (auto resolver = Kesh::As<IWebMapElementSourceResolver>(mapResolver)) {
    if (FAILED(resolver->GetElementSource(reference.c_str(), found.GetAddressOf()))) found = nullptr;
  } else {
    ComPtr<IArrayOfCIMDefinition> definitions = DefinitionsOf(converter);
    LONG count = 0;
    if (!definitions || FAILED(definitions->get_Count(&count))) return nullptr;
    for (LONG i = 0; i < count && !found; ++i) {
      ComPtr<ICIMDefinition> definition;
      BString uri;
      if (SUCCEEDED(definitions->get_Item(i, definition.GetAddressOf())) && definition &&
          SUCCEEDED(definition->get_URI(uri.Out())) && uri.str() == reference.str())
        found = definition.get();
    }
  }
  // The match must be a graphics source as well as an element container. The search above stops at
  // the first equal URI, so a definition of another kind there gives null.
  if (!found || !Kesh::As<ICIMGraphicsSource>(found.get())) return nullptr;
  return Kesh::As<ICIMElementContainer>(found.get());
}

ComPtr<ICIMElement> CopyOf(ICIMElement* element) {
  auto clone = Kesh::As<IClone>(element);
  ComPtr<IClone> copy;
  if (!clone || FAILED(clone->Clone(copy.GetAddressOf())) || !copy) return nullptr;
  return Kesh::As<ICIMElement>(copy.get());
}

ComPtr<IPoint> NewPoint(double x, double y, ISpatialReference* sr) {
  auto point = CreateAs<IPoint>(formix::CLSID_Point);
  if (!point || FAILED(point->PutCoords(x, y))) return nullptr;
  if (sr) point->putref_SpatialReference(sr);
  return point;
}

// The point halfway along the first part of a line.
ComPtr<IPoint> MidPointOfLine(IGeometry* line) {
  auto points = Kesh::As<IPointCollection>(line);
  auto parts = Kesh::As<ISegmentCollection>(line);
  LONG count = 0;
  if (!points || FAILED(points->get_PointCount(&count)) || count <= 0) return nullptr;
  if (parts) {
    LONG first = 0;
    // The point count covers the parts together, so it is cut to the first part: parts of 4 and 3
    // points give 7, and 4 are used. Without this the jump between parts would count as length.
    if (SUCCEEDED(parts->get_PartPointCount(0, &first)) && first > 0) count = std::min(count, first);
  }
  std::vector<double> xs(count), ys(count);
  for (LONG i = 0; i < count; ++i)
    if (FAILED(points->QueryPointCoords(i, &xs[i], &ys[i]))) return nullptr;
  double length = 0.0;
  for (LONG i = 1; i < count; ++i) length += std::hypot(xs[i] - xs[i - 1], ys[i] - ys[i - 1]);
  ComPtr<ISpatialReference> sr;
  line->get_SpatialReference(sr.GetAddressOf());
  // An infinite or NaN coordinate makes the total unusable, and no midpoint is given.
  if (!std::isfinite(length)) return nullptr;
  double left = length / 2.0;
  // Walks the segments until half the length is used up. For (0,0), (10,0), (10,30) the length is
  // 40 and left starts at 20; the first segment takes 10, then t = 10/30 puts the point at
  // (10,10). Zero-length steps from repeated points are passed over, as they would divide by zero.
  for (LONG i = 1; i < count; ++i) {
    const double step = std::hypot(xs[i] - xs[i - 1], ys[i] - ys[i - 1]);
    if (step > 0.0 && left <= step) {
      const double t = left / step;
      return NewPoint(xs[i - 1] + t * (xs[i] - xs[i - 1]), ys[i - 1] + t * (ys[i] - ys[i - 1]), sr.get());
    }
    left -= step;
  }
  // Reached with a single point or when the points coincide, where no segment has a length; the
  // first point then stands for the line.
  return NewPoint(xs[0], ys[0], sr.get());
}

// A point of a text graphic's area or line where its text stands; null when there is none.
ComPtr<IPoint> TextAnchorOf(IGeometry* geometry, LONG type) {
  ComPtr<IPoint> point;
  if (type == formix::kGeometryPolygon) {
    // The label point is used for polygons, while an envelope below takes its plain centre and a
    // line its midpoint.
    if (auto area = Kesh::As<IArea>(geometry); area && SUCCEEDED(area->get_LabelPoint(point.GetAddressOf())))
      return point;
    return nullptr;
  }
  if (type == formix::kGeometryEnvelope) {
    auto envelope = Kesh::As<IEnvelope>(geometry);
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    if (!envelope || FAILED(envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax))) return nullptr;
    ComPtr<ISpatialReference> sr;
    geometry->get_SpatialReference(sr.GetAddressOf());
    return NewPoint((xmin + xmax) / 2.0, (ymin + ymax) / 2.0, sr.get());
  }
  if (type == formix::kGeometryPolyline) return MidPointOfLine(geometry);
  return nullptr;
}

// Moves a text graphic onto `point` (its shape); false when the shape cannot be written.
bool PutTextShape(ICIMTextGraphic* text, IPoint* point) {
  // A null point clears the shape instead of failing.
  if (!point) return SUCCEEDED(text->put_Shape(L""));
  ComPtr<IJSONConverterGeometry> writer;
  if (FAILED(QzCreateInstance(formix::CLSID_GeometryJSONConverter, nullptr, CLSCTX_ALL, IID_IJSONConverterGeometry,
                              writer.OutVoid())) ||
      !writer)
    return false;
  BString json;
  return SUCCEEDED(writer->WriteGeometryText(point, -1, json.Out())) && SUCCEEDED(text->put_Shape(json.c_str()));
}

bool IsTextSymbol(ICIMSymbolReference* reference) {
  ComPtr<ICIMSymbol> symbol;
  return reference && reference->get_Symbol(symbol.GetAddressOf()) == S_OK && Kesh::As<ICIMTextSymbol>(symbol.get());
}

// The typeFirst flag changes only the order in which "type" and "name" are added, not their
// content.
void AddField(IJSONArray* fields, const wchar_t* name, const wchar_t* type, bool typeFirst, bool editable) {
  ComPtr<IJSONObject> field;
  if (FAILED(fields->CreateObject(field.GetAddressOf())) || !field) return;
  if (typeFirst) AddText(field.get(), L"type", type);
  AddText(field.get(), L"name", name);
  if (!typeFirst) AddText(field.get(), L"type", type);
  field->AddBoolean(BString(L"visible"), VARIANT_TRUE);
  field->AddBoolean(BString(L"editable"), editable ? VARIANT_TRUE : VARIANT_FALSE);
}

// Each bucket is written as one layer of the collection. Texts are kept apart from points although
// both end up with point geometry. The elements held here are copies.
struct Buckets {
  std::vector<ComPtr<ICIMElement>> points, texts, lines, polygons;
};

void SortGraphicElements(const std::vector<ComPtr<ICIMElement>>& elements, Buckets& buckets) {
  for (const auto& found : elements) {
    // Works on a copy because a text's shape may be rewritten below, and the layer's own elements
    // must stay as they are.
    ComPtr<ICIMElement> element = CopyOf(found.get());
    if (!element) continue;
    ComPtr<IGeometry> geometry = Kesh::ElementUtil::GetGeometry(element.get());
    if (!geometry) continue;
    LONG type = GeometryTypeOf(geometry.get());
    auto text = Kesh::As<ICIMTextGraphic>(GraphicOf(element.get()).get());
    // Text on an area, envelope or line is reduced to an anchor point. The new shape goes into the
    // copied element because WriteMapNotesFeature reads the geometry from the element again. A
    // text without an anchor is left out.
    if (text && type != formix::kGeometryPoint && type != formix::kGeometryMultipoint) {
      ComPtr<IPoint> anchor = TextAnchorOf(geometry.get(), type);
      if (!anchor || !PutTextShape(text.get(), anchor.get())) {
        PutTextShape(text.get(), nullptr);
        continue;
      }
      type = formix::kGeometryPoint;
    }
    switch (type) {
      case formix::kGeometryPoint:
      // A text gets here either with its own point or after being moved to its anchor above.
      case formix::kGeometryMultipoint:
        (text ? buckets.texts : buckets.points).push_back(element);
        break;
      case formix::kGeometryPolyline:
        buckets.lines.push_back(element);
        break;
      case formix::kGeometryPolygon:
      case formix::kGeometryEnvelope:
        buckets.polygons.push_back(element);
        break;
      default:
        break;
    }
  }
}

// Ignores an empty object, which WriteMapNotesFeatureLayer returns for a null layer.
void AppendLayer(IJSONArray* layers, const JSONObj& layer) {
  if (layers && layer.Get()) layers->AddObject(layer.Get());
}

}  // namespace

LONG MapNotesCurvePrecision(double largerSide) {
  // A zero-size or non-finite curve would never pass 300; it keeps full precision.
  if (!std::isfinite(largerSide) || largerSide <= 0.0) return -1;
  LONG count = 0;
  // Counts how often the side must be multiplied by ten to exceed 300: 2.5 goes to 25, 250, 2500
  // and gives 3, while 1000 gives 0. Below the cap, one unit of the last decimal is then finer
  // than the side/300 tolerance used for densifying; for 2.5 that is 0.001 against about 0.0083.
  for (double side = largerSide; side <= 300.0 && count < kMaxCurveDecimals; side *= 10.0) ++count;
  return count;
}

// An element without a graphic passes the test; only a graphic that answers to the excluded
// interface is turned away.
bool IsMapNotesGraphicElement(ICIMElement* element) {
  ComPtr<ICIMGraphic> graphic = GraphicOf(element);
  if (!graphic) return true;
  ComPtr<IUnknown> excluded;
  return !(SUCCEEDED(graphic->QueryInterface(kExcludedGraphicKind, excluded.OutVoid())) && excluded);
}

// These names must agree with the attribute keys in WriteMapNotesFeature and with the
// objectIdField and visibilityField of the layer definition. The object id is the one field that
// is not editable.
void WriteMapNotesFields(IJSONArray* fields) {
  if (!fields) return;
  AddField(fields, L"OBJECTID", L"ovraFieldTypeOID", true, false);
  AddField(fields, L"TITLE", L"ovraFieldTypeString", false, true);
  AddField(fields, L"TYPEID", L"ovraFieldTypeInteger", false, true);
  AddField(fields, L"VISIBLE", L"ovraFieldTypeSmallInteger", false, true);
  AddField(fields, L"TEXT", L"ovraFieldTypeString", false, true);
}

JSONObj WriteMapNotesFeature(JSONWebConverter& converter, JSONObj featureSet, ICIMElement* element, LONG index,
                             LONG& precision, ComPtr<IGeometry>* geometryOut, std::wstring* geometryTypeName) {
  JSONObj feature = NewObject();
  // Both outputs are reset first, so a caller that reuses its variables cannot mistake an earlier
  // element's geometry for this one's. An element without geometry gives an object with no
  // members.
  if (geometryOut) *geometryOut = nullptr;
  if (geometryTypeName) geometryTypeName->clear();
  ComPtr<IGeometry> geometry = element ? Kesh::ElementUtil::GetGeometry(element) : nullptr;
  if (!feature || !geometry) return feature;
  const LONG type = GeometryTypeOf(geometry.get());
  const wchar_t* typeName = GeometryTypeName(type);
  if (featureSet.Get()) AddText(featureSet.Get(), L"geometryType", typeName);
  if (geometryTypeName) *geometryTypeName = typeName;
  // The caller gets the same geometry object that is densified below, so the envelope it reads
  // afterwards belongs to the densified shape.
  if (geometryOut) *geometryOut = geometry;

  if (auto curve = Kesh::As<ICurveDensify>(geometry.get())) {
    ComPtr<IEnvelope> box;
    double width = 0.0, height = 0.0;
    if (SUCCEEDED(geometry->get_Envelope(box.GetAddressOf())) && box && SUCCEEDED(box->get_Width(&width)) &&
        SUCCEEDED(box->get_Height(&height))) {
      const double larger = height > width ? height : width;
      // Only true curves become segments, each chord within a three-hundredth of the larger side of its arc;
      // a geometry that cannot be densified is written as it stands.
      if (FAILED(curve->DensifyCurves(-1.0, larger / 300.0))) SetErrorInfo(0, nullptr);
      const LONG decimals = MapNotesCurvePrecision(larger);
      // Only a real result replaces the precision. With -1 the value from an earlier element, or
      // the caller's start value, remains.
      if (decimals >= 0) precision = decimals;
    }
  }

  ComPtr<IJSONObject> geometryJSON;
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  if (geometries && SUCCEEDED(geometries->QueryJSONGeometry(geometry.get(), precision, geometryJSON.GetAddressOf())) &&
      geometryJSON)
    feature.Get()->AddObject(BString(L"geometry"), geometryJSON.get());

  ComPtr<ICIMGraphic> graphic = GraphicOf(element);
  BString text;
  ComPtr<ICIMSymbolReference> symbol;
  if (graphic) {
    graphic->get_Symbol(symbol.GetAddressOf());
    if (auto textGraphic = Kesh::As<ICIMTextGraphic>(graphic.get())) textGraphic->get_Text(text.Out());
  }
  ComPtr<IJSONObject> symbolJSON;
  // A symbol that converts to an object without members is not written at all.
  if (symbol && SUCCEEDED(converter.ConvertSymbolToJSON(symbol.get(), type, symbolJSON.GetAddressOf())) &&
      symbolJSON && JSONObj(symbolJSON.get()).GetMemberCount() > 0) {
    // The text member is added to any symbol written; for graphics that are not texts it is empty.
    AddText(symbolJSON.get(), L"text", text.c_str());
    feature.Get()->AddObject(BString(L"symbol"), symbolJSON.get());
  }

  JSONObj attributes = ChildOf(feature, L"attributes");
  if (attributes) {
    attributes.Get()->AddLong(BString(L"VISIBLE"), 1);
    // The symbol decides here, not the graphic's class: a text symbol gives TEXT, anything else, a
    // missing symbol included, gives TITLE, such as "Line" for a polyline.
    if (IsTextSymbol(symbol.get())) AddText(attributes.Get(), L"TEXT", text.c_str());
    else AddText(attributes.Get(), L"TITLE", TitleOf(type));
    attributes.Get()->AddLong(BString(L"TYPEID"), 0);
    // The id is the element's zero-based position in its bucket, which the layer's nextObjectId
    // relies on.
    attributes.Get()->AddLong(BString(L"OBJECTID"), index);
  }
  return feature;
}

JSONObj WriteMapNotesGraphicsLayer(JSONWebConverter& converter, const std::vector<ComPtr<ICIMElement>>& elements,
                                   LONG& precision) {
  JSONObj layer = NewObject();
  if (!layer) return layer;
  bool haveBox = false;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  ComPtr<ISpatialReference> sr;
  JSONObj definition;
  for (size_t i = 0; i < elements.size(); ++i) {
    // After the first pass these calls find the children made earlier, so the features gather in
    // one set.
    definition = ChildOf(layer, L"layerDefinition");
    ChildOf(layer, L"popupInfo");
    if (i == 0) layer.Get()->AddBoolean(BString(L"disablePopup"), VARIANT_FALSE);
    JSONObj featureSet = ChildOf(layer, L"featureSet");
    // Gives up with what has been written so far; such a layer has no extent and no nextObjectId.
    if (!definition || !featureSet) return layer;
    ComPtr<IJSONArray> features;
    VARIANT_BOOL found = VARIANT_FALSE;
    // The first pass creates the array, and later passes find it and append to it.
    if (FAILED(featureSet.Get()->GetArray(BString(L"features"), features.GetAddressOf(), &found)) || !found ||
        !features) {
      features = nullptr;
      if (FAILED(featureSet.Get()->CreateMemberArray(BString(L"features"), features.GetAddressOf())) || !features)
        return layer;
    }
    ComPtr<IGeometry> geometry;
    std::wstring typeName;
    JSONObj feature = WriteMapNotesFeature(converter, featureSet, elements[i].get(), static_cast<LONG>(i), precision,
                                           std::addressof(geometry), &typeName);
    if (feature.Get()) features->AddObject(feature.Get());
    ComPtr<IEnvelope> box;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    VARIANT_BOOL empty = VARIANT_TRUE;
    // Only a non-empty box with finite corners may widen the extent, since one NaN or infinite
    // value would spoil it for the whole layer.
    if (geometry && SUCCEEDED(geometry->get_Envelope(box.GetAddressOf())) && box &&
        SUCCEEDED(box->get_IsEmpty(&empty)) && !empty && SUCCEEDED(box->QueryCoords(&x0, &y0, &x1, &y1)) &&
        std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)) {
      // The first usable box replaces the zeros outright. Merging with them would pull the extent
      // to the origin: a lone box from 100 to 200 would start at 0.
      xmin = haveBox ? std::min(xmin, x0) : x0;
      ymin = haveBox ? std::min(ymin, y0) : y0;
      xmax = haveBox ? std::max(xmax, x1) : x1;
      ymax = haveBox ? std::max(ymax, y1) : y1;
      haveBox = true;
    }
    if (geometry) {
      ComPtr<ISpatialReference> own;
      // The last element with a spatial reference supplies the one for the extent. Coordinates are
      // merged as they are, without projecting, so the elements of a bucket need to share one
      // reference.
      if (geometry->get_SpatialReference(own.GetAddressOf()) == S_OK && own) sr = own;
    }
    // The first element speaks for the whole layer: its geometry type and its name go into the
    // definition, which relies on the bucket holding one kind of geometry.
    if (i == 0) {
      AddText(definition.Get(), L"type", L"Feature Layer");
      AddText(definition.Get(), L"geometryType", typeName.c_str());
      AddText(definition.Get(), L"capabilities", L"Create,Delete,Query,Update,Editing");
      BString name;
      elements[i]->get_Name(name.Out());
      AddText(definition.Get(), L"name", name.c_str());
      AddText(definition.Get(), L"objectIdField", L"OBJECTID");
      AddText(definition.Get(), L"visibilityField", L"VISIBLE");
      ComPtr<IJSONArray> fields;
      if (SUCCEEDED(definition.Get()->CreateMemberArray(BString(L"fields"), fields.GetAddressOf())) && fields)
        WriteMapNotesFields(fields.get());
    }
  }
  // Without a usable box the definition carries no extent, rather than one at the origin.
  if (definition && haveBox) {
    auto envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
    ComPtr<IJSONObject> extent;
    IJSONConverterGeometry* geometries = converter.GeometryConverter();
    if (envelope && SUCCEEDED(envelope->PutCoords(xmin, ymin, xmax, ymax)) &&
        (!sr || SUCCEEDED(envelope->putref_SpatialReference(sr.get()))) && geometries &&
        SUCCEEDED(geometries->QueryJSONGeometry(envelope.get(), -1, extent.GetAddressOf())) && extent)
      definition.Get()->AddObject(BString(L"extent"), extent.get());
  }
  // Ids run from 0 to size - 1, so the size is the next free one: three elements use 0, 1 and 2,
  // and the next is 3.
  layer.Get()->AddLong(BString(L"nextObjectId"), static_cast<LONG>(elements.size()));
  return layer;
}

JSONObj WriteMapNotesFeatureLayer(JSONWebConverter& converter, ICIMFeatureLayerDefinition* layer,
                                  IUnknown* mapResolver) {
  // The null check matters for groups, whose members are cast to feature layers before the call;
  // other kinds of member arrive as null and add nothing.
  if (!layer) return JSONObj();
  ComPtr<ICIMDataConnection> connection;
  ComPtr<IUnknown> dataset;
  // A connection or dataset that cannot be reached is no reason to stop: the definition is still
  // written, with a null table.
  if (SUCCEEDED(Kesh::GetDataConnectionFromDataElement(layer, connection.GetAddressOf())) && connection)
    Kesh::GetDatasetFromDataConnection(connection.get(), dataset.GetAddressOf());
  auto featureClass = Kesh::As<IFeatureClass>(dataset.get());
  JSONObj json = NewObject();
  auto drawing = Kesh::As<ICIMGeoFeatureLayerDefinition>(layer);
  if (json && drawing)
    WriteFeatureLayerDefinition(converter, drawing.get(), Kesh::As<ITable>(featureClass.get()).get(), mapResolver,
                                json);
  return json;
}

JSONObj WriteMapNotesFeatureCollection(JSONWebConverter& converter, ICIMLayerDefinition* layer,
                                       IUnknown* mapResolver) {
  JSONObj collection = NewObject();
  ComPtr<IJSONArray> layers;
  // The array is created before the layer is looked at, so a null or unsupported layer still gives
  // a collection with an empty "layers" list.
  if (!collection ||
      FAILED(collection.Get()->CreateMemberArray(BString(L"layers"), layers.GetAddressOf())) || !layers)
    return collection;
  if (!layer) return collection;

  if (auto group = Kesh::As<ICIMGroupLayerDefinition>(layer)) {
    collection.Get()->AddBoolean(BString(L"showLegend"), VARIANT_TRUE);
    SAFEARRAY* raw = nullptr;
    std::vector<std::wstring> uris;
    if (group->get_Layers(&raw) == S_OK) uris = Kesh::TextsOf(raw);
    // Members are written in reverse of the group's own order, so a list {A, B, C} is handed on as
    // C, B, A.
    std::reverse(uris.begin(), uris.end());
    Kesh::LayerUtil::ForEachLayer(uris, DefinitionsOf(converter).get(), true, [&](ICIMLayerDefinition* member) {
      AppendLayer(layers.get(),
                  WriteMapNotesFeatureLayer(converter, Kesh::As<ICIMFeatureLayerDefinition>(member).get(), mapResolver));
      return true;
    });
    return collection;
  }
  if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(layer)) {
    collection.Get()->AddBoolean(BString(L"showLegend"), VARIANT_TRUE);
    AppendLayer(layers.get(), WriteMapNotesFeatureLayer(converter, feature.get(), mapResolver));
    return collection;
  }
  auto graphics = Kesh::As<ICIMGraphicsLayer>(layer);
  if (!graphics) return collection;
  collection.Get()->AddBoolean(BString(L"showLegend"), VARIANT_FALSE);
  ComPtr<ICIMElementContainer> source = FindGraphicsSource(converter, graphics.get(), mapResolver);
  // The showLegend member is already set at this point, so an unresolved source gives a valid
  // collection without layers.
  if (!source) return collection;
  Buckets buckets;
  SortGraphicElements(
      Kesh::ElementUtil::FindElementsIf(source.get(), true, IID_ICIMGraphicElement, IsMapNotesGraphicElement), buckets);
  // Starts at full precision and is shared by the four buckets. A value set by a curve among the
  // lines therefore also holds for a later polygon that sets none of its own.
  LONG precision = -1;
  // Fixes the order of the written layers as points, texts, lines, polygons; an empty bucket adds
  // no layer.
  for (const auto* bucket : {&buckets.points, &buckets.texts, &buckets.lines, &buckets.polygons})
    if (!bucket->empty()) AppendLayer(layers.get(), WriteMapNotesGraphicsLayer(converter, *bucket, precision));
  return collection;
}

}  // namespace ovra
