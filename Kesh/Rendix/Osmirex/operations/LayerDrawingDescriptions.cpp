/*
 * Answers requests for default drawing descriptions, for a list of layers or for one layer. Both
 * Osmirex methods find the instance by map name, hold a lease on it and call the free function
 * GetLayerDrawingDescription for each layer. That function returns a stored description file when
 * the output mode allows it and one can be read; otherwise it builds a description from the
 * renderer, flags, transparency and labels. The list method skips layers that fail, while the
 * single-layer method passes the failure on.
 */
#include "operations/LayerDrawingDescriptions.h"

#include <filesystem>
#include <system_error>

#include <Carto/ServerSymbolOutputOptions.h>
#include <Mervel/NumberFormats.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/Streams.h>
#include <Qzbase/ValueArrays.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/Table.h>

#include "drawing/RendererConversion.h"
#include "drawing/RuleRendererConversion.h"
#include "frame/TypedCreators.h"
#include "operations/LabelingDescriptionBuilder.h"
#include "operations/LayerIdRemapping.h"
#include "operations/MapLayerInfoBuilder.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/OperationMessages.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceInstance.h"
#include "service/ServiceNames.h"

namespace ovra {
namespace {

// `folder` with `name` joined by '/'.
String Joined(const String& folder, const String& name) {
  // An empty folder gives just the name, without a leading separator. An empty name gives the
  // folder with its separator, "out" becoming "out/"; the cache name code uses this to close a
  // path.
  std::wstring path = folder.str();
  if (!path.empty() && path.back() != L'/' && path.back() != L'\\') path += L'/';
  return String(path + name.str());
}

// A feature layer: neither a group nor a raster layer.
bool IsFeatureLayer(IMELayer* layer) {
  if (!layer) return false;
  // Layers are told by exclusion: whatever answers neither the container nor the raster interface
  // counts as a feature layer.
  ComPtr<IMELayer> held(layer);
  return !held.As<IMELayerContainer>() && !held.As<IMERasterLayer>();
}

// The description of an existing "_LDD.xml" file, or null for a missing, unreadable or
// foreign file. The file is read by the safe XML layer: no DTD, no entities, no network.
ComPtr<IFeatureLayerDrawingDescription> ReadDescriptionFile(const String& path) {
  std::error_code ec;
  // The overload with an error code reports a bad path as "no file" instead of throwing.
  if (!std::filesystem::is_regular_file(std::filesystem::path(path.str()), ec) || ec) return nullptr;
  ComPtr<IFileStream> file = CreateXMLStream();
  ComPtr<IXMLElementReader> reader = CreateXMLReader();
  ComPtr<IXMLSerializer> serializer = CreateXMLSerializer();
  if (!file || !reader || !serializer || FAILED(file->Open(BString(path), ovraFileStreamRead))) return nullptr;
  ComPtr<IStream> stream = file.As<IStream>();
  if (!stream || FAILED(reader->ReadFrom(stream.get()))) return nullptr;
  ComPtr<IUnknown> object;
  // Anything but S_OK, success codes included, counts as unreadable, so the caller goes on to
  // build the description.
  if (serializer->ReadObject(reader.get(), nullptr, nullptr, &object) != S_OK || !object) return nullptr;
  // A well-formed file that holds another kind of object ends as null here.
  return object.As<IFeatureLayerDrawingDescription>();
}

// The options' picture output mode and label flag, or the caller's mode and false.
void ReadOptions(IUnknown* options, LONG& mode, VARIANT_BOOL& convertLabels) {
  // `mode` is in and out: it keeps the caller's value unless the options supply one, while the
  // label flag is always reset first.
  convertLabels = VARIANT_FALSE;
  ComPtr<IServerSymbolOutputOptions> typed;
  if (!options || FAILED(options->QueryInterface(ole::iid_of<IServerSymbolOutputOptions>(), typed.OutVoid())) ||
      !typed)
    return;
  typed->get_PictureOutputMode(&mode);
  typed->get_ConvertLabelExpressions(&convertLabels);
}

// The classic renderer of the layer: converted from its CIM renderer, else the fallback.
HRESULT ClassicRenderer(Osmirex* service, IMELayer* layer, IFeatureClass* featureClass, LONG geometryType,
                        LONG mode, const ServiceInstance* instance, bool checkJoinedFields,
                        ComPtr<IFeatureRenderer>& out) {
  // As an unsigned number a negative mode becomes very large, so -1 is not below 2 and gets no
  // swatches.
  const ULONG unsignedMode = static_cast<ULONG>(mode);
  const bool swatch = unsignedMode < 2;
  String physical, virtualDirectory;
  // Mode 0 passes on both folders, mode 1 the physical one only, other modes neither. The physical
  // folder also depends on the virtual one being configured.
  if (swatch && !instance->virtualOutputDirectory.str().empty()) physical = instance->physicalOutputDirectory;
  if (unsignedMode == 0) virtualDirectory = instance->virtualOutputDirectory;

  ComPtr<ICIMLayerDefinition> definition;
  layer->get_LayerDefinition(&definition);
  ComPtr<ICIMGeoFeatureLayerDefinition> feature = definition.As<ICIMGeoFeatureLayerDefinition>();
  ComPtr<ICIMDisplayTableDefinition> display;
  if (ComPtr<ICIMFeatureLayerDefinition> table = definition.As<ICIMFeatureLayerDefinition>())
    table->get_FeatureTable(&display);
  ComPtr<ICIMRenderer> renderer;
  if (feature) feature->get_Renderer(&renderer);
  if (feature && renderer) {
    // Rule renderers are finished in this branch and do not reach the random symbol fallback.
    if (renderer.As<ICIMRuleRenderer>()) {
      ConvertRuleRenderer(service->Logger(), geometryType, layer, swatch, physical, virtualDirectory, &out);
      return S_OK;
    }
    if (renderer.As<ICIMUniqueValueRenderer>() || renderer.As<ICIMClassBreaksRenderer>() ||
        renderer.As<ICIMSimpleRenderer>()) {
      // Stays null except for class breaks, where the format is looked up from the field that
      // holds the break values.
      ComPtr<INumberFormat> numberFormat;
      ComPtr<ITable> table;
      featureClass->QueryInterface(IID_ITable, table.OutVoid());
      if (ComPtr<ICIMClassBreaksRenderer> breaks = renderer.As<ICIMClassBreaksRenderer>()) {
        BString field;
        breaks->get_Field(field.Out());
        Kesh::Get9xNumberFormat(display.get(), table.get(), field.c_str(), &numberFormat);
      }
      bool gaveUp = false;
      ConvertCIMRendererToClassic(display.get(), geometryType, service->Logger(), renderer.get(), swatch, physical,
                                  virtualDirectory, numberFormat.get(), checkJoinedFields, &out, &gaveUp, table.get());
      // A conversion that handed out nothing leaves the description without a renderer;
      // only giving up on the layer's fields falls back.
      if (!gaveUp) return S_OK;
      // Drops whatever the abandoned conversion left before the fallback writes to the same
      // pointer.
      out = nullptr;
    }
  }
  // Reached without a CIM renderer, with a kind not handled above, or after the conversion gave
  // up. This is the one path whose failure the function reports.
  return CreateRandomSymbolRenderer(layer, &out);
}

}  // namespace

// Example: output folder "D:/out", service folder "X", map "Map", layer id 3 named "Roads" give
// the path "D:/out/X/Map_3_Roads_", provided FixInvalidFileName leaves the stem as it is. With the
// caller's suffix the file name is "Map_3_Roads__LDD.xml", with two underscores.
void BuildDrawingDescriptionCacheName(const Osmirex* service, const ServiceInstance* instance, IUnknown* map,
                                      IUnknown* layer, LONG layerId, String& path, String& virtualDirectory) {
  path = String();
  virtualDirectory = String();
  BString mapName, layerName;
  ComPtr<IDataset> dataset;
  if (map && SUCCEEDED(map->QueryInterface(IID_IDataset, dataset.OutVoid())) && dataset)
    dataset->get_Name(mapName.Out());
  ComPtr<ICIMLayerDefinition> definition;
  if (layer && SUCCEEDED(layer->QueryInterface(ole::iid_of<ICIMLayerDefinition>(), definition.OutVoid())) &&
      definition)
    definition->get_Name(layerName.Out());
  String stem;
  // Only the stem goes through the file name fix; the folders are joined around it, so their
  // separators are not touched.
  if (!mapName.IsEmpty() && !layerName.IsEmpty())
    stem = MapServiceHelpers::FixInvalidFileName(
        String::Format(L"%s_%ld_%s_", mapName.c_str(), layerId, layerName.c_str()));
  if (instance) {
    path = instance->physicalOutputDirectory;
    virtualDirectory = instance->virtualOutputDirectory;
  }
  const String folder = service ? service->serviceTypeName : String();
  if (!folder.str().empty()) {
    path = Joined(path, folder);
    // The virtual folder is closed with "/" here, but only when a service folder is added; without
    // one it stays as configured.
    virtualDirectory = Joined(virtualDirectory, folder) + L"/";
  }
  // Joining an empty name adds just the closing separator, and none when the path already ends in
  // one. An empty path stays empty, so the stem alone is the result.
  if (!path.str().empty()) path = Joined(path, String());
  path += stem;
}

HRESULT GetLayerDrawingDescription(Osmirex* service, ServiceInstance* instance, LONG layerId, IUnknown* options,
                                   LONG mode, IFeatureLayerDrawingDescription** description, bool checkJoinedFields) {
  if (!description) return E_POINTER;
  *description = nullptr;
  // The instance's engine is checked here because the layer and the map are both taken from it.
  if (!service || !instance || !instance->engine) return E_INVALIDARG;
  DynamicMapService* engine = instance->engine.get();
  IMELayer* layer = engine->Layer(layerId);
  if (!IsFeatureLayer(layer)) {
    LogModuleMessage(service->Logger(), 2, L"Osmirex::GetLayerDrawingDescription", logmsg::kDrawingLayerNotFound,
                     static_cast<int>(layerId));
    return E_INVALIDARG;
  }
  if (!HasConvertibleRenderer(layer)) return E_INVALIDARG;
  IMEMap* map = engine->GetMap();
  if (!map) return E_UNEXPECTED;
  VARIANT_BOOL convertLabels = VARIANT_FALSE;
  // Must run before the test for a stored file, since the options may replace the caller's `mode`,
  // and the new value decides whether a file is looked for.
  ReadOptions(options, mode, convertLabels);

  ComPtr<ICIMLayerDefinition> definition;
  layer->get_LayerDefinition(&definition);
  // Stored descriptions serve mode 0 only, and only with a virtual output folder. The file is
  // returned as it stands: `layerId`, the label flag and `checkJoinedFields` are not applied to
  // it.
  if (mode == 0 && !instance->virtualOutputDirectory.str().empty()) {
    String path, virtualDirectory;
    BuildDrawingDescriptionCacheName(service, instance, map, definition.get(), layerId, path, virtualDirectory);
    path += L"_LDD.xml";
    if (ComPtr<IFeatureLayerDrawingDescription> stored = ReadDescriptionFile(path)) {
      *description = stored.Detach();
      return S_OK;
    }
  }

  ComPtr<IFeatureClass> featureClass;
  // Compares with S_OK, so a success code such as S_FALSE also counts as having no feature class.
  if (layer->get_FeatureClass(&featureClass) != S_OK || !featureClass) return E_FAIL;
  LONG geometryType = 0;
  featureClass->get_ShapeType(&geometryType);
  ComPtr<IFeatureRenderer> renderer;
  HRESULT hr = ClassicRenderer(service, layer, featureClass.get(), geometryType, mode, instance, checkJoinedFields,
                               renderer);
  if (FAILED(hr)) return hr;

  ComPtr<IFeatureLayerDrawingDescription> result =
      CreateAs<IFeatureLayerDrawingDescription>(carto::CLSID_FeatureLayerDrawingDescription);
  if (!result) return E_FAIL;
  // `renderer` can be null here, as ClassicRenderer may succeed without a result; the description
  // is still handed out.
  result->put_FeatureRenderer(renderer.get());
  ComPtr<ICIMGeoFeatureLayerDefinition> feature = definition.As<ICIMGeoFeatureLayerDefinition>();
  if (feature) {
    VARIANT_BOOL scale = VARIANT_FALSE;
    feature->get_ScaleSymbols(&scale);
    result->put_ScaleSymbols(scale);
  }
  if (!instance->engine || !instance->engine->GetMap()) return E_UNEXPECTED;
  double transparency = 0.0;
  if (definition) definition->get_Transparency(&transparency);
  // The cast cuts off the fraction: 33.9 becomes 33.
  result->put_Transparency(static_cast<LONG>(transparency));
  // Labels are optional: a failure of the builder, or labels turned off, leaves the description
  // without them and does not fail the layer. A "FindLabel" expression therefore costs the layer
  // its labels but not its renderer.
  ComPtr<ILabelingDescription> labeling;
  if (BuildDefaultLabelingDescription(layer, instance->engine->GetMap(), convertLabels, service->Logger(),
                                      &labeling) == S_OK &&
      labeling)
    result->put_LabelingDescription(labeling.get());
  result->put_LayerID(layerId);
  *description = result.Detach();
  return S_OK;
}

// Builds a collection for the listed ids. The symbol output options go to each layer again, which
// is where the label flag is used; here only the mode is kept.
HRESULT Osmirex::GetDefaultLayerDrawingDescriptions(BSTR mapName, ILongArray* layerIds, IUnknown* symbolOutputOptions,
                                                    LONG checkJoinedFields, IUnknown** descriptions) {
  if (!descriptions) return E_POINTER;
  if (!layerIds) return E_INVALIDARG;
  *descriptions = nullptr;
  ServiceInstance* instance = InstanceForMap(this, mapName);
  if (!instance || !instance->engine) {
    LogMapNotFound(this, kDefaultLayerDrawingDescriptionsSource);
    return E_FAIL;
  }
  instance->engine->RefreshDatabaseVersions(-1, nullptr, -1);
  // Stays in scope until the method returns, so it covers the id remapping and the building of
  // each description.
  ServiceInstanceLease lease(instance, &instances);
  LONG mode = 0;
  VARIANT_BOOL unused = VARIANT_FALSE;
  ReadOptions(symbolOutputOptions, mode, unused);
  // For an instance created on demand the ids are mapped from the first listed instance to this
  // one. It must happen before the loop, which reads its ids from the same `layerIds`.
  if (instance->createdOnDemand && !instances.instances.empty())
    RemapLayerIDs(mapName, instances.instances.front()->engine.get(), instance->engine.get(), layerIds);
  LONG count = 0;
  layerIds->get_Count(&count);
  // An empty list succeeds with a null result, not with an empty collection, so callers must check
  // the pointer as well as the code.
  if (count <= 0) return S_OK;
  ComPtr<ILayerDrawingDescriptions> result;
  HRESULT hr = TryCreateAs<ILayerDrawingDescriptions>(result, carto::CLSID_LayerDrawingDescriptions);
  if (FAILED(hr)) return hr;
  if (!result) return E_FAIL;
  for (LONG i = 0; i < count; ++i) {
    LONG id = -1;
    if (FAILED(layerIds->get_Element(i, &id))) continue;
    ComPtr<IFeatureLayerDrawingDescription> description;
    // The result code is dropped on purpose of the loop: a layer that fails adds nothing and the
    // next one follows. Four ids with one raster layer among them give three descriptions, so
    // positions in the result need not match positions in `layerIds`.
    ovra::GetLayerDrawingDescription(this, instance, id, symbolOutputOptions, mode, &description,
                                     checkJoinedFields != 0);
    if (description) result->Add(description.get());
  }
  *descriptions = result.Detach();
  return S_OK;
}

// Differs from the list method in more than the count: it passes no options, so label expressions
// are not converted and the caller's `mode` stands, it does not check joined fields, and it takes
// `layerId` as given, without remapping.
HRESULT Osmirex::GetLayerDrawingDescriptionByID(BSTR mapName, LONG layerId, LONG mode, IUnknown** description) {
  if (!mapName || !description) return E_INVALIDARG;
  *description = nullptr;
  ServiceInstance* instance = InstanceForMap(this, mapName);
  if (!instance || !instance->engine) return E_INVALIDARG;
  ServiceInstanceLease lease(instance, &instances);
  ComPtr<IFeatureLayerDrawingDescription> result;
  HRESULT hr = ovra::GetLayerDrawingDescription(this, instance, layerId, nullptr, mode, &result, false);
  // The pointer is handed over only on success; otherwise `description` stays null and the code
  // tells why.
  if (SUCCEEDED(hr) && result) *description = result.Detach();
  return hr;
}

}  // namespace ovra
