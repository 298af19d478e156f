/*
 * Turns CIM feature and scene layers into web map JSON. WriteLayerKindDefinition picks the writer
 * by the layer's interfaces and kind; both writers fetch or create the "layerDefinition" child,
 * let WriteFeatureCollectionLayerDefinition fill the shared part, then add the keys of their own.
 * Two objects are filled side by side: `json`, the layer itself, and `definition`, its child, and
 * which of them a key goes to matters to readers. A value that cannot be read mostly just leaves
 * its key out, but without a definition object the writers stop.
 */
#include "webmap/FeatureLayerDefinitionWriter.h"

#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/Streams.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/JSONConverterGdb.h>
#include <Tabulon/JSONSerializerGdbImpl.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "webmap/SharedLayerExport.h"
#include "webmap/ConverterCurrentMap.h"
#include "webmap/FeatureCollectionFeatures.h"
#include "webmap/FeatureCollectionWriter.h"
#include "webmap/FloorInfoWriter.h"
#include "webmap/JSONLayerHelper.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/LayerTypeClassification.h"
#include "webmap/PopupInfoWriter.h"
#include "webmap/WebMapResolver.h"

namespace ovra {

using Kesh::JSONWrapper::JSONObj;

namespace {

// Record-set writes of map notes can be large; the stream starts with room for them.
constexpr ULONG kFeatureSetBufferBytes = 0xFA000;

// Reuses a definition that is already there, so keys from an earlier step are kept. The result is
// empty when the member cannot be made, and callers must test it before writing.
JSONObj GetOrCreateDefinition(const JSONObj& json) {
  if (JSONObj child = json.GetChild(WebMapConstants::c_layerDefinition)) return child;
  ComPtr<IJSONObject> created;
  if (FAILED(json.Get()->CreateMemberObject(BString(WebMapConstants::c_layerDefinition), created.GetAddressOf())) ||
      !created)
    return JSONObj();
  return JSONObj(created.get());
}

ComPtr<IArrayOfCIMFieldDescription> FieldDescriptionsOf(ICIMDisplayTableDefinition* table) {
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  if (!table || table->get_FieldDescriptions(descriptions.GetAddressOf()) != S_OK) return nullptr;
  return descriptions;
}

// Lists the visible fields only, in the order of the descriptions; hidden ones are told by their
// absence. ApplyFieldOverrides reads the list back the same way: it hides the fields first and
// shows those named here.
void WriteFieldOverrides(ICIMDisplayTableDefinition* table, JSONObj& definition) {
  ComPtr<IJSONArray> overrides = CreateJSONArray();
  if (!overrides) return;
  LONG count = 0;
  ComPtr<IArrayOfCIMFieldDescription> descriptions = FieldDescriptionsOf(table);
  if (descriptions && SUCCEEDED(descriptions->get_Count(&count))) {
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMFieldDescription> description;
      VARIANT_BOOL visible = VARIANT_FALSE, readOnly = VARIANT_FALSE;
      if (FAILED(descriptions->get_Item(i, description.GetAddressOf())) || !description ||
          FAILED(description->get_Visible(&visible)) || !visible)
        continue;
      // Starts as false for each field, so a read that fails without setting it gives "editable":
      // true.
      description->get_ReadOnly(&readOnly);
      BString name, alias;
      description->get_FieldName(name.Out());
      description->get_Alias(alias.Out());
      ComPtr<IJSONObject> entry;
      // The array makes the entry as its own element, so the strings added below land in it
      // without a further add.
      if (FAILED(overrides->CreateObject(entry.GetAddressOf())) || !entry) continue;
      entry->AddString(BString(L"name"), name.get());
      entry->AddString(BString(L"alias"), alias.get());
      entry->AddBoolean(BString(L"editable"), readOnly ? VARIANT_FALSE : VARIANT_TRUE);
    }
  }
  // Attached even when it is empty, as with no descriptions or no visible field.
  definition.Get()->AddArray(BString(L"fieldOverrides"), overrides.get());
}

// The rows of the notes table as record set JSON under "featureSet"; nothing when a write fails.
void WriteFeatureSet(ITable* table, JSONObj& json) {
  ComPtr<IJSONWriter> writer = CreateJSONWriter();
  ComPtr<IByteStream> stream = CreateByteStream();
  ComPtr<IJSONConverterGdb> gdb = CreateAs<IJSONConverterGdb>(tabulon::CLSID_JSONConverterGdb);
  auto rows = Kesh::As<IJSONConverterGdbRows>(gdb.get());
  auto extended = Kesh::As<IJSONObjectEx>(json.Get());
  if (!writer || !stream || !gdb || !rows || !extended) return;
  ComPtr<ICursor> cursor;
  // Each step runs only if those before it succeeded. The writer needs its stream before the
  // converter is given the writer, and Flush has to come before the stream is read, or the end of
  // the text could still be in the writer.
  HRESULT hr = stream->put_BufferSize(kFeatureSetBufferBytes);
  if (SUCCEEDED(hr)) hr = writer->SetOutput(stream.As<IStream>());
  if (SUCCEEDED(hr)) hr = gdb->Init(writer.get(), nullptr);
  if (SUCCEEDED(hr)) hr = table->Search(nullptr, VARIANT_FALSE, cursor.GetAddressOf());
  if (SUCCEEDED(hr) && !cursor) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = rows->WriteRows(cursor.get(), nullptr);
  if (SUCCEEDED(hr)) hr = writer->Flush();
  if (SUCCEEDED(hr)) {
    // Writing leaves the stream position at the end; without going back to the start, the member
    // would be read from behind its own text.
    LARGE_INTEGER start{};
    stream.As<IStream>()->Seek(start, STREAM_SEEK_SET, nullptr);
    extended->AddMemberFromStream(BString(WebMapConstants::c_featureSet), stream.As<IStream>());
  }
}

// Adds what a map notes layer carries itself: its rows and next id go on `json`, while
// capabilities, visibility field and extent go in the definition. "Editing" is listed only when
// the feature table says it is editable.
void WriteMapNotesKeys(ICIMLayerDefinition* layer, ICIMDisplayTableDefinition* featureTable, ITable* table, JSONObj& json,
                       JSONObj& definition) {
  if (table) WriteFeatureSet(table, json);
  VARIANT_BOOL editable = VARIANT_FALSE;
  if (!featureTable || featureTable->get_Editable(&editable) != S_OK) editable = VARIANT_FALSE;
  const wchar_t* capabilities = editable ? L"Create,Delete,Query,Update,Editing" : L"Create,Delete,Query,Update";
  definition.Get()->AddString(BString(L"capabilities"), BString(capabilities).get());
  if (Kesh::LayerUtil::GetMapLayerType(layer) == 3)
    definition.Get()->AddString(BString(L"visibilityField"), BString(L"VISIBLE").get());
  ComPtr<IEnvelope> extent;
  // -1 stands for no id found, so no "nextObjectId" is written then. Otherwise the key is one
  // above the highest id: 41 gives 42, and 0 gives 1.
  LONG maxOid = -1;
  QueryFeatureClassExtentAndMaxOID(Kesh::As<IFeatureClass>(table).get(), std::addressof(extent), &maxOid);
  // Starts as true, so an extent whose emptiness cannot be read counts as empty and is not
  // written. The "extent" member has to exist before it can be filled, which is why a failed fill
  // removes it again instead of leaving a partial object.
  VARIANT_BOOL empty = VARIANT_TRUE;
  ComPtr<IJSONObject> extentJSON;
  if (extent && SUCCEEDED(extent->get_IsEmpty(&empty)) && !empty &&
      SUCCEEDED(definition.Get()->CreateMemberObject(BString(L"extent"), extentJSON.GetAddressOf())) && extentJSON &&
      FAILED(JSONSerializerGdbImpl::QueryJSONEnvelope(extent.get(), 0, extentJSON.get())))
    definition.Get()->RemoveProperty(BString(L"extent"));
  // An id of INT32_MAX has no successor in 32 bits.
  if (maxOid >= 0 && maxOid < INT32_MAX) json.Get()->AddLong(BString(L"nextObjectId"), maxOid + 1);
}

}  // namespace

void WriteFeatureLayerDefinition(JSONWebConverter& converter, ICIMGeoFeatureLayerDefinition* layer, ITable* table,
                                 IUnknown* mapResolver, JSONObj json) {
  if (!layer || !json.Get()) return;
  auto cimLayer = Kesh::As<ICIMLayerDefinition>(layer);
  auto featureLayer = Kesh::As<ICIMFeatureLayerDefinition>(layer);
  if (!cimLayer) return;
  // The shared writer takes null options, so a failed creation does not stop the layer.
  ComPtr<IPropertySet> options = CreateAs<IPropertySet>(CLSID_PropertySet);
  if (options) {
    Variant showDomains;
    showDomains.vt = VT_I2;
    showDomains.iVal = -1;
    options->SetProperty(BString(L"ShowCodedValueDomain"), showDomains);
  }

  ComPtr<ICIMDisplayTableDefinition> featureTable;
  if (featureLayer && featureLayer->get_FeatureTable(featureTable.GetAddressOf()) != S_OK) featureTable = nullptr;
  // -1 means no code. A layer that uses a subtype but has no code still gets its field overrides,
  // only no "subtypeCode".
  LONG subtypeCode = -1;
  BString expression;
  VARIANT_BOOL subtype = VARIANT_FALSE;
  if (featureTable) {
    if (featureTable->get_SubtypeValue(&subtypeCode) != S_OK) subtypeCode = -1;
    featureTable->get_DefinitionExpression(expression.Out());
    if (featureTable->get_UseSubtypeValue(&subtype) != S_OK) subtype = VARIANT_FALSE;
  }

  // Everything below depends on this object, so a failure here also drops the popup, label and
  // legend keys that go on `json`.
  JSONObj definition = GetOrCreateDefinition(json);
  if (!definition) return;
  WriteFeatureCollectionLayerDefinition(converter, cimLayer.get(), definition, table, options.get(), true);

  if (subtype) {
    if (subtypeCode != -1) json.Get()->AddLong(BString(L"subtypeCode"), subtypeCode);
    WriteFieldOverrides(featureTable.get(), definition);
  }
  if (!expression.IsEmpty())
    definition.Get()->AddString(BString(WebMapConstants::c_definitionExpression), expression.get());

  if (featureLayer) WriteLayerPopupInfo(converter, featureLayer.get(), json);

  // The layer is classified here again, as this function gets no kind from its caller.
  if (ClassifyLayer(cimLayer.get(), converter.GetDocumentDefinitions().get()) == WebLayerKind::MapNotes)
    WriteMapNotesKeys(cimLayer.get(), featureTable.get(), table, json, definition);

  // Only true is written. A missing "showLabels" is read back as false by
  // ReadGeoFeatureLayerProperties, so leaving it out loses nothing for feature layers.
  VARIANT_BOOL labels = VARIANT_FALSE, legend = VARIANT_FALSE;
  if (layer->get_LabelVisibility(&labels) == S_OK && labels == VARIANT_TRUE)
    json.Get()->AddBoolean(BString(L"showLabels"), VARIANT_TRUE);
  if (cimLayer->get_ShowLegends(&legend) == S_OK && legend == VARIANT_TRUE)
    json.Get()->AddBoolean(BString(L"showLegend"), VARIANT_TRUE);

  WriteLayerRangeInfos(cimLayer.get(), definition);

  WriteLayerFloorInfo(converter, cimLayer.get(), mapResolver, definition);
  // Display filters belong beside the definition, the order-by fields inside it.
  JSONSerializerRendix::QueryJSONDisplayFilters(layer, json.Get());
  JSONSerializerRendix::QueryJSONOrderByFields(layer, definition.Get());
  ComPtr<IJSONObject> reduction;
  converter.JSONWriter().QueryJSONClusterReduction(layer, false, reduction);
  if (reduction) definition.Get()->AddObject(BString(L"featureReduction"), reduction.get());
}

// Unlike the feature layer writer, this one passes no table and no record set options. An
// integrated mesh gets neither drawing info nor a popup.
void WriteIndexedSceneLayerDefinition(JSONWebConverter& converter, ICIMIndexedSceneLayerDefinition* layer,
                                      IUnknown* mapResolver, JSONObj json, bool popup) {
  if (!layer || !json.Get()) return;
  auto cimLayer = Kesh::As<ICIMLayerDefinition>(layer);
  if (!cimLayer) return;
  ComPtr<IJSONLayerHelper> helper = CreateJSONLayerHelper();
  if (helper && converter.Settings()) helper->put_Options(converter.Settings());
  ComPtr<ICIMMap> map = CurrentMap(converter);

  ComPtr<ICIMDataConnection> connection;
  if (layer->get_DataConnection(connection.GetAddressOf()) != S_OK) connection = nullptr;
  const bool mesh = connection && IsIntegratedMeshConnection(connection.get());

  JSONObj definition = GetOrCreateDefinition(json);
  if (!definition) return;
  WriteFeatureCollectionLayerDefinition(converter, cimLayer.get(), definition, nullptr, nullptr, !mesh);

  BString expression;
  if (layer->get_DefinitionExpression(expression.Out()) == S_OK && !expression.IsEmpty())
    definition.Get()->AddString(BString(WebMapConstants::c_definitionExpression), expression.get());
  if (helper) helper->WriteElevationInfo(cimLayer.get(), map.get(), converter.Settings(), definition.Get());
  WriteLayerFloorInfo(converter, cimLayer.get(), mapResolver, definition);
  if (!mesh && popup) {
    // Captures the raw resolver pointer without a reference of its own, so the source must not be
    // used after the caller lets go of `mapResolver`.
    const PopupDatasetSource source = [mapResolver](ICIMLayerDefinition* sceneLayer) -> ComPtr<IUnknown> {
      return ComPtr<IUnknown>(ResolveLiveLayer(mapResolver, sceneLayer).get());
    };
    WriteSourceLayerPopupInfo(converter, cimLayer.get(), source, json);
  }

  // Excluded ids are kept as decimal texts of 64-bit ids; a text that is no integer is passed over.
  SAFEARRAY* texts = nullptr;
  if (layer->get_ExcludedObjectIDs(&texts) == S_OK && texts) {
    const std::vector<std::wstring> ids = Kesh::TextsOf(texts);
    ComPtr<IJSONArray> excluded;
    for (const std::wstring& text : ids) {
      wchar_t* end = nullptr;
      // wcstoll sets errno on overflow but does not reset it on success; an old ERANGE would make
      // a good id look out of range.
      errno = 0;
      const long long id = std::wcstoll(text.c_str(), &end, 10);
      // "12" passes, "12a" stops at the "a" and is skipped. The empty text needs its own test,
      // since `end` would then point at the terminator and the id would pass as 0.
      if (text.empty() || errno == ERANGE || !end || *end) continue;
      // Made on the first good id, so a layer with none gets no empty "excluded" array; if it
      // cannot be made, the remaining ids are given up.
      if (!excluded && (FAILED(definition.Get()->CreateMemberArray(BString(WebMapConstants::c_excludeObjectIds),
                                                                  excluded.GetAddressOf())) ||
                        !excluded))
        break;
      excluded->AddInt64(id);
    }
  }
}

void WriteLayerKindDefinition(JSONWebConverter& converter, ICIMLayerDefinition* layer, WebLayerKind kind,
                              IUnknown* mapResolver, JSONObj json) {
  if (!layer || !json.Get() || kind == WebLayerKind::WMS || kind == WebLayerKind::PointCloud) return;
  // Tested before the other interfaces, and it ends the dispatch whatever `kind` says beyond the
  // two excluded above.
  if (auto scene = Kesh::As<ICIMIndexedSceneLayerDefinition>(layer)) {
    WriteIndexedSceneLayerDefinition(converter, scene.get(), mapResolver, json);
    return;
  }
  if (IsBuildingSceneLayer(layer) || Kesh::As<ICIMVoxelLayerDefinition>(layer) || kind == WebLayerKind::MapNotes) return;
  // No table is passed because map notes, the layers that need one, have already left above.
  if (auto drawing = Kesh::As<ICIMGeoFeatureLayerDefinition>(layer))
    WriteFeatureLayerDefinition(converter, drawing.get(), nullptr, mapResolver, json);
}

}  // namespace ovra
