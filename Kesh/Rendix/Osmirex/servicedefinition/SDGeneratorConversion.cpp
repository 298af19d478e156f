// The generator's conversion of hosted feature service descriptions and CIM map
// documents into map service definition documents.
#include "servicedefinition/SDGenerator.h"

#include <cwctype>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <Formix/ClassIds.h>
#include <Formix/GeoTransformation.h>
#include <Formix/JSONConverterGeometry.h>
#include <Mervel/CIMValues.h>
#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "servicedefinition/DescriptionJSON.h"
#include "servicedefinition/HostedLayerConversion.h"
#include "servicedefinition/ServiceDatabaseConnection.h"

namespace ovra {
namespace {

namespace dj = description;

bool IsTrue(const VARIANT& value) {
  if (value.vt != VT_BSTR || !value.bstrVal) return false;
  const std::wstring text(value.bstrVal, SysStringLen(value.bstrVal));
  if (text.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::towupper(text[i]) != static_cast<wint_t>(L"TRUE"[i])) return false;
  return true;
}

std::wstring JsonOf(IJSONObject* json) {
  BSTR text = nullptr;
  std::wstring result;
  if (json && SUCCEEDED(json->ToJSONString(&text)) && text) result.assign(text, SysStringLen(text));
  SysFreeString(text);
  return result;
}

SAFEARRAY* TextArray(const std::vector<std::wstring>& texts) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
  if (!array) return nullptr;
  for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
    BString text(texts[i]);
    if (FAILED(SafeArrayPutElement(array, &i, text.get()))) {
      SafeArrayDestroy(array);
      return nullptr;
    }
  }
  return array;
}

template <class I>
std::vector<std::wstring> LayersOf(I* holder) {
  SAFEARRAY* array = nullptr;
  if (!holder || holder->get_Layers(&array) != S_OK) return {};
  return Kesh::TextsOf(array);
}

template <class I>
HRESULT PutLayers(I* holder, const std::vector<std::wstring>& layers) {
  SAFEARRAY* array = TextArray(layers);
  if (!array) return E_OUTOFMEMORY;
  const HRESULT hr = holder->put_Layers(array);
  SafeArrayDestroy(array);
  return hr;
}

HRESULT AppendText(ICIMMap* map, bool table, const std::wstring& uri) {
  SAFEARRAY* array = nullptr;
  const HRESULT got = table ? map->get_StandaloneTables(&array) : map->get_Layers(&array);
  std::vector<std::wstring> texts = got == S_OK ? Kesh::TextsOf(array) : std::vector<std::wstring>{};
  texts.push_back(uri);
  SAFEARRAY* updated = TextArray(texts);
  if (!updated) return E_OUTOFMEMORY;
  const HRESULT hr = table ? map->put_StandaloneTables(updated) : map->put_Layers(updated);
  SafeArrayDestroy(updated);
  return hr;
}

// One entry of "datumTransformations" as the map's JSON of it; empty when it is skipped.
std::wstring DatumTransformEntry(IJSONObject* element, IJSONConverterGeometry* converter) {
  std::wstring direction;
  dj::Text(element, L"transformDirection", &direction);
  bool reverse = direction.size() == 7;
  for (size_t i = 0; reverse && i < 7; ++i) reverse = std::towlower(direction[i]) == static_cast<wint_t>(L"reverse"[i]);
  ComPtr<IGeoTransformation> transformation;
  LONG code = 0;
  std::wstring text;
  if (dj::Long(element, L"transformJson", &code) && code > 0) {
    if (FAILED(formix::CreateGeoTransformation(code, transformation.GetAddressOf()))) return L"";
  } else if (dj::Text(element, L"transformJson", &text) && !text.empty()) {
    ComPtr<IJSONObject> json = CreateJSONObject();
    if (!json || !converter ||
        FAILED(json->FromJSONString(BString(L"{\"geoTransforms\":" + text + L"}"))) ||
        FAILED(converter->ToGeoTransformation(json, transformation.GetAddressOf())))
      return L"";
  } else {
    return L"";
  }
  if (!transformation || FAILED(transformation->get_FactoryCode(&code))) return L"";
  const std::wstring head = std::wstring(L"{\"forward\":") + (reverse ? L"false" : L"true");
  if (code > 0) return head + L",\"wkid\":" + std::to_wstring(code) + L"}";
  // A composite, reverse or custom transformation keeps its steps.
  ComPtr<IGeoTransformationSteps> steps;
  LONG count = 0;
  if (FAILED(transformation->QueryInterface(IID_IGeoTransformationSteps, steps.OutVoid())) || !steps ||
      FAILED(steps->get_StepCount(&count)) || count < 1)
    return L"";
  ComPtr<IJSONArray> list = CreateJSONArray();
  if (!list) return L"";
  for (LONG i = 0; i < count; ++i) {
    LONG stepCode = 0;
    BString wkt;
    VARIANT_BOOL forward = VARIANT_TRUE;
    ComPtr<IJSONObject> step;
    if (FAILED(steps->GetStep(i, &stepCode, wkt.Out(), &forward)) || FAILED(list->CreateObject(&step)) || !step)
      return L"";
    if (wkt.IsEmpty())
      step->AddLong(BString(L"wkid"), stepCode);
    else
      step->AddString(BString(L"wkt"), wkt);
    step->AddBoolean(BString(L"transformForward"), forward);
  }
  BString listText;
  if (FAILED(list->ToJSONString(listText.Out()))) return L"";
  return head + L",\"geoTransforms\":" + listText.str() + L"}";
}

// The service's map: name, texts, extent, spatial reference and datum transformations.
HRESULT BuildServiceMap(ICIMRepository* document, IJSONObject* source, const std::wstring& serviceName,
                        bool saveLayerIds, ISpatialReference* mapSpatialReference, ComPtr<ICIMMapDefinition>& out) {
  if (!document || !source) return E_INVALIDARG;
  ComPtr<ICIMMapDefinition> map = CreateCIMMapDefinition();
  ComPtr<ICIMDefinition> definition = map.As<ICIMDefinition>();
  ComPtr<IJSONConverterGeometry> converter = CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  if (!map || !definition || !converter) return E_FAIL;
  map->put_Name(serviceName.c_str());
  std::wstring text;
  if (dj::Text(source, L"description", &text) && !text.empty()) map->put_Description(text.c_str());
  if (dj::Text(source, L"copyrightText", &text) && !text.empty()) map->put_CopyrightText(text.c_str());
  for (const wchar_t* key : {L"fullExtent", L"initialExtent"})
    if (ComPtr<IJSONObject> extent = dj::Child(source, key)) {
      ComPtr<IGeometry> envelope;
      if (SUCCEEDED(converter->ToGeometry(extent, formix::kGeometryEnvelope, 0, envelope.GetAddressOf())) && envelope)
        map->put_DefaultExtent(JsonOf(extent).c_str());
    }
  if (mapSpatialReference) {
    BSTR json = nullptr;
    if (SUCCEEDED(converter->WriteSpatialReferenceText(mapSpatialReference, &json)) && json)
      map->put_SpatialReference(json);
    SysFreeString(json);
  } else if (ComPtr<IJSONObject> sr = dj::Child(source, L"spatialReference")) {
    ComPtr<ISpatialReference> read;
    if (SUCCEEDED(converter->ToSpatialReference(sr, read.GetAddressOf())) && read)
      map->put_SpatialReference(JsonOf(sr).c_str());
  }
  if (ComPtr<IJSONArray> transforms = dj::Array(source, L"datumTransformations")) {
    std::wstring list;
    const LONG count = dj::Count(transforms);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IJSONObject> element = dj::ElementObject(transforms, i);
      const std::wstring entry = element ? DatumTransformEntry(element, converter) : L"";
      if (entry.empty()) continue;
      if (!list.empty()) list += L',';
      list += entry;
    }
    map->put_DatumTransforms((L"[" + list + L"]").c_str());
  }
  // Labels of a generated map are placed by the standard engine unless a layer says otherwise.
  ComPtr<ICIMGeneralPlacementProperties> placement;
  if (map->get_GeneralPlacementProperties(placement.GetAddressOf()) != S_OK || !placement) {
    placement = CreateAs<ICIMGeneralPlacementProperties>(CLSID_CIMStandardGeneralPlacementProperties);
    if (!placement || FAILED(map->putref_GeneralPlacementProperties(placement))) return E_FAIL;
  }
  BString uri;
  if (FAILED(document->MakeURI(serviceName.c_str(), VARIANT_TRUE, &uri)) || uri.IsEmpty()) return E_FAIL;
  definition->put_URI(uri.c_str());
  ComPtr<ICIMDefinition> stored;
  if (FAILED(document->AddDefinition(uri.c_str(), definition, stored.GetAddressOf())) || !stored) return E_FAIL;
  ComPtr<ICIMMapDefinition> kept = stored.As<ICIMMapDefinition>();
  if (!kept) return E_FAIL;
  if (saveLayerIds && FAILED(kept->put_UseServiceLayerIDs(VARIANT_TRUE))) return E_FAIL;
  out = kept;
  return S_OK;
}

HRESULT SaveAndClose(IProjectDocument* project) {
  if (FAILED(project->Save())) return E_FAIL;
  return project->Close();
}

using LayerInfos = std::unordered_map<LONG, ComPtr<IJSONObject>>;
using Definitions = std::unordered_map<std::wstring, ComPtr<ICIMDefinition>>;

std::wstring UriOf(IUnknown* object) {
  ComPtr<ICIMDefinition> definition;
  BSTR uri = nullptr;
  std::wstring result;
  if (object && SUCCEEDED(object->QueryInterface(IID_ICIMDefinition, definition.OutVoid())) &&
      definition->get_URI(&uri) == S_OK && uri)
    result.assign(uri, SysStringLen(uri));
  SysFreeString(uri);
  return result;
}

HRESULT RewriteLayer(const Definitions& definitions, const LayerInfos& infos, const DatabaseConnectionInfo& service,
                     const HostedConversionSettings& settings, ICIMDefinition* definition,
                     std::set<std::wstring>* walking);

HRESULT RewriteGroup(const Definitions& definitions, const LayerInfos& infos, const DatabaseConnectionInfo& service,
                     const HostedConversionSettings& settings, ICIMGroupLayerDefinition* group,
                     std::set<std::wstring>* walking) {
  for (const auto& uri : LayersOf(group)) {
    auto found = definitions.find(uri);
    if (found == definitions.end()) continue;
    if (!found->second.As<ICIMGroupLayerDefinition>()) continue;  // feature members are rewritten once, as entries
    const HRESULT hr = RewriteLayer(definitions, infos, service, settings, found->second, walking);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Checks a group's walk for cycles (a group holding itself is refused) and rewrites
// a feature layer from its layer info.
HRESULT RewriteLayer(const Definitions& definitions, const LayerInfos& infos, const DatabaseConnectionInfo& service,
                     const HostedConversionSettings& settings, ICIMDefinition* definition,
                     std::set<std::wstring>* walking) {
  if (ComPtr<ICIMGroupLayerDefinition> group = ComPtr<ICIMDefinition>(definition).As<ICIMGroupLayerDefinition>()) {
    const std::wstring uri = UriOf(definition);
    if (!walking->insert(uri).second) return E_INVALIDARG;
    const HRESULT hr = RewriteGroup(definitions, infos, service, settings, group, walking);
    walking->erase(uri);
    return hr;
  }
  ComPtr<ICIMFeatureLayerDefinition> feature = ComPtr<ICIMDefinition>(definition).As<ICIMFeatureLayerDefinition>();
  ComPtr<ICIMLayerDefinition> layer = feature.As<ICIMLayerDefinition>();
  if (!feature || !layer) return S_OK;
  LONG id = -1;
  if (layer->get_ServiceLayerID(&id) != S_OK) return E_INVALIDARG;
  auto info = infos.find(id);
  return HostedLayerConversion::RewriteFeatureLayer(service, info == infos.end() ? nullptr : info->second.get(),
                                                    settings, feature);
}

HRESULT ConvertMapDocument(IJSONObject* source, const HostedConversionSettings& settings, const std::wstring& target) {
  if (!source) return E_INVALIDARG;
  if (target.empty()) return E_INVALIDARG;
  std::wstring serviceName;
  DatabaseConnectionInfo service;
  const bool rewrite = SUCCEEDED(ServiceDatabaseConnection::ReadService(source, &serviceName, &service));
  ComPtr<IJSONArray> layerInfos = dj::Array(source, L"layerInfos");
  if (!layerInfos) return E_INVALIDARG;
  LayerInfos infos;
  const LONG count = dj::Count(layerInfos);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> element = dj::ElementObject(layerInfos, i);
    if (!element) continue;
    LONG id = 0;
    if (!dj::Long(element, L"id", &id)) return E_FAIL;
    infos[id] = element;  // a later entry of the same id wins
  }
  // The CIM reader is strict: the conversion's own members are not part of the document.
  ComPtr<IJSONObject> document = CreateJSONObject();
  if (!document || FAILED(document->FromJSONString(BString(JsonOf(source))))) return E_FAIL;
  document->RemoveProperty(BString(L"layerInfos"));
  document->RemoveProperty(BString(L"adminServiceInfo"));
  ComPtr<ICIMSerializer> serializer = CreateCIMSerializer();
  ComPtr<IUnknown> read;
  if (!serializer || FAILED(serializer->FromJSON(JsonOf(document).c_str(), read.GetAddressOf()))) return E_FAIL;
  ComPtr<ICIMMapDocument> mapDocument = read.As<ICIMMapDocument>();
  ComPtr<IArrayOfCIMDefinition> maps, layers, tables;
  ComPtr<ICIMDefinition> mapDefinition;
  if (!mapDocument || mapDocument->get_MapDefinitions(maps.GetAddressOf()) != S_OK || !maps ||
      FAILED(maps->get_Item(0, mapDefinition.GetAddressOf())) || !mapDefinition)
    return E_FAIL;
  ComPtr<ICIMMapDefinition> map = mapDefinition.As<ICIMMapDefinition>();
  if (!map) return E_FAIL;
  Definitions definitions;
  std::vector<ComPtr<ICIMDefinition>> kept;
  std::set<std::wstring> dropped;
  LONG layerCount = 0;
  if (mapDocument->get_LayerDefinitions(layers.GetAddressOf()) == S_OK && layers &&
      SUCCEEDED(layers->get_Count(&layerCount)))
    for (LONG i = 0; i < layerCount; ++i) {
      ComPtr<ICIMDefinition> layer;
      if (FAILED(layers->get_Item(i, layer.GetAddressOf())) || !layer) return E_FAIL;
      definitions[UriOf(layer)] = layer;
    }
  for (LONG i = 0; i < layerCount; ++i) {
    ComPtr<ICIMDefinition> layer;
    layers->get_Item(i, layer.GetAddressOf());
    if (!layer.As<ICIMFeatureLayerDefinition>() && !layer.As<ICIMGroupLayerDefinition>()) {
      dropped.insert(UriOf(layer));
      continue;
    }
    std::set<std::wstring> walking;
    if (rewrite) {
      const HRESULT hr = RewriteLayer(definitions, infos, service, settings, layer, &walking);
      if (FAILED(hr)) return hr;
    }
    kept.push_back(layer);
  }
  // Dropped layers leave the lists that name them, so the document names no missing definition.
  auto withoutDropped = [&](const std::vector<std::wstring>& uris) {
    std::vector<std::wstring> left;
    for (const auto& uri : uris)
      if (!dropped.count(uri)) left.push_back(uri);
    return left;
  };
  if (!dropped.empty()) {
    if (FAILED(PutLayers(map.get(), withoutDropped(LayersOf(map.get()))))) return E_FAIL;
    for (auto& layer : kept)
      if (ComPtr<ICIMGroupLayerDefinition> group = layer.As<ICIMGroupLayerDefinition>())
        if (FAILED(PutLayers(group.get(), withoutDropped(LayersOf(group.get()))))) return E_FAIL;
  }
  LONG tableCount = 0;
  if (mapDocument->get_TableDefinitions(tables.GetAddressOf()) == S_OK && tables &&
      SUCCEEDED(tables->get_Count(&tableCount)))
    for (LONG i = 0; i < tableCount; ++i) {
      ComPtr<ICIMDefinition> table;
      if (FAILED(tables->get_Item(i, table.GetAddressOf())) || !table) return E_FAIL;
      ComPtr<ICIMStandaloneTableDefinition> standalone = table.As<ICIMStandaloneTableDefinition>();
      if (!standalone) continue;
      if (rewrite) {
        LONG id = -1;
        if (standalone->get_ServiceTableID(&id) != S_OK) return E_INVALIDARG;
        auto info = infos.find(id);
        const HRESULT hr = HostedLayerConversion::RewriteStandaloneTable(
            service, info == infos.end() ? nullptr : info->second.get(), settings, standalone);
        if (FAILED(hr)) return hr;
      }
      kept.push_back(table);
    }
  ComPtr<IProjectDocument> project = CreateProjectDocument();
  ComPtr<ICIMRepository> repository = project.As<ICIMRepository>();
  if (!project || !repository) return E_FAIL;
  HRESULT hr = project->New(target.c_str());
  if (FAILED(hr)) return hr;
  ComPtr<ICIMDefinition> stored;
  if (FAILED(hr = repository->AddDefinition(UriOf(mapDefinition).c_str(), mapDefinition, stored.GetAddressOf())))
    return hr;
  for (auto& definition : kept)
    if (FAILED(hr = repository->AddDefinition(UriOf(definition).c_str(), definition, stored.GetAddressOf())))
      return hr;
  return SaveAndClose(project);
}

}  // namespace

HRESULT SDGenerator::ConvertToMapServiceDefinition(BSTR sourceJson, LONG, BSTR outputPath, IPropertySet* options) {
  HostedConversionSettings settings;
  if (options) {
    VARIANT value;
    auto read = [&](const wchar_t* name) {
      VariantInit(&value);
      return SUCCEEDED(options->GetProperty(BString(name), &value));
    };
    if (read(L"EXPORTFIELDDEFINITIONS")) settings.exportFieldDefinitions = IsTrue(value);
    VariantClear(&value);
    if (read(L"GDBCONNECTION")) settings.databaseConnection = IsTrue(value);
    VariantClear(&value);
    if (read(L"SAVELAYERIDS") && IsTrue(value)) saveLayerIds_ = true;
    VariantClear(&value);
    if (read(L"SPATIALSTORAGETYPE") && value.vt == VT_I4) settings.spatialStorageType = value.lVal;
    VariantClear(&value);
    if (read(L"FIELDENQUOTES") && value.vt == VT_BSTR && SysStringLen(value.bstrVal) == 2) {
      openingQuote_ = BString(value.bstrVal, 1);
      closingQuote_ = BString(value.bstrVal + 1, 1);
    }
    VariantClear(&value);
    if (read(L"MAPSPATIALREFERENCE") && value.vt == VT_UNKNOWN && value.punkVal) {
      ComPtr<ISpatialReference> sr;
      if (SUCCEEDED(value.punkVal->QueryInterface(IID_ISpatialReference, sr.OutVoid())) && sr)
        mapSpatialReference_ = sr;
    }
    VariantClear(&value);
    if (read(L"PRESERVEHFSVIEWAOI") && IsTrue(value)) preserveViewExtent_ = true;
    VariantClear(&value);
  }
  settings.saveLayerIds = saveLayerIds_;
  settings.openingQuote = openingQuote_.str();
  settings.closingQuote = closingQuote_.str();
  settings.preserveViewExtent = preserveViewExtent_;
  if (!sourceJson || SysStringLen(sourceJson) == 0 || !outputPath || SysStringLen(outputPath) == 0)
    return E_INVALIDARG;
  const std::wstring target(outputPath, SysStringLen(outputPath));
  ComPtr<IJSONObject> source = CreateJSONObject();
  if (!source || FAILED(source->FromJSONString(sourceJson))) return E_FAIL;
  std::wstring type;
  if (dj::Text(source, L"type", &type) && type == L"CIMMapDocument") return ConvertMapDocument(source, settings, target);

  ComPtr<IProjectDocument> project = CreateProjectDocument();
  ComPtr<ICIMRepository> repository = project.As<ICIMRepository>();
  if (!project || !repository) return E_FAIL;
  HRESULT hr = project->New(target.c_str());
  if (FAILED(hr)) return hr;
  std::wstring serviceName;
  DatabaseConnectionInfo service;
  if (FAILED(hr = ServiceDatabaseConnection::ReadService(source, &serviceName, &service))) return hr;
  ComPtr<ICIMMapDefinition> mapDefinition;
  if (FAILED(hr = BuildServiceMap(repository, source, serviceName, saveLayerIds_, mapSpatialReference_,
                                  mapDefinition)))
    return hr;
  ComPtr<ICIMMap> map;
  if (FAILED(repository->GetMap(mapDefinition, map.GetAddressOf())) || !map) return E_FAIL;
  ComPtr<IJSONArray> layers = dj::Array(source, L"layers");
  if (!layers) return E_FAIL;
  ComPtr<IJSONArray> tables = dj::Array(source, L"tables");
  for (int pass = 0; pass < 2; ++pass) {
    IJSONArray* list = pass == 0 ? layers.get() : tables.get();
    const LONG count = dj::Count(list);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IJSONObject> element = dj::ElementObject(list, i);
      if (!element) continue;
      std::wstring elementType;
      if (!dj::Text(element, L"type", &elementType)) return E_FAIL;
      std::wstring uri;
      if (pass == 0 && elementType == L"Feature Layer") {
        ComPtr<ICIMLayerDefinition> layer;
        if (FAILED(hr = HostedLayerConversion::AddFeatureLayerDefinition(repository, element, service, serviceName,
                                                                        settings, &uri, layer)) ||
            FAILED(hr = AppendText(map, false, uri)) || FAILED(hr = layer->put_Visibility(VARIANT_TRUE)))
          return hr;
      } else if (pass == 0 && elementType == L"Catalog Layer") {
        ComPtr<ICIMLayerDefinition> layer;
        if (FAILED(hr = HostedLayerConversion::AddCatalogLayerDefinition(repository, element, service, map,
                                                                        serviceName, &uri, layer)) ||
            FAILED(hr = AppendText(map, false, uri)) || FAILED(hr = layer->put_Visibility(VARIANT_TRUE)))
          return hr;
      } else if (elementType == L"Table") {
        ComPtr<ICIMStandaloneTableDefinition> table;
        if (FAILED(hr = HostedLayerConversion::AddStandaloneTableDefinition(repository, element, service,
                                                                           serviceName, settings, &uri, table)) ||
            FAILED(hr = AppendText(map, true, uri)))
          return hr;
      }
      // Group layers and other kinds are not converted.
    }
  }
  return SaveAndClose(project);
}

}  // namespace ovra
