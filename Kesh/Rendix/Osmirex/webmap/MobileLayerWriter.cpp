/*
 * Turns the layer and table definitions of a map document into the JSON entries of a mobile map.
 * WriteMobileLayerEntry starts an entry and WriteMobileLayerJSON fills it: common keys first, then
 * those of the layer's kind, where a group calls back into WriteMobileLayerEntry for its members.
 * Several kinds, and tables or scene feature layers whose data has a service URL, are handed to
 * the web map writer, while local data gets a "path". Finished entries and their ids are recorded
 * in the converter, where the floor layer references look them up.
 */
#include "webmap/MobileLayerWriter.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/MultidimensionalSource.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/WebMapConstants.h>
#include <Modelra/BarrierWeight.h>
#include <Qzbase/BString.h>
#include <ole/url.h>

#include "frame/TypedCreators.h"
#include "webmap/ConverterCurrentMap.h"
#include "webmap/ExportJSONMembers.h"
#include "webmap/FeatureLayerDefinitionWriter.h"
#include "webmap/GroupAndTableWriters.h"
#include "webmap/JSONLayerHelper.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/LayerTypeClassification.h"
#include "webmap/LayerEntryWriter.h"
#include "webmap/MobileDataPath.h"
#include "webmap/MobileDataReferences.h"
#include "webmap/MobileFileURL.h"
#include "webmap/OperationalLayerWriter.h"
#include "webmap/PopupInfoWriter.h"
#include "webmap/SharedLayerExport.h"
#include "webmap/WebMapLayerRules.h"

namespace ovra {

using Kesh::JSONWrapper::JSONObj;

namespace {

// Annotation and dimension layers of this map layer type get no keys of their own.
constexpr LONG kNoKindKeysMapLayerType = 14;
// The weight a layer that tells none is written with.
constexpr LONG kDefaultBarrierWeight = ovraCIMBarrierWeightHigh;

// Kinds whose scale range goes inside "layerDefinition".
constexpr WebLayerKind kScaleRangeInsideKinds[] = {WebLayerKind::CSV,          WebLayerKind::Feature,
                                                   WebLayerKind::SceneService, WebLayerKind::ImageService,
                                                   WebLayerKind::ImageServiceVector, WebLayerKind::Stream};

bool ScaleRangeInside(WebLayerKind kind) {
  for (WebLayerKind inside : kScaleRangeInsideKinds)
    if (inside == kind) return true;
  return false;
}

void PutText(const JSONObj& json, const wchar_t* key, const std::wstring& text) {
  json.Get()->AddString(BString(key), BString(text).get());
}

// Empty when no GUID can be made. An entry that still has an empty id at the end is written, but
// WriteMobileLayerEntry records no id for it.
BString NewGUIDText() {
  BString id;
  if (FAILED(Kesh::RepositoryUtil::CreateGUIDString(id.Out(), true))) id.Clear();
  return id;
}

std::wstring DefinitionURI(IUnknown* definition) {
  BString uri;
  if (auto named = Kesh::As<ICIMDefinition>(definition)) named->get_URI(uri.Out());
  return uri.str();
}

// The feature table of a feature, annotation or dimension layer; null for other layers.
ComPtr<ICIMDisplayTableDefinition> FeatureTableOf(IUnknown* layer) {
  // The interfaces are tried in this order and the first that answers decides, so a dimension
  // layer that is also a feature layer gives the table it holds as a feature layer.
  ComPtr<ICIMDisplayTableDefinition> table;
  if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(layer)) feature->get_FeatureTable(table.GetAddressOf());
  else if (auto annotation = Kesh::As<ICIMAnnotationLayerDefinition>(layer))
    annotation->get_FeatureTable(table.GetAddressOf());
  else if (auto dimension = Kesh::As<ICIMDimensionLayerDefinition>(layer))
    dimension->get_FeatureTable(table.GetAddressOf());
  return table;
}

LONG BarrierWeightOf(IUnknown* layer) {
  // The default stays in place for a layer that is neither annotation nor dimension.
  LONG weight = kDefaultBarrierWeight;
  if (auto annotation = Kesh::As<ICIMAnnotationLayerDefinition>(layer)) annotation->get_BarrierWeight(&weight);
  else if (auto dimension = Kesh::As<ICIMDimensionLayerDefinition>(layer)) dimension->get_BarrierWeight(&weight);
  return weight;
}

// The item path of local data, relative to "RelativePath" when the converter has one, as the web map
// writer gives it for the feature layers beside it.
std::wstring ItemPath(JSONWebConverter& converter, IUnknown* definition) {
  return BuildMobileDataPath(definition, MobileRelativePathOption(converter));
}

// "path", the table's definition expression and ranges, and "barrierWeight" of an annotation or dimension
// layer; "layerDefinition" is always there afterwards.
void WriteBarrierLayerKeys(JSONWebConverter& converter, ICIMLayerDefinition* layer, const JSONObj& json) {
  PutText(json, L"path", ItemPath(converter, layer));
  WriteMobileLayerDefinition(layer, json);
  // WriteMobileLayerDefinition removes a "layerDefinition" that ended up empty, so the child is
  // fetched or created again here, after that call, to take the weight.
  const JSONObj definition = GetOrCreateChild(json, WebMapConstants::c_layerDefinition);
  if (definition) PutText(definition, L"barrierWeight", BarrierWeight_ToString(BarrierWeightOf(layer)));
}

void WriteMobileAnnotationLayer(JSONWebConverter& converter, ICIMLayerDefinition* layer, const JSONObj& json) {
  WriteBarrierLayerKeys(converter, layer, json);
  // The popup is built from the layer's feature table, which is null when the layer has none.
  WriteLayerTablePopupInfo(converter, layer, FeatureTableOf(layer).get(), json);
}

// Groups being written on this thread: a member list that leads back into one of them, or nests deeper
// than the converter allows, is not followed.
thread_local std::set<std::wstring, JSONWebConverter::NoCaseLess> mobileGroupsOpen;

// Keeps a group's URI in mobileGroupsOpen for the lifetime of the guard, so the mark goes away on
// each way out of the scope. The destructor erases only a URI that this guard itself inserted.
// Otherwise a refused guard for a repeated group would remove the mark of the outer one that is
// still being written.
class MobileGroupGuard {
 public:
  MobileGroupGuard(JSONWebConverter& converter, ICIMLayerDefinition* group) : uri_(DefinitionURI(group)) {
    // The size is taken before the insertion: with a limit of 3, groups are accepted at sizes 0, 1
    // and 2, and a fourth nested one is refused. At the limit the insertion is not even tried.
    // Below it, the insertion fails when the URI is already open, whatever its case.
    open_ = static_cast<int>(mobileGroupsOpen.size()) < GroupNestingLimit(converter.Settings()) &&
            mobileGroupsOpen.insert(uri_).second;
  }
  ~MobileGroupGuard() {
    if (open_) mobileGroupsOpen.erase(uri_);
  }
  MobileGroupGuard(const MobileGroupGuard&) = delete;
  MobileGroupGuard& operator=(const MobileGroupGuard&) = delete;
  bool Open() const { return open_; }
  static bool IsOpen(ICIMLayerDefinition* layer) { return mobileGroupsOpen.count(DefinitionURI(layer)) > 0; }

 private:
  std::wstring uri_;
  bool open_ = false;
};

// "layers" of a group: its members' mobile entries, the bottom member first; transportation networks
// are listed elsewhere.
void WriteMobileGroupLayer(JSONWebConverter& converter, ICIMLayerDefinition* group, IUnknown* mapResolver,
                           const JSONObj& json) {
  ComPtr<IJSONArray> layers;
  // The array is created before the guard is asked, so a group that is refused still has a
  // "layers" key, with nothing in it.
  if (FAILED(json.Get()->CreateMemberArray(BString(L"layers"), layers.GetAddressOf())) || !layers) return;
  const MobileGroupGuard guard(converter, group);
  if (!guard.Open()) return;
  std::vector<JSONObj> written;
  auto writeMember = [&](ICIMLayerDefinition* member) {
    // A member that is itself an open group gets no entry at all. If A holds B and B lists A
    // again, A is passed over while B is written, which ends the cycle.
    if (!member || MobileGroupGuard::IsOpen(member) || IsTransportationNetworkLayer(member)) return true;
    // Members go through the full entry writer, so nested groups recurse here and each member's id
    // is recorded like that of a top-level layer. One that cannot be written yields an empty
    // object and is left out.
    if (JSONObj entry = WriteMobileLayerEntry(converter, member, mapResolver)) {
      converter.RememberWrittenJSON(Kesh::As<ICIMDefinition>(member).get(), entry);
      written.push_back(entry);
    }
    return true;
  };
  Kesh::LayerUtil::ForEachLayer(Kesh::LayerUtil::GetGroupLayerURIs(group), converter.GetDocumentDefinitions().get(),
                                false, writeMember);
  // The order can only be turned once all members are known, hence the vector: members visited as
  // top, middle, bottom are added as bottom, middle, top.
  for (auto member = written.rbegin(); member != written.rend(); ++member) layers->AddObject(member->Get());
}

// A KML file by its file URL; a KML service through the web map writer.
bool WriteMobileKMLLayer(JSONWebConverter& converter, ICIMLayerDefinition* layer, IUnknown* mapResolver,
                         const JSONObj& json) {
  const BString text = GetConnectionURIText(GetLayerDataConnection(layer).get());
  if (PathIsURLW(text.c_str())) return WriteLayerJSON(converter, layer, mapResolver, json);
  std::wstring url;
  // When the URL cannot be made only "path" is missing: the layer still counts as written and
  // keeps its common keys.
  if (ConvertToMobileFileURL(converter, text.str(), url)) PutText(json, L"path", url);
  return true;
}

// A layer that answers `Interface`, as the layer; null otherwise.
template <class Interface>
ICIMLayerDefinition* IfAnswers(ICIMLayerDefinition* layer) {
  // Gives back the caller's own pointer, without a reference added for it, so it is valid only as
  // long as the caller holds the layer.
  return Kesh::As<Interface>(layer) ? layer : nullptr;
}

}  // namespace

JSONObj WriteMobileLayerEntry(JSONWebConverter& converter, ICIMLayerDefinition* layer, IUnknown* mapResolver) {
  JSONObj json(CreateJSONObject().get());
  if (!json || !layer) return JSONObj();
  // On failure the partly filled object is dropped and the layer reported. No id has been recorded
  // by then, so nothing refers to an entry that is not there.
  if (!WriteMobileLayerJSON(converter, layer, mapResolver, json)) {
    ReportSkippedLayer(converter, layer, true);
    return JSONObj();
  }
  json.RemoveProperty(WebMapConstants::c_itemId);
  converter.RememberWrittenJSON(Kesh::As<ICIMDefinition>(layer).get(), json);

  const std::wstring uri = DefinitionURI(layer);
  // The id is read back from the JSON because the web map writer may have replaced the one that
  // WriteMobileLayerCommon put there. The recorded id has to be the one in the finished entry.
  const std::wstring id = json.GetString(WebMapConstants::c_id).str();
  if (!id.empty()) {
    // The map's ordering ignores case: an entry under another spelling of the URI takes the new id.
    converter.MobileItemIdsByLayerURI()[uri] = id;
    converter.TolvexPaths().InsertCIMPathAndItemId(uri, id);
  }
  // Writers may create this child and then add nothing to it, as the elevation step of
  // WriteMobileSceneFeatureLayer can. This last look keeps an empty one out of the entry.
  const JSONObj definition = json.GetChild(WebMapConstants::c_layerDefinition);
  if (!definition || definition.GetMemberCount() == 0) json.RemoveProperty(WebMapConstants::c_layerDefinition);
  return json;
}

bool WriteMobileLayerJSON(JSONWebConverter& converter, ICIMLayerDefinition* layer, IUnknown* mapResolver,
                          const JSONObj& json) {
  if (!layer || !json) return false;
  const WebLayerKind kind = ClassifyLayer(layer, converter.GetDocumentDefinitions().get());
  // Stays 0 when the query fails, which differs from kNoKindKeysMapLayerType, so annotation and
  // dimension layers then get their own keys.
  LONG mapLayerType = 0;
  layer->get_MapLayerType(&mapLayerType);
  // The common keys have to come first: the writers chosen below add to them or replace them.
  WriteMobileLayerCommon(converter, layer, json);

  // The web map writer's keys replace the common ones where both write; false from it leaves the layer out.
  switch (kind) {
    case WebLayerKind::KML:
      return WriteMobileKMLLayer(converter, layer, mapResolver, json);
    case WebLayerKind::CSV:
      // Not written for mobile maps: false makes WriteMobileLayerEntry report the layer as
      // skipped.
      return false;
    case WebLayerKind::SceneService:
    case WebLayerKind::IntegratedMesh:
      // A layer that does not answer the interface is passed on as null. The result is true either
      // way, so the entry stays, at least with its common keys.
      WriteMobileSceneLayer(converter, IfAnswers<ICIMIndexedSceneLayerDefinition>(layer), json);
      return true;
    case WebLayerKind::PointCloud:
      WriteMobileSceneLayer(converter, IfAnswers<ICIMPointCloudLayerDefinition>(layer), json);
      return true;
    case WebLayerKind::Group:
      WriteMobileGroupLayer(converter, layer, mapResolver, json);
      return true;
    case WebLayerKind::VectorTile:
      WriteMobileVectorTileLayer(converter, layer, json);
      return true;
    case WebLayerKind::RasterData:
      // Unlike the scene and vector tile cases, a failure here leaves the whole layer out.
      return SUCCEEDED(WriteMobileRasterLayer(converter, Kesh::As<ICIMRasterLayerDefinition>(layer).get(), json));
    case WebLayerKind::Annotation:
      if (mapLayerType != kNoKindKeysMapLayerType) WriteMobileAnnotationLayer(converter, layer, json);
      return true;
    case WebLayerKind::Dimension:
      if (mapLayerType != kNoKindKeysMapLayerType)
        WriteMobileDimensionLayer(converter, Kesh::As<ICIMDimensionLayerDefinition>(layer).get(), json);
      return true;
    case WebLayerKind::MapNotes:
      // Map notes take the scene feature layer path only when the converter writes a scene.
      if (!converter.WebSceneFlag()) return WriteLayerJSON(converter, layer, mapResolver, json);
      WriteMobileSceneFeatureLayer(converter, Kesh::As<ICIMGeoFeatureLayerDefinition>(layer).get(), mapResolver,
                                   json);
      return true;
    default:
      return WriteLayerJSON(converter, layer, mapResolver, json);
  }
}

void WriteMobileLayerCommon(JSONWebConverter& converter, ICIMLayerDefinition* layer, const JSONObj& json) {
  if (!layer || !json) return;
  const WebLayerKind kind = ClassifyLayer(layer, converter.GetDocumentDefinitions().get());
  IJSONObject* object = json.Get();

  BString name, uri;
  layer->get_Name(name.Out());
  layer->get_URI(uri.Out());
  VARIANT_BOOL visible = VARIANT_TRUE;
  layer->get_Visibility(&visible);
  object->AddString(BString(WebMapConstants::c_id), NewGUIDText().get());
  object->AddString(BString(WebMapConstants::c_title), name.get());
  // Brings the value to one of the two proper VARIANT_BOOL values: a 1, for instance, becomes
  // VARIANT_TRUE, which is -1.
  object->AddBoolean(BString(L"visibility"), visible == VARIANT_FALSE ? VARIANT_FALSE : VARIANT_TRUE);
  object->AddString(BString(WebMapConstants::c_layerType), LayerKindToLayerType(kind).get());

  double transparency = 0.0;
  layer->get_Transparency(&transparency);
  // Transparency is a percentage: 25 gives an opacity of 0.75. A value of 0 gives exactly 1.0, and
  // the key is then left out, as it is for a result that is not finite.
  const double opacity = 1.0 - transparency / 100.0;
  if (std::isfinite(opacity) && opacity != 1.0)
    object->AddDoubleWithPrecision(BString(L"opacity"), opacity, WebMapConstants::c_defaultPrecision);

  double interval = 0.0, minutes = 0.0;
  LONG unit = 0;
  layer->get_RefreshRate(&interval);
  layer->get_RefreshRateUnit(&unit);
  // An interval of zero or less writes no key, and neither does one that RefreshIntervalMinutes
  // does not convert.
  if (interval > 0.0 && RefreshIntervalMinutes(interval, unit, minutes))
    object->AddDoubleWithPrecision(BString(WebMapConstants::c_refreshInterval), minutes, -1);

  if (IsMode2FeatureServiceLayerPath(converter, uri.c_str())) object->AddLong(BString(L"mode"), 2);

  if (ComPtr<IJSONLayerHelper> helper = CreateJSONLayerHelper())
    helper->WriteScaleRange(layer, converter.WebSceneFlag() ? VARIANT_TRUE : VARIANT_FALSE,
                            ScaleRangeInside(kind) ? VARIANT_TRUE : VARIANT_FALSE, object);
}

void WriteMobileTableJSON(JSONWebConverter& converter, ICIMStandaloneTableDefinition* table, const JSONObj& json) {
  if (!table || !json) return;
  ComPtr<ICIMDataConnection> connection;
  // A table with a service URL is left entirely to WriteTableJSON, and none of the steps below run
  // for it. A failed connection lookup counts as local data.
  if (SUCCEEDED(Kesh::GetDataConnectionFromDataElement(table, connection.GetAddressOf())) && connection &&
      !GetDataConnectionURL(connection.get()).IsEmpty()) {
    WriteTableJSON(converter, table, json);
    return;
  }
  BString name;
  table->get_Name(name.Out());
  // Made once and used twice: the id in the JSON and the one stored with the table's URI have to
  // agree.
  const BString id = NewGUIDText();
  PutText(json, L"path", ItemPath(converter, table));
  PutText(json, WebMapConstants::c_id, id.str());
  PutText(json, WebMapConstants::c_title, name.str());
  WriteMobileLayerDefinition(Kesh::As<ICIMDisplayTableDefinition>(table).get(), json);
  WriteTablePopupInfo(converter, table, json);
  converter.RememberWrittenJSON(Kesh::As<ICIMDefinition>(table).get(), json);
  converter.TolvexPaths().InsertCIMPathAndItemId(DefinitionURI(table), id.str());
}

void WriteMobileLayerDefinition(IUnknown* definition, const JSONObj& json) {
  // The definition may be a table itself, as a standalone table is, or a layer that holds one.
  // Anything else writes nothing.
  ComPtr<ICIMDisplayTableDefinition> table = Kesh::As<ICIMDisplayTableDefinition>(definition);
  if (!table) table = FeatureTableOf(definition);
  if (!table || !json) return;
  BString expression;
  table->get_DefinitionExpression(expression.Out());

  const JSONObj layerDefinition = GetOrCreateChild(json, WebMapConstants::c_layerDefinition);
  if (!layerDefinition) return;
  if (!expression.IsEmpty()) PutText(layerDefinition, L"definitionExpression", expression.str());
  WriteLayerRangeInfos(definition, layerDefinition);
  // Takes back the child when neither an expression nor a range was written. Keys that another
  // writer put there earlier keep it alive.
  if (layerDefinition.GetMemberCount() == 0) json.Get()->RemoveProperty(BString(WebMapConstants::c_layerDefinition));
}

void WriteMobileDimensionLayer(JSONWebConverter& converter, ICIMDimensionLayerDefinition* layer, const JSONObj& json) {
  auto definition = Kesh::As<ICIMLayerDefinition>(layer);
  if (!definition || !json) return;
  WriteBarrierLayerKeys(converter, definition.get(), json);
  // A dimension layer that also answers as a feature layer gets its popup from the layer; any
  // other gets it from its feature table.
  if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(layer)) WriteLayerPopupInfo(converter, feature.get(), json);
  else WriteLayerTablePopupInfo(converter, definition.get(), FeatureTableOf(layer).get(), json);
}

void WriteMobileSceneFeatureLayer(JSONWebConverter& converter, ICIMGeoFeatureLayerDefinition* layer,
                                  IUnknown* mapResolver, const JSONObj& json) {
  auto definition = Kesh::As<ICIMLayerDefinition>(layer);
  if (!definition || !json) return;
  // Data behind a service URL is described by the web map writer alone; the rest of this method is
  // for local data.
  if (!GetDataConnectionURL(GetLayerDataConnection(definition.get()).get()).IsEmpty()) {
    WriteLayerJSON(converter, definition.get(), mapResolver, json);
    return;
  }
  PutText(json, L"path", ItemPath(converter, layer));

  const bool scene = converter.WebSceneFlag();
  VARIANT_BOOL defaultDrawing = VARIANT_TRUE;
  // Without a clear answer the layer counts as drawn by default, which does not by itself call for
  // a full definition.
  if (layer->get_SceneDefaultDrawing(&defaultDrawing) != S_OK) defaultDrawing = VARIANT_TRUE;
  ComPtr<ICIMRenderer> renderer;
  layer->get_Renderer(renderer.GetAddressOf());
  // A heat map or dictionary renderer asks for the full definition with or without a scene;
  // switched-off default drawing does so only in a scene. The other layers get popup information
  // and, below, elevation.
  const bool fullDefinition = (scene && defaultDrawing == VARIANT_FALSE) || Kesh::As<ICIMHeatMapRenderer>(renderer) ||
                              Kesh::As<ICIMDictionaryRenderer>(renderer);
  if (fullDefinition)
    WriteFeatureLayerDefinition(converter, layer, nullptr, mapResolver, json);
  else
    WriteLayerPopupInfo(converter, Kesh::As<ICIMFeatureLayerDefinition>(layer).get(), json);
  // Runs after either branch and reuses a "layerDefinition" that is already there, so expression
  // and ranges join what was written before.
  WriteMobileLayerDefinition(layer, json);

  if (scene && !fullDefinition) {
    ComPtr<IJSONLayerHelper> helper = CreateJSONLayerHelper();
    // The call above may have removed an empty "layerDefinition", so the child is fetched or
    // created again. If no elevation is added it may stay empty, and WriteMobileLayerEntry then
    // removes it.
    const JSONObj elevation = GetOrCreateChild(json, WebMapConstants::c_layerDefinition);
    if (helper && elevation)
      helper->WriteElevationInfo(definition.get(), CurrentMap(converter).get(), converter.Settings(), elevation.Get());
  }
}

}  // namespace ovra
