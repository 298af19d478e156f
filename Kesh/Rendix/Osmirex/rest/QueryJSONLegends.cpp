/*
 * Turns the legend infos of a map into JSON: a "layers" array whose entries carry the layer's
 * scale range, its legend groups and one flat "legend" list, tied to the groups by "groupId".
 * AnswerJSONLegends creates the answer object and has QueryJSONLegends fill it; that walks layers,
 * groups and classes and leaves each swatch to WriteClass. A swatch appears both as encoded image
 * data and as a url, which is either a content hash or the address of a file written to the
 * instance's output directory. Layers, groups and classes that can't be read are skipped without
 * an error.
 */
#include "rest/QueryJSONLegends.h"

#include <cfloat>
#include <filesystem>
#include <fstream>

#include <Plandra/CloudStorage.h>
#include <Plandra/JSONSerializerCarto.h>
#include <Qzbase/BString.h>
#include <Qzbase/ByteEncoder.h>
#include <Qzbase/String.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/Variant.h>
#include <Servimo/CXMapView.h>
#include <Servimo/DynamicMapService.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "frame/UniqueOutputName.h"
#include "rest/RequestFrame.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

constexpr wchar_t kMethod[] = L"QueryJSONLegends";

// Writes the array's bytes to `path`; false (and no file left) when it cannot.
bool WriteBytes(const std::filesystem::path& path, SAFEARRAY* bytes) {
  // With these defaults an array has no bytes until its real bounds are read.
  LONG lower = 0, upper = -1;
  void* data = nullptr;
  if (!bytes || FAILED(SafeArrayGetLBound(bytes, 1, &lower)) || FAILED(SafeArrayGetUBound(bytes, 1, &upper)) ||
      FAILED(SafeArrayAccessData(bytes, &data)))
    return false;
  bool written = false;
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) {
      // Both bounds are inclusive, hence the + 1: bounds 0 and 99 make 100 bytes.
      file.write(static_cast<const char*>(data), static_cast<std::streamsize>(upper - lower + 1));
      // Closed before the test, because buffered bytes may fail to reach the disk only at this
      // point.
      file.close();
      written = !file.fail();
    }
  }
  // Pairs with SafeArrayAccessData on success and failure alike; an array that is still locked
  // could not be destroyed by the caller.
  SafeArrayUnaccessData(bytes);
  if (!written) {
    // The error_code overload keeps a failing removal from throwing.
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  return written;
}

// The swatch's url: its content hash, or the url of the file (or store object) written
// for it. A file that cannot be written keeps the hash, so the entry is never left empty.
BString SwatchURL(Osmirex* service, ServiceInstance* instance, SAFEARRAY* bytes, bool ownFile) {
  BString hash;
  plandra::JSONSerializerCarto::GenerateUniqueHashString(bytes, hash.Out());
  // The hash is the answer unless the caller wants own files and the instance's return type is not
  // 1; no file is written in that case.
  if (!ownFile || instance->imageReturnType == 1) return hash;
  const String path =
      MakeUniqueOutputFileName(instance->physicalOutputDirectory.c_str(), L"_qvs_legend_", L"png");
  if (path.IsEmpty() || !WriteBytes(std::filesystem::path(path.str()), bytes)) return hash;
  const std::filesystem::path file(path.str());
  // Only the file name goes into the store and the url, never the local directory.
  const std::wstring name = file.stem().wstring() + L".png";
  if (instance->outputStore) {
    ComPtr<ICloudStorage2> store = instance->outputStore.As<ICloudStorage2>();
    if (service->Logger().WillLog(100))
      service->Logger().LogMessageFormat(100, kMethod, logmsg::kOutputStore.code, L"Uploading stream to outputStore. %s",
                                         name.c_str());
    // A store without the upload interface is treated like a failed upload: it is logged at level
    // 1, and the url is still built from the file name.
    if (!store || FAILED(store->UploadFile(BString(path.c_str()), BString(name.c_str())))) {
      String text(logmsg::kOutputStoreUploadFailed.textId, ResourceModule());
      service->Logger().LogMessageFormat(1, kMethod, logmsg::kOutputStoreUploadFailed.code, L"%s : %s", text.c_str(),
                                         name.c_str());
    }
  }
  std::wstring url = instance->virtualOutputDirectory.str();
  // Adds the slash only where it is missing, so "/out" and "/out/" both give "/out/name.png". An
  // empty directory stays empty, and the url is then the bare name.
  if (!url.empty() && url.back() != L'/') url += L'/';
  return BString((url + name).c_str());
}

// The layer's own type text is passed on, except "NALayer" in any case, which gets a readable
// name. A null layer gives an empty text.
BString TypeName(IMELayer* layer) {
  BString type;
  if (layer) layer->get_TypeText(type.Out());
  if (QzCompareNoCase(type.c_str(), L"NALayer") == 0) type = BString(L"Network Analysis Layer");
  return type;
}

void WriteScaleRange(IMELayer* layer, IJSONObject* entry) {
  double minScale = 0.0, maxScale = 0.0;
  ComPtr<ICIMLayerDefinition> definition;
  if (layer && SUCCEEDED(layer->get_LayerDefinition(&definition)) && definition) {
    definition->get_MinScale(&minScale);
    definition->get_MaxScale(&maxScale);
  }
  // DBL_MAX does not fit a LONG, and casting it would be undefined; it is written as 0 instead.
  if (minScale == DBL_MAX) minScale = 0.0;
  // The casts cut off fractions: 24000.7 is written as 24000. Without a definition both scales are
  // 0.
  entry->AddLong(BString(L"minScale"), static_cast<LONG>(minScale));
  entry->AddLong(BString(L"maxScale"), static_cast<LONG>(maxScale));
}

// "values": the class's strings, doubles and 32-bit integers in order (other kinds are
// skipped); nothing without a values list.
void WriteClassValues(ILegendClass* legendClass, IJSONObject* entry) {
  ComPtr<ILegendClassValues> own = ComPtr<ILegendClass>(legendClass).As<ILegendClassValues>();
  ComPtr<IVariantArray> values;
  LONG count = 0;
  if (!own || FAILED(own->get_ClassValues(&values)) || !values || FAILED(values->get_Count(&count))) return;
  ComPtr<IJSONArray> list;
  // The member is created only once the values are known to be readable. A class with an empty
  // list therefore gets an empty array, and one without a list gets no member.
  if (FAILED(entry->CreateMemberArray(BString(L"values"), &list)) || !list) return;
  for (LONG i = 0; i < count; ++i) {
    Variant value;
    if (FAILED(values->get_Element(i, &value))) continue;
    if (value.vt == VT_BSTR) list->AddString(value.bstrVal);
    else if (value.vt == VT_R8) list->AddDouble(value.dblVal);
    else if (value.vt == VT_I4) list->AddLong(value.lVal);
  }
}

// Appends one swatch to `legend`. The image and its bytes are fetched before the entry is created,
// so a class without an image leaves no empty entry.
void WriteClass(Osmirex* service, ServiceInstance* instance, ILegendClass* legendClass, const BString& groupId,
                bool ownFiles, IJSONArray* legend) {
  ComPtr<IImageResult> image;
  if (!legendClass || FAILED(legendClass->get_SymbolImage(&image)) || !image) return;
  SAFEARRAY* bytes = nullptr;
  if (FAILED(image->get_MimeData(&bytes)) || !bytes) return;
  ComPtr<IJSONObject> entry;
  if (SUCCEEDED(legend->CreateObject(&entry)) && entry) {
    BString label, text;
    legendClass->get_Label(label.Out());
    entry->AddString(BString(L"label"), label);
    entry->AddString(BString(L"url"), SwatchURL(service, instance, bytes, ownFiles));
    // Without an encoder `text` stays empty, and "imageData" is still written, as an empty string.
    if (ComPtr<IByteEncoder> encoder = service->levelOfDetailConverter.As<IByteEncoder>())
      encoder->EncodeBytes(bytes, text.Out());
    entry->AddString(BString(L"imageData"), text);
    entry->AddString(BString(L"contentType"), BString(L"image/png"));
    entry->AddString(BString(L"groupId"), groupId);
    LONG height = 0, width = 0;
    image->get_Height(&height);
    image->get_Width(&width);
    entry->AddLong(BString(L"height"), height);
    entry->AddLong(BString(L"width"), width);
    WriteClassValues(legendClass, entry);
  }
  // The byte array belongs to this function and is freed here whether or not an entry could be
  // created; an early return added above would have to free it too.
  SafeArrayDestroy(bytes);
}

}  // namespace

void QueryJSONLegends(Osmirex* service, ServiceInstance* instance, IMapServerLegendInfos* legends, IMEMap* map,
                      long dynamicLayerCount, IJSONArray* dynamicLayers, DynamicMapService* engine,
                      const CXMapView* view, const std::map<long, long>& dynamicIds, IJSONObject* out) {
  // Here nothing is written, not even an empty "layers".
  if (!legends || !map || !out || !service || !instance || !engine) return;
  ComPtr<IJSONArray> layers;
  if (FAILED(out->CreateMemberArray(BString(L"layers"), &layers)) || !layers) return;
  // Comes after the array was created: a dynamic layer list with a count of 0 gives an empty
  // "layers", while no list at all means the count is ignored.
  if (dynamicLayers && dynamicLayerCount <= 0) return;
  // Swatches get files of their own when a view is given or the request has a custom patch;
  // otherwise their url is the hash.
  const bool ownFiles = view != nullptr || service->request.customLegendPatch;
  LONG count = 0;
  legends->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMapServerLegendInfo> info;
    if (FAILED(legends->get_Element(i, &info)) || !info) continue;
    LONG id = -1;
    info->get_LayerID(&id);
    // The engine is asked with the id from the legend info, before the mapping below, which
    // changes only the id that is reported.
    IMELayer* layer = engine->Layer(id);
    if (!layer) continue;
    ComPtr<IJSONObject> entry;
    if (FAILED(layers->CreateObject(&entry)) || !entry) continue;
    const auto dynamic = dynamicIds.find(id);
    // With 0 mapped to 5 in `dynamicIds`, engine layer 0 is reported as 5; an id without a mapping
    // is reported unchanged.
    entry->AddLong(BString(L"layerId"), dynamic != dynamicIds.end() ? dynamic->second : id);
    BString name;
    info->get_Name(name.Out());
    entry->AddString(BString(L"layerName"), name);
    entry->AddString(BString(L"layerType"), TypeName(layer));
    WriteScaleRange(layer, entry);
    ComPtr<IJSONArray> legend, groups;
    entry->CreateMemberArray(BString(L"legend"), &legend);
    entry->CreateMemberArray(BString(L"legendGroups"), &groups);
    ComPtr<ILegendGroups> legendGroups;
    LONG groupCount = 0;
    // Both arrays exist by now, so a layer without readable groups keeps its entry with an empty
    // "legend" and "legendGroups".
    if (!legend || !groups || FAILED(info->get_LegendGroups(&legendGroups)) || !legendGroups) continue;
    legendGroups->get_Count(&groupCount);
    for (LONG g = 0; g < groupCount; ++g) {
      ComPtr<ILegendGroup> group;
      if (FAILED(legendGroups->get_Element(g, &group)) || !group) continue;
      // The group's index serves as its id, "0" for the first. Skipped groups still use up their
      // number, so ids can have gaps but always match between the group and its swatches.
      const BString groupId(String::Format(L"%ld", static_cast<long>(g)).c_str());
      BString heading;
      group->get_Heading(heading.Out());
      ComPtr<IJSONObject> groupEntry;
      // The group is listed before its classes are read, so a group without classes still shows
      // its heading.
      if (SUCCEEDED(groups->CreateObject(&groupEntry)) && groupEntry) {
        groupEntry->AddString(BString(L"id"), groupId);
        groupEntry->AddString(BString(L"heading"), heading);
      }
      ComPtr<ILegendClasses> classes;
      LONG classCount = 0;
      if (FAILED(group->get_Classes(&classes)) || !classes) continue;
      classes->get_Count(&classCount);
      for (LONG c = 0; c < classCount; ++c) {
        ComPtr<ILegendClass> legendClass;
        if (SUCCEEDED(classes->get_Element(c, &legendClass)))
          WriteClass(service, instance, legendClass, groupId, ownFiles, legend);
      }
    }
  }
}

// Without legend infos the answer is still an object with an empty "layers" array. When `legends`
// is given, `engine` must not be null, because its map is read in the call itself.
HRESULT AnswerJSONLegends(Osmirex* service, ServiceInstance* instance, IMapServerLegendInfos* legends,
                          long dynamicLayerCount, IJSONArray* dynamicLayers, DynamicMapService* engine,
                          const CXMapView* view, const std::map<long, long>& dynamicIds,
                          IJSONObject** responseProperties, VARIANT* response) {
  ComPtr<IJSONObject> answer = CreateJSONObject();
  if (!answer) return E_OUTOFMEMORY;
  if (legends)
    QueryJSONLegends(service, instance, legends, engine->GetMap(), dynamicLayerCount, dynamicLayers, engine, view,
                     dynamicIds, answer);
  else if (ComPtr<IJSONArray> none; FAILED(answer->CreateMemberArray(BString(L"layers"), &none)))
    return E_OUTOFMEMORY;
  ReleaseResponseProperties(responseProperties);
  // Detach gives up this function's reference to the answer along with the call, so `answer` must
  // not be used afterwards.
  return AnswerPlainObject(answer.Detach(), responseProperties, response);
}

}  // namespace ovra
