// The document of one map layer: identity, geometry, parent and sublayers, scales,
// visibility, extent and its data schema, in the document's fixed member order.
#include <cfloat>

#include <Formix/GeometryTypes.h>
#include <Mervel/PublishingUtils.h>
#include <Mervel/UnitUtil.h>
#include <Qzbase/RESTSupport.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/LayerData.h>
#include <Stratin/UnitCodes.h>
#include <Tabulon/GdbCoreUtil.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LayerSchema.h"
#include "json/LiteralNames.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// The height model of a spatial reference under `name`; false, nothing written, when it has
// none or it cannot be read.
bool PutHeightModelInfo(IJSONObject* out, const wchar_t* name, ISpatialReference* reference) {
  // The model arrives as JSON text and is parsed into its own object, so it becomes a nested
  // object and not a quoted string. out is touched only by the last statement, which is why every
  // earlier return leaves it unchanged.
  std::wstring text;
  if (!reference || FAILED(PublishingUtils::GetHeightModelInfo(reference, &text))) return false;
  ComPtr<IJSONObject> info = CreateJSONObject();
  if (!info || FAILED(info->FromJSONString(BString(text.c_str())))) return false;
  return SUCCEEDED(out->AddObject(BString(name), info.get()));
}

// A code without a case gives null, and QueryJSONLayer then writes no "geometryType" member. For
// example, 4 gives "ovraGeometryPolygon" and 0 gives null.
const wchar_t* GeometryTypeName(LONG type) {
  switch (type) {
    case 1: return L"ovraGeometryPoint";
    case 2: return L"ovraGeometryMultipoint";
    case 3: return L"ovraGeometryPolyline";
    case 4: return L"ovraGeometryPolygon";
    case 5: return L"ovraGeometryEnvelope";
    case 9: return L"ovraGeometryMultiPatch";
    case 13: return L"ovraGeometryLine";
    default: return nullptr;
  }
}

// The call's result is not passed on, so callers test the returned pointer; a null layer gives
// null.
ComPtr<ICIMLayerDefinition> DefinitionOf(IMELayer* layer) {
  ComPtr<ICIMLayerDefinition> definition;
  if (layer) layer->get_LayerDefinition(&definition);
  return definition;
}

// Without a definition the name stays empty, so a parent or sublayer entry still gets its "name"
// member.
BString NameOf(IMELayer* layer) {
  BString name;
  if (ComPtr<ICIMLayerDefinition> definition = DefinitionOf(layer)) definition->get_Name(name.Out());
  return BString(name.c_str());
}

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONLayer(ServiceInstance* instance, CXMapView* view, IMELayer* layer,
                                             IMELayerContainer* parent, const ServerLogger* logger,
                                             const wchar_t* capabilities,
                                             const std::map<long, ComPtr<IUnknown>>* layerInfos, IJSONObject* out,
                                             const LayerOptions& options) {
  // Nothing has been written to out when this check or the layer lookup below ends the call. The
  // lookup's S_FALSE passes SUCCEEDED, so a caller that must know whether a document was written
  // has to compare with S_OK.
  if (!layer || !out || !instance || !instance->engine) return E_INVALIDARG;
  // Read by the drawing-information and capability steps, which join this writer later.
  (void)logger;
  (void)capabilities;
  (void)layerInfos;
  DynamicMapService* engine = instance->engine.get();
  const long id = engine->LayerID(layer);
  // A layer the map does not list is not part of the service's documents.
  if (id == -1) return S_FALSE;
  ComPtr<IJSONObject> hold(out);
  LayerDescription description;
  // With a view the layer is described in its current state there, without one by the service's
  // defaults. If the view does not hold the layer, description keeps its initial values, and those
  // feed the visibility and transparency below.
  if (view) {
    if (CXViewLayer* viewLayer = view->GetViewLayer(id)) viewLayer->QueryCurrentLayerDescription(description);
  } else {
    engine->QueryDefaultLayerDescription(id, description);
  }

  RESTSupport::AddRESTCurrentVersion(out, L"currentVersion", true);
  QueryJSONCimVersion(out);
  out->AddLong(LiteralBSTR(L"id"), id);

  IMEMap* map = engine->GetMap();
  ComPtr<ICIMLayerDefinition> definition = DefinitionOf(layer);
  ComPtr<ICIMGeoFeatureLayerDefinition> geoFeature = definition.As<ICIMGeoFeatureLayerDefinition>();
  ComPtr<ICIMFeatureLayerDefinition> feature = definition.As<ICIMFeatureLayerDefinition>();
  ComPtr<ICIMDisplayTableDefinition> table;
  // A raster layer is considered only when the layer is not a feature layer. Its attribute table
  // is optional: any result other than S_OK clears table, so a later test of the pointer is
  // enough.
  ComPtr<ICIMRasterLayerDefinition> raster = feature ? nullptr : definition.As<ICIMRasterLayerDefinition>();
  if (feature) feature->get_FeatureTable(&table);
  else if (raster && raster->get_AttributeTable(&table) != S_OK) table.Reset();
  ComPtr<IFeatureClass> featureClass;
  // Collects what the writers at the end need. It is filled step by step while the members are
  // written, so a field must be set before the first of those writers runs.
  LayerSchemaFacts facts;
  facts.instance = instance;
  facts.layerId = id;
  facts.serializer = this;
  facts.options = options;
  facts.layer = layer;
  facts.capabilities = capabilities;
  facts.layerInfos = layerInfos;
  facts.descriptionId = description.layerId;
  facts.descriptionScaleSymbols = description.scaleSymbols;

  if (definition) {
    BString name, text, copyright;
    definition->get_Name(name.Out());
    definition->get_Description(text.Out());
    definition->get_Attribution(copyright.Out());
    out->AddString(LiteralBSTR(L"name"), BString(name.c_str()));
    BString type;
    GetLayerTypeName(layer, type);
    if (!type.IsEmpty()) out->AddString(LiteralBSTR(L"type"), type);
    out->AddString(LiteralBSTR(L"description"), BString(text.c_str()));
    if (!feature) {
      // A layer that is not a feature layer has an explicit null here, unlike a feature layer with
      // an unnamed shape type, where the member is missing.
      out->AddNull(LiteralBSTR(L"geometryType"));
    } else {
      // A feature layer must have a feature class. On this failure the version, id, name, type and
      // description are already in out, so the caller must not use it as a complete document.
      if (layer->get_FeatureClass(&featureClass) != S_OK || !featureClass) return E_FAIL;
      featureClass->get_ShapeFieldName(facts.shapeFieldName.Out());
      const std::vector<std::wstring> special = GdbCoreUtil::GetSpecialFields(featureClass);
      // The list is used only when it holds exactly two names, taken as length first and area
      // second; otherwise both facts keep their initial values.
      if (special.size() == 2) {
        facts.lengthFieldName = BString(special[0].c_str());
        facts.areaFieldName = BString(special[1].c_str());
      }
      ComPtr<ISpatialReference> source;
      ComPtr<IFields> fields;
      LONG shapeIndex = -1;
      ComPtr<IField> shapeField;
      ComPtr<ITable> data = featureClass.As<ITable>();
      // Each step needs the one before it, and the chain stops at the first failure. source then
      // stays null and the Z and M facts stay as they were, but the layer is still written.
      if (!facts.shapeFieldName.IsEmpty() && data && SUCCEEDED(data->get_Fields(&fields)) && fields &&
          SUCCEEDED(fields->FindField(facts.shapeFieldName, &shapeIndex)) && shapeIndex >= 0 &&
          SUCCEEDED(fields->get_Field(shapeIndex, &shapeField)) && shapeField) {
        shapeField->get_SpatialReference(&source);
        if (ComPtr<IGeometryDef> geometry = shapeField.As<IGeometryDef>()) {
          VARIANT_BOOL hasZ = VARIANT_FALSE, hasM = VARIANT_FALSE;
          geometry->get_HasZ(&hasZ);
          geometry->get_HasM(&hasM);
          facts.hasZ = hasZ != VARIANT_FALSE;
          facts.hasM = hasM != VARIANT_FALSE;
        }
      }
      LONG shapeType = 0;
      // A layer marked as having no geometry keeps shape type 0 even if its feature class reports
      // another one, so GeometryTypeName returns null and no "geometryType" is written.
      if (!ComPtr<IMELayer>(layer).As<IMENoGeometryType>()) featureClass->get_ShapeType(&shapeType);
      facts.shapeType = shapeType;
      facts.unitsText = MapServiceHelpers::units2BString(LookupUnitCode(source));
      facts.unit = UnitUtil::GetUnits(source);
      if (const wchar_t* geometryType = GeometryTypeName(shapeType))
        out->AddString(LiteralBSTR(L"geometryType"), BString(geometryType));
      ComPtr<IJSONObject> reference;
      // The member is created before source is tested, so a layer without a spatial reference
      // still has the object, with nothing written into it here.
      if (SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"sourceSpatialReference"), &reference)) && reference &&
          source)
        WriteSpatialReference(source, reference);
      PutHeightModelInfo(out, L"sourceHeightModelInfo", source.get());
    }
    out->AddString(LiteralBSTR(L"copyrightText"), BString(copyright.c_str()));
  }
  facts.featureDefinition = feature.get();
  facts.tableDefinition = table.get();
  facts.rasterTable = raster && table;
  facts.featureClass = featureClass.get();

  if (parent) {
    ComPtr<IMELayer> parentLayer = ComPtr<IMELayerContainer>(parent).As<IMELayer>();
    const long parentId = parentLayer ? engine->LayerID(parentLayer) : -1;
    ComPtr<IJSONObject> parentJSON;
    // The member is created first to hold its place in the order. If the parent is not a listed
    // layer it is set to null afterwards; with no parent at all the member is absent.
    out->CreateMemberObject(LiteralBSTR(L"parentLayer"), &parentJSON);
    if (parentId != -1 && parentJSON) {
      parentJSON->AddLong(LiteralBSTR(L"id"), parentId);
      parentJSON->AddString(LiteralBSTR(L"name"), NameOf(parentLayer));
    } else {
      out->SetNull(LiteralBSTR(L"parentLayer"));
    }
  }

  // Sublayers: each entry holds what the sublayer's own document would give as "id" and
  // "name"; a sublayer the service leaves out is not listed.
  ComPtr<IJSONArray> subLayers;
  // Created for every layer, so one without sublayers has an empty list.
  out->CreateMemberArray(LiteralBSTR(L"subLayers"), &subLayers);
  if (ComPtr<IMELayerContainer> group = ComPtr<IMELayer>(layer).As<IMELayerContainer>(); group && subLayers) {
    LONG count = 0;
    group->get_LayerCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IMELayer> sublayer;
      if (FAILED(group->get_Layer(i, &sublayer)) || !sublayer) continue;
      const long subId = engine->LayerID(sublayer);
      ComPtr<IJSONObject> entry;
      // The ID is tested before CreateObject, because that call appends the entry at once and a
      // skipped sublayer would otherwise leave an empty object in the list.
      if (subId == -1 || FAILED(subLayers->CreateObject(&entry)) || !entry) continue;
      entry->AddLong(LiteralBSTR(L"id"), subId);
      entry->AddString(LiteralBSTR(L"name"), NameOf(sublayer));
    }
  }

  double referenceScale = 0;
  if (definition) {
    double minScale = 0, maxScale = 0;
    definition->get_MinScale(&minScale);
    definition->get_MaxScale(&maxScale);
    // DBL_MAX as the minimum scale is written as 0. The change is made before both uses, so the
    // document and facts agree; maxScale is passed on as read.
    if (minScale == DBL_MAX) minScale = 0;
    ComPtr<ICIMMapDefinition> mapDefinition;
    if (map && SUCCEEDED(map->get_MapDefinition(&mapDefinition)) && mapDefinition)
      mapDefinition->get_ReferenceScale(&referenceScale);
    out->AddDouble(LiteralBSTR(L"minScale"), minScale);
    out->AddDouble(LiteralBSTR(L"maxScale"), maxScale);
    facts.minScale = minScale;
    facts.maxScale = maxScale;
  }
  VARIANT_BOOL scaleSymbols = VARIANT_FALSE;
  // The reference scale goes into the document only when symbols scale with the map, but facts
  // receives it in either case. It is 0 when the map definition cannot be read.
  if (geoFeature && SUCCEEDED(geoFeature->get_ScaleSymbols(&scaleSymbols)) && scaleSymbols)
    out->AddDoubleWithPrecision(LiteralBSTR(L"referenceScale"), referenceScale, 6);

  if (geoFeature && featureClass) {
    ComPtr<ICIMMapDefinition> drawingMap;
    if (map) map->get_MapDefinition(&drawingMap);
    // Read afresh from the feature class, so a layer marked as having no geometry passes its
    // class's real shape type here, not the 0 kept in facts.
    LONG drawingShapeType = 0;
    featureClass->get_ShapeType(&drawingShapeType);
    WriteLayerDrawingInfo(layer, geoFeature, drawingMap, drawingShapeType, description.transparency, logger,
                          options, out);
  }
  facts.referenceScale = referenceScale;

  QueryJSONOrderByFields(definition, out);
  out->AddBoolean(LiteralBSTR(L"defaultVisibility"), description.visible ? VARIANT_TRUE : VARIANT_FALSE);
  ComPtr<ISpatialReference> mapReference;
  if (map) map->get_SpatialReference(&mapReference);
  QueryJSONExtent(out, layer, mapReference);
  // The flag depends on the map's height model, not the layer's source: it is written only when
  // that model could be added, and is otherwise left out, not set to false.
  if (PutHeightModelInfo(out, L"heightModelInfo", mapReference.get()))
    out->AddBoolean(LiteralBSTR(L"supportsVCSProjection"), VARIANT_TRUE);

  // These writers read facts, so they come after every assignment to it, and each appends to out,
  // so their sequence fixes the order of the members.
  WriteLayerTimeAndRanges(facts, out);
  WriteLayerAttachments(facts, out);
  WriteLayerParameterInfos(facts, out);
  WriteLayerSchema(facts, out);
  WriteLayerCapabilities(facts, out);
  // Its failure is the document's; what was written stays.
  return QueryJSONInfoFor3D(instance, layer, out);
}

}  // namespace ovra
