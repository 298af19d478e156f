#include "Servimo/DynamicMapService.h"
#include "Servimo/DatabaseVersionChanger.h"

#include <Formix/ClassIds.h>
#include <Formix/OgrBridge.h>
#include <Krgapi/KRGError.h>
#include <Krgapi/KRGExport.h>
#include <Krgapi/KRGStreams.h>
#include <Mervel/PreviewHelper.h>
#include <Tabulon/Archives.h>
#include <Tabulon/Workspace.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Streams.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>

#include <Mervel/CIMValues.h>
#include "MapDrawer.h"
#include "CachedMapImage.h"
#include "CustomGraphics.h"
#include "DynamicState.h"
#include "MapScale.h"
#include "RendererLegend.h"
#include "RuleRendererPlan.h"
#include "ViewTransform.h"
#include "ViewCanvas.h"

namespace {

// Images larger than this on either side are refused.
constexpr int kMaxImageSide = 16384;

const OGRSpatialReference* OgrOf(IUnknown* sr) {
  ComPtr<ISpatialReference> reference;
  if (sr) sr->QueryInterface(IID_ISpatialReference, reference.OutVoid());
  return reference ? formix::GetOgrSpatialReference(reference) : nullptr;
}

// Meters per map unit of a reference (degrees on the equator of its ellipsoid).
double MetersPerUnit(const OGRSpatialReference* sr) {
  if (!sr) return 1.0;
  if (sr->IsGeographic()) return sr->GetSemiMajor() * M_PI / 180.0;
  return sr->GetLinearUnits();
}

// The reference a scale is measured in: the description's, else the map's.
ComPtr<ISpatialReference> ScaleReference(const MapDescription& map, IMEMap* own) {
  ComPtr<ISpatialReference> reference;
  if (map.spatialReference) map.spatialReference->QueryInterface(IID_ISpatialReference, reference.OutVoid());
  if (!formix::GetOgrSpatialReference(reference) && own) {
    reference = nullptr;
    own->get_SpatialReference(&reference);
  }
  return reference;
}

// How much larger than their size a layer's symbols draw at `scale`: the map's reference
// scale over it when the layer's current description scales symbols, else 1.
double SymbolScaleAt(IMEMap* map, const CXViewLayer* current, double scale) {
  if (!map || !current || !current->Description().scaleSymbols || !(scale > 0.0)) return 1.0;
  ComPtr<ICIMMapDefinition> definition;
  if (map->get_MapDefinition(&definition) != S_OK || !definition) return 1.0;
  const double reference = Kesh::DoubleOr(definition.get(), &ICIMMapDefinition::get_ReferenceScale, 0.0);
  return reference > 0.0 ? reference / scale : 1.0;
}

// The encoder settings of the record: its format code's row with the record's options.
HRESULT SettingsOf(const _ImageDescriptionDef& image, KRG::ExportSettings* settings,
                   const KRG::ImageFormatInfo** format = nullptr) {
  const KRG::ImageFormatInfo* row = KRG::ImageFormatByCode(image.formatCode);
  if (!row || row->format == KRG::ImageFormat::Unknown) {
    const wchar_t* name = row && row->keyword ? row->keyword : row ? row->recordKeyword : L"?";
    return KRG::ReportError(E_INVALIDARG,
                            String::Format(L"The image format %s (code %ld) is not supported.", name, long(image.formatCode)).c_str());
  }
  *settings = KRG::SettingsOf(*row, image.exportOptions);
  if (format) *format = row;
  return S_OK;
}

// The host's export object (the map description's) gives the quality of its own format;
// the request keeps its format, colour depth and transparency. Another object is passed by.
void TakeHostQuality(const MapDescription& description, KRG::ExportSettings* settings) {
  KRG::ExportSettings host;
  if (!description.hostOptions || FAILED(KRG::ReadExportSettings(description.hostOptions.get(), &host))) {
    SetErrorInfo(0, nullptr);
    return;
  }
  if (host.format == settings->format && host.quality >= 1 && host.quality <= 100) settings->quality = host.quality;
}

HRESULT CheckSize(const _ImageDescriptionDef& image) {
  if (image.width < 1 || image.height < 1)
    return KRG::ReportError(E_INVALIDARG, L"The image width and height must be at least 1 pixel.");
  if (image.width > kMaxImageSide || image.height > kMaxImageSide)
    return KRG::ReportError(E_INVALIDARG, String::Format(L"The image may be at most %ld pixels wide and high.", long(kMaxImageSide)).c_str());
  if (!(image.dpi > 0.0)) return KRG::ReportError(E_INVALIDARG, L"The image resolution must be above 0 dpi.");
  return S_OK;
}

// Writes the encoded bytes to the record's file (or a new one in `directory`), or keeps
// them for a MIME-data return.
HRESULT Deliver(std::string_view bytes, const _ImageDescriptionDef& image, const KRG::ImageFormatInfo& format,
                const String& directory, _ImageResultDef* result) {
  if (bytes.empty()) return KRG::ReportError(E_FAIL, L"The image encoder produced no bytes.");
  if (image.returnType == 1) {
    SAFEARRAY* data = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
    void* raw = nullptr;
    if (!data || FAILED(SafeArrayAccessData(data, &raw))) return E_OUTOFMEMORY;
    memcpy(raw, bytes.data(), bytes.size());
    SafeArrayUnaccessData(data);
    result->imageData = data;
    return S_OK;
  }
  std::wstring path = image.outputPath.c_str();
  if (path.empty()) {
    std::error_code ec;
    if (directory.IsEmpty() || !std::filesystem::is_directory(directory.c_str(), ec))
      return KRG::ReportError(E_FAIL, (L"The output directory " + std::wstring(directory.c_str()) + L" does not exist.").c_str());
    GUID id;
    CoCreateGuid(&id);
    wchar_t name[64];
    swprintf(name, 64, L"_qvs_map%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X.", id.Data1, id.Data2, id.Data3, id.Data4[0], id.Data4[1],
             id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    // A drawing file's record keyword names its kind, not a file type: it is named as the
    // service names drawing files.
    const wchar_t* suffix = format.code == 9 ? format.extension : format.recordKeyword;
    path = (std::filesystem::path(directory.c_str()) / (name + std::wstring(suffix))).wstring();
  }
  ComPtr<IStream> file;
  HRESULT hr = KRG::CreateStreamOnFILE(path.c_str(), L"wb", &file);
  if (FAILED(hr)) return hr;
  hr = KRG::WriteAll(file, bytes.data(), bytes.size());
  if (SUCCEEDED(hr)) hr = file->Commit(0);
  file = nullptr;
  if (FAILED(hr)) {
    std::filesystem::remove(path);
    // The cause, not the server's path, goes to the client.
    return KRG::ReportError(hr, L"The output could not be written.");
  }
  result->path = String(path);
  return S_OK;
}

// Shows or hides every layer of the view.
void SetViewLayersVisible(CXMapView* view, bool visible) {
  std::vector<CXViewLayer*> layers;
  view->GetViewLayers(nullptr, true, false, layers, 0.0);
  for (CXViewLayer* layer : layers) {
    LayerDescription d = layer->Description();
    d.visible = visible;
    layer->ApplyLayerDescription(d);
  }
}

// The points of `in` through one direction of the view of the extent as drawn.
HRESULT TransformPoints(const DynamicMapService& service, const MapDescription& map, const _ImageDescriptionDef& image,
                        const std::vector<WKSPoint>& in, std::vector<WKSPoint>& out,
                        void (servimo::ViewTransform::*convert)(double, double, double*, double*) const) {
  WKSEnvelope e;
  HRESULT hr = service.DrawnExtent(map, image, &e);
  if (FAILED(hr)) return hr;
  const servimo::ViewTransform view(e, image.width, image.height, map.rotation);
  out.clear();
  for (const WKSPoint& p : in) {
    WKSPoint converted;
    (view.*convert)(p.X, p.Y, &converted.X, &converted.Y);
    out.push_back(converted);
  }
  return S_OK;
}

}  // namespace

DynamicMapService::DynamicMapService(IMEMap* map, ConfigurationParameters parameters, ICIMRepository* repository,
                                     bool standardizedQueries)
    : parameters_(parameters), repository_(repository), standardizedQueries_(standardizedQueries) {
  map_ = map;
  RefreshSchema();
}

DynamicMapService::~DynamicMapService() = default;

HRESULT DynamicMapService::RefreshSchema() {
  if (!map_) return E_POINTER;
  Index(map_);
  IndexRelationships(*this, parameters_.useGdbRelationshipIds != VARIANT_FALSE,
                     parameters_.ensureUniqueRelationshipIds != VARIANT_FALSE);
  for (const auto& [id, layer] : layers_) {
    VARIANT_BOOL valid = VARIANT_TRUE;
    layer->get_Valid(&valid);
    ComPtr<IMEDataReconnect> reconnect = layer.As<IMEDataReconnect>();
    if (valid == VARIANT_FALSE && reconnect) reconnect->Reconnect();
  }
  ResetToDefaultView();
  return S_OK;
}

namespace {

ComPtr<IVersionedWorkspace> VersionedWorkspaceOf(IDataset* dataset) {
  ComPtr<IWorkspace> workspace;
  if (!dataset || FAILED(dataset->get_Workspace(&workspace)) || !workspace) return nullptr;
  return workspace.As<IVersionedWorkspace>();
}

}  // namespace

HRESULT DynamicMapService::RefreshDatabaseVersions(long layerId, const wchar_t*, long) {
  std::vector<ComPtr<IDataset>> datasets;
  if (layerId == -1)
    datasets = Kesh::MapDatasets(map_);
  else if (ComPtr<IDataset> dataset = ComPtr<ITable>(Table(layerId)).As<IDataset>())
    datasets.push_back(dataset);
  for (const ComPtr<IDataset>& dataset : datasets)
    if (ComPtr<IVersionedWorkspace> versioned = VersionedWorkspaceOf(dataset)) versioned->RefreshVersions();
  return S_OK;
}


void DynamicMapService::ResetToDefaultView() {
  // The request's dynamic layers, tables and graphics end with it.
  ClearDynamicItems();
  if (dynamic_) dynamic_->graphics.clear();
  defaultView_ = std::make_unique<CXMapView>();
  if (map_) defaultView_->Init(map_, this, false);
}

bool DynamicMapService::QueryDefaultLayerDescription(long id, LayerDescription& out) const {
  CXMapView fresh;
  if (!map_ || FAILED(fresh.Init(map_, this, true))) return false;
  return fresh.QueryDefaultLayerDescription(id, out);
}

bool DynamicMapService::QueryLayerDescription(long id, LayerDescription& out) const {
  CXViewLayer* layer = defaultView_ ? defaultView_->GetViewLayer(id) : nullptr;
  if (!layer) return false;
  layer->QueryCurrentLayerDescription(out);
  return true;
}

double DynamicMapService::MapRotation() const { return defaultView_ ? defaultView_->MapRotation() : 0.0; }

HRESULT DynamicMapService::ApplyMapDescription(const MapDescription& description) {
  return defaultView_->ApplyMapDescription(description);
}

HRESULT DynamicMapService::ApplyLayerDescription(const LayerDescription& description) {
  return defaultView_->ApplyLayerDescription(description);
}

void DynamicMapService::SetAllLayersInvisible() { SetViewLayersVisible(defaultView_.get(), false); }

void DynamicMapService::SetAllLayersVisible() { SetViewLayersVisible(defaultView_.get(), true); }

HRESULT DynamicMapService::DrawnExtent(const MapDescription& map, const _ImageDescriptionDef& image, WKSEnvelope* extent) const {
  WKSEnvelope e = map.extent;
  if (!(e.XMax > e.XMin) || !(e.YMax > e.YMin)) {
    ComPtr<IEnvelope> fallback;
    if (!map_ || map_->get_DefaultExtent(&fallback) != S_OK || !fallback)
      return KRG::ReportError(E_FAIL, L"The map has no extent to draw.");
    fallback->QueryCoords(&e.XMin, &e.YMin, &e.XMax, &e.YMax);
    // The map's extent is in the map's reference: take it into the request's.
    const OGRSpatialReference* target = OgrOf(map.spatialReference);
    ComPtr<ISpatialReference> own;
    fallback->get_SpatialReference(&own);
    const OGRSpatialReference* source = formix::GetOgrSpatialReference(own);
    if (target && source && !target->IsSame(source)) {
      std::unique_ptr<OGRCoordinateTransformation> ct = servimo::Transformation(*source, *target);
      if (!ct || !ct->TransformBounds(e.XMin, e.YMin, e.XMax, e.YMax, &e.XMin, &e.YMin, &e.XMax, &e.YMax, 21))
        return KRG::ReportError(E_FAIL, L"The map's extent cannot be projected into the requested spatial reference.");
    }
  }
  if (image.width < 1 || image.height < 1) return E_INVALIDARG;
  // A scale shows the extent about the centre of the one asked for.
  if (const double scale = map.scale > 0.0 ? map.scale : map.mapAreaScale; scale > 0.0) {
    ComPtr<ISpatialReference> reference = ScaleReference(map, map_);
    const double metersPerUnit = MetersPerUnit(formix::GetOgrSpatialReference(reference));
    if (FAILED(servimo::ExtentAtScale(e, scale, metersPerUnit, image, extent)))
      return KRG::ReportError(E_INVALIDARG, L"The map scale cannot be shown in an image of this size and resolution.");
    return S_OK;
  }
  // Widen the shorter side so that the extent has the image's aspect ratio.
  double w = e.XMax - e.XMin, h = e.YMax - e.YMin;
  double resolution = std::max(w / image.width, h / image.height);
  double cx = (e.XMin + e.XMax) / 2, cy = (e.YMin + e.YMax) / 2;
  *extent = WKSEnvelope{cx - resolution * image.width / 2, cy - resolution * image.height / 2,
                        cx + resolution * image.width / 2, cy + resolution * image.height / 2};
  return S_OK;
}

double DynamicMapService::ComputeScale(const MapDescription& map, const _ImageDescriptionDef& image) const {
  WKSEnvelope e;
  if (FAILED(DrawnExtent(map, image, &e))) return 0.0;
  ComPtr<ISpatialReference> reference = ScaleReference(map, map_);
  const OGRSpatialReference* sr = formix::GetOgrSpatialReference(reference);
  double inches = image.width / image.dpi;
  return (e.XMax - e.XMin) * MetersPerUnit(sr) / (inches * 0.0254);
}

HRESULT DynamicMapService::ToMap(const MapDescription& map, const _ImageDescriptionDef& image, long x, long y,
                                 WKSPoint* out) const {
  if (!out) return E_POINTER;
  std::vector<WKSPoint> in{WKSPoint{double(x), double(y)}}, result;
  HRESULT hr = ToMapPoints(map, image, in, result);
  if (SUCCEEDED(hr)) *out = result[0];
  return hr;
}

HRESULT DynamicMapService::ToMapPoints(const MapDescription& map, const _ImageDescriptionDef& image,
                                       const std::vector<WKSPoint>& in, std::vector<WKSPoint>& out) const {
  return TransformPoints(*this, map, image, in, out, &servimo::ViewTransform::ToMap);
}

HRESULT DynamicMapService::FromMapPoints(const MapDescription& map, const _ImageDescriptionDef& image,
                                         const std::vector<WKSPoint>& in, std::vector<WKSPoint>& out) const {
  return TransformPoints(*this, map, image, in, out, &servimo::ViewTransform::ToPixel);
}

HRESULT DynamicMapService::ExportMapImage(CXMapView* view, IUnknown* tileCache, _ImageDescriptionDef& image, _MapImageDef* result) {
  if (!result) return E_POINTER;
  result->result = E_FAIL;
  CXMapView* drawn = view ? view : defaultView_.get();
  if (!drawn || !map_) return result->result = E_POINTER;
  HRESULT hr = CheckSize(image);
  KRG::ExportSettings settings;
  const KRG::ImageFormatInfo* format = nullptr;
  if (SUCCEEDED(hr)) hr = SettingsOf(image, &settings, &format);
  const MapDescription& description = drawn->Description();
  if (SUCCEEDED(hr)) TakeHostQuality(description, &settings);
  servimo::DrawFrame frame{};
  if (SUCCEEDED(hr)) hr = DrawnExtent(description, image, &frame.extent);
  if (FAILED(hr)) return result->result = hr;
  frame.resolution = (frame.extent.XMax - frame.extent.XMin) / image.width;
  frame.rotation = description.rotation;
  frame.scale = ComputeScale(description, image);
  frame.sr = OgrOf(description.spatialReference);

  std::unique_ptr<KRG::Canvas> canvas;
  // The default view over a tile cache comes from the cache's tiles when it can.
  if (!view && tileCache && !format->vector) {
    ComPtr<ISpatialReference> requestSR = ComPtr<IUnknown>(description.spatialReference).As<ISpatialReference>();
    if (!requestSR) map_->get_SpatialReference(&requestSR);
    hr = servimo::DrawCachedMapImage(tileCache, requestSR.get(), frame, image, settings,
                                     servimo::ViewBackground(*drawn, image, settings, *format), &canvas);
    if (FAILED(hr)) canvas.reset();  // a cache that cannot be read is drawn past
  }
  if (!canvas) hr = servimo::DrawViewCanvas(*drawn, frame, image, settings, *format, &labels_, nullptr, &canvas);
  if (!canvas) return result->result = hr;
  if (SUCCEEDED(hr) && dynamic_) {
    HRESULT graphics = servimo::DrawCustomGraphics(dynamic_->graphics, frame, *canvas);
    if (FAILED(graphics)) hr = graphics;
  }
  const HRESULT drawnLayers = hr;  // S_FALSE: some layers were left out
  ComPtr<IMemoryBlobStream> stream;
  if (SUCCEEDED(hr)) hr = QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IMemoryBlobStream, stream.OutVoid());
  if (SUCCEEDED(hr)) hr = canvas->Encode(stream);
  BYTE* bytes = nullptr;
  ULONG length = 0;
  if (SUCCEEDED(hr)) hr = stream->ExportMemory(&bytes, &length);
  std::string_view encoded(reinterpret_cast<const char*>(bytes), length);
  if (SUCCEEDED(hr)) hr = Deliver(encoded, image, *format, physicalOutput_, result);
  if (FAILED(hr)) return result->result = hr;
  result->width = image.width;
  result->height = image.height;
  result->dpi = result->secondDpi = image.dpi;
  result->scale = frame.scale;
  ComPtr<IEnvelope> extent;
  if (SUCCEEDED(QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, extent.OutVoid())) && extent) {
    extent->PutCoords(frame.extent.XMin, frame.extent.YMin, frame.extent.XMax, frame.extent.YMax);
    ComPtr<ISpatialReference> sr = ComPtr<IUnknown>(description.spatialReference).As<ISpatialReference>();
    if (!sr) map_->get_SpatialReference(&sr);
    if (sr) extent->putref_SpatialReference(sr);
    result->extent = extent;
  }
  return result->result = drawnLayers;
}

bool DynamicMapService::GetLegend(IMELayer* layer, std::vector<LegendGroupInfo>* groups) const {
  if (!layer || !groups) return false;
  const CXViewLayer* current = defaultView_ ? defaultView_->GetViewLayer(LayerID(layer)) : nullptr;
  return servimo::LegendGroups(layer, servimo::DrawnRenderer(layer, current).get(), groups, nullptr);
}

namespace servimo {

ComPtr<ICIMRenderer> DrawnRenderer(IMELayer* layer, const CXViewLayer* current) {
  // The renderer a request gave the layer (a dynamic layer's drawing info) is the one drawn.
  if (current)
    if (ComPtr<ICIMRenderer> drawn = ComPtr<IUnknown>(current->Description().renderer).As<ICIMRenderer>()) return drawn;
  ComPtr<ICIMLayerDefinition> definition;
  if (layer) layer->get_LayerDefinition(&definition);
  ComPtr<ICIMGeoFeatureLayerDefinition> feature = definition.As<ICIMGeoFeatureLayerDefinition>();
  ComPtr<ICIMRenderer> renderer;
  if (feature) feature->get_Renderer(&renderer);
  return renderer;
}

bool LegendGroups(IMELayer* layer, ICIMRenderer* drawn, std::vector<LegendGroupInfo>* groups, size_t* own) {
  if (!layer || !groups) return false;
  groups->clear();
  if (own) *own = 0;
  ComPtr<ICIMRenderer> renderer(drawn);
  auto text = [](auto* object, HRESULT (std::remove_pointer_t<decltype(object)>::*get)(BSTR*)) {
    BSTR raw = nullptr;
    if (object) (object->*get)(&raw);
    return String(Kesh::TextOf(raw));
  };
  // Rules show as they draw: the renderer's own classes, one legend class each, else the
  // rules of the feature class's style as unique values of its rule id.
  if (auto rules = renderer.As<ICIMRuleRenderer>()) {
    ComPtr<IArrayOfCIMRuleClass> classes;
    LONG count = 0;
    if (SUCCEEDED(rules->get_RuleClasses(&classes)) && classes) classes->get_Count(&count);
    if (count > 0) {
      LegendGroupInfo group;
      for (LONG i = 0; i < count; ++i) {
        ComPtr<ICIMRuleClass> rule;
        if (FAILED(classes->get_Item(i, &rule)) || !rule) continue;
        LegendClassInfo item;
        if (FAILED(rule->get_Symbol(&item.symbol)) || !item.symbol) continue;
        item.label = text(rule.get(), &ICIMRuleClass::get_Label);
        group.classes.push_back(item);
      }
      if (!group.classes.empty()) groups->push_back(group);
      if (own) *own = groups->size();
      return !groups->empty();
    }
    ComPtr<IFeatureClass> featureClass;
    layer->get_FeatureClass(&featureClass);
    renderer = servimo::RuleRendererAsUniqueValues(rules.get(), featureClass.get());
  }
  if (auto simple = renderer.As<ICIMSimpleRenderer>()) {
    LegendGroupInfo group;
    LegendClassInfo item;
    item.label = text(simple.get(), &ICIMSimpleRenderer::get_Label);
    item.description = text(simple.get(), &ICIMSimpleRenderer::get_Description);
    simple->get_Symbol(&item.symbol);
    group.classes.push_back(item);
    groups->push_back(group);
  } else if (auto unique = renderer.As<ICIMUniqueValueRenderer>()) {
    ComPtr<IArrayOfCIMUniqueValueGroup> array;
    unique->get_Groups(&array);
    LONG ng = 0;
    if (array) array->get_Count(&ng);
    for (LONG g = 0; g < ng; ++g) {
      ComPtr<ICIMUniqueValueGroup> source;
      array->get_Item(g, &source);
      if (!source) continue;
      LegendGroupInfo group;
      group.heading = text(source.get(), &ICIMUniqueValueGroup::get_Heading);
      ComPtr<IArrayOfCIMUniqueValueClass> classes;
      source->get_Classes(&classes);
      LONG nc = 0;
      if (classes) classes->get_Count(&nc);
      for (LONG c = 0; c < nc; ++c) {
        ComPtr<ICIMUniqueValueClass> cls;
        classes->get_Item(c, &cls);
        if (!cls) continue;
        LegendClassInfo item;
        item.label = text(cls.get(), &ICIMUniqueValueClass::get_Label);
        item.description = text(cls.get(), &ICIMUniqueValueClass::get_Description);
        cls->get_Symbol(&item.symbol);
        ComPtr<IArrayOfCIMUniqueValue> values;
        cls->get_Values(&values);
        LONG nv = 0;
        if (values) values->get_Count(&nv);
        for (LONG v = 0; v < nv; ++v) {
          ComPtr<ICIMUniqueValue> value;
          values->get_Item(v, &value);
          SAFEARRAY* texts = nullptr;
          if (value) value->get_FieldValues(&texts);
          std::wstring joined;
          for (const auto& t : Kesh::TextsOf(texts)) joined += (joined.empty() ? L"" : L",") + t;
          item.values.emplace_back(joined);
        }
        group.classes.push_back(item);
      }
      groups->push_back(group);
    }
  } else if (auto breaks = renderer.As<ICIMClassBreaksRenderer>()) {
    LegendGroupInfo group;
    ComPtr<IArrayOfCIMClassBreak> array;
    breaks->get_Breaks(&array);
    LONG n = 0;
    if (array) array->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<ICIMClassBreak> item;
      array->get_Item(i, &item);
      if (!item) continue;
      LegendClassInfo cls;
      cls.label = text(item.get(), &ICIMClassBreak::get_Label);
      cls.description = text(item.get(), &ICIMClassBreak::get_Description);
      item->get_Symbol(&cls.symbol);
      cls.values.emplace_back(Kesh::DoubleOr(item.get(), &ICIMClassBreak::get_UpperBound, 0.0));
      group.classes.push_back(cls);
    }
    groups->push_back(group);
  }
  // The variables vary the renderer's symbol, else its first class's.
  ComPtr<ICIMSymbolReference> base;
  if (auto simple = renderer.As<ICIMSimpleRenderer>()) simple->get_Symbol(&base);
  else if (auto proportional = renderer.As<ICIMProportionalRenderer>()) proportional->get_Symbol(&base);
  for (const LegendGroupInfo& group : *groups)
    if (!base && !group.classes.empty()) base = group.classes.front().symbol;
  ComPtr<IFeatureClass> features;
  layer->get_FeatureClass(&features);
  const size_t classes = AddRendererLegend(renderer, base, features, groups);
  if (own) *own = classes;
  return !groups->empty();
}

}  // namespace servimo

HRESULT DynamicMapService::CreateLegendPatch(IMELayer* layer, const LegendClassInfo& legendClass, double scale,
                                             const SIZE* patchSize, IGeometry* patchGeometry, IKRGColor* background, _ImageDescriptionDef& image,
                                             SIZE* outputSize, double, IStream* stream) {
  if (!stream) return E_POINTER;
  _ImageDescriptionDef patch = image;
  patch.width = patchSize ? patchSize->cx : 20;
  patch.height = patchSize ? patchSize->cy : 20;
  HRESULT hr = CheckSize(patch);
  KRG::ExportSettings settings;
  if (SUCCEEDED(hr)) hr = SettingsOf(patch, &settings);
  if (FAILED(hr)) return hr;
  // The painter takes its settings as an export object.
  ComPtr<IKRGExport> exporter = KRG::CreateExport(settings);
  ComPtr<IKRGImageEncoderProperties> properties = exporter.As<IKRGImageEncoderProperties>();
  Kesh::PreviewHelper painter(patch.width, patch.height, properties, KRG::ClassIdOfFormat(settings.format), background);
  painter.SetDpi(patch.dpi, patch.dpi);
  painter.SetAntiAliasing(ovraKRGAntialiasingMode(patch.antialiasingMode));
  const CXViewLayer* current = layer && defaultView_ ? defaultView_->GetViewLayer(LayerID(layer)) : nullptr;
  painter.SetSymbolScale(SymbolScaleAt(map_, current, scale));
  ovraKRGRasterType type = settings.colorDepth == 32 ? ovraKRGRasterARGB : ovraKRGRasterRGB;
  hr = painter.CreateCanvas(stream, type);
  if (FAILED(hr)) return hr;
  ComPtr<ICIMSymbol> symbol;
  if (legendClass.symbol) legendClass.symbol->get_Symbol(&symbol);
  ComPtr<IPointCollection> points = ComPtr<IUnknown>(patchGeometry).As<IPointCollection>();
  if (auto point = symbol.As<ICIMPointSymbol>()) hr = painter.DrawPointSymbol(point);
  else if (auto line = symbol.As<ICIMLineSymbol>()) hr = painter.DrawLineSymbol(line, points);
  else if (auto polygon = symbol.As<ICIMPolygonSymbol>()) hr = painter.DrawPolygonSymbol(polygon, true, points, false);
  HRESULT encoded = painter.ClearImage();
  if (SUCCEEDED(hr)) hr = encoded;
  if (SUCCEEDED(hr) && outputSize) *outputSize = SIZE{patch.width, patch.height};
  return hr;
}

VARIANT_BOOL DynamicMapService::SupportsStatistics(long id) const { return Table(id) ? VARIANT_TRUE : VARIANT_FALSE; }
VARIANT_BOOL DynamicMapService::SupportsAdvancedQueries(long id) const { return SupportsStatistics(id); }
VARIANT_BOOL DynamicMapService::SupportsPagination(long id) const { return SupportsStatistics(id); }
VARIANT_BOOL DynamicMapService::SupportsSqlExpression(long id) const { return SupportsStatistics(id); }

void DynamicMapService::SupportsAnalyticAndPercentileAnalytic(long id, VARIANT_BOOL* analytic, VARIANT_BOOL* percentile) const {
  // The engine computes window functions and percentiles itself, over any table.
  VARIANT_BOOL supported = Table(id) ? VARIANT_TRUE : VARIANT_FALSE;
  if (analytic) *analytic = supported;
  if (percentile) *percentile = supported;
}

HRESULT DynamicMapService::DocumentSupportsMetadata(VARIANT_BOOL* supports) const {
  if (!supports) return E_POINTER;
  *supports = VARIANT_FALSE;
  return S_OK;
}

ITable* DynamicMapService::GetVirtualTable(IMELayer* layer) const { return Table(LayerID(layer)); }

bool DynamicMapService::IsDataArchived(ITable* table) const {
  ComPtr<IDataset> dataset = ComPtr<ITable>(table).As<IDataset>();
  ComPtr<IWorkspace> workspace;
  BSTR name = nullptr;
  if (!dataset || FAILED(dataset->get_Workspace(&workspace)) || !workspace || FAILED(dataset->get_Name(&name))) return false;
  ComPtr<IHistoricalWorkspace> history = workspace.As<IHistoricalWorkspace>();
  VARIANT_BOOL archived = VARIANT_FALSE;
  const bool answer = history && SUCCEEDED(history->IsArchived(name, &archived)) && archived == VARIANT_TRUE;
  SysFreeString(name);
  return answer;
}

bool DynamicMapService::IsDataVersioned(ITable* table) const {
  ComPtr<IDataset> dataset = ComPtr<ITable>(table).As<IDataset>();
  ComPtr<IVersionedWorkspace> versions = VersionedWorkspaceOf(dataset.get());
  BSTR name = nullptr;
  if (!versions || FAILED(dataset->get_Name(&name))) return false;
  VARIANT_BOOL versioned = VARIANT_FALSE;
  const bool answer = SUCCEEDED(versions->IsVersioned(name, &versioned)) && versioned == VARIANT_TRUE;
  SysFreeString(name);
  return answer;
}

bool DynamicMapService::HasVersionedData() const {
  for (const ComPtr<IDataset>& dataset : Kesh::MapDatasets(map_))
    if (IsDataVersioned(dataset.As<ITable>().get())) return true;
  return false;
}

String DynamicMapService::GetDomainNamePrefix(IUnknown*) const { return String(); }

bool DynamicMapService::TablesShareSameDataSource(long a, long b) const {
  if (a == b) return true;
  ITable* ta = Table(a);
  return ta && ta == Table(b);
}
