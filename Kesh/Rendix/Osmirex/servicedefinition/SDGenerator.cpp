/*
 * Answers requests for service JSON by calling the REST handler of a held map service object, or
 * of a feature service object built over it, and builds scene service JSON itself by walking the
 * layers of the default map. A caller hands the map service in or has it opened from a document,
 * and this comes before any request, since requests read only the held objects. Both ways rebuild
 * the feature service, so it follows the current map. If that rebuild fails, the setup call still
 * succeeds and the failure surfaces at the feature request. A CIM version taken from the options
 * is kept and goes into later feature root requests.
 */
#include "servicedefinition/SDGenerator.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include <Carto/RequestDescriptions.h>
#include <Carto/ServiceDescription.h>
#include <Fenrava/FeatureServer.h>
#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Formix/SpatialReferenceVertical.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Qzbase/ByteArrayText.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/ServerObjectInterfaces.h>
#include <Qzbase/ServiceStore.h>
#include <Qzbase/Variant.h>
#include <Tabulon/Fields.h>
#include <Tabulon/JSONHandlerHelpersGDB.h>
#include <Tabulon/Table.h>

#include "frame/TypedCreators.h"
#include "service/MapServerInitInterfaces.h"

namespace ovra {
namespace {

// Case is ignored, so "mapserver" selects the same branch as "MapServer"; a null text matches
// nothing.
bool SameText(BSTR text, const wchar_t* expected) {
  if (!text) return false;
  const size_t n = std::wcslen(expected);
  // SysStringLen counts embedded nulls, so a text that merely starts with the expected word is
  // refused here. Equal lengths also keep the loop inside both strings.
  if (SysStringLen(text) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::towlower(text[i]) != std::towlower(expected[i])) return false;
  return true;
}

// A non-empty text option, else empty.
BString TextOption(IPropertySet* options, const wchar_t* name, bool allowEmpty) {
  // Only a string value counts: a number stored under the name is treated like a missing option,
  // as is a null property set.
  BString result;
  if (!options) return result;
  VARIANT value;
  VariantInit(&value);
  if (SUCCEEDED(options->GetProperty(BString(name), &value)) && value.vt == VT_BSTR &&
      (allowEmpty || SysStringLen(value.bstrVal) > 0))
    result = BString(value.bstrVal ? value.bstrVal : L"", SysStringLen(value.bstrVal));
  // Frees the string that GetProperty handed out, so the result has to be built before this point.
  VariantClear(&value);
  return result;
}

// Gives null when the set cannot be made or refuses the property. The caller passes that null on
// to the initialisation without checking it.
ComPtr<IPropertySet> CreateCallingContextProperties() {
  ComPtr<IPropertySet> properties = CreateAs<IPropertySet>(CLSID_PropertySet);
  if (!properties) return properties;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(L"SDGenerator");
  if (FAILED(properties->SetProperty(BString(L"CallingContext"), value))) properties.Reset();
  // The string allocated above is freed here whether or not SetProperty succeeded.
  VariantClear(&value);
  return properties;
}

// Empty request properties: the map service answers its root in the aggregate form, with its layers.
HRESULT CallHandler(IUnknown* object, const wchar_t* capabilities, const wchar_t* resource, BSTR input,
                    SAFEARRAY** response) {
  // A null object ends as E_FAIL, which is how a map or feature service that was not set up
  // reaches the caller.
  ComPtr<IRESTRequestHandler> handler;
  if (!object || FAILED(object->QueryInterface(IID_IRESTRequestHandler, handler.OutVoid())) || !handler)
    return E_FAIL;
  BSTR properties = nullptr;
  HRESULT hr = handler->HandleRESTRequest(BString(capabilities), BString(resource), BString(L""), input,
                                          BString(L"json"), BString(L""), &properties, response);
  // The handler's response properties are not used, but the string belongs to this caller and has
  // to be freed; SysFreeString accepts null.
  SysFreeString(properties);
  // Reading *response relies on the callers having set it to null before the call. On failure a
  // partly delivered array is destroyed, so a failed request hands out no array that the caller
  // would have to free.
  if (FAILED(hr) && *response) {
    SafeArrayDestroy(*response);
    *response = nullptr;
  }
  return hr;
}

// A new GUID as 8-4-4-4-12 hexadecimal digits; empty when none can be made.
BString NewVersionText() {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return BString(L"");
  wchar_t buffer[40] = {};
  const INT written = OVRA_StringFromGUID2(guid, buffer, 40);
  // The count includes the braces and the terminator: 39 for a full GUID. Starting one character
  // in and taking 39 - 3 = 36 characters leaves the digits and hyphens; a count under 3 would make
  // the subtraction negative.
  if (written < 3) return BString(L"");
  return BString(buffer + 1, static_cast<UINT>(written - 3));
}

// The description of the thread's COM error info (taken off the thread); empty without one.
std::wstring ThreadErrorDescription() {
  ComPtr<IErrorInfo> info;
  BString description;
  // GetErrorInfo returns S_FALSE, a success code, when the thread holds no error, hence the
  // comparison with S_OK instead of SUCCEEDED.
  if (GetErrorInfo(0, info.GetAddressOf()) != S_OK || !info || FAILED(info->GetDescription(description.Out())))
    return {};
  return description.str();
}

// The factor from the heights of the data (its vertical system's unit) to the map's linear unit; heights
// over a geographic map are taken in meters. 1 when the data names no vertical system.
double ZFactorOf(IFeatureClass* featureClass, ISpatialReference* mapSr) {
  // The vertical unit is reached through a chain of interfaces: dataset, its spatial reference,
  // its vertical system. If a link is missing, verticalUnit stays 0 and CalculateZFactor receives
  // that 0.
  ComPtr<IGeoDataset> dataset;
  ComPtr<ISpatialReference> dataSr, vertical;
  ComPtr<ISpatialReferenceVertical> holder;
  double verticalUnit = 0.0;
  BString name;
  if (featureClass && SUCCEEDED(featureClass->QueryInterface(IID_IGeoDataset, dataset.OutVoid())) && dataset &&
      SUCCEEDED(dataset->get_SpatialReference(dataSr.GetAddressOf())) && dataSr &&
      SUCCEEDED(dataSr->QueryInterface(IID_ISpatialReferenceVertical, holder.OutVoid())) && holder &&
      holder->get_VerticalCoordinateSystem(vertical.GetAddressOf()) == S_OK && vertical)
    vertical->get_Unit(name.Out(), &verticalUnit);
  double mapUnit = 0.0;
  LONG kind = formix::kSpatialReferenceUnknown;
  if (mapSr && SUCCEEDED(mapSr->get_Kind(&kind))) {
    // The unit of a geographic system is an angle and cannot scale heights, so one meter is put in
    // its place.
    if (kind == formix::kSpatialReferenceGeographic)
      mapUnit = 1.0;
    else
      mapSr->get_Unit(name.Out(), &mapUnit);
  }
  return ServiceUtilities::CalculateZFactor(verticalUnit, mapUnit);
}

}  // namespace

// The casts matter: each interface is a separate base with its own vtable, so the pointer has to
// be adjusted to the one asked for. Identifiers not listed here go to the base class.
HRESULT SDGenerator::InternalQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_ISDGenerator) return Answer(static_cast<ISDGenerator*>(this), out);
  if (iid == IID_ISDGeneratorImpl) return Answer(static_cast<ISDGeneratorImpl*>(this), out);
  if (iid == IID_IServiceDefinitionConverter) return Answer(static_cast<IServiceDefinitionConverter*>(this), out);
  if (iid == IID_IServiceDefinitionConverter2) return Answer(static_cast<IServiceDefinitionConverter2*>(this), out);
  return Unknown::InternalQueryInterface(iid, out);
}

HRESULT SDGenerator::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_SDGenerator;
  return S_OK;
}

// Null and empty both leave "cimVersion" out of the input instead of sending an empty value.
BString SDGenerator::FeatureRootInput(const wchar_t* cimVersion) {
  if (!cimVersion || !*cimVersion) return BString(L"{ \"includeAdvancedSymbols\" : true }");
  // The version goes in as a JSON string, escaped.
  std::wstring text = L"{ \"includeAdvancedSymbols\" : true, \"cimVersion\":\"";
  for (const wchar_t* c = cimVersion; *c; ++c) {
    // Without the escapes, a quote in the version would end the JSON string early: a"b is written
    // as a\"b.
    switch (*c) {
      case L'"': text += L"\\\""; break;
      case L'\\': text += L"\\\\"; break;
      case L'\n': text += L"\\n"; break;
      case L'\r': text += L"\\r"; break;
      case L'\t': text += L"\\t"; break;
      default:
        if (*c < 0x20) {
          wchar_t escape[8];
          std::swprintf(escape, 8, L"\\u%04x", static_cast<unsigned>(*c));
          text += escape;
        } else {
          text += *c;
        }
    }
  }
  text += L"\"}";
  return BString(text);
}

// The registry flag is read on the first call and kept for the life of the process, so a later
// change shows only after a restart. Both results are literals and must not be freed.
const wchar_t* SDGenerator::DefaultFeatureCapabilities() {
  static const bool allowUpdates = ServiceUtilities::CheckRegistryFlag(L"AllowUpdateCapabilities");
  return allowUpdates ? L"Query,Editing,Create,Update,Delete" : L"Query,Editing";
}

// A null argument drops the held service. The feature service is left alone here, so callers
// rebuild it afterwards.
void SDGenerator::HoldMapServer(IUnknown* mapServer) {
  if (mapServer != mapServer_) mapServer_ = mapServer;
}

// The old object goes first, so no failure below can leave a feature service over the previous
// map. The flag alone picks the initialisation: with `withOptions` set, even null options go
// through InitWithOptions.
HRESULT SDGenerator::RecreateFeatureServer(IPropertySet* options, bool withOptions) {
  featureServer_.Reset();
  ComPtr<IUnknown> created;
  if (SUCCEEDED(QzCreateInstance(fenrava::CLSID_FeatureServer, nullptr, CLSCTX_ALL, IID_IUnknown, created.OutVoid())) &&
      created)
    created->QueryInterface(IID_IFeatureServer, featureServer_.OutVoid());
  // Stays null when the object could not be created, so a failed creation and a failed
  // initialisation end in the same branch below.
  ComPtr<IFeatureServerInit> init;
  if (featureServer_) featureServer_->QueryInterface(IID_IFeatureServerInit, init.OutVoid());
  ComPtr<IPropertySet> properties = CreateCallingContextProperties();
  HRESULT hr = E_FAIL;
  if (init) {
    hr = withOptions ? init->InitWithOptions(mapServer_, properties, options, VARIANT_FALSE)
                     : init->Init(mapServer_, properties);
  }
  if (!init || FAILED(hr)) {
    // Shows later as E_FAIL from the feature service JSON.
    featureServer_.Reset();
    return S_OK;
  }
  return hr;
}

// The map service is stored first because the rebuild reads it from the member. A CIM version from
// an earlier call with options stays in force.
HRESULT SDGenerator::SetServerObject(IUnknown* mapServer) {
  HoldMapServer(mapServer);
  return RecreateFeatureServer(nullptr, false);
}

HRESULT SDGenerator::SetServerObjectWithOptions(IUnknown* mapServer, IPropertySet* options) {
  HoldMapServer(mapServer);
  const HRESULT hr = RecreateFeatureServer(options, true);
  // The version plays no part in the initialisation; it is read when the feature root is
  // requested. Options without one keep the earlier version.
  BString version = TextOption(options, L"cimVersion", false);
  if (!version.IsEmpty()) cimVersion_ = version;
  return hr;
}

HRESULT SDGenerator::LoadMapDocument(BSTR documentPath) {
  // The previous map service is released before anything can fail, so a failed load does not leave
  // the old map answering requests.
  mapServer_.Reset();
  ComPtr<IUnknown> created;
  if (SUCCEEDED(QzCreateInstance(CLSID_Osmirex, nullptr, CLSCTX_ALL, IID_IUnknown, created.OutVoid())) && created)
    created->QueryInterface(IID_IMapServer, mapServer_.OutVoid());
  ComPtr<IMapServerInit> init;
  if (mapServer_) mapServer_->QueryInterface(IID_IMapServerInit, init.OutVoid());
  if (!init || !documentPath || FAILED(init->ConnectToDocument(documentPath))) {
    // No feature service over a map that is no longer held.
    featureServer_.Reset();
    return E_FAIL;
  }
  // The feature service object follows the new map service, so that both describe one map.
  RecreateFeatureServer(nullptr, false);
  // Success speaks for the map alone: the feature service may still be absent, and map requests
  // work without it.
  return S_OK;
}

// Without options, a feature service gets the default capabilities and a scene service an empty
// name.
HRESULT SDGenerator::GetServiceJSON(BSTR serviceType, SAFEARRAY** response) {
  return WriteServiceJSON(serviceType, nullptr, response);
}

// The layer id becomes the resource path, so id 3 asks for "3". Scene services have no layer form
// here and end in E_FAIL like an unknown type, whereas WriteServiceJSON answers an unknown type
// with E_INVALIDARG.
HRESULT SDGenerator::GetLayerJSON(BSTR serviceType, LONG layerId, SAFEARRAY** response) {
  if (!response) return E_POINTER;
  *response = nullptr;
  IUnknown* object = nullptr;
  const wchar_t* capabilities = nullptr;
  if (SameText(serviceType, L"MapServer")) {
    object = mapServer_;
    capabilities = L"Map,Query,Data";
  } else if (SameText(serviceType, L"FeatureServer")) {
    object = featureServer_;
    capabilities = L"Query,Editing";
  } else {
    return E_FAIL;
  }
  // The longest 32-bit value, -2147483648, takes 11 characters and a terminator.
  wchar_t resource[16];
  std::swprintf(resource, 16, L"%d", static_cast<int>(layerId));
  return CallHandler(object, capabilities, resource, BString(L""), response);
}

// The options affect feature and scene services only; a map service is called with fixed
// capabilities and no input.
HRESULT SDGenerator::WriteServiceJSON(BSTR serviceType, IPropertySet* options, SAFEARRAY** response) {
  if (!response) return E_POINTER;
  *response = nullptr;
  if (SameText(serviceType, L"MapServer"))
    return CallHandler(mapServer_, L"Map,Query,Data", L"", nullptr, response);
  if (SameText(serviceType, L"FeatureServer")) {
    BString capabilities = TextOption(options, ServiceConstants::c_webCapabilities, false);
    if (capabilities.IsEmpty()) capabilities = BString(DefaultFeatureCapabilities());
    return CallHandler(featureServer_, capabilities.c_str(), L"", FeatureRootInput(cimVersion_.c_str()),
                       response);
  }
  if (SameText(serviceType, L"SceneServer")) return WriteSceneServiceJSON(options, response);
  return E_INVALIDARG;
}

// The whole document is built in memory and turned into bytes in the last step, so a failure on
// the way leaves the response null.
HRESULT SDGenerator::WriteSceneServiceJSON(IPropertySet* options, SAFEARRAY** response) {
  const BString serviceName = TextOption(options, L"serviceName", true);
  // Each failure names its reason in the thread's error info.
  auto unexpected = [this](const std::wstring& why) {
    return RaiseErrorInfo(this, E_UNEXPECTED, 0, why.c_str(), IID_ISDGenerator);
  };
  ComPtr<IJSONObject> root = CreateJSONObject();
  if (!root) return unexpected(L"The service JSON cannot be made.");
  // Each step runs only while hr is a success, so the first failure code survives to the check at
  // the end and no array is used that was not created.
  HRESULT hr = root->AddString(BString(L"serviceName"), BString(serviceName.c_str()));
  if (SUCCEEDED(hr)) hr = root->AddString(BString(L"serviceVersion"), BString(L"1.2"));
  ComPtr<IJSONArray> bindings;
  if (SUCCEEDED(hr)) hr = root->CreateMemberArray(BString(L"supportedBindings"), &bindings);
  if (SUCCEEDED(hr)) hr = bindings->AddString(BString(L"REST"));
  ComPtr<IJSONArray> layers;
  if (SUCCEEDED(hr)) hr = root->CreateMemberArray(BString(L"layers"), &layers);
  if (FAILED(hr)) return hr;

  ComPtr<IMapServer3> server;
  if (!mapServer_ || FAILED(mapServer_->QueryInterface(IID_IMapServer3, server.OutVoid())) || !server)
    return unexpected(L"No map document is loaded.");
  // Only the default map is described; other maps of the document do not appear.
  BString mapName;
  if (FAILED(server->get_DefaultMapName(mapName.Out())) || mapName.IsEmpty())
    return unexpected(L"The map document has no map.");
  ComPtr<IMapServerInfo> info;
  if (FAILED(server->GetServerInfo(mapName, &info)) || !info)
    return unexpected(L"The service information of the map " + mapName.str() + L" cannot be read.");
  ComPtr<IMapLayerInfos> layerInfos;
  ComPtr<IUnknown> descriptionUnknown;
  ComPtr<IMapDescription> description;
  ComPtr<IUnknown> mapSrUnknown;
  if (FAILED(info->get_MapLayerInfos(&layerInfos)) || !layerInfos)
    return unexpected(L"The map " + mapName.str() + L" has no layer list.");
  // Needed below to convert heights to map units, so a map without a spatial reference is refused
  // before any layer is read.
  ComPtr<ISpatialReference> mapSr;
  if (SUCCEEDED(info->get_DefaultMapDescription(&description)) && description &&
      SUCCEEDED(description->get_SpatialReference(&mapSrUnknown)) && mapSrUnknown)
    mapSrUnknown->QueryInterface(IID_ISpatialReference, mapSr.OutVoid());
  if (!mapSr) return unexpected(L"The map " + mapName.str() + L" has no spatial reference.");
  ComPtr<IMapServerDataAccess> access;
  if (FAILED(mapServer_->QueryInterface(IID_IMapServerDataAccess, access.OutVoid())) || !access)
    return unexpected(L"The map service gives no access to its data.");

  LONG count = 0;
  if (FAILED(layerInfos->get_Count(&count))) return unexpected(L"The map's layer list cannot be read.");
  for (LONG i = 0; i < count; ++i) {
    // Made anew for every entry on each run, so two outputs for an unchanged map differ in their
    // versions.
    const BString version = NewVersionText();
    ComPtr<IMapLayerInfo> entry;
    ComPtr<IMapTableInfo> table;
    LONG id = 0;
    BString name;
    if (FAILED(layerInfos->get_Element(i, &entry)) || !entry ||
        FAILED(entry->QueryInterface(IID_IMapTableInfo, table.OutVoid())) || !table || FAILED(table->get_ID(&id)) ||
        FAILED(table->get_Name(name.Out())))
      return unexpected(L"Entry " + std::to_wstring(i) + L" of the map's layer list cannot be read.");
    ComPtr<IUnknown> source;
    if (FAILED(access->GetDataSource(mapName, id, &source)) || !source) {
      // The whole service fails for one layer: the message names it and why its data is missing.
      std::wstring why = ThreadErrorDescription();
      if (why.empty()) why = L"its data cannot be opened";
      return unexpected(L"The layer " + name.str() + L" (id " + std::to_wstring(id) + L") has no data source: " + why);
    }
    ComPtr<IFeatureClass> featureClass;
    // An entry whose data is not a feature class is skipped without an error. Ids are kept as they
    // are, so they can have gaps: with a plain table at id 1, the layers come out as 0 and 2.
    if (FAILED(source->QueryInterface(IID_IFeatureClass, featureClass.OutVoid())) || !featureClass) continue;

    // The extent in WGS 84.
    ComPtr<IGeoDataset> geo;
    ComPtr<IEnvelope> extent;
    if (FAILED(source->QueryInterface(IID_IGeoDataset, geo.OutVoid())) || !geo)
      return unexpected(L"The layer " + name.str() + L" has no extent.");
    // Project changes the envelope it is called on, so a copy is projected and the one obtained
    // from the dataset keeps its coordinates.
    ComPtr<IEnvelope> original;
    hr = geo->get_Extent(&original);
    // A success code with a null envelope is turned into a failure; returning hr as it is would
    // report success without any JSON.
    if (FAILED(hr) || !original) return FAILED(hr) ? hr : E_UNEXPECTED;
    hr = CopyEnvelope(original, &extent);
    if (FAILED(hr) || !extent) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<ISpatialReferenceFactory> factory = CreateAs<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment);
    ComPtr<ISpatialReference> wgs84;
    if (!factory) return E_UNEXPECTED;
    hr = factory->CreateGeographicCoordinateSystem(4326, &wgs84);
    if (FAILED(hr) || !wgs84) return FAILED(hr) ? hr : E_UNEXPECTED;
    hr = extent->Project(wgs84);
    if (FAILED(hr)) return hr;
    ServiceUtilities::StoreExtent box;
    hr = extent->QueryCoords(&box.XMin, &box.YMin, &box.XMax, &box.YMax);
    if (FAILED(hr)) return hr;

    std::vector<ServiceUtilities::sFieldDefinition> fields;
    // Fields are optional: a source that gives no field list yields an empty one, and a field that
    // cannot be fetched is left out while the layer remains.
    ComPtr<ITable> rows;
    ComPtr<IFields> fieldList;
    if (SUCCEEDED(source->QueryInterface(IID_ITable, rows.OutVoid())) && rows && SUCCEEDED(rows->get_Fields(&fieldList)) &&
        fieldList) {
      // Stays 0 if the count cannot be read, and the loop is then skipped.
      LONG fieldCount = 0;
      fieldList->get_FieldCount(&fieldCount);
      for (LONG f = 0; f < fieldCount; ++f) {
        ComPtr<IField> field;
        if (FAILED(fieldList->get_Field(f, &field)) || !field) continue;
        BString fieldName, alias;
        LONG type = 0;
        field->get_Name(fieldName.Out());
        field->get_AliasName(alias.Out());
        field->get_Type(&type);
        fields.emplace_back(fieldName.str(), std::wstring(JSONHandlerHelpersGDB::FieldsTypeToString(type)), alias.str());
      }
    }
    // Starts as 0, so a type that cannot be read falls to "FeatureTree" below, like every value
    // other than 9.
    LONG shapeType = 0;
    featureClass->get_ShapeType(&shapeType);
    // Worked out per layer, since each dataset can have its own vertical system while the map's
    // unit is shared.
    const double zFactor = ZFactorOf(featureClass.get(), mapSr.get());

    ComPtr<IJSONObject> layer;
    // The object is created inside the "layers" array, so what is added to it lands in the root
    // document without a later insert.
    hr = layers->CreateObject(&layer);
    if (SUCCEEDED(hr)) hr = layer->AddLong(BString(L"id"), id);
    if (SUCCEEDED(hr)) hr = layer->AddString(BString(L"version"), BString(version.c_str()));
    if (SUCCEEDED(hr)) hr = layer->AddString(BString(L"name"), BString(name.c_str()));
    if (SUCCEEDED(hr))
      hr = layer->AddString(BString(L"lodType"), BString(shapeType == 9 ? L"MeshPyramid" : L"FeatureTree"));
    if (SUCCEEDED(hr)) hr = layer->AddDouble(BString(L"ZFactor"), zFactor);
    if (SUCCEEDED(hr)) hr = layer->AddString(BString(L"alias"), BString(name.c_str()));
    if (SUCCEEDED(hr)) hr = layer->AddString(BString(L"description"), BString(L""));
    if (SUCCEEDED(hr)) hr = layer->AddString(BString(L"copyrightText"), BString(L""));
    ComPtr<IJSONArray> capabilities;
    if (SUCCEEDED(hr)) hr = layer->CreateMemberArray(BString(L"capabilities"), &capabilities);
    if (SUCCEEDED(hr)) hr = capabilities->AddString(BString(L"View"));
    if (SUCCEEDED(hr)) hr = capabilities->AddString(BString(L"Query"));
    if (FAILED(hr)) return hr;
    // Takes the projected extent and the field list gathered above. A failure here is reported as
    // E_UNEXPECTED with the layer's name, not with the helper's own code.
    ComPtr<IJSONObject> store;
    if (FAILED(ServiceUtilities::CreateStoreJSON(nullptr, nullptr, nullptr, box, fields, -1, -1, &store)) || !store)
      return unexpected(L"The store description of the layer " + name.str() + L" cannot be made.");
    hr = layer->AddObject(BString(L"store"), store);
    if (FAILED(hr)) return hr;
  }
  BString text;
  hr = root->ToJSONString(text.Out());
  if (FAILED(hr)) return hr;
  // The bytes handed out are UTF-8, converted from the wide text.
  return QzTextToByteArray(text.ToUtf8(), response);
}

// The conversion without options; all arguments are passed through unchanged.
HRESULT SDGenerator::Convert(BSTR sourceJson, LONG unused, BSTR outputPath) {
  return ConvertToMapServiceDefinition(sourceJson, unused, outputPath, nullptr);
}

// ConvertToMapServiceDefinition: SDGeneratorConversion.cpp.

}  // namespace ovra
