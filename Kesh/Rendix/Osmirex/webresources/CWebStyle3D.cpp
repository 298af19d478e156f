// The resource files of 3D symbols: their paths, the size check of copied models, the gzip form
// of .glb models and the symbol files of glTF markers.
#include <fstream>
#include <system_error>
#include <vector>

#include <Mervel/GlbReader.h>
#include <Mervel/ModelMarkers.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/StyleGallery.h>
#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/BString.h>
#include <Qzbase/Streams.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "webresources/CWebStyle.h"

namespace fs = std::filesystem;

namespace ovra {

namespace {

// Models are copied into the gzip stream in reads of this size.
constexpr ULONG kGlbCopyChunk = 2097152;

std::wstring Joined(const std::wstring& folder, const std::wstring& name, const wchar_t* extension) {
  return (fs::path(folder) / (name + extension)).wstring();
}

ComPtr<IGlbReader> CreateGlbReader() { return CreateAs<IGlbReader>(CLSID_GlbReader); }

std::wstring TextOf(BSTR text) { return std::wstring(text ? text : L"", SysStringLen(text)); }

// "./" + the path below `folder` with "/" separators; "" when it does not lie below it.
std::wstring RelativeHref(const std::wstring& path, const std::wstring& folder) {
  // The comparison works on the path text alone, so the file need not exist yet.
  // "/out/gltf/res/Oak.glb" below "/out/gltf" gives "./res/Oak.glb", while a path beside the
  // folder starts with ".." and gives an empty string.
  const fs::path relative = fs::path(path).lexically_relative(folder);
  if (relative.empty() || *relative.begin() == "..") return L"";
  return L"./" + relative.generic_wstring();
}

// The file below `root` that `file` names, when it is a regular file reached without links.
bool RegularFileBelow(const fs::path& root, const fs::path& file, fs::path* found) {
  std::error_code ec;
  if (root.empty()) return false;
  // The path is first judged as text, with "." and ".." folded before the root is taken off. Below
  // "/p", "/p/a/../Oak.glb" becomes "Oak.glb", and "/p/../Oak.glb" becomes "../Oak.glb", which the
  // loop refuses.
  const fs::path relative = file.lexically_normal().lexically_relative(root.lexically_normal());
  if (relative.empty() || relative == ".") return false;
  for (const fs::path& part : relative)
    if (part == "..") return false;
  // The root is resolved before the comparison below, so the root itself may lie behind a link;
  // only links between it and the file make the two paths differ.
  const fs::path realRoot = fs::canonical(root, ec);
  if (ec) return false;
  const fs::path candidate = realRoot / relative;
  // Any link below the root resolves to another path.
  const fs::path real = fs::canonical(candidate, ec);
  if (ec || real != candidate) return false;
  // symlink_status looks at the entry itself without following it, so folders, devices and links
  // fail here. `*found` is written only once all tests have passed.
  if (!fs::is_regular_file(fs::symlink_status(candidate, ec)) || ec) return false;
  *found = candidate;
  return true;
}

// The bytes the repository keeps under a CIM path, saved to `target`.
bool SaveRepositoryData(ICIMRepository* repository, const std::wstring& uri, const std::wstring& target) {
  ComPtr<ICIMBinaryReference> reference;
  if (!repository || FAILED(repository->GetBinaryReference(uri.c_str(), reference.GetAddressOf())) || !reference)
    return false;
  SAFEARRAY* data = nullptr;
  if (reference->get_Data(&data) != S_OK || !data) return false;
  LONG low = 0, high = -1;
  void* bytes = nullptr;
  // The bounds are inclusive, so 0 and 9 mean ten bytes. An empty array has an upper bound below
  // the lower one and counts as a failure before the data is locked.
  bool saved = SUCCEEDED(SafeArrayGetLBound(data, 1, &low)) && SUCCEEDED(SafeArrayGetUBound(data, 1, &high)) &&
               high >= low && SUCCEEDED(SafeArrayAccessData(data, &bytes));
  if (saved) {
    std::ofstream out(fs::path(target), std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(high - low + 1));
    // The flush comes before the result is read, because a buffered write error would otherwise
    // surface only when the stream closes, after the answer is settled.
    saved = static_cast<bool>(out.flush());
    SafeArrayUnaccessData(data);
  }
  SafeArrayDestroy(data);
  return saved;
}

// A copy of the symbol through the CIM serializer; null when it cannot be made.
ComPtr<ICIMSymbol> SerializedCopy(ICIMSymbol* symbol) {
  // The round trip through text gives Write3DSymbol a symbol whose layers it can replace, while
  // WriteSymbol still draws the thumbnail from the caller's symbol afterwards.
  ComPtr<ICIMSerializer> serializer = CreateCIMSerializer();
  BString text;
  ComPtr<IUnknown> copy;
  if (!serializer || FAILED(serializer->ToJSON(symbol, text.Out())) ||
      FAILED(serializer->FromJSON(text.get(), copy.GetAddressOf())) || !copy)
    return nullptr;
  return copy.As<ICIMSymbol>();
}

// A JSON object {"name", "type": "PointSymbol3D", "symbolLayers": []}.
ComPtr<IJSONObject> PointSymbol3D(const std::wstring& name, ComPtr<IJSONArray>& layers) {
  ComPtr<IJSONObject> json = CreateJSONObject();
  if (!json || FAILED(json->AddString(BString(L"name"), BString(name))) ||
      FAILED(json->AddString(BString(L"type"), BString(L"PointSymbol3D"))) ||
      FAILED(json->CreateMemberArray(BString(L"symbolLayers"), layers.GetAddressOf())) || !layers)
    return nullptr;
  return json;
}

}  // namespace

// compressJSON_ picks the suffix of the four JSON files and glbGz_ that of the model. CompressGlb
// relies on the ".glb.gz" ending when glbGz_ is set.
CWebStyle::Resource3DPaths CWebStyle::Make3DResourcePaths(const std::wstring& name) const {
  const wchar_t* json = compressJSON_ ? L".json.gz" : L".json";
  Resource3DPaths paths;
  paths.gltfSymbol = Joined(gltfFolder_, name, json);
  paths.model = Joined(gltfResourceFolder_, name, glbGz_ ? L".glb.gz" : L".glb");
  paths.cim = Joined(cimFolder_, name, json);
  paths.webSymbol = Joined(webFolder_, name, json);
  paths.modelJSON = Joined(webResourceFolder_, name, json);
  return paths;
}

// On false the method has already tried to delete the file, ignoring errors. A size that cannot be
// read does not count as over the limit.
bool CWebStyle::CheckResourceFileSize(const std::wstring& path) {
  double sizeMB = 0.0;
  if (!FileSizeMB(path, &sizeMB) || !IsOverLimit(sizeMB)) return true;
  std::error_code ec;
  fs::remove(path, ec);
  return false;
}

// Replaces the plain model at `path` by its gzip form under the same name: the plain file moves
// aside, is loaded into memory, written back through the gzip stream and deleted last. Without
// glbGz_ the model stays as it is and the call succeeds.
HRESULT CWebStyle::CompressGlb(const std::wstring& path) {
  if (!glbGz_) return S_OK;
  if (path.empty()) return E_INVALIDARG;
  // Only the last extension is swapped, so "Oak.glb.gz" moves to "Oak.glb.glb". Write3DSymbol
  // derives the same name for its cleanup, so the two must change together.
  fs::path moved(path);
  moved.replace_extension(".glb");
  std::error_code ec;
  fs::rename(path, moved, ec);
  if (ec) return E_FAIL;
  ComPtr<IMemoryBlobStream> blob = CreateMemoryBlobStream();
  ComPtr<IStream> gzip;
  HRESULT hr = blob ? blob->LoadFromFile(BString(moved.wstring()).get()) : E_FAIL;
  if (SUCCEEDED(hr)) hr = QzCreateGzipFileStream(path.c_str(), ovraFileStreamCreate, &gzip);
  if (SUCCEEDED(hr) && !gzip) hr = E_FAIL;
  std::vector<char> buffer(kGlbCopyChunk);
  // The loop ends normally on a read of zero bytes, so a model of 5,000,000 bytes needs at least
  // three reads with data and one without. A short write is a failure, since the rest of the chunk
  // would be lost.
  while (SUCCEEDED(hr)) {
    ULONG read = 0;
    hr = blob->Read(buffer.data(), kGlbCopyChunk, &read);
    if (FAILED(hr) || read == 0) break;
    ULONG written = 0;
    hr = gzip->Write(buffer.data(), read, &written);
    if (SUCCEEDED(hr) && written != read) hr = E_FAIL;
  }
  if (SUCCEEDED(hr)) hr = gzip->Commit(0);
  gzip.Reset();
  if (FAILED(hr)) {
    fs::remove(path, ec);  // no partial archive member is left under the model's name
    return E_FAIL;
  }
  return fs::remove(moved, ec) && !ec ? S_OK : E_FAIL;
}

// Accepts a model only below the folder of the style file or that of the project document, tried
// in this order. The first root that has the file settles the result: if the copy fails there, the
// next root is not tried.
bool CWebStyle::CopyModelFile(const std::wstring& uri, const std::wstring& stylePath, const std::wstring& target) const {
  if (uri.empty()) return false;
  std::vector<fs::path> roots;
  if (!stylePath.empty()) roots.push_back(fs::absolute(fs::path(stylePath)).parent_path());
  ComPtr<IProjectDocument> document = repository_ ? repository_.As<IProjectDocument>() : nullptr;
  ComPtr<IProjectDocumentProperties> properties;
  BString documentPath;
  if (document && SUCCEEDED(document->get_DocumentProperties(properties.GetAddressOf())) && properties &&
      SUCCEEDED(properties->get_Path(documentPath.Out())) && !TextOf(documentPath.get()).empty())
    roots.push_back(fs::absolute(fs::path(TextOf(documentPath.get()))).parent_path());
  const fs::path given(uri);
  for (const fs::path& root : roots) {
    fs::path source;
    // A relative name is taken from each root in turn, so "models/Oak.glb" with a style at
    // "/s/Trees.style" means "/s/models/Oak.glb". An absolute name is tested as given.
    if (!RegularFileBelow(root, given.is_absolute() ? given : root / given, &source)) continue;
    std::error_code ec;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    return !ec;
  }
  return false;
}

// Works on a copy of the symbol. After preparing the paths and two empty JSON symbols, it fetches
// the model of each glTF marker, writes the model's JSON and puts an object marker in the marker's
// place, then writes the symbol files. An early return leaves the removal of files to the two
// cleanup objects.
bool CWebStyle::Write3DSymbol(ICIMSymbol* symbol, StyleItemInfo& item, const std::wstring& name) {
  if (!symbol || name.empty()) return false;
  ComPtr<ICIMSymbol> copy = SerializedCopy(symbol);
  ComPtr<ICIMMultiLayerSymbol> layered = copy ? copy.As<ICIMMultiLayerSymbol>() : nullptr;
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  if (!layered || FAILED(layered->get_SymbolLayers(layers.GetAddressOf())) || !layers ||
      FAILED(layers->get_Count(&count)) || count < 1)
    return false;

  item.dimensionality = L"volumetric";
  const Resource3DPaths paths = Make3DResourcePaths(name);
  const std::vector<std::wstring> files = {paths.gltfSymbol, paths.model, paths.cim, paths.webSymbol, paths.modelJSON};
  std::error_code ec;
  // Files of an earlier run go first. The glTF symbol is written only with writerFlag_, so an old
  // one could otherwise stay beside the new files.
  for (const std::wstring& file : files) fs::remove(file, ec);
  // A failed symbol leaves none of its files, since the tree is packed whole.
  bool done = false;
  // Holds references, so `files` and `done` must be declared before it. The value of `done` that
  // counts is the one at the end of the method.
  struct Cleanup {
    const std::vector<std::wstring>& files;
    const bool& done;
    ~Cleanup() {
      std::error_code ignored;
      if (!done)
        for (const std::wstring& file : files) fs::remove(file, ignored);
    }
  } cleanup{files, done};
  // The plain model CompressGlb moves aside, should compression fail.
  fs::path plainModel(paths.model);
  // With glbGz_ this turns "Oak.glb.gz" into "Oak.glb.glb", the name CompressGlb moves to. Without
  // it the result is "Oak.glb", the model itself, which is why the cleanup is active only with
  // glbGz_.
  plainModel.replace_extension(L".glb");
  struct PlainCleanup {
    fs::path path;
    bool active;
    ~PlainCleanup() {
      std::error_code ignored;
      if (active) fs::remove(path, ignored);
    }
  } plainCleanup{plainModel, glbGz_};

  std::wstring gltfHref = RelativeHref(paths.model, gltfFolder_);
  std::wstring webHref = RelativeHref(paths.modelJSON, webFolder_);
  if (gltfHref.empty() || webHref.empty()) return false;
  // substr(2) drops the leading "./", so "./res/Oak.glb" becomes urlPrefix_ followed by
  // "styles/gltf/res/Oak.glb". The test for empty text has to come before it.
  if (!itemRelative_) {
    gltfHref = urlPrefix_ + L"styles/gltf/" + gltfHref.substr(2);
    webHref = urlPrefix_ + L"styles/web/" + webHref.substr(2);
  }

  ComPtr<IJSONArray> webLayers, gltfLayers;
  ComPtr<IJSONObject> webSymbol = PointSymbol3D(item.name, webLayers);
  ComPtr<IJSONObject> gltfSymbol = PointSymbol3D(item.name, gltfLayers);
  if (!webSymbol || !gltfSymbol) return false;
  JSONSerializerRendix serializer;

  for (LONG index = 0; index < count; ++index) {
    ComPtr<ICIMSymbolLayer> layer;
    if (FAILED(layers->get_Item(index, layer.GetAddressOf())) || !layer) return false;
    ComPtr<ICIMglTFMarker3D> marker = layer.As<ICIMglTFMarker3D>();
    // Layers of other kinds are left out of the web and glTF symbols but stay in the copy that
    // becomes the CIM file.
    if (!marker) continue;
    VARIANT_BOOL restricted = VARIANT_FALSE;
    if (marker->get_IsRestricted(&restricted) == S_OK && restricted != VARIANT_FALSE) return false;

    // The layer is serialized twice because each object gets its own `resource`: the web layer
    // points to the model's JSON, the glTF layer to the model file. Both calls report a pivot, and
    // the first one is used.
    ComPtr<IJSONObject> webLayer = CreateJSONObject(), gltfLayer = CreateJSONObject();
    ComPtr<IPoint> pivot, unused;
    if (!webLayer || !gltfLayer ||
        FAILED(serializer.QueryJSONObjectSymbolLayer(layer, writerFlag_, webLayer, pivot.GetAddressOf())) ||
        FAILED(serializer.QueryJSONObjectSymbolLayer(layer, writerFlag_, gltfLayer, unused.GetAddressOf())))
      return false;
    ComPtr<IJSONObject> webResource, gltfResource;
    if (FAILED(webLayer->CreateMemberObject(BString(L"resource"), webResource.GetAddressOf())) || !webResource ||
        FAILED(webResource->AddString(BString(L"href"), BString(webHref))) ||
        FAILED(gltfLayer->CreateMemberObject(BString(L"resource"), gltfResource.GetAddressOf())) || !gltfResource ||
        FAILED(gltfResource->AddString(BString(L"href"), BString(gltfHref))) || FAILED(webLayers->AddObject(webLayer)) ||
        FAILED(gltfLayers->AddObject(gltfLayer)))
      return false;

    // The model: from the repository, or a file beside the style or the document.
    BString uriText;
    if (marker->get_URI(uriText.Out()) != S_OK) return false;
    const std::wstring uri = TextOf(uriText.get());
    const fs::path modelFile(paths.model);  // plain bytes until CompressGlb
    bool fetched = false;
    if (Kesh::StyleHelper::IsStylePath(uri.c_str())) {
      ComPtr<IStyleGalleryStorage> gallery = CreateAs<IStyleGalleryStorage>(CLSID_StyleGallery);
      fetched = gallery && SUCCEEDED(gallery->ExtractResource(BString(item.stylePath).get(), BString(uri).get(),
                                                              BString(modelFile.wstring()).get()));
    } else if (Kesh::RepositoryUtil::IsCIMPath(uri.c_str())) {
      fetched = SaveRepositoryData(repository_, uri, modelFile.wstring());
    } else {
      fetched = CopyModelFile(uri, item.stylePath, modelFile.wstring());
    }
    if (!fetched || !CheckResourceFileSize(modelFile.wstring())) return false;

    // The model is read here while its file still holds plain bytes; after CompressGlb the same
    // path may hold gzip data.
    ComPtr<IGlbReader> reader = CreateGlbReader();
    ComPtr<IJSONObject> model;
    if (!reader || FAILED(reader->ReadGlb(BString(modelFile.wstring()).get(), model.GetAddressOf())) || !model)
      return false;
    // The pivot goes into the model JSON before it is written, so the file and the ModelData text
    // below carry the same offset. The object marker's UseAnchorPoint is then switched off, as the
    // model already holds the anchor.
    if (pivot && FAILED(Kesh::PushAnchorToPivotOffset(model, pivot, marker))) return false;
    if (FAILED(WriteJSONFile(model, paths.modelJSON))) return false;
    if (FAILED(CompressGlb(paths.model))) return false;
    // Without writerFlag_ no glTF symbol is written that would refer to the model file, so it goes
    // once its JSON exists.
    if (!writerFlag_) fs::remove(paths.model, ec);

    ComPtr<ICIMObjectMarker3D> objectMarker = CreateObjectMarker3D();
    BString modelText;
    if (!objectMarker || FAILED(Kesh::TransferglTFMarkerPropsToObjectMarker3DProps(marker, objectMarker)) ||
        (pivot && FAILED(objectMarker->put_UseAnchorPoint(VARIANT_FALSE))) ||
        FAILED(model->ToJSONString(modelText.Out())) || FAILED(objectMarker->put_ModelData(modelText.get())))
      return false;
    ComPtr<ICIMSymbolLayer> replacement = objectMarker.As<ICIMSymbolLayer>();
    // Removing and inserting at the same index keeps the number and order of layers, so `count`
    // and the later indexes stay valid.
    if (!replacement || FAILED(layers->Remove(index)) || FAILED(layers->Insert(index, replacement))) return false;
  }

  if (writerFlag_ && FAILED(WriteJSONFile(gltfSymbol, paths.gltfSymbol))) return false;
  if (FAILED(WriteJSONFile(webSymbol, paths.webSymbol))) return false;

  if (!EncodeRepositoryData(copy)) return false;
  ComPtr<ICIMSerializer> cim = CreateCIMSerializer();
  ComPtr<IJSONObject> json = CreateJSONObject();
  ComPtr<ICIMJSONTranslator> translator = CreateCIMJSONTranslator();
  BString text;
  if (!cim || !json || !translator || FAILED(cim->ToJSON(copy, text.Out())) || FAILED(json->FromJSONString(text.get())) ||
      FAILED(translator->Prepare(0, -1, BString(cimVersion3D_).get(), nullptr)) || FAILED(translator->Translate(json)) ||
      FAILED(WriteJSONFile(json, paths.cim)))
    return false;
  // Must stay the last step: a return before this line makes Cleanup remove the files of the
  // symbol.
  done = true;
  return true;
}

}  // namespace ovra
