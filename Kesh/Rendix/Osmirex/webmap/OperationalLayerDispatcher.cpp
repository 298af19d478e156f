/*
 * Turns the layer and table entries of a web map's JSON into layer documents and table definitions
 * and places them in the target's lists. One dispatcher picks a reader for an entry from its type,
 * members and URL, then gives the resulting main layer its name, URI, ids and common properties
 * and wraps it together with its companion definitions. Readers are reached through a table of
 * functions, and an empty slot means that the kind is not supported. Container kinds and feature
 * collections return a finished document of their own and skip the finishing steps. An entry that
 * yields nothing may be retried with data of its portal item, and otherwise ends in a message on
 * the converter. Binary references gathered during conversion wait on the converter until they are
 * flushed into the open document.
 */
#include "webmap/OperationalLayerDispatcher.h"

#include <initializer_list>
#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/IndexedSceneLayerUtil.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/ServiceConnections.h>
#include <Mervel/ServiceURLInfo.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "webmap/BuiltInLayerReaders.h"
#include "webmap/CatalogLayerReader.h"
#include "webmap/CommonLayerProperties.h"
#include "webmap/CompositeServiceLayerReaders.h"
#include "webmap/GroupLayerReaders.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/PortalItemData.h"
#include "webmap/PortalItemLayerReader.h"
#include "webmap/ServiceLayerByURL.h"
#include "webmap/ServiceURLAccess.h"
#include "webmap/StandaloneTableReader.h"
#include "webmap/WebMapLayerRules.h"
#include "webmap/OGCFeatureLayerReader.h"
#include "webmap/WMSLayerReader.h"
#include "webmap/WebTiledLayerReader.h"
#include "webmap/WebTiledLayerTypes.h"
#include "webmap/CSVAndImageLayerReaders.h"
#include "webmap/FeatureCollectionImport.h"
#include "webmap/SceneLayerModifications.h"

namespace ovra {
namespace {

constexpr const wchar_t* kSkippingUnsupportedLayer = L"Skipping unsupported layer.";
constexpr const wchar_t* kSkippingUnsupportedTable = L"Skipping unsupported table.";
// Id of a resource text whose "%s" takes the service URL.
constexpr UINT kFailedToCreateLayerMessage = 7115;

// Ignores case, unlike the plain comparison of BString with a text used in NoMainLayer.
bool TypeIs(const BString& type, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* name : names)
    if (QzCompareNoCase(type.c_str(), name) == 0) return true;
  return false;
}

// The first "%s" is replaced as plain text instead of going through a printf-style call, so
// percent signs in the argument, such as "%20" in a URL, are kept as they are. A text without "%s"
// comes back unchanged.
std::wstring FormatModuleMessage(UINT id, const std::wstring& argument) {
  std::wstring text = BString(id, ResourceModule()).str();
  size_t at = text.find(L"%s");
  if (at != std::wstring::npos) text.replace(at, 2, argument);
  return text;
}

// A null layer gives an empty text, so PlaceEntry can ask before it knows whether there is a main
// layer.
std::wstring LayerURIOf(ICIMLayerDefinition* layer) {
  BString uri;
  if (layer) layer->get_URI(&uri);
  return uri.str();
}

// Pointers to different interfaces of one COM object may differ; only the pointers got by asking
// for IUnknown can be compared. Two nulls count as the same object.
bool SameObject(IUnknown* a, IUnknown* b) {
  ComPtr<IUnknown> ia, ib;
  if (a) a->QueryInterface(IID_IUnknown, ia.OutVoid());
  if (b) b->QueryInterface(IID_IUnknown, ib.OutVoid());
  return ia.get() == ib.get();
}

// A layer the converter leaves out is always named in a warning, so that no conversion loses one silently.
ComPtr<ICIMLayerDocument> SkippedLayer(JSONWebConverter& converter) {
  converter.AddConverterMessage(kSkippingUnsupportedLayer, kConverterWarning);
  return nullptr;
}

// The document a container reader made, or the warning when it made none.
ComPtr<ICIMLayerDocument> MadeOrSkipped(JSONWebConverter& converter, ComPtr<ICIMLayerDocument> document) {
  return document ? document : SkippedLayer(converter);
}

// Copies by way of the JSON text, so that changes to the copy don't reach the source. Gives an
// empty object when the source is empty or the text can't be read back.
JSONObj CopyJSON(const JSONObj& source) {
  ComPtr<IJSONObject> copy = CreateJSONObject();
  if (!copy || !source || FAILED(copy->FromJSONString(source.ToJSONString()))) return JSONObj();
  return JSONObj(copy.get());
}

// A copy of a stream layer's JSON with the layer definition its stream service connection carries,
// for a layer JSON without one of its own; null when there is nothing to take.
JSONObj WithStreamConnectionDefinition(const JSONObj& layer, ICIMLayerDefinition* main) {
  // This test also ends the recursion in ConvertOperationalLayer: the copy made here has a
  // definition, so the second pass gets null and goes on to finish the layer.
  if (!layer.GetChild(WebMapConstants::c_layerDefinition).IsEmpty()) return JSONObj();
  ComPtr<ICIMDisplayTableDefinition> table = Kesh::GetDisplayTableFromLayer(main);
  ComPtr<ICIMDataConnection> connection;
  if (!table || table->get_DataConnection(connection.GetAddressOf()) != S_OK) return JSONObj();
  auto stream = Kesh::As<ICIMStreamServiceConnection>(connection.get());
  BString text;
  if (!stream || stream->get_LayerDefinition(&text) != S_OK || text.IsEmpty()) return JSONObj();
  ComPtr<IJSONObject> definition = CreateJSONObject();
  if (!definition || FAILED(definition->FromJSONString(text))) {
    // The failed parse is handled here, so its error information is cleared and can't be taken for
    // the cause of a later failure.
    SetErrorInfo(0, nullptr);
    return JSONObj();
  }
  // An empty definition must not be put into the copy: the next pass would find the layer without
  // one again, and the recursion would not end.
  if (JSONObj(definition.get()).IsEmpty()) return JSONObj();
  JSONObj copy = CopyJSON(layer);
  if (!copy) return JSONObj();
  // The layer can still hold an empty definition object, since the test at the top lets one
  // through; it makes room for the new one.
  copy.RemoveProperty(WebMapConstants::c_layerDefinition);
  if (!copy.AddProperty(WebMapConstants::c_layerDefinition, JSONObj(definition.get()))) return JSONObj();
  return copy;
}

// Last resort for an entry without a main layer. A feature layer with an item id gets one more
// conversion, helped by its portal item's data; whatever else comes here ends in an error or a
// warning and null.
ComPtr<ICIMLayerDocument> NoMainLayer(JSONWebConverter& converter, const JSONObj& layer, bool portalLookup,
                                      const BString& type, const BString& url, const BString& itemId,
                                      const LayerReaderTable& readers) {
  if (portalLookup && !itemId.IsEmpty() && type == L"ZintarFeatureLayer" && readers.fetchPortalItemData) {
    JSONObj data = readers.fetchPortalItemData(converter, itemId.c_str());
    if (data && data.GetMemberCount() > 0) {
      // The retry works on a copy because the entry belongs to the caller's web map JSON.
      JSONObj copy = CopyJSON(layer);
      if (copy) {
        // Item data with "layers" is merged into the copy's "featureCollection". The dispatcher
        // tests that member before the URL, so the retry reads the embedded features instead of
        // calling the service again.
        if (!data.GetArray(L"layers").IsEmpty() && readers.mergeMissingJSONMembers) {
          JSONObj collection = copy.GetChild(L"featureCollection");
          if (!collection) {
            ComPtr<IJSONObject> created;
            copy.Get()->CreateMemberObject(BString(L"featureCollection"), created.GetAddressOf());
            collection = JSONObj(created.get());
          }
          if (collection) readers.mergeMissingJSONMembers(converter, collection, data);
        }
        // Passing false for the portal lookup limits this to one retry; a second failure goes
        // straight to the message below.
        return ConvertOperationalLayer(converter, copy, false, readers);
      }
    }
  }
  // Broken layers counted as errors name their service; a layer without one still gets the warning.
  if (converter.TreatBrokenLayersAsErrors() && !url.IsEmpty()) {
    // The URL can carry an access token in its query, so the whole text goes through the masking
    // step before it is added to the messages.
    converter.AddConverterMessage(
        MaskTokensInMessage(FormatModuleMessage(kFailedToCreateLayerMessage, url.str())).c_str(), kConverterError);
    return nullptr;
  }
  return SkippedLayer(converter);
}

// Adds the sublayers' definitions as well as the main one, since the list of URIs alone does not
// carry them.
void AppendLayerDefinitions(ICIMLayerDocument* document, IArrayOfCIMDefinition* definitions) {
  if (!definitions) return;
  Kesh::LayerUtil::ForEachLayer(document, [&](ICIMLayerDefinition* layer) {
    auto definition = Kesh::As<ICIMDefinition>(layer);
    if (definition) definitions->Add(definition.get());
    return true;
  });
}

// Places a converted entry: basemap layers (type 1) at `count - placementCounter`, the others
// at the front, or at the end when `othersAtEnd`.
void PlaceEntry(ICIMLayerDocument* document, IArrayOfCIMDefinition* definitions, IStringArray* layerList,
                LONG& placementCounter, std::optional<LONG> transparency, bool othersAtEnd) {
  ComPtr<ICIMLayerDefinition> main = GetFirstLayerDefinition(document);
  std::wstring uri = LayerURIOf(main.get());
  LONG type = Kesh::LayerUtil::GetMapLayerType(main.get());
  // Only basemap layers take the transparency handed in; other entries keep the one they were
  // converted with.
  if (main && type == 1 && transparency) main->put_Transparency(static_cast<double>(*transparency));
  // Done before the return below, so the definitions reach the target even when there is no URI
  // list to fill.
  AppendLayerDefinitions(document, definitions);
  if (!layerList || !main) return;
  BString text(uri);
  if (type == 1) {
    LONG count = 0;
    layerList->get_Count(&count);
    // Puts a new basemap layer before the earlier basemap layers but behind the others. Starting
    // empty: B1 goes to 0 - 0 = 0, giving [B1]; another layer O goes to the front, giving [O, B1];
    // B2 goes to 2 - 1 = 1, giving [O, B2, B1].
    LONG at = count - placementCounter;
    // Keeps the index valid should the counter be larger than the list.
    if (at < 0) at = 0;
    layerList->Insert(at, text);
    ++placementCounter;
  } else if (othersAtEnd) {
    layerList->Add(text);
  } else {
    layerList->Insert(0, text);
  }
}

}  // namespace

std::wstring NewRepositoryURI() { return Kesh::RepositoryUtil::CreateGUIDRepositoryPath(nullptr); }

// The document lists its layers by URI and keeps the definitions apart, so the first URI is looked
// up among them. Null when the document is null, lists no layer or has no definitions.
ComPtr<ICIMLayerDefinition> GetFirstLayerDefinition(ICIMLayerDocument* document) {
  SAFEARRAY* list = nullptr;
  if (!document || document->get_Layers(&list) != S_OK) return nullptr;
  std::vector<std::wstring> uris = Kesh::TextsOf(list);
  if (uris.empty()) return nullptr;
  ComPtr<IArrayOfCIMDefinition> definitions;
  if (document->get_LayerDefinitions(definitions.GetAddressOf()) != S_OK) return nullptr;
  return Kesh::LayerUtil::FindLayerDefinition(uris.front().c_str(), definitions.get());
}

// Finds the reader for one entry and finishes the layer it makes. The order of the tests decides:
// members such as "wmtsInfo" or "featureCollection" come before the URL, and the URL comes before
// the path and the group test. Null means that the entry was left out; except for an empty
// `layer`, these functions then add a message themselves, or a retry does.
ComPtr<ICIMLayerDocument> ConvertOperationalLayer(JSONWebConverter& converter, const JSONObj& layer, bool portalLookup,
                                                  const LayerReaderTable& readers) {
  if (!layer) return nullptr;
  // Definitions that go into the document beside the main layer, for instance the feature layer of
  // a scene layer.
  ComPtr<IArrayOfCIMDefinition> extras = CreateCIMDefinitionArray();
  const BString type = GetLayerType(layer);
  const BString title = GetLayerTitle(layer, true);
  const BString templateURL = GetTemplateURL(layer);
  const BString url = layer.GetString(Kesh::WebMapConstants::c_url);
  const BString path = layer.GetString(L"path");
  const BString itemId = layer.GetString(Kesh::WebMapConstants::c_itemId);
  const BString id = layer.GetString(Kesh::WebMapConstants::c_id);
  // Names this layer as the subject of messages added until the function returns, so it has to
  // exist before a reader runs.
  JSONWebConverter::ScopedMessageSubject subject(converter, title.str());

  // Any one of the three signs is enough, and the test comes before the type names below: an entry
  // of type "WFS" that has a template URL is read as a web tiled layer.
  const bool webTiled = !templateURL.IsEmpty() || !layer.GetChild(L"wmtsInfo").IsEmpty() ||
                        IsWebTiledLayerType(type.c_str());

  ComPtr<ICIMLayerDefinition> main;
  // Handed only to the service URL reader; for the other kinds the flags keep their initial state.
  ServiceURLLayerFlags flags;
  // A missing reader leaves `main` null, which ends in NoMainLayer just like a reader that fails.
  auto read = [&](const LayerReaderTable::LayerReader& reader) {
    if (reader) main = reader(converter, layer, extras.get());
  };

  if (TypeIs(type, {L"ZintarTiledElevationServiceLayer"})) {
    // Elevation belongs to scenes: a map has nothing to draw of it, and says so.
    return SkippedLayer(converter);
  } else if (TypeIs(type, {L"image"})) {
    read(readers.image);
  } else if (webTiled) {
    read(readers.webTiled);
  } else if (TypeIs(type, {L"WFS"})) {
    read(readers.wfs);
  } else if (TypeIs(type, {L"OGCAPI", L"OGCFeatureLayer"})) {
    read(readers.ogcFeature);
  } else if (!layer.GetChild(L"featureCollection").IsEmpty()) {
    // The reader's document is returned as it is, without the finishing steps. When it makes none,
    // `main` is still null and the entry goes on to NoMainLayer.
    if (readers.featureCollection)
      if (ComPtr<ICIMLayerDocument> document = readers.featureCollection(converter, layer)) return document;
  } else if (TypeIs(type, {L"BuildingSceneLayer"})) {
    ComPtr<ICIMLayerDocument> document;
    if (readers.buildingScene) document = readers.buildingScene(converter, layer);
    // The first layer becomes `main` and takes the finishing steps like a single layer; the
    // reader's document is then taken apart, and a new one is wrapped around its layers at the
    // end.
    if (document && (main = GetFirstLayerDefinition(document.get()))) {
      Kesh::LayerUtil::ForEachLayer(document.get(), [&](ICIMLayerDefinition* other) {
        auto definition = Kesh::As<ICIMDefinition>(other);
        // The main layer is left out here because WrapInLayerDocument receives it separately; it
        // would otherwise be in the document twice.
        if (!SameObject(other, main.get()) && definition && extras) extras->Add(definition.get());
        return true;
      });
      if (!itemId.IsEmpty()) main->put_SourceItemID(itemId.c_str());
    }
  } else if (TypeIs(type, {L"VectorTileLayer"})) {
    read(readers.vectorTile);
  } else if (TypeIs(type, {L"SubtypeGroupLayer"})) {
    // In a web scene no reader is called, `main` stays null, and the entry is handled as one that
    // could not be converted.
    if (!converter.WebSceneFlag() && readers.subtypeGroup)
      return MadeOrSkipped(converter, readers.subtypeGroup(converter, layer));
  } else if (TypeIs(type, {L"CatalogLayer"})) {
    if (readers.catalog) return MadeOrSkipped(converter, readers.catalog(converter, layer));
  } else if (!url.IsEmpty()) {
    if (TypeIs(type, {L"WMS"}))
      read(readers.wms);
    else if (TypeIs(type, {L"KML"}))
      read(readers.kml);
    else if (TypeIs(type, {L"CSV"}))
      read(readers.csv);
    else if (readers.serviceURL)
      main = readers.serviceURL(converter, layer, flags);
    if (main) {
      if (!itemId.IsEmpty()) main->put_SourceItemID(itemId.c_str());
      if (auto scene = Kesh::As<ICIMIndexedSceneLayerDefinition>(main.get())) {
        // Runs before the associated layer is made, so that this one is created from the scene
        // layer with its modifications.
        if (readers.readSceneLayerModifications)
          readers.readSceneLayerModifications(converter, layer, scene.get(), extras.get());
        ComPtr<ICIMLayerDefinition> associated;
        if (Kesh::IndexedSceneLayerUtil::CreateAssociatedFeatureLayer(scene.get(), associated) == S_OK &&
            associated) {
          auto definition = Kesh::As<ICIMDefinition>(associated.get());
          if (definition && extras) extras->Add(definition.get());
          // The URI is the only link from the scene layer to its feature layer, whose definition
          // travels in `extras`.
          scene->put_FeatureLayerURI(LayerURIOf(associated.get()).c_str());
        }
      }
    }
  } else if (!path.IsEmpty()) {
    // The reader sets this when a missing layer should give just the skip warning, even where
    // broken layers count as errors.
    bool quiet = false;
    if (readers.file) main = readers.file(converter, layer, extras.get(), quiet);
    if (!main && quiet) return SkippedLayer(converter);
  } else if (IsGroupLayerJSON(layer)) {
    if (readers.group) return MadeOrSkipped(converter, readers.group(converter, layer));
  }

  if (!main) return NoMainLayer(converter, layer, portalLookup, type, url, itemId, readers);

  // Finishing, the same for every kind.
  const std::wstring uri = NewRepositoryURI();
  main->put_Name(title.c_str());
  // Replaces any URI the reader has set. The same text is registered below, so both must come from
  // this one call of NewRepositoryURI.
  main->put_URI(uri.c_str());
  main->put_WebMapLayerID(id.c_str());
  // Layers without an id are not registered, since they would all share the empty key. For a
  // repeated id the later layer takes the place of the earlier one.
  if (!id.IsEmpty()) {
    converter.LayersByWebMapId()[id.str()] = main;
    converter.TolvexPaths().InsertCIMPathAndItemId(uri, id.str());
  }
  if (converter.WebSceneFlag() && readers.ensureLayer3DProperties) readers.ensureLayer3DProperties(main.get());

  if (flags.singleLayer) {
    // -1 means that the URL names no layer of the service; there is then no layer of the portal
    // item to look up.
    long layerId = Kesh::ExtractLayerResourceIDFromURI(url.c_str());
    if (layerId != -1 && readers.readPortalItemLayerProperties)
      readers.readPortalItemLayerProperties(converter, itemId.c_str(), std::to_wstring(layerId).c_str(), main.get());
  } else {
    // For these kinds the item's data is read first and the entry's own JSON after it, further
    // down, so that the web map's settings come last.
    if (TypeIs(type, {L"ZintarStreamLayer", L"ZintarImageServiceLayer", L"ZintarImageServiceVectorLayer"}) &&
        !itemId.IsEmpty() && readers.fetchPortalItemData) {
      JSONObj data = readers.fetchPortalItemData(converter, itemId.c_str());
      // A missing item is only worth a warning: the layer itself has been made and is kept.
      if (data.IsEmpty()) {
        converter.AddConverterMessage((L"No portal item with ID of " + itemId.str() + L".").c_str(),
                                      kConverterWarning);
      } else if (readers.readCommonLayerProperties) {
        readers.readCommonLayerProperties(converter, data, main.get());
      }
    }
    // A stream layer's definition is known only once its connection exists. When the entry has
    // none, the conversion starts over with a copy that carries it; the layer made so far is
    // dropped, and the second pass registers its own under the same id.
    if (TypeIs(type, {L"ZintarStreamLayer"}))
      if (JSONObj copy = WithStreamConnectionDefinition(layer, main.get()))
        return ConvertOperationalLayer(converter, copy, portalLookup, readers);
  }
  // Comes after the portal item's properties in both branches above, so that the entry's own JSON
  // is applied last.
  if (readers.readCommonLayerProperties) readers.readCommonLayerProperties(converter, layer, main.get());

  main->put_Expanded(Kesh::LayerUtil::GetDefaultExpansion(main.get()) ? VARIANT_TRUE : VARIANT_FALSE);
  if (converter.InServerEnvironment()) main->put_DisplayCacheType(2);
  // Must follow the common properties, because it switches popups off whatever they have set.
  if (!Kesh::As<ICIMFeatureLayerDefinition>(main.get()) && !Kesh::As<ICIMIndexedSceneLayerDefinition>(main.get()))
    main->put_ShowPopups(VARIANT_FALSE);
  // Reached only by layers finished here; entries returned early as whole documents do not pass
  // this line.
  if (readers.registerAdditionalTokens) readers.registerAdditionalTokens(converter, layer);
  return Kesh::LayerUtil::WrapInLayerDocument(main.get(), extras.get());
}

// Each converted entry that is no basemap layer goes to the front of the list, so the JSON order
// [a, b] ends as [b, a]. The counter lives for one call, which keeps the basemap layers of this
// array together at the end of what it adds.
void ConvertLayerArray(JSONWebConverter& converter, const JSONArr& layers, IArrayOfCIMDefinition* definitions,
                       IStringArray* layerList, std::optional<LONG> transparency, const LayerReaderTable& readers) {
  LONG placementCounter = 0;
  layers.ForEachObject([&](const JSONObj& entry) {
    ComPtr<ICIMLayerDocument> document = ConvertOperationalLayer(converter, entry, true, readers);
    if (document) PlaceEntry(document.get(), definitions, layerList, placementCounter, transparency, false);
  });
  // Once, after the last entry, since the readers may have left binary references waiting on the
  // converter.
  FlushPendingDefinitions(converter);
}

// Unlike ConvertLayerArray, this appends layers that are no basemap to the end and takes the
// counter from the caller, so it can go on across several calls. It does not flush the pending
// definitions; that is left to the caller.
void ConvertUtilityNetworkEntry(JSONWebConverter& converter, IArrayOfCIMDefinition* definitions,
                                IStringArray* layerList, LONG& placementCounter, const JSONObj& entry,
                                const LayerReaderTable& readers) {
  JSONWebConverter::ScopedMessageSubject subject(converter, GetLayerTitle(entry, true).str());
  if (!readers.utilityNetwork) {
    converter.AddConverterMessage(kSkippingUnsupportedLayer, kConverterWarning);
    return;
  }
  // A null document gets the same warning as a missing reader, and nothing is placed.
  ComPtr<ICIMLayerDocument> document = readers.utilityNetwork(converter, entry);
  if (!document) converter.AddConverterMessage(kSkippingUnsupportedLayer, kConverterWarning);
  if (document) PlaceEntry(document.get(), definitions, layerList, placementCounter, std::nullopt, true);
}

// Tables go to the front of the list one by one, so their order is the reverse of the JSON's. One
// that fails is named in a warning, and the remaining ones are still converted.
void ConvertTableArray(JSONWebConverter& converter, const JSONArr& tables, IArrayOfCIMDefinition* tableDefinitions,
                       IStringArray* tableList, const LayerReaderTable& readers) {
  tables.ForEachObject([&](const JSONObj& entry) {
    JSONWebConverter::ScopedMessageSubject subject(converter, GetLayerTitle(entry, true).str());
    ComPtr<ICIMStandaloneTableDefinition> table = readers.table ? readers.table(converter, entry) : nullptr;
    if (!table) {
      converter.AddConverterMessage(kSkippingUnsupportedTable, kConverterWarning);
      return;
    }
    if (tableDefinitions)
      if (auto definition = Kesh::As<ICIMDefinition>(table.get())) tableDefinitions->Add(definition.get());
    BString uri;
    table->get_URI(&uri);
    if (tableList) tableList->Insert(0, uri);
  });
}

namespace {

// The binary references array of the document, created and put into it when it has none.
template <class Document>
ComPtr<IArrayOfCIMBinaryReference> BinaryReferencesOf(Document* document) {
  // The new array has to be put into the document before it is returned; entries added to it would
  // otherwise be lost with the local reference.
  ComPtr<IArrayOfCIMBinaryReference> references;
  if (document->get_BinaryReferences(references.GetAddressOf()) == S_OK && references) return references;
  ResetBinaryReferenceArray(references);
  document->putref_BinaryReferences(references.get());
  return references;
}

}  // namespace

// Moves the waiting binary references into the document being built, preferring a layout over a
// map and a map over a layer document. With none of them open the entries are discarded.
void FlushPendingDefinitions(JSONWebConverter& converter) {
  ComPtr<IArrayOfCIMBinaryReference>& pending = converter.PendingDefinitions();
  LONG count = 0;
  if (pending) pending->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMBinaryReference> entry;
    // An entry that can't be read is passed over, and the rest still move.
    if (FAILED(pending->get_Item(i, entry.GetAddressOf())) || !entry) continue;
    ComPtr<IArrayOfCIMBinaryReference> target;
    if (auto layout = Kesh::As<ICIMLayoutDocument>(converter.CurrentLayoutDocument().get()))
      target = BinaryReferencesOf(layout.get());
    else if (ICIMMapDocument* map = converter.CurrentMapDocument().get())
      target = BinaryReferencesOf(map);
    else if (ICIMLayerDocument* layerDocument = converter.CurrentLayerDocument().get())
      target = BinaryReferencesOf(layerDocument);
    if (target) target->Add(entry.get());
  }
  // Starts a new list, so that a second flush does not add the same references again.
  ResetBinaryReferenceArray(pending);
}

// The table is built on the first call and shared afterwards; it is constant, so a caller that
// needs other readers passes a table of its own. The lambdas mostly adapt signatures, dropping
// arguments that the reader does not take.
const LayerReaderTable& DefaultLayerReaders() {
  static const LayerReaderTable table = [] {
    LayerReaderTable t;
    t.vectorTile = [](JSONWebConverter& converter, const JSONObj& layer, IArrayOfCIMDefinition*) {
      // Asking for the table here is fine because the lambda runs only after the table is
      // complete; calling it while the table is being built would enter its own initialization
      // again.
      return ReadVectorTileLayer(converter, layer, DefaultLayerReaders());
    };
    t.kml = [](JSONWebConverter& converter, const JSONObj& layer, IArrayOfCIMDefinition*) {
      return ReadKMLLayer(converter, layer);
    };
    t.featureCollection = [](JSONWebConverter& converter, const JSONObj& layer) {
      return ImportFeatureCollection(converter, layer);
    };
    t.csv = [](JSONWebConverter& converter, const JSONObj& layer, IArrayOfCIMDefinition*) {
      return ReadCSVLayer(converter, layer);
    };
    t.image = [](JSONWebConverter& converter, const JSONObj& layer, IArrayOfCIMDefinition*) {
      return ReadImageLayer(converter, layer);
    };
    t.file = [](JSONWebConverter& converter, const JSONObj& layer, IArrayOfCIMDefinition*, bool& quiet) {
      // `quiet` is passed on by reference, as the dispatcher reads it when no layer comes back.
      return ReadFileLayer(converter, layer, quiet);
    };
    t.group = [](JSONWebConverter& converter, const JSONObj& layer) { return ConvertGroupLayer(converter, layer); };
    t.subtypeGroup = [](JSONWebConverter& converter, const JSONObj& layer) {
      return ConvertSubtypeGroupLayer(converter, layer);
    };
    t.catalog = [](JSONWebConverter& converter, const JSONObj& layer) { return ConvertCatalogLayer(converter, layer); };
    t.buildingScene = [](JSONWebConverter& converter, const JSONObj& layer) {
      return ConvertBuildingSceneLayer(converter, layer);
    };
    t.utilityNetwork = [](JSONWebConverter& converter, const JSONObj& network) {
      return ConvertUtilityNetworkLayer(converter, network);
    };
    // OGC and web tiled sources.
    t.wms = [](JSONWebConverter& converter, const JSONObj& layer, IArrayOfCIMDefinition*) {
      return ReadWMSLayer(converter, layer);
    };
    t.wfs = [](JSONWebConverter& converter, const JSONObj& layer, IArrayOfCIMDefinition*) {
      ComPtr<ICIMLayerDefinition> made;
      // The failure code goes no further than this: `made` is returned as it stands, and a null
      // one gets its message from the dispatcher. Clearing the error information keeps it from
      // showing up at a later, unrelated call.
      if (FAILED(ReadWFSLayer(converter, layer, made))) SetErrorInfo(0, nullptr);
      return made;
    };
    t.ogcFeature = [](JSONWebConverter& converter, const JSONObj& layer, IArrayOfCIMDefinition*) {
      ComPtr<ICIMLayerDefinition> made;
      // Handled as for WFS: the dispatcher sees only whether there is a layer.
      if (FAILED(ReadOGCFeatureLayer(converter, layer, made))) SetErrorInfo(0, nullptr);
      return made;
    };
    t.webTiled = [](JSONWebConverter& converter, const JSONObj& layer, IArrayOfCIMDefinition*) {
      return ReadWebTiledLayer(converter, layer);
    };
    t.serviceURL = [](JSONWebConverter& converter, const JSONObj& layer, ServiceURLLayerFlags& flags) {
      return CreateLayerFromServiceURL(converter, layer, flags);
    };
    t.readCommonLayerProperties = [](JSONWebConverter& converter, const JSONObj& layer, ICIMLayerDefinition* cimLayer) {
      ReadCommonLayerProperties(converter, layer, cimLayer);
    };
    t.ensureLayer3DProperties = [](ICIMLayerDefinition* layer) { EnsureLayer3DProperties(layer); };
    t.fetchPortalItemData = [](JSONWebConverter& converter, const wchar_t* itemId) {
      return FetchPortalItemData(converter, itemId);
    };
    t.readPortalItemLayerProperties = [](JSONWebConverter& converter, const wchar_t* itemId, const wchar_t* layerId,
                                         ICIMLayerDefinition* layer) {
      ReadPortalItemLayerProperties(converter, itemId, layerId, layer);
    };
    t.table = [](JSONWebConverter& converter, const JSONObj& table) { return ConvertTableURLToCIM(converter, table); };
    t.mergeMissingJSONMembers = [](JSONWebConverter&, const JSONObj& target, const JSONObj& source) {
      MergeMissingJSONMembers(target, source);
    };
    t.applyCustomParametersToConnection = [](const JSONObj& layer, IUnknown* connection) {
      // The slot takes any COM object; one that is no data connection is passed over without an
      // error.
      if (auto dataConnection = Kesh::As<ICIMDataConnection>(connection))
        ApplyCustomParametersToConnection(layer, dataConnection.get());
    };
    t.createExternalTokenProperties = [](const JSONObj& layer, const wchar_t* referer) {
      return CreateExternalTokenProperties(layer, referer);
    };
    t.registerTokenProperties = [](JSONWebConverter& converter, IPropertySet* token) {
      converter.ConnectionRegistrations().Register(token);
    };
    t.registerAdditionalTokens = [](JSONWebConverter& converter, const JSONObj& layer) {
      RegisterAdditionalTokens(layer, converter.ConnectionRegistrations());
    };
    t.readSceneLayerModifications = [](JSONWebConverter& converter, const JSONObj& layer, IUnknown* sceneLayer,
                                       IArrayOfCIMDefinition* extras) {
      // The slot is typed as IUnknown, so the interface is asked for again, and another kind of
      // layer is left alone.
      if (auto scene = Kesh::As<ICIMIndexedSceneLayerDefinition>(sceneLayer))
        ReadSceneLayerModifications(converter, layer, scene.get(), extras);
    };
    return t;
  }();
  return table;
}

}  // namespace ovra
