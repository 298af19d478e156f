/*
 * Builds the legend of one layer as a tree of groups and classes and has the engine draw a patch
 * image for each class. ExportLegendPatch settles the return type and patch size, asks the engine
 * for the legend records, and copies them into the result objects, calling DrawPatch per class.
 * The caller's image record carries the settings between these steps and is modified on the way.
 * Two colours are created on first use and cached on the service object, which owns them.
 */
#include "operations/LegendPatchExport.h"

#include <filesystem>
#include <vector>

#include <Formix/ClassIds.h>
#include <Krgapi/KRGStreams.h>
#include <Mervel/FeatureLayerUtil.h>
#include <Servimo/LayerLegend.h>
#include <Qzbase/Streams.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/Variant.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "operations/ColorConversion.h"
#include "operations/OsmirexExport.h"
#include "service/Osmirex.h"

namespace ovra {
namespace {

constexpr double kDefaultPatchPoints = 12.0;
constexpr double kDefaultPatchDpi = 96.0;
// Leaves a margin around the shape: a 16 by 16 pixel patch gives the shape 15.2 by 15.2.
constexpr double kPatchAreaShare = 0.95;

// The classic colour every legend class carries: the patch background's.
IColor* LegendClassColor(Osmirex* service) {
  // Built on first use from the patch background. If creation fails the field stays empty, so the
  // next class tries again and this one gets null. The returned pointer is borrowed: the service's
  // field keeps the colour alive, so callers must not release it.
  if (!service->legendClassColor) {
    ComPtr<IColor> color;
    if (SUCCEEDED(TryCreateColor(color)) && color) {
      CopyKRGColorToClassicColor(GetLegendPatchBackgroundColor(service), color);
      service->legendClassColor = static_cast<IUnknown*>(color.get());
    }
  }
  return service->legendClassColor.As<IColor>().get();
}

// Swaps the directory of the written file for the virtual one: "/out/" and "images/map1.png" give
// "/out/map1.png". No separator is inserted, so the virtual directory has to end with one.
String OutputURL(const String& virtualDirectory, const String& path) {
  std::filesystem::path file(path.str());
  return String::Format(L"%s%s%s", virtualDirectory.c_str(), file.stem().wstring().c_str(),
                        file.extension().wstring().c_str());
}

// The patch geometry: the patch area (pixels) shaped by the legend patch's line shape,
// else its area shape; null without either.
ComPtr<IGeometry> PatchGeometry(ILegendPatch* legendPatch, double width, double height) {
  // The line shape is tried first and the area shape is read only when there is none. A null
  // result is passed on to the engine as "no patch geometry" and does not stop the export.
  ComPtr<ILegendPatchShape> shape;
  legendPatch->get_LinePatch(&shape);
  if (!shape) legendPatch->get_AreaPatch(&shape);
  ComPtr<IEnvelope> area = CreateAs<IEnvelope>(formix::CLSID_Envelope);
  if (!shape || !area) return nullptr;
  area->PutCoords(0.0, 0.0, width, height);
  area->Expand(kPatchAreaShare, kPatchAreaShare, VARIANT_TRUE);
  ComPtr<IGeometry> geometry;
  if (FAILED(shape->ShapeWithin(area, &geometry))) return nullptr;
  return geometry;
}

// The class's values as they are, and as the texts the XML form writes; false when the
// lists cannot be made.
bool PutValues(ILegendClass* item, const std::vector<Variant>& values) {
  // A class without values is a success and leaves both lists unset. Otherwise both lists are
  // filled completely before either is put on the item, so a failed Add stores nothing.
  if (values.empty()) return true;
  ComPtr<IVariantArray> held = CreateAs<IVariantArray>(CLSID_VariantArray);
  ComPtr<IStringArray> texts;
  ComPtr<ILegendClassValues> own = ComPtr<ILegendClass>(item).As<ILegendClassValues>();
  if (!held || !own || FAILED(TryCreateStringArray(texts)) || !texts) return false;
  for (const Variant& value : values) {
    BString text(value.ToString().c_str());
    if (FAILED(held->Add(value)) || FAILED(texts->Add(text.get()))) return false;
  }
  return SUCCEEDED(own->put_ClassValues(held)) && SUCCEEDED(item->put_Values(texts));
}

// Draws one class's patch; null when it cannot be written (no file is left behind).
ComPtr<IImageResult> DrawPatch(Osmirex* service, ServiceInstance* instance, IMELayer* layer,
                               const LegendClassInfo& legendClass, const MapDescription& mapRecord,
                               const SIZE* patchSize, IGeometry* patchGeometry, IImageType* imageType,
                               double viewLayerNumber, _ImageDescriptionDef& imageRecord) {
  // Return type 0 writes a file and hands out its address; any other value draws into memory and
  // hands out the bytes. ExportLegendPatch has already reduced the field to 0 or 1.
  const bool url = imageRecord.returnType == 0;
  String path;
  ComPtr<IStream> stream;
  ComPtr<IMemoryBlobStream> memory;
  if (url) {
    path = BuildOutputImageName(service, instance, imageType);
    if (path.IsEmpty() || FAILED(KRG::CreateStreamOnFILE(path.c_str(), L"wb", &stream)) || !stream) return nullptr;
  } else {
    if (FAILED(QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IMemoryBlobStream,
                                memory.OutVoid())) || !memory)
      return nullptr;
    // Both pointers now refer to the same blob: the engine writes through stream, and memory stays
    // behind to export the bytes after stream is released.
    stream = static_cast<IStream*>(memory.get());
  }
  SIZE output{0, 0};
  HRESULT hr = instance->engine->CreateLegendPatch(layer, legendClass, mapRecord.scale, patchSize, patchGeometry,
                                                   GetLegendPatchBackgroundColor(service), imageRecord, &output,
                                                   viewLayerNumber, stream);
  // This has to come before the failure branch below, because Windows normally refuses to delete a
  // file that is still open.
  stream = nullptr;  // closes the file
  ComPtr<IImageResult> patch = CreateAs<IImageResult>(carto::CLSID_ImageResult);
  if (SUCCEEDED(hr) && patch) {
    patch->put_Height(output.cy);
    patch->put_Width(output.cx);
    patch->put_DPI(imageRecord.dpi);
    if (url) {
      // Without a virtual directory the file's own path is reported in place of a URL.
      const String shown = instance->virtualOutputDirectory.IsEmpty()
                               ? path
                               : OutputURL(instance->virtualOutputDirectory, path);
      BString text(shown.c_str());
      hr = patch->put_URL(text.get());
    } else {
      VARIANT bytes;
      VariantInit(&bytes);
      hr = memory->ExportToVariant(&bytes);
      // Only a byte array can serve as image data. An export that succeeds with another variant
      // type is turned into E_FAIL, so the class is dropped like one that failed to draw.
      if (SUCCEEDED(hr) && bytes.vt == (VT_ARRAY | VT_UI1)) {
        patch->putref_MimeData(bytes.parray);
      } else {
        VariantClear(&bytes);
        if (SUCCEEDED(hr)) hr = E_FAIL;
      }
    }
  }
  // Also covers a drawing that succeeded but has no result object to describe it; the file would
  // otherwise stay behind with nothing referring to it.
  if (FAILED(hr) || !patch) {
    if (url) {
      std::error_code ec;
      std::filesystem::remove(path.c_str(), ec);
    }
    return nullptr;
  }
  return patch;
}

}  // namespace

// The pointer is borrowed from the service's field, as in LegendClassColor, which copies this
// colour for the legend classes.
IKRGColor* GetLegendPatchBackgroundColor(Osmirex* service) {
  if (!service->legendPatchBackground)
    service->legendPatchBackground = KRG::CreateRGBColor(254, 255, 255, 100.0).As<IUnknown>();
  return service->legendPatchBackground.As<IKRGColor>().get();
}

bool ExportLegendPatch(Osmirex* service, long layerId, IMELayer* layer, ServiceInstance* instance,
                       const MapDescription& mapRecord, double viewLayerNumber, IImageType* imageType,
                       ILegendPatch* legendPatch, _ImageDescriptionDef& imageRecord, IMapServerLegendInfo** legend,
                       IGeometry* area, VARIANT_BOOL clip, const double* transform, VARIANT_BOOL visibleOnly,
                       IGeometry* restriction) {
  if (!legend) return false;
  *legend = nullptr;
  if (!layer || !instance || !instance->engine) return false;
  // The record belongs to the caller and keeps what is set here: antialiasing mode, return type
  // and, with a legend patch, both dpi fields.
  imageRecord.antialiasingMode = instance->AntialiasingMode;
  LONG returnType = 0;
  if (imageType) imageType->get_ReturnType(&returnType);
  // The instance can force in-memory images: a request for 0 on an instance set to 1 becomes 1.
  // Values other than 1 end up as 0.
  if (instance->imageReturnType == 1) returnType = 1;
  imageRecord.returnType = returnType == 1 ? 1 : 0;

  SIZE patchSize{0, 0};
  ComPtr<IGeometry> patchGeometry;
  if (legendPatch) {
    double width = 0.0, height = 0.0, dpi = 0.0;
    legendPatch->get_Width(&width);
    legendPatch->get_Height(&height);
    legendPatch->get_DPI(&dpi);
    // Written as a negated comparison so that NaN falls back to the default along with zero and
    // negative sizes.
    if (!(width > 0.0)) width = kDefaultPatchPoints;
    if (!(height > 0.0)) height = kDefaultPatchPoints;
    if (!(dpi > 0.0)) dpi = kDefaultPatchDpi;
    // Sizes arrive in points, 72 to the inch. At 144 dpi the factor is 2, so a width of 12.7
    // points is 25.4 pixels: the engine's size is cut to 25, while the geometry keeps 25.4.
    const double factor = dpi / 72.0;
    patchSize = SIZE{static_cast<LONG>(factor * width), static_cast<LONG>(factor * height)};
    patchGeometry = PatchGeometry(legendPatch, factor * width, factor * height);
    imageRecord.dpi = imageRecord.outputDpi = dpi;
  }

  std::vector<LegendGroupInfo> groups;
  if (transform && instance->engine->CanLimitLegend(layer)) {
    // The legend of what the area shows of the layer.
    ComPtr<IGeometry> limit(area);
    // A layer with IMEAreaLegend is limited by the area alone, without the restriction. The
    // restriction also has no effect when no area was given.
    if (area && restriction && !ComPtr<IMELayer>(layer).As<IMEAreaLegend>()) {
      limit = nullptr;
      if (FAILED(FeatureLayerUtil::IntersectGeometries(area, restriction, &limit)) || !limit) return false;
    }
    // The request holds plain pointers to limit, the map record and the transform, so these must
    // outlive the GetLegend call.
    LegendAreaRequest request;
    request.area = limit.get();
    request.clip = clip != VARIANT_FALSE;
    request.rotation = mapRecord.rotation;
    request.scale = mapRecord.scale;
    request.transform = transform;
    request.visibleOnly = visibleOnly != VARIANT_FALSE;
    request.map = &mapRecord;
    if (!instance->engine->GetLegend(layer, request, &groups)) return false;
  } else if (!instance->engine->GetLegend(layer, &groups)) {
    return false;
  }
  if (groups.empty()) return false;

  ComPtr<IMapServerLegendInfo> result = CreateAs<IMapServerLegendInfo>(carto::CLSID_MapServerLegendInfo);
  ComPtr<ILegendGroups> resultGroups = CreateAs<ILegendGroups>(carto::CLSID_LegendGroups);
  if (!result || !resultGroups) return false;
  result->put_LayerID(static_cast<LONG>(layerId));
  BString name;
  layer->get_Name(name.Out());
  result->put_Name(name.get());
  for (const LegendGroupInfo& groupInfo : groups) {
    ComPtr<ILegendGroup> group = CreateAs<ILegendGroup>(carto::CLSID_LegendGroup);
    ComPtr<ILegendClasses> classes = CreateAs<ILegendClasses>(carto::CLSID_LegendClasses);
    if (!group || !classes) return false;
    BString heading(groupInfo.heading.c_str());
    group->put_Heading(heading.get());
    for (const LegendClassInfo& classInfo : groupInfo.classes) {
      ComPtr<ILegendClass> item = CreateAs<ILegendClass>(carto::CLSID_LegendClass);
      if (!item) return false;
      BString label(classInfo.label.c_str()), description(classInfo.description.c_str());
      item->put_Label(label.get());
      item->put_Description(description.get());
      // Values that cannot be stored give up the whole legend, whereas a patch that cannot be
      // drawn costs just its own class a few lines below.
      if (!PutValues(item, classInfo.values)) return false;
      ComPtr<IImageResult> patch = DrawPatch(service, instance, layer, classInfo, mapRecord,
                                             legendPatch ? &patchSize : nullptr, patchGeometry, imageType,
                                             viewLayerNumber, imageRecord);
      if (!patch) continue;
      item->put_SymbolImage(patch);
      item->put_Color(LegendClassColor(service));
      classes->Add(item);
    }
    // A group is kept with its heading even when none of its classes could be drawn.
    group->put_Classes(classes);
    resultGroups->Add(group);
  }
  // The output is assigned after the whole tree is complete, so the earlier failure returns leave
  // it null. Detach passes the reference to the caller, who must release it.
  result->put_LegendGroups(resultGroups);
  *legend = result.Detach();
  return true;
}

}  // namespace ovra
