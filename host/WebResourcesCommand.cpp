/*
 * Writes the web resources of a map document, and optionally of a style file, through one wrapper
 * object taken in a fixed sequence: Init, the style items, the layers, and last the archives. The
 * writers share that wrapper and a JSON object that gains one member per scene layer URI. Result
 * paths go to stdout, while skipped items and layers without a resource are named on stderr. Since
 * layers.json is written after the archive paths were printed, a failure there can follow output
 * already made.
 */
#include "WebResourcesCommand.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <Mervel/StyleGallery.h>
#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <ole/comptr.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/ModuleEntries.h>
#include <Osmirex/WebStyleInterfaces.h>

#include "CommandMessages.h"

namespace {

namespace fs = std::filesystem;

using hostcommand::ExistingPath;
using hostcommand::Failed;
using hostcommand::Refused;
using hostcommand::Text;

template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid());
  return object;
}

// Every item of the style file through the wrapper's web style (2D symbols taken).
int WriteStyle(IWebResourceWrapper* wrapper, const fs::path& stylePath) {
  ComPtr<IWebStyle> style;
  HRESULT hr = wrapper->get_WebStyle(&style);
  // A success code with a null pointer counts as a failure too: S_OK without a style is reported
  // as E_FAIL. The same pattern recurs below.
  if (FAILED(hr) || !style) return Failed("getting the web style", FAILED(hr) ? hr : E_FAIL);
  ComPtr<IStyleGallery> gallery = Create<IStyleGallery>(CLSID_StyleGallery);
  if (!gallery) return Failed("creating the style gallery", E_NOINTERFACE);
  const BString file(ole::FromUtf8(stylePath.string()));
  if (FAILED(hr = gallery->LoadStyle(file.get(), VARIANT_TRUE)))
    return Failed("opening the style file " + stylePath.string(), hr);
  if (FAILED(hr = style->put_Web2DOnly(VARIANT_TRUE))) return Failed("taking 2D symbols", hr);
  ComPtr<IEnumStyleGalleryItem> items;
  if (FAILED(hr = gallery->get_Items(BString(L"").get(), file.get(), &items)) || !items)
    return Failed("listing the style items", FAILED(hr) ? hr : E_FAIL);
  // Runs until the enumerator is exhausted: a failure code ends with an error, S_FALSE or a null
  // item ends with success. A style without items therefore returns 0.
  for (;;) {
    ComPtr<IStyleGalleryItem> item;
    hr = items->Next(&item);
    if (FAILED(hr)) return Failed("reading the style items", hr);
    if (hr == S_FALSE || !item) return 0;
    BString name;
    item->get_Name(name.Out());
    hr = style->WriteStyleItems(item);
    if (FAILED(hr)) return Failed("writing the item '" + Text(name.get()) + "'", hr);
    if (hr == S_FALSE) std::fprintf(stderr, "skipped: %s\n", Text(name.get()).c_str());
  }
}

// The scene layers' modifications and polygon filters and the voxel layers' sections; the scene
// layers' JSON by URI goes into `layers`.
int WriteLayers(IWebResourceWrapper* wrapper, IProjectDocument* document, IJSONObject* layers) {
  ComPtr<IWebSceneLayerModificationResource> modifications;
  ComPtr<IWebVoxelStaticSectionResource> voxels;
  ComPtr<ICIMMapDocument> cim;
  ComPtr<IArrayOfCIMDefinition> definitions;
  HRESULT hr = wrapper->get_ModificationResource(&modifications);
  if (SUCCEEDED(hr)) hr = wrapper->get_VoxelResource(&voxels);
  if (FAILED(hr) || !modifications || !voxels) return Failed("getting the resource writers", FAILED(hr) ? hr : E_FAIL);
  if (FAILED(hr = document->get_Document(&cim)) || !cim) return Failed("reading the document", FAILED(hr) ? hr : E_FAIL);
  // Stays 0 when the document yields no layer definitions; the loop then does not run and the
  // function succeeds without adding to the layers JSON.
  LONG count = 0;
  if (SUCCEEDED(cim->get_LayerDefinitions(&definitions)) && definitions) definitions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    if (FAILED(definitions->get_Item(i, &definition)) || !definition) continue;
    ComPtr<ICIMLayerDefinition> layer = definition.As<ICIMLayerDefinition>();
    BString uri;
    if (!layer || FAILED(layer->get_URI(uri.Out()))) continue;
    // Voxel layers are told apart by the interface they answer to. They get no member in
    // layers.json, and a failure to write their sections ends the command, unlike a failed write
    // of a scene layer below.
    if (ComPtr<ICIMVoxelLayerDefinition> voxel = definition.As<ICIMVoxelLayerDefinition>()) {
      if (FAILED(hr = voxels->Write(voxel))) return Failed("writing the sections of " + Text(uri.get()), hr);
      continue;
    }
    if (!definition.As<ICIMSceneLayerDefinition>()) continue;
    ComPtr<IJSONObject> json;
    // The member is created under the layer's URI before either write, so a scene layer appears in
    // the result even when both writes add nothing to it.
    if (FAILED(layers->CreateMemberObject(uri.get(), &json)) || !json) return Failed("making the layer JSON", E_FAIL);
    // A layer without modification or mask features has none of that kind: the layer JSON stays without it.
    for (VARIANT_BOOL kind : {VARIANT_TRUE, VARIANT_FALSE}) {
      // Both passes hand over the same JSON object, first for the modifications and then for the
      // polygon filter. Any result but S_OK, failures included, becomes a line on stderr and
      // leaves the exit code alone.
      hr = modifications->Write(uri.get(), json, kind);
      if (hr != S_OK)
        std::fprintf(stderr, "no %s: %s (0x%08X)\n", kind ? "modifications" : "polygon filter", Text(uri.get()).c_str(),
                     static_cast<unsigned>(hr));
    }
  }
  return 0;
}

// Expects a created wrapper, an open document and paths already checked by RunWebResources. Init
// comes first because it gives the wrapper its repository and output folder; get_Archives comes
// last, once the style and the layers were handed over.
int WriteResources(IWebResourceWrapper* wrapper, IProjectDocument* document, const WebResourcesOptions& options,
                   const fs::path& stylePath, const fs::path& outFolder) {
  ComPtr<ICIMRepository> repository;
  HRESULT hr = document->QueryInterface(IID_ICIMRepository, repository.OutVoid());
  if (FAILED(hr) || !repository) return Failed("reading the document's repository", FAILED(hr) ? hr : E_NOINTERFACE);
  hr = wrapper->Init(repository, BString(ole::FromUtf8(outFolder.string())).get(), BString(L"./").get(), VARIANT_TRUE,
                     VARIANT_FALSE, VARIANT_TRUE, 100);
  if (FAILED(hr)) return Failed("initialising the web resources in " + outFolder.string(), hr);
  if (!options.stylePath.empty())
    if (int failed = WriteStyle(wrapper, stylePath)) return failed;
  ComPtr<IJSONObject> layers = Create<IJSONObject>(CLSID_JSONObject);
  if (!layers) return Failed("making the layers JSON", E_NOINTERFACE);
  if (int failed = WriteLayers(wrapper, document, layers)) return failed;

  SAFEARRAY* archives = nullptr;
  if (FAILED(hr = wrapper->get_Archives(&archives)) || !archives) return Failed("writing the archives", FAILED(hr) ? hr : E_FAIL);
  LONG lower = 0, upper = -1;
  BSTR* data = nullptr;
  int exitCode = 0;
  if (FAILED(SafeArrayGetLBound(archives, 1, &lower)) || FAILED(SafeArrayGetUBound(archives, 1, &upper)) ||
      FAILED(SafeArrayAccessData(archives, reinterpret_cast<void**>(&data)))) {
    // The failure is kept in exitCode rather than returned, so that SafeArrayDestroy below runs on
    // both branches; this function has to release the array it received.
    exitCode = Failed("reading the archive paths", E_FAIL);
  } else {
    // SafeArrayAccessData points at the first element whatever the lower bound is, so the index
    // starts at 0: bounds 1 to 3 give upper - lower = 2 and print data[0] to data[2].
    for (LONG i = 0; i <= upper - lower; ++i) std::printf("%s\n", Text(data[i]).c_str());
    SafeArrayUnaccessData(archives);
  }
  SafeArrayDestroy(archives);
  if (exitCode) return exitCode;
  BString text;
  const fs::path layersPath = outFolder / "layers.json";
  if (FAILED(layers->ToJSONString(text.Out())) || !text.get()) return Failed("writing the layers JSON", E_FAIL);
  std::ofstream out(layersPath, std::ios::binary | std::ios::trunc);
  out << text.ToUtf8() << '\n';
  // Closing first flushes the buffer, so a disk error that shows up at that point still sets the
  // stream state tested next.
  out.close();
  if (!out) return Refused("cannot write " + layersPath.string());
  std::printf("%s\n", layersPath.string().c_str());
  return 0;
}

}  // namespace

int RunWebResources(void* module, const WebResourcesOptions& options) {
  auto getClassObject = reinterpret_cast<ovra::GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry));
  if (!getClassObject) return Refused("the module lacks its exports");
  const fs::path documentPath = ExistingPath(options.documentPath, false);
  if (documentPath.empty())
    return Refused("cannot read the map document " + options.documentPath + ": no such file");
  fs::path stylePath;
  if (!options.stylePath.empty()) {
    stylePath = ExistingPath(options.stylePath, false);
    if (stylePath.empty())
      return Refused("cannot read the style file " + options.stylePath + ": no such file");
  }
  const fs::path outFolder = ExistingPath(options.outFolder, true);
  if (outFolder.empty()) return Refused("cannot write to " + options.outFolder + ": no such folder");

  // The document comes from the class registry, the wrapper below from the module's own class
  // object entry.
  ComPtr<IProjectDocument> document = Create<IProjectDocument>(CLSID_ProjectDocument);
  if (!document) return Failed("creating the document", E_NOINTERFACE);
  HRESULT hr = document->Open(ole::FromUtf8(documentPath.string()).c_str(), 0);
  if (FAILED(hr)) return Failed("opening " + documentPath.string(), hr);
  ComPtr<IClassFactory> factory;
  ComPtr<IWebResourceWrapper> wrapper;
  hr = getClassObject(ovra::CLSID_WebResourceWrapper, IID_IClassFactory, factory.OutVoid());
  if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IWebResourceWrapper, wrapper.OutVoid());
  if (FAILED(hr) || !wrapper) return Failed("creating the web resource wrapper", FAILED(hr) ? hr : E_NOINTERFACE);
  return WriteResources(wrapper, document, options, stylePath, outFolder);
}
