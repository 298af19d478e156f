/*
 * Turns the inner layers of a web map's feature collection into stored feature classes and the CIM
 * layers that draw them. For an inner layer the steps run in a fixed order: workspace, renderer,
 * feature class, field renames, features, CIM layer. A context made for each inner layer carries
 * the renderer, the renames, the symbol overrides and the ids of features with symbols of their
 * own between the steps. The outer import gathers the results into a group and settles whether the
 * group, a single layer or nothing is returned. An import that cannot go on returns a null
 * document.
 */
#include "webmap/FeatureCollectionImport.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/ConnectionFileWorkspace.h>
#include <Tabulon/FdaCoreUtil.h>
#include <Tabulon/FileGeodatabaseFactory.h>
#include <Tabulon/SQLSyntax.h>

#include "frame/TypedCreators.h"
#include "webmap/CommonLayerProperties.h"
#include "webmap/FeatureCollectionFeatures.h"
#include "webmap/FeatureCollectionNames.h"
#include "webmap/FeatureCollectionSchema.h"
#include "webmap/FeatureCollectionText.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

bool SameNoCase(const std::wstring& a, const wchar_t* b) { return String(a.c_str()).EqualsNoCase(b); }

// Opens an existing workspace and never creates one, unlike OpenOrCreate. A factory call that
// succeeds without giving an object becomes E_FAIL, so the pointer can be used after the test.
HRESULT OpenWith(REFCLSID factoryClass, const std::wstring& path, ComPtr<IWorkspace>* workspace) {
  ComPtr<IWorkspaceFactory> factory;
  HRESULT hr = QzCreateInstance(factoryClass, nullptr, CLSCTX_ALL, IID_IWorkspaceFactory, factory.OutVoid());
  if (FAILED(hr) || !factory) return FAILED(hr) ? hr : E_FAIL;
  return factory->OpenFromFile(BString(path.c_str()), workspace->GetAddressOf());
}

// Opens the workspace `factoryClass` knows under `name`, creating it (in `parent`) when missing.
HRESULT OpenOrCreate(REFCLSID factoryClass, const std::wstring& parent, const std::wstring& name, const std::wstring& path,
                     ComPtr<IWorkspace>* workspace) {
  ComPtr<IWorkspaceFactory> factory;
  HRESULT hr = QzCreateInstance(factoryClass, nullptr, CLSCTX_ALL, IID_IWorkspaceFactory, factory.OutVoid());
  if (FAILED(hr) || !factory) return FAILED(hr) ? hr : E_FAIL;
  if (SUCCEEDED(factory->OpenFromFile(BString(path.c_str()), workspace->GetAddressOf())) && *workspace) return S_OK;
  // A missing workspace is expected here, so the error object that the failed open may have left
  // on the thread is dropped before creation is tried.
  SetErrorInfo(0, nullptr);
  BString created;
  BString parentText(parent.c_str());
  hr = factory->Create(parent.empty() ? nullptr : parentText.get(), BString(name.c_str()), created.Out());
  // Another import may have made it meanwhile.
  if (FAILED(hr) && SUCCEEDED(factory->OpenFromFile(BString(path.c_str()), workspace->GetAddressOf())) && *workspace) {
    SetErrorInfo(0, nullptr);
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  return factory->OpenFromFile(created, workspace->GetAddressOf());
}

// The layer of a document whose URI stands first in its layer list.
ComPtr<ICIMLayerDefinition> FirstLayerOf(ICIMLayerDocument* document) {
  SAFEARRAY* raw = nullptr;
  document->get_Layers(&raw);
  const std::vector<std::wstring> uris = Kesh::TextsOf(raw);
  ComPtr<IArrayOfCIMDefinition> definitions;
  document->get_LayerDefinitions(&definitions);
  if (uris.empty() || !definitions) return nullptr;
  return Kesh::LayerUtil::FindLayerDefinition(uris.front().c_str(), definitions.get());
}

std::wstring UriOf(ICIMLayerDefinition* layer) {
  BString uri;
  if (layer) layer->get_URI(uri.Out());
  return uri.str();
}

// The group stores only the URIs of its members; their definitions travel beside it in the layer
// document. The array is still owned here after put_Layers, so it is destroyed on success and on
// failure alike.
HRESULT SetGroupLayers(ICIMLayerDefinition* group, const std::vector<std::wstring>& uris) {
  auto groupLayer = Kesh::As<ICIMGroupLayerDefinition>(group);
  SAFEARRAY* list = Kesh::NewTextsArray(uris);
  HRESULT hr = groupLayer && list ? groupLayer->put_Layers(list) : E_FAIL;
  if (list) SafeArrayDestroy(list);
  return hr;
}

// Title of an inner layer in messages.
std::wstring LayerTitle(const JSONObj& layer) {
  BString name = layer.GetNestedString(L"layerDefinition.name");
  return name.IsEmpty() ? std::wstring(L"(unnamed)") : name.str();
}

// Stores the features of the feature set into `featureClass` in one edit operation. A feature
// that cannot be filled or stored ends the insertion: what was stored stays, the edit operation
// and editing end, and an error names the layer and the feature. False, with an error, when
// nothing could be stored: editing did not start or its end was refused.
bool InsertFeatures(JSONWebConverter& converter, const JSONObj& layer, IFeatureClass* featureClass,
                    FeatureCollectionImportContext& context) {
  // Shared exit that always gives false, so its result can be returned directly. The thread's
  // error is cleared because the converter message takes its place.
  auto refused = [&] {
    SetErrorInfo(0, nullptr);
    converter.AddConverterMessage(
        String::Format(L"The features of the feature collection layer '%s' could not be stored.", LayerTitle(layer).c_str())
            .c_str(),
        kConverterError);
    return false;
  };
  const JSONObj featureSet = layer.GetChild(WebMapConstants::c_featureSet);
  // The feature set's geometry type wins over the layer definition's. Passing false keeps an
  // envelope an envelope, although the feature class was created as polygon for that type.
  BString typeText = featureSet.GetString(fcnames::kGeometryType);
  if (typeText.IsEmpty()) typeText = layer.GetNestedString(L"layerDefinition.geometryType");
  const LONG geometryType = FeatureCollectionGeometryType(typeText.c_str(), false);

  ComPtr<IWorkspace> workspace;
  if (auto dataset = Kesh::As<IDataset>(featureClass)) dataset->get_Workspace(&workspace);
  auto edit = Kesh::As<IWorkspaceEdit>(workspace.get());
  // Once editing has started, each exit has to end the session: the error exits pass
  // VARIANT_FALSE, and the normal end passes VARIANT_TRUE.
  if (!edit || FAILED(edit->StartEditing(VARIANT_FALSE))) return refused();
  if (FAILED(edit->StartEditOperation())) {
    edit->StopEditing(VARIANT_FALSE);
    return refused();
  }
  const JSONArr features = featureSet.GetArray(fcnames::kFeatures);
  LONG featureType = tabulon::kFeatureTypeSimple;
  const bool annotation = SUCCEEDED(featureClass->get_FeatureType(&featureType)) && featureType == tabulon::kFeatureTypeAnnotation;
  for (LONG i = 0; i < features.GetCount(); ++i) {
    const JSONObj json = features.GetObj(i);
    ComPtr<IFeature> feature;
    // Cleared for each feature, or the flag of an earlier one would put this feature's id into the
    // own-symbol set.
    context.pendingOwnSymbol = false;
    HRESULT hr = json && !json.IsEmpty() ? featureClass->CreateFeature(&feature) : E_INVALIDARG;
    if (SUCCEEDED(hr) && feature && annotation) hr = ImportTextFeature(converter, json, context, feature.get());
    else if (SUCCEEDED(hr)) hr = feature ? ImportFeatureCollectionFeature(converter, json, geometryType, context, feature.get()) : E_FAIL;
    auto row = Kesh::As<IRow>(feature.get());
    if (SUCCEEDED(hr)) hr = row ? row->Store() : E_FAIL;
    LONGLONG oid = -1;
    // The id is taken after Store has succeeded, so the set names stored rows only. It holds LONG
    // values: 2147483647 still fits, 2147483648 turns into a failure.
    if (SUCCEEDED(hr) && context.pendingOwnSymbol && row && SUCCEEDED(row->get_OID(&oid))) {
      if (oid > 0x7FFFFFFFLL) hr = static_cast<HRESULT>(0x80040959);
      else context.ownSymbolObjectIds.insert(static_cast<LONG>(oid));
    }
    if (FAILED(hr)) {
      SetErrorInfo(0, nullptr);
      converter.AddConverterMessage(String::Format(L"Feature %ld of the feature collection layer '%s' could not be imported; "
                                                   L"the features after it were skipped.",
                                                   static_cast<long>(i), LayerTitle(layer).c_str())
                                        .c_str(),
                                    kConverterError);
      // Leaving the loop does not cancel the operation: with a failure at index 5, features 0 to 4
      // are still saved below and the function can return true. The message counts from 0 too.
      break;
    }
  }
  if (FAILED(edit->StopEditOperation())) {
    edit->StopEditing(VARIANT_FALSE);
    return refused();
  }
  if (FAILED(edit->StopEditing(VARIANT_TRUE))) return refused();
  SetErrorInfo(0, nullptr);
  return true;
}

}  // namespace

HRESULT OpenFeatureCollectionWorkspace(JSONWebConverter& converter, ComPtr<IWorkspace>* workspace) {
  if (!workspace) return E_POINTER;
  *workspace = nullptr;
  Variant setting;
  // A setting that is absent, not a string or empty is passed over, and the in-memory workspace
  // below is used. A path that is set but cannot be opened returns its failure instead of falling
  // back.
  if (IPropertySet* settings = converter.Settings();
      settings && SUCCEEDED(settings->GetProperty(BString(WebMapConstants::c_gdbPathOption), &setting)) &&
      setting.vt == VT_BSTR && SysStringLen(setting.bstrVal) > 0) {
    const std::filesystem::path path(std::wstring(setting.bstrVal, SysStringLen(setting.bstrVal)));
    HRESULT hr = S_OK;
    if (path.extension().wstring() == L".pvq") {
      hr = OpenWith(tabulon::CLSID_PvqWorkspaceFactory, path.wstring(), workspace);
      if (FAILED(hr)) return hr;
    } else {
      // For a path maps/web.gdb the parent is maps and the name is web, without the extension; the
      // full path serves for opening.
      hr = OpenOrCreate(tabulon::CLSID_FileGDBWorkspaceFactory, path.parent_path().wstring(), path.stem().wstring(),
                        path.wstring(), workspace);
      if (FAILED(hr)) return hr;
      VARIANT_BOOL readOnly = VARIANT_FALSE;
      if (*workspace && SUCCEEDED((*workspace)->get_IsReadOnly(&readOnly)) && readOnly && !Kesh::As<IWorkspaceEdit>(workspace->get()))
        return E_INVALIDARG;
    }
    if (*workspace) return S_OK;
  }
  SetErrorInfo(0, nullptr);
  // The in-memory workspace has no parent, and its fixed name serves as its path as well, so a
  // later import first tries to open the one already made.
  const HRESULT hr = OpenOrCreate(tabulon::CLSID_InMemoryWorkspaceFactory, L"", WebMapConstants::c_inMemoryWorkspaceName,
                                  WebMapConstants::c_inMemoryWorkspaceName, workspace);
  if (FAILED(hr)) return hr;
  return *workspace ? S_OK : E_FAIL;
}

ComPtr<ICIMLayerDocument> ImportFeatureCollectionLayer(JSONWebConverter& converter, const JSONObj& layer) {
  const JSONArr features = layer ? layer.GetNestedArray(L"featureSet.features") : JSONArr();
  if (!features || features.IsEmpty()) return nullptr;
  FeatureCollectionImportContext context;
  const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
  const LONG geometryType = FeatureCollectionGeometryType(definition.GetString(fcnames::kGeometryType).c_str(), true);

  ComPtr<IWorkspace> workspace;
  if (FAILED(OpenFeatureCollectionWorkspace(converter, std::addressof(workspace))) || !workspace) {
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  auto syntax = Kesh::As<ISQLSyntax>(workspace.get());
  // S_FALSE, given for a text layer whose renderer is not a unique value renderer, passes this
  // test: such a layer goes on with both renderers null.
  if (FAILED(CreateFeatureCollectionRenderer(converter, layer, syntax.get(), geometryType, std::addressof(context.renderer),
                                             std::addressof(context.classicRenderer)))) {
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  ComPtr<IFeatureClass> featureClass = CreateFeatureCollectionFeatureClass(converter, layer, context, workspace.get());
  if (!featureClass) return nullptr;
  if (auto dataset = Kesh::As<IDataset>(featureClass.get())) {
    BString name;
    dataset->get_Name(name.Out());
    // Registered before the features go in, so the class is already known to the converter if the
    // insertion fails and null is returned.
    converter.FeatureCollections().Own(workspace.get(), name.str());
  }
  // The renderer was read with the JSON's field names, and the validated names are known only once
  // the class is made, so the two are matched here.
  RenameRendererFields(context.renderer.get(), context.fieldRenames);
  if (!InsertFeatures(converter, layer, featureClass.get(), context)) return nullptr;

  const std::wstring rendererType = definition.GetNestedString(L"drawingInfo.renderer.type").str();
  const bool splits = SameNoCase(rendererType, L"simple") || SameNoCase(rendererType, L"classBreaks");
  // Only simple and class breaks renderers split, and only if there are overrides. The choice has
  // to follow InsertFeatures, since the features bring the overrides.
  if (!splits || context.overrides.empty()) {
    ComPtr<ICIMLayerDefinition> single;
    if (FAILED(CreateFeatureCollectionLayer(converter, layer, featureClass.get(), context, std::addressof(single))) || !single) return nullptr;
    return Kesh::LayerUtil::WrapInLayerDocument(single.get(), nullptr);
  }

  // Features with symbols of their own draw in a layer of their own, above the others.
  ComPtr<IArrayOfCIMDefinition> definitions = CreateCIMDefinitionArray();
  if (!definitions) return nullptr;
  std::vector<std::wstring> uris;
  ComPtr<ICIMLayerDefinition> layerA, layerB;
  // Layer A has to be built now, while the context still holds the JSON's renderer; that renderer
  // is replaced below for layer B.
  if (FAILED(CreateFeatureCollectionLayer(converter, layer, featureClass.get(), context, std::addressof(layerA))) || !layerA) return nullptr;
  definitions->Add(Kesh::As<ICIMDefinition>(layerA.get()).get());
  uris.push_back(UriOf(layerA.get()));

  JSONObj drawingInfo = definition.GetChild(WebMapConstants::c_drawingInfo);
  const JSONObj renderer = drawingInfo.GetChild(WebMapConstants::c_renderer);
  // With the renderer out of the JSON, the next call takes its other branch and gives a unique
  // value renderer on the symbol id field, with no classes yet.
  drawingInfo.RemoveProperty(WebMapConstants::c_renderer);
  HRESULT hr = CreateFeatureCollectionRenderer(converter, layer, syntax.get(), geometryType, std::addressof(context.renderer),
                                               std::addressof(context.classicRenderer));
  if (SUCCEEDED(hr)) RenameRendererFields(context.renderer.get(), context.fieldRenames);
  if (SUCCEEDED(hr)) hr = CreateFeatureCollectionLayer(converter, layer, featureClass.get(), context, std::addressof(layerB));
  // Put back before the result is tested, so the caller's JSON is whole again on failure too.
  if (renderer && !renderer.IsEmpty()) drawingInfo.AddProperty(WebMapConstants::c_renderer, renderer);
  if (FAILED(hr) || !layerB) return nullptr;
  definitions->Add(Kesh::As<ICIMDefinition>(layerB.get()).get());
  uris.insert(uris.begin(), UriOf(layerB.get()));

  // Layer A leaves out the features that layer B draws.
  auto table = Kesh::As<ITable>(featureClass.get());
  BString oidField, delimited;
  if (table) table->get_OIDFieldName(oidField.Out());
  if (!oidField.IsEmpty() && SUCCEEDED(FdaCoreUtil::AddDelimitersToIdentifier(syntax.get(), oidField.c_str(), delimited.Out()))) {
    std::wstring joined;
    // Ids 3 and 7 on a field OBJECTID give OBJECTID <> 3 AND OBJECTID <> 7, with the field name
    // delimited by the workspace's SQL syntax.
    for (LONG oid : context.ownSymbolObjectIds)
      joined += (joined.empty() ? L"" : L" AND ") + String::Format(L"%s <> %d", delimited.c_str(), static_cast<int>(oid)).str();
    auto feature = Kesh::As<ICIMFeatureLayerDefinition>(layerA.get());
    ComPtr<ICIMDisplayTableDefinition> featureTable;
    if (!joined.empty() && feature && SUCCEEDED(feature->get_FeatureTable(&featureTable)) && featureTable) {
      BString old;
      featureTable->get_DefinitionExpression(old.Out());
      // An expression already on the table is kept. Both parts are bracketed, so an OR inside the
      // old one cannot change what the joining AND means.
      featureTable->put_DefinitionExpression(old.IsEmpty() ? joined.c_str() : (L"(" + old.str() + L") AND (" + joined + L")").c_str());
    }
  }
  SetErrorInfo(0, nullptr);

  ComPtr<ICIMLayerDefinition> group =
      Kesh::LayerUtil::CreateGroupLayer(L"", Kesh::RepositoryUtil::CreateGUIDRepositoryPath(nullptr).c_str());
  if (!group || FAILED(SetGroupLayers(group.get(), uris))) return nullptr;
  group->put_MapLayerType(0);
  return Kesh::LayerUtil::WrapInLayerDocument(group.get(), definitions.get());
}

ComPtr<ICIMLayerDocument> ImportFeatureCollection(JSONWebConverter& converter, const JSONObj& layer) {
  if (!layer || layer.IsEmpty()) return nullptr;
  ComPtr<ICIMLayerDefinition> group =
      Kesh::LayerUtil::CreateGroupLayer(L"", Kesh::RepositoryUtil::CreateGUIDRepositoryPath(nullptr).c_str());
  ComPtr<IArrayOfCIMDefinition> definitions = CreateCIMDefinitionArray();
  if (!group || !definitions) return nullptr;
  group->put_MapLayerType(0);
  const BString id = layer.GetString(L"id");
  group->put_WebMapLayerID(id.c_str());

  std::vector<std::wstring> uris;
  LONG made = 0;
  ComPtr<ICIMLayerDefinition> last;
  const JSONArr inner = layer.GetNestedArray(L"featureCollection.layers");
  // With three inner layers the indexes run 2, 1, 0; without the array the start is -1 and the
  // body never runs.
  for (LONG i = inner ? inner.GetCount() - 1 : -1; i >= 0; --i) {
    const JSONObj entry = inner.GetObj(i);
    if (!entry || entry.IsEmpty()) continue;
    ComPtr<ICIMLayerDocument> document = ImportFeatureCollectionLayer(converter, entry);
    if (!document) continue;
    ComPtr<ICIMLayerDefinition> first = FirstLayerOf(document.get());
    if (!first) continue;
    ++made;
    last = first;
    // The entry's common properties were read, as a layer object, when its layer was made; its
    // layer definition is no layer object, and reading the entry again would append its range
    // infos twice.
    first->put_Expanded(Kesh::LayerUtil::GetDefaultExpansion(first.get()) ? VARIANT_TRUE : VARIANT_FALSE);
    uris.push_back(UriOf(first.get()));
    // The layers of the inner document join one flat list of definitions, while only its top layer
    // was added to the group's URIs. A split layer thus adds one URI here and keeps its two
    // members under its own group.
    Kesh::LayerUtil::ForEachLayer(document.get(), [&](ICIMLayerDefinition* member) {
      definitions->Add(Kesh::As<ICIMDefinition>(member).get());
      return true;
    });
  }
  if (FAILED(SetGroupLayers(group.get(), uris))) return nullptr;
  if (!id.IsEmpty()) converter.LayersByWebMapId()[id.str()] = group;
  ReadCommonLayerProperties(converter, layer, group.get());
  group->put_Expanded(Kesh::LayerUtil::GetDefaultExpansion(group.get()) ? VARIANT_TRUE : VARIANT_FALSE);
  SetErrorInfo(0, nullptr);

  // The entry by web id names the layer the document holds: none when nothing was made, the
  // single layer when the group is dropped.
  if (made == 0) {
    if (!id.IsEmpty()) converter.LayersByWebMapId().erase(id.str());
    return nullptr;
  }
  if (made == 1) {
    // The outer entry's properties went into the group, which is dropped in this case, so they are
    // read again into the layer that takes its place.
    ReadCommonLayerProperties(converter, layer, last.get());
    last->put_WebMapLayerID(id.c_str());
    if (!id.IsEmpty()) converter.LayersByWebMapId()[id.str()] = last;
    // The definitions hold the single layer first; the document holds it once.
    ComPtr<IArrayOfCIMDefinition> rest = CreateCIMDefinitionArray();
    LONG count = 0;
    definitions->get_Count(&count);
    const std::wstring lastUri = UriOf(last.get());
    for (LONG i = 0; rest && i < count; ++i) {
      ComPtr<ICIMDefinition> item;
      if (FAILED(definitions->get_Item(i, &item)) || !item) continue;
      // Matched by URI, so the two members of a split layer stay in the list while the group above
      // them, which the document already holds, is taken out.
      if (UriOf(Kesh::As<ICIMLayerDefinition>(item.get()).get()) != lastUri) rest->Add(item.get());
    }
    return Kesh::LayerUtil::WrapInLayerDocument(last.get(), rest.get());
  }
  return Kesh::LayerUtil::WrapInLayerDocument(group.get(), definitions.get());
}

}  // namespace ovra
