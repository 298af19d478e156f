/*
 * Turns one dynamic layer definition of a request into a LayerDescription for the engine.
 * ParseDynamicLayerDefinition picks a reader by the source's type; that reader finds or creates
 * the layer or table and fills in the description, above all its layerId. ApplyDrawing and the
 * ownership restriction come after, because they look up the layer's table through that id. A null
 * RESTErrorPtr means success, and the first error ends the work, possibly with the description
 * partly filled.
 */
#include "rest/DynamicLayerDefinitions.h"

#include <cwchar>
#include <cwctype>
#include <optional>
#include <set>

#include <Carto/RequestDescriptions.h>
#include <Formix/GeometryTypes.h>
#include <Mervel/CIMJSONTranslator.h>
#include <Mervel/JSONDeserializerRendix.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Qzbase/XmlNamespaceUtil.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/CXMapView.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "operations/DynamicDataSources.h"
#include "operations/OperationMessages.h"
#include "operations/QueryFilterValidation.h"
#include "rest/DynamicLayerMembers.h"
#include "rest/NumberParameters.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Puts the value in place of the first "%s" and answers with a 400: id 7 gives "... with 'id': 7."
// The text is not run through a format function, so a percent sign inside a request's value stays
// as it is.
RESTErrorPtr Refuse(const wchar_t* pattern, const std::wstring& value) {
  std::wstring text = pattern;
  const size_t at = text.find(L"%s");
  if (at != std::wstring::npos) text.replace(at, 2, value);
  return std::make_unique<RESTSupport::RESTError>(400, text.c_str());
}
RESTErrorPtr Refuse(const wchar_t* pattern, long id) { return Refuse(pattern, std::to_wstring(id)); }

using dynamiclayerjson::IsNullMember;
using dynamiclayerjson::ReadLong;
using dynamiclayerjson::ReadObject;
using dynamiclayerjson::ReadText;

ComPtr<IJSONArray> ReadArray(IJSONObject* object, const wchar_t* name) {
  ComPtr<IJSONArray> array;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!object || FAILED(object->GetArray(BString(name), &array, &found)) || !found) return nullptr;
  return array;
}

// Leaves `*value` untouched when it returns false, so a caller keeps whatever it had set before.
bool ReadBool(IJSONObject* object, const wchar_t* name, bool* value) {
  VARIANT_BOOL flag = VARIANT_FALSE, found = VARIANT_FALSE;
  if (!object || FAILED(object->GetBoolean(BString(name), &flag, &found)) || !found) return false;
  *value = flag != VARIANT_FALSE;
  return true;
}

bool HasMember(IJSONObject* object, const wchar_t* name) {
  VARIANT_BOOL has = VARIANT_FALSE;
  return object && SUCCEEDED(object->HasMember(BString(name), &has)) && has;
}

// A null layer counts as no group layer. ParseMapLayer relies on this: a view layer without a
// layer enters its first branch and is refused there.
bool IsGroupLayer(IMELayer* layer) {
  if (!layer) return false;
  ComPtr<ICIMLayerDefinition> definition;
  layer->get_LayerDefinition(&definition);
  return static_cast<bool>(definition.As<ICIMGroupLayerDefinition>());
}

ComPtr<IFeatureClass> FeatureClassOf(IMELayer* layer) {
  ComPtr<IFeatureClass> featureClass;
  if (layer) layer->get_FeatureClass(&featureClass);
  return featureClass;
}

// Makes the keys that ApplyDynamicLayerFields compares field names by, so that "Name" and "NAME"
// meet in its set.
std::wstring Upper(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) out.push_back(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))));
  return out;
}

// A renderer the reader cannot take is refused, never drawn as something else.
HRESULT ReadRendererJSON(const Kesh::JSONDeserializerRendix& reader, IJSONObject* json, LONG geometryType,
                         IUnknown** renderer) {
  ComPtr<ICIMRenderer> read;
  HRESULT hr = reader.CreateCIMRendererEx(json, geometryType, read.GetAddressOf());
  // A call that succeeds but yields no renderer is turned into a failure, so S_OK from here means
  // `*renderer` was set. The reference passes to the caller through Detach.
  if (FAILED(hr) || !read) return FAILED(hr) ? hr : E_FAIL;
  *renderer = read.As<IUnknown>().Detach();
  return S_OK;
}

// Data that is no feature class, null included, gives the null geometry type.
LONG GeometryTypeOf(IUnknown* data) {
  LONG shapeType = formix::kGeometryNull;
  if (ComPtr<IFeatureClass> featureClass = ComPtr<IUnknown>(data).As<IFeatureClass>())
    featureClass->get_ShapeType(&shapeType);
  return shapeType;
}

// The drawing keys every source type shares, after the layer or table is chosen.
RESTErrorPtr ApplyDrawing(const Kesh::JSONDeserializerRendix& reader, ServiceInstance* instance,
                          IJSONObject* definition, IJSONObject* drawingInfo, long id, LONG labelGeometryType,
                          LayerDescription& description, bool* hasTransparency) {
  if (drawingInfo) {
    double transparency = 0.0;
    VARIANT_BOOL found = VARIANT_FALSE;
    // A negative transparency is passed over rather than refused, and `hasTransparency` then stays
    // false.
    if (SUCCEEDED(drawingInfo->GetDouble(BString(L"transparency"), &transparency, &found)) && found &&
        transparency >= 0.0) {
      description.transparency = transparency;
      if (hasTransparency) *hasTransparency = true;
    }
    bool flag = false;
    if (ReadBool(drawingInfo, L"scaleSymbols", &flag)) description.scaleSymbols = flag;
    // Remembered before the request's "showLabels" overwrites it, as the last branch below needs
    // to know whether the layer had labels of its own. Example: a layer without labels and a
    // request with only "showLabels": true ends with labels off again, while a layer with labels
    // keeps its own classes.
    const bool ownLabels = description.showLabels;
    // A null "showLabels" counts as not given, and the layer's own setting stands.
    if (!IsNullMember(drawingInfo, L"showLabels") && ReadBool(drawingInfo, L"showLabels", &flag))
      description.showLabels = flag;
    // "labelingInfo" is looked at only when labels end up on; with "showLabels": false it is
    // ignored, even if it could not be read.
    if (description.showLabels) {
      if (ComPtr<IJSONArray> labeling = ReadArray(drawingInfo, L"labelingInfo")) {
        // Classes that do not read leave the layer without label classes of the request.
        ComPtr<IArrayOfCIMLabelClass> classes;
        if (FAILED(reader.CreateCIMLabelClasses(labeling, labelGeometryType, classes.GetAddressOf())))
          classes = nullptr;
        description.labelClasses = classes ? classes.As<IUnknown>() : ComPtr<IUnknown>();
      } else if (!ownLabels) {
        // "showLabels" alone does not switch on labels a layer does not have.
        description.showLabels = false;
      }
    }
  }
  if (HasMember(definition, L"orderBy")) {
    // Every entry must name a field of the layer: the names go into the drawing's query.
    const wchar_t* refused = L"Invalid 'orderBy' specified for dynamic layer with 'id': %s.";
    ComPtr<IJSONArray> entries = ReadArray(definition, L"orderBy");
    ComPtr<IArrayOfCIMOrderByInfo> order;
    LONG given = 0, read = 0;
    // The two counts must agree: if three entries were given and the reader made two, one was
    // dropped, and the request is refused instead of being drawn in a partial order. A result such
    // as S_FALSE is refused as well, since only S_OK passes.
    if (!entries || FAILED(entries->GetCount(&given)) ||
        reader.CreateFeatureDrawingOrderArray(entries, order.GetAddressOf()) != S_OK ||
        !order || FAILED(order->get_Count(&read)) || read != given)
      return Refuse(refused, id);
    ComPtr<ITable> table = GetQueryTable(instance, description.layerId);
    for (LONG i = 0; i < read; ++i) {
      ComPtr<ICIMOrderByInfo> info;
      BString field;
      LONG index = -1;
      // FindField leaves a negative index for a name the table does not have. A missing table
      // refuses the request as soon as there is an entry to check; an empty array has none and
      // passes.
      if (!table || FAILED(order->get_Item(i, &info)) || !info || FAILED(info->get_Field(field.Out())) ||
          FAILED(table->FindField(field.get(), &index)) || index < 0)
        return Refuse(refused, id);
    }
    description.drawingOrder = order.As<IUnknown>();
  }
  bool present = false;
  const std::wstring expression = ReadText(definition, L"definitionExpression", &present);
  if (present) {
    ComPtr<ITable> table = GetQueryTable(instance, description.layerId);
    String safe;
    // The clause goes on only in the form the check hands back in `safe`, not as the request wrote
    // it. Without a table there is nothing to check it against, so it is refused. An empty
    // expression skips this and leaves the layer's own in force.
    if (!expression.empty() && (!table || FAILED(GetSafeWhereClauseSQL92(table, expression.c_str(), safe))))
      return Refuse(L"Invalid 'definitionExpression' specified for dynamic layer with 'id': %s.", id);
    if (!expression.empty()) {
      const std::wstring own = description.definitionExpression.str();
      // A request can narrow the layer's own expression but not replace it: "A = 1" with "B = 2 OR
      // C = 3" becomes "( A = 1 ) AND ( B = 2 OR C = 3 )". Without the brackets the OR would bind
      // outside the AND and let through rows the layer's expression excludes.
      description.definitionExpression =
          own.empty() ? safe : String((L"( " + own + L" ) AND ( " + safe.str() + L" )").c_str());
    }
  }
  return nullptr;
}

// A number member that is finite and not below `least` when present; `*value` empty when absent.
bool OptionalNumber(IJSONObject* json, const wchar_t* name, double least, std::optional<double>* value) {
  // Cleared first, so a false result or an absent member does not leave an older number behind.
  value->reset();
  if (!HasMember(json, name)) return true;
  double number = 0.0;
  if (ReadFiniteNumber(json, name, &number) != NumberMember::Finite || number < least) return false;
  *value = number;
  return true;
}

// A member of `type` when present.
bool OptionalOfType(IJSONObject* json, const wchar_t* name, ovraJSONType type) {
  // Absence passes; a member that is there must be exactly of the type, so a "showLabels" given as
  // the text "true" fails a boolean check.
  if (!HasMember(json, name)) return true;
  ovraJSONType found = ovraJSONNone;
  return SUCCEEDED(json->GetMemberType(BString(name), &found)) && found == type;
}

// A request's web cluster reduction is drawn only as it is given: a positive "clusterRadius",
// sizes not below 0 with the largest not under the smallest, "showLabels" a boolean and
// "visibilityInfo" a scale range; anything else is refused.
bool ClusterReductionReadable(IJSONObject* json) {
  std::optional<double> radius, minSize, maxSize;
  // OptionalNumber accepts an absent member, so `!radius` is what makes the radius required. A
  // radius of 0 passes the lower bound of 0 and is caught by the last test. The sizes are compared
  // only when both are given: 12 and 8 are refused, 12 and 12 pass.
  if (!OptionalNumber(json, L"clusterRadius", 0.0, &radius) || !radius || !(*radius > 0.0) ||
      !OptionalNumber(json, L"clusterMinSize", 0.0, &minSize) ||
      !OptionalNumber(json, L"clusterMaxSize", 0.0, &maxSize) || (minSize && maxSize && *maxSize < *minSize) ||
      !OptionalOfType(json, L"showLabels", ovraJSONBoolean) || !OptionalOfType(json, L"visibilityInfo", ovraJSONObject))
    return false;
  if (!HasMember(json, L"visibilityInfo")) return true;
  ComPtr<IJSONObject> visibility = ReadObject(json, L"visibilityInfo");
  BString type;
  VARIANT_BOOL found = VARIANT_FALSE;
  std::optional<double> maxScale;
  // The type must be there and be "scale" in some mix of case; "maxScale" may be absent, but not
  // negative.
  return visibility && SUCCEEDED(visibility->GetString(BString(L"type"), type.Out(), &found)) && found &&
         QzCompareNoCase(type.c_str(), L"scale") == 0 && OptionalNumber(visibility.get(), L"maxScale", 0.0, &maxScale);
}

// The feature reduction of `json` for `layer`: a CIM feature reduction as it reads, else the
// web form read into the layer's definition drawn with `renderer` (null: its own), whose
// definition is then put back. Null when it does not read or the engine cannot draw it.
ComPtr<IUnknown> FeatureReductionOf(const Kesh::JSONDeserializerRendix& reader, IJSONObject* json, IMELayer* layer,
                                    IUnknown* renderer) {
  ComPtr<IUnknown> converted;
  // A CIM form that fails to convert ends here and is not tried as the web form. For a web form
  // `converted` stays null, and the reading below takes over.
  if (Kesh::JSONDeserializerRendix::IsCIMForm(json) &&
      FAILED(Kesh::JSONDeserializerRendix::CreateCIMObjectFromJSON(json, converted.GetAddressOf(),
                                                                   reader.ConversionOptions())))
    return nullptr;
  ComPtr<ICIMFeatureReduction> reduction = converted.As<ICIMFeatureReduction>();
  ComPtr<ICIMLayerDefinition> definition;
  if (layer) layer->get_LayerDefinition(&definition);
  ComPtr<ICIMGeoFeatureLayerDefinition> feature = definition.As<ICIMGeoFeatureLayerDefinition>();
  if (!reduction && feature) {
    ComPtr<ICIMFeatureReduction> ownReduction;
    ComPtr<ICIMRenderer> ownRenderer;
    feature->get_FeatureReduction(&ownReduction);
    feature->get_Renderer(&ownRenderer);
    // From here the layer's own definition is changed, so there must be no return before both own
    // values are put back below. A null `renderer` leaves the layer's own in place for the
    // reading.
    if (ComPtr<ICIMRenderer> drawn = ComPtr<IUnknown>(renderer).As<ICIMRenderer>()) feature->putref_Renderer(drawn);
    if (ClusterReductionReadable(json) && reader.ReadFeatureReduction(feature, json) == S_OK)
      feature->get_FeatureReduction(&reduction);
    // Put back whether or not the JSON was read, and only after the result has been taken out; the
    // other way round, the layer's own reduction would be returned.
    feature->putref_FeatureReduction(ownReduction);
    feature->putref_Renderer(ownRenderer);
  }
  // Clusters are the reduction the engine draws.
  if (!reduction.As<ICIMClusterFeatureReduction>()) return nullptr;
  return reduction.As<IUnknown>();
}

// What "featureReduction": null leaves: a reduction switched off, which the engine draws
// as none (a description without one draws the layer document's own).
ComPtr<IUnknown> RemovedFeatureReduction() {
  ComPtr<ICIMFeatureReduction> off;
  if (FAILED(TryCreateAs<ICIMFeatureReduction>(off, CLSID_CIMClusterFeatureReduction)) || !off ||
      FAILED(off->put_Enabled(VARIANT_FALSE)))
    return nullptr;
  return off.As<IUnknown>();
}

// Three cases are kept apart: an absent member leaves the description as it is, null switches the
// reduction off, and a value that does not read is refused with InvalidArgs. The web form is read
// with description.renderer, so a renderer of the request has to be stored in the description
// first.
RESTErrorPtr ReadFeatureReduction(const Kesh::JSONDeserializerRendix& reader, IJSONObject* definition, IMELayer* layer,
                                  LayerDescription& description) {
  if (!HasMember(definition, L"featureReduction")) return nullptr;
  if (IsNullMember(definition, L"featureReduction")) {
    description.featureReduction = RemovedFeatureReduction();
    return nullptr;
  }
  ComPtr<IUnknown> reduction = FeatureReductionOf(reader, ReadObject(definition, L"featureReduction"), layer,
                                                  description.renderer);
  if (!reduction) return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::InvalidArgs);
  description.featureReduction = reduction;
  return nullptr;
}

// Looks for `mapLayerId` in turn among the view's layers, the engine's layers, its standalone
// tables and its plain tables, and takes the first that answers. The version, the renderer and the
// reduction are then applied in that order. `mapLayerId` names what already exists in the map,
// while `id` is the request's name for the new layer and is kept as sourceId.
RESTErrorPtr ParseMapLayer(const Kesh::JSONDeserializerRendix& reader, ServiceInstance* instance, CXMapView* view,
                           IJSONObject* definition, IJSONObject* source, IJSONObject* renderer, const wchar_t* method,
                           const ServerLogger& logger, long id, LayerDescription& description, bool* isTable) {
  DynamicMapService& engine = *instance->engine;
  const long mapLayerId = ReadLong(source, L"mapLayerId", -1);
  // An absent id reads as -1, so this covers both a missing and a negative one.
  if (mapLayerId < 0) return Refuse(L"Missing mapLayerId for dynamic mapLayer with 'id': %s.", id);
  description.sourceId = static_cast<int32_t>(id);
  std::wstring version = ReadText(definition, L"gdbVersion");
  // The version on the definition wins over the one on its source.
  if (version.empty()) version = ReadText(source, L"gdbVersion");
  // The data of the map layer or table in that version.
  auto versionedSource = [&](ITable* data, ComPtr<IUnknown>* versioned) -> RESTErrorPtr {
    DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager();
    if (!manager) return std::make_unique<RESTSupport::RESTError>(400, L"Could not get DynamicDataSourceManager.");
    if (FAILED(manager->GetVersionedDatasource(method, &logger, mapLayerId, data, version.c_str(), versioned->GetAddressOf())) ||
        !*versioned)
      return Refuse(L"Invalid version specified for dynamic mapLayer with 'mapLayerId': %s.", mapLayerId);
    return nullptr;
  };
  IMELayer* layer = nullptr;
  bool table = false;
  CXViewLayer* viewLayer = view ? view->GetViewLayer(mapLayerId) : nullptr;
  // A group layer of the view is not copied; it goes on to the engine lookups below.
  if (viewLayer && !IsGroupLayer(viewLayer->Layer())) {
    if (!viewLayer->Layer()) return Refuse(L"Invalid mapLayer with mapLayerId: %s.", mapLayerId);
    if (!FeatureClassOf(viewLayer->Layer())) {
      description.layerId = -1;  // nothing to draw; callers pass the definition over
    } else {
      // A copy of the map layer for this request; the view keeps its own state.
      const LayerDescription saved = viewLayer->Description();
      ComPtr<IMELayer> made;
      if (FAILED(engine.CreateDynamicLayer(viewLayer->Layer(), id, &made)) || !made)
        return Refuse(L"Unable to create dynamic dataLayer with 'id': %s.", id);
      viewLayer->ApplyLayerDescription(saved);
      const long newId = engine.LayerID(made);
      LayerDescription fresh;
      // The copy's defaults come from the view when it knows the new id, else from the engine.
      // They replace the whole description, so sourceId is carried over first and would otherwise
      // be lost.
      if (!view->QueryDefaultLayerDescription(newId, fresh)) engine.QueryDefaultLayerDescription(newId, fresh);
      fresh.sourceId = description.sourceId;
      description = fresh;
      description.layerId = static_cast<int32_t>(newId);
      layer = made;
    }
  } else if (engine.QueryDefaultLayerDescription(mapLayerId, description)) {
    // Set again because the query has just written its defaults into the description.
    description.sourceId = static_cast<int32_t>(id);
    description.layerId = static_cast<int32_t>(mapLayerId);
    layer = engine.Layer(mapLayerId);
  } else if (engine.StandaloneTable(mapLayerId)) {
    description.layerId = static_cast<int32_t>(mapLayerId);
    // The table's own expression, which a request's expression narrows.
    BString own;
    if (ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(engine, mapLayerId))
      display->get_DefinitionExpression(own.Out());
    description.definitionExpression = String(own.c_str());
    table = true;
  } else if (ITable* data = engine.Table(mapLayerId)) {
    ComPtr<IUnknown> created;
    if (RESTErrorPtr error = CreateDynamicLayerFromSource(reader, engine, id, data, renderer,
                                                          ReadObject(definition, L"featureReduction"), description,
                                                          created))
      return error;
    if (IsNullMember(definition, L"featureReduction")) description.featureReduction = RemovedFeatureReduction();
    // The new object may be a layer or a table, depending on whether the data has a geometry; see
    // CreateDynamicLayerFromSource.
    table = !created.As<IMELayer>();
    if (!table) layer = engine.Layer(description.layerId);
  } else {
    return Refuse(L"Invalid mapLayer with mapLayerId: %s.", mapLayerId);
  }
  if (table && isTable) *isTable = true;
  // Holds for the view layer without a feature class above: there is no data to version and no
  // renderer to read, and that is not an error.
  if (description.layerId < 0) return nullptr;

  ComPtr<ITable> data;
  // For a layer the data comes from its feature class, so a layer whose source cannot be reached
  // is refused here, before a version or renderer is tried. `layer` is null for tables, which are
  // asked for by id.
  if (layer) {
    ComPtr<IFeatureClass> featureClass = FeatureClassOf(layer);
    if (!featureClass) return Refuse(L"Unable to connect to the data source for layer with mapLayerId: %s.", mapLayerId);
    data = featureClass.As<ITable>();
  } else {
    data = engine.Table(description.layerId);
  }
  if (!version.empty()) {
    ComPtr<IUnknown> versioned;
    if (RESTErrorPtr error = versionedSource(data, std::addressof(versioned))) return error;
    // The layer (the request's copy, or the map's) is stood in for by one over the data in
    // that version, keeping its definition and renderer, so that queries read it too.
    ComPtr<IUnknown> created;
    if (RESTErrorPtr error = CreateDynamicLayerFromSource(reader, engine, id, versioned, nullptr, nullptr,
                                                          description, created))
      return error;
    // The call above has written a new layerId, so the pointer is fetched again; the old one would
    // make the feature reduction below read from the layer that was replaced.
    if (layer) layer = engine.Layer(description.layerId);
  }
  if (renderer) {
    description.engineFlag = false;
    ComPtr<IUnknown> read;
    if (FAILED(ReadRendererJSON(reader, renderer, GeometryTypeOf(data), read.GetAddressOf())) || !read)
      return Refuse(L"Invalid renderer specified for dynamic mapLayer with 'mapLayerId': %s.", mapLayerId);
    // Stored before the last step, which reads a web form reduction with this renderer in place.
    description.renderer = read;
  }
  return ReadFeatureReduction(reader, definition, layer, description);
}

// Makes a layer or table from a data source described in the request itself, not from one of the
// map. The source is resolved to data first, the layer or table is created over it, and the field
// settings are then written into its display table.
RESTErrorPtr ParseDataLayer(const Kesh::JSONDeserializerRendix& reader, Osmirex* service, ServiceInstance* instance,
                            IJSONObject* definition, IJSONObject* source, IJSONObject* renderer, const wchar_t* method,
                            const ServerLogger& logger, long id, LayerDescription& description, bool* isTable) {
  DynamicMapService& engine = *instance->engine;
  ComPtr<IJSONObject> dataSource = ReadObject(source, L"dataSource");
  if (!dataSource) return Refuse(L"Missing 'dataSource' for dynamic dataLayer with 'id': %s.", id);
  ComPtr<IUnknown> data;
  ComPtr<IArrayOfCIMFieldDescription> joinFields;
  if (RESTErrorPtr error = ResolveDataLayerSource(service, engine, dataSource, method, logger, id, &data, &joinFields))
    return error;
  ComPtr<IJSONObject> reduction = ReadObject(definition, L"featureReduction");
  // A value such as a number or text reads as a null object, which the creation below would take
  // for no reduction at all. It is refused here so that it does not pass unnoticed.
  if (!reduction && HasMember(definition, L"featureReduction") && !IsNullMember(definition, L"featureReduction"))
    return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::InvalidArgs);
  ComPtr<IUnknown> created;
  if (RESTErrorPtr error =
          CreateDynamicLayerFromSource(reader, engine, id, data, renderer, reduction, description, created))
    return error;
  // Done after the creation, which was given no reduction in this case and writes into the same
  // description.
  if (IsNullMember(definition, L"featureReduction")) description.featureReduction = RemovedFeatureReduction();
  // The display table the new layer or table reads its field settings from.
  ComPtr<ICIMDisplayTableDefinition> display;
  if (ComPtr<IMELayer> layer = created.As<IMELayer>()) {
    ComPtr<ICIMLayerDefinition> layerDefinition;
    layer->get_LayerDefinition(&layerDefinition);
    if (ComPtr<ICIMFeatureLayerDefinition> feature = layerDefinition.As<ICIMFeatureLayerDefinition>())
      feature->get_FeatureTable(&display);
  } else if (ComPtr<IMEStandaloneTable> table = created.As<IMEStandaloneTable>()) {
    if (isTable) *isTable = true;
    ComPtr<ICIMStandaloneTableDefinition> tableDefinition;
    table->get_Definition(&tableDefinition);
    display = tableDefinition.As<ICIMDisplayTableDefinition>();
  }
  // Has to come before the request's "fields": ApplyDynamicLayerFields looks names up in the
  // descriptions the display table holds at that moment, so fields of `joinFields` set later would
  // not be found and would undo its order.
  if (display && joinFields) display->putref_FieldDescriptions(joinFields);
  if (display) ApplyDynamicLayerFields(display, ReadArray(source, L"fields"), logger, method);
  return nullptr;
}

// Creates a layer from a registered workspace by two ids, both of which must be present and not
// empty. `isTable` is not passed in, so the caller's false stands.
RESTErrorPtr ParseWorkspaceLayer(const Kesh::JSONDeserializerRendix& reader, ServiceInstance* instance,
                                 IJSONObject* source, IJSONObject* renderer, LayerDescription& description) {
  const std::wstring workspaceId = ReadText(source, L"workspaceId");
  if (workspaceId.empty())
    return std::make_unique<RESTSupport::RESTError>(400, L"Unable to create workspaceLayer with invalid 'workspaceId' input.");
  const std::wstring layerId = ReadText(source, L"layerId");
  if (layerId.empty())
    return std::make_unique<RESTSupport::RESTError>(400, L"Unable to create workspaceLayer with invalid 'layerId' input.");
  if (FAILED(instance->engine->CreateDynamicLayer(workspaceId.c_str(), layerId.c_str(), description)))
    return std::make_unique<RESTSupport::RESTError>(400, L"Unable to register workspaceLayer with invalid 'layerId' input.");
  // Read after the layer is created, since the geometry type it is read for is taken from the data
  // source in the description.
  if (renderer) {
    ComPtr<IUnknown> read;
    if (FAILED(ReadRendererJSON(reader, renderer, GeometryTypeOf(description.dataSource), read.GetAddressOf())) ||
        !read)
      return Refuse(L"Invalid renderer specified for workspaceLayer with 'layerId': %s.", layerId);
    description.renderer = read;
  }
  return nullptr;
}

}  // namespace

void SetDeserializerTranslator(Kesh::JSONDeserializerRendix& deserializer, const wchar_t* targetVersion) {
  // Without a target version the deserializer keeps the options it has. The failures below also
  // return quietly and leave it without the translator, as the caller gets no result to check.
  if (!targetVersion || !*targetVersion) return;
  ComPtr<IPropertySet> options;
  ComPtr<ICIMJSONTranslator> translator = CreateCIMJSONTranslator();
  if (FAILED(TryCreateAsPropertySet(options, CLSID_PropertySet)) || !options || !translator) return;
  const std::wstring build =
      XmlNamespaceUtil::GetBuildNumber(XmlNamespaceUtil::GetZintarVersionFromJSONDocumentVersion(targetVersion));
  // The build number comes as text; one that does not start with digits, an empty one included,
  // gives 0.
  const long number = std::wcstol(build.c_str(), nullptr, 10);
  if (FAILED(translator->PrepareSource(BString(targetVersion), static_cast<LONG>(number))) ||
      FAILED(options->SetProperty(BString(L"Translator"), Variant(translator.As<IUnknown>().get()))))
    return;
  deserializer.SetConversionOptions(options);
}

// The data decides what is made: a feature class with a geometry type becomes a layer, while
// anything else, a feature class without geometry included, becomes a standalone table. The
// renderer and the reduction matter only for a layer and are ignored for a table. On return
// description.layerId is the new id, and `created` holds the object when the engine can give it.
RESTErrorPtr CreateDynamicLayerFromSource(const Kesh::JSONDeserializerRendix& reader, DynamicMapService& engine,
                                          long dynamicId, IUnknown* dataSource, IJSONObject* renderer,
                                          IJSONObject* featureReduction, LayerDescription& description,
                                          ComPtr<IUnknown>& created) {
  created = nullptr;
  ComPtr<IFeatureClass> featureClass = ComPtr<IUnknown>(dataSource).As<IFeatureClass>();
  LONG shapeType = formix::kGeometryNull;
  if (featureClass) featureClass->get_ShapeType(&shapeType);
  if (shapeType != formix::kGeometryNull) {
    ComPtr<IUnknown> read;
    // No renderer is not an error: `read` then stays null and is handed to the engine that way.
    if (renderer && (FAILED(ReadRendererJSON(reader, renderer, shapeType, read.GetAddressOf())) || !read))
      return Refuse(L"Invalid renderer specified for dynamic dataLayer with 'id': %s.", dynamicId);
    if (FAILED(engine.CreateDynamicLayer(dataSource, read, nullptr, description)))
      return Refuse(L"Unable to create dynamic dataLayer with 'id': %s.", dynamicId);
    description.sourceId = static_cast<int32_t>(dynamicId);
    IMELayer* layer = engine.Layer(description.layerId);
    if (layer) created = ComPtr<IMELayer>(layer).As<IUnknown>();
    if (featureReduction) {
      // Comes after the creation because the web form is read into the new layer's own definition,
      // with the renderer just read set on it for that time.
      ComPtr<IUnknown> reduction = FeatureReductionOf(reader, featureReduction, layer, read);
      if (!reduction) return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::InvalidArgs);
      description.featureReduction = reduction;
    }
    return nullptr;
  }
  ComPtr<IStandaloneTableDescription> table;
  if (FAILED(TryCreateAs<IStandaloneTableDescription>(table, carto::CLSID_StandaloneTableDescription)) || !table ||
      FAILED(engine.CreateDynamicTable(dataSource, table)))
    return Refuse(L"Unable to create dynamic dataLayer with 'id': %s.", dynamicId);
  // The new table's id and expression come back through the table description and are copied over,
  // so that later steps can treat tables and layers alike.
  LONG tableId = -1;
  table->get_ID(&tableId);
  BString expression;
  table->get_DefinitionExpression(&expression);
  description.layerId = tableId;
  description.definitionExpression = String(expression.str());
  description.sourceId = static_cast<int32_t>(dynamicId);
  if (IMEStandaloneTable* made = engine.StandaloneTable(tableId))
    created = ComPtr<IMEStandaloneTable>(made).As<IUnknown>();
  return nullptr;
}

// Rebuilds the display table's field list: the request's fields come first, in its order, visible
// and with its aliases, and the remaining ones follow hidden. With own fields A, B, C and a
// request for C, A the result is C, A, then B hidden. No array leaves the fields alone, while an
// empty one hides them all.
void ApplyDynamicLayerFields(IUnknown* table, IJSONArray* fields, const ServerLogger& logger, const wchar_t* method) {
  ComPtr<ICIMDisplayTableDefinition> display = ComPtr<IUnknown>(table).As<ICIMDisplayTableDefinition>();
  if (!display || !fields) return;
  ComPtr<IArrayOfCIMFieldDescription> own;
  display->get_FieldDescriptions(&own);
  ComPtr<IArrayOfCIMFieldDescription> ordered;
  if (FAILED(TryCreateArrayOfCIMFieldDescription(ordered)) || !ordered) return;
  LONG ownCount = 0;
  if (own) own->get_Count(&ownCount);
  auto find = [&](const std::wstring& name) -> ComPtr<ICIMFieldDescription> {
    for (LONG i = 0; i < ownCount; ++i) {
      ComPtr<ICIMFieldDescription> field;
      own->get_Item(i, &field);
      BString fieldName;
      if (field) field->get_FieldName(&fieldName);
      // Names are matched without regard to case, as the upper-case set below also does; the two
      // must agree, or a listed field could be added a second time as hidden.
      if (field && QzCompareNoCase(fieldName.c_str(), name.c_str()) == 0) return field;
    }
    return nullptr;
  };
  std::set<std::wstring> listed;
  std::wstring missing;
  LONG count = 0;
  fields->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> entry;
    VARIANT_BOOL found = VARIANT_FALSE;
    // Entries that are not objects are passed over and do not count as missing names.
    if (FAILED(fields->GetObject(i, &entry, &found)) || !entry) continue;
    const std::wstring name = ReadText(entry, L"name");
    listed.insert(Upper(name));
    if (ComPtr<ICIMFieldDescription> field = find(name)) {
      field->put_Visible(VARIANT_TRUE);
      field->put_Alias(ReadText(entry, L"alias").c_str());
      ordered->Add(field);
    } else {
      // Unknown names do not fail the request; they are gathered as "X,Y" and logged once after
      // the loop.
      missing += (missing.empty() ? L"" : L",") + name;
    }
  }
  if (!missing.empty()) LogModuleMessage(logger, 2, method, logmsg::kDynamicFieldsNotFound, missing.c_str());
  for (LONG i = 0; i < ownCount; ++i) {
    ComPtr<ICIMFieldDescription> field;
    own->get_Item(i, &field);
    BString name;
    if (field) field->get_FieldName(&name);
    // Fields the request listed are already in `ordered`, so only the others are hidden and added
    // behind them.
    if (!field || listed.count(Upper(name.str()))) continue;
    field->put_Visible(VARIANT_FALSE);
    ordered->Add(field);
  }
  display->putref_FieldDescriptions(ordered);
}

// The entry point for one definition. It reads the shared parts, hands the source to the reader
// for its type, and then applies the drawing keys and the ownership restriction to whatever that
// reader chose.
RESTErrorPtr ParseDynamicLayerDefinition(Osmirex* service, ServiceInstance* instance, CXMapView* view,
                                         IJSONObject* definition, const wchar_t* method, const ServerLogger& logger,
                                         LayerDescription& description, bool* isTable, bool* hasTransparency) {
  // Both flags are set before the first return, so a caller can read them after an error too.
  if (isTable) *isTable = false;
  if (hasTransparency) *hasTransparency = false;
  if (!definition) return std::make_unique<RESTSupport::RESTError>(400, L"Invalid dynamic layer definition.");
  if (!instance || !instance->engine) return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::InvalidArgs);
  const long id = ReadLong(definition, L"id", -1);
  Kesh::JSONDeserializerRendix reader;
  // Done before anything is read with `reader`. The target version is the one a CimVersionScope
  // sets on the service for a request, so the JSON that comes in is read in the same version as
  // the JSON that goes out.
  if (service) SetDeserializerTranslator(reader, service->targetCimVersion.c_str());
  ComPtr<IJSONObject> drawingInfo = ReadObject(definition, L"drawingInfo");
  ComPtr<IJSONObject> renderer = ReadObject(drawingInfo, L"renderer");
  ComPtr<IJSONObject> source = ReadObject(definition, L"source");
  if (!source) return Refuse(L"Missing 'source' in dynamic layer definition for 'id': %s.", id);
  std::wstring type = ReadText(source, L"type");
  // A source without a type is taken as a map layer.
  if (type.empty()) type = L"mapLayer";
  RESTErrorPtr error;
  if (QzCompareNoCase(type.c_str(), L"mapLayer") == 0) {
    error = ParseMapLayer(reader, instance, view, definition, source, renderer, method, logger, id, description,
                          isTable);
  } else if (QzCompareNoCase(type.c_str(), L"dataLayer") == 0) {
    error = ParseDataLayer(reader, service, instance, definition, source, renderer, method, logger, id, description,
                           isTable);
  } else if (QzCompareNoCase(type.c_str(), L"workspaceLayer") == 0) {
    error = ParseWorkspaceLayer(reader, instance, source, renderer, description);
  } else {
    return Refuse(L"Invalid source 'type' for dynamic layer with 'id': %s.", id);
  }
  if (error) return error;
  // Labels are read for the geometry of a map layer's or a workspace layer's features.
  LONG labelGeometryType = formix::kGeometryNull;
  if (QzCompareNoCase(type.c_str(), L"mapLayer") == 0) {
    // The id may be that of the copy ParseMapLayer made, not the request's mapLayerId. Data layers
    // have no branch here, so their labels are read with the null geometry type.
    if (IMELayer* layer = instance->engine->Layer(description.layerId))
      labelGeometryType = GeometryTypeOf(FeatureClassOf(layer).get());
  } else if (QzCompareNoCase(type.c_str(), L"workspaceLayer") == 0) {
    labelGeometryType = GeometryTypeOf(description.dataSource);
  }
  if ((error = ApplyDrawing(reader, instance, definition, drawingInfo, id, labelGeometryType, description,
                            hasTransparency)))
    return error;
  VARIANT_BOOL ownership = VARIANT_FALSE;
  if (SUCCEEDED(GetOwnershipAccessControlFlag(service, &ownership)) && ownership) {
    ComPtr<ITable> table = GetQueryTable(instance, description.layerId);
    String restricted;
    bool applied = false;
    // Runs after ApplyDrawing so that the owner restriction is laid over the finished expression,
    // the request's part included; done earlier, it would miss what is added later. If there is no
    // table or the clause cannot be built, access is denied rather than the layer being given out
    // unrestricted.
    if (!table || FAILED(RestrictWhereClauseToOwner(table, description.definitionExpression.c_str(), restricted,
                                                    nullptr, &applied)))
      return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::AccessDenied);
    description.definitionExpression = restricted;
  }
  // Without a view the engine's own layer takes the description at once; with one, it is only
  // returned and the caller applies it.
  if (!view) instance->engine->ApplyLayerDescription(description);
  return nullptr;
}

}  // namespace ovra
