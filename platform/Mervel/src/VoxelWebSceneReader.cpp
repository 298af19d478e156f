/*
 * Fills a voxel layer definition from web scene layer JSON: style members first, then static
 * sections, whose data files are copied into the repository. Reader functions turn one JSON object
 * into one CIM object and answer null when a required member is missing or malformed; optional
 * members fall back to defaults. ReadArray applies such a reader to a whole array and leaves out
 * the nulls. A static section passes through SectionFile, SectionBytes and StoreSection in that
 * order, so its path is checked before it is opened. A dropped style entry goes unreported, while
 * a dropped section turns the result into S_FALSE.
 */
#include "Mervel/VoxelWebSceneReader.h"

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIMColorJSON.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/GzipBytes.h>

namespace Lumisk::vxl::from_i3s {
namespace {

namespace fs = std::filesystem;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Bound on the objects read from one JSON array; Count applies it, so entry 4097 and later are
// ignored.
constexpr LONG kMaxEntries = 4096;
// 256 MiB (256 * 1,048,576 = 268,435,456 bytes). It bounds the file on disk and is also the limit
// handed to the gzip unpacking.
constexpr std::uintmax_t kMaxSectionBytes = 256u << 20;
// In wchar_t units, not bytes; Text cuts longer strings to this length instead of refusing them.
constexpr size_t kMaxText = 1024;

// Answers null rather than an HRESULT, so callers test only the pointer.
template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid()))) return nullptr;
  return object;
}

// An absent array counts as empty, so loops over it need no check of their own.
LONG Count(const JSONArr& array) { return array ? std::min(array.GetCount(), kMaxEntries) : 0; }

// A missing key and a non-finite value both give nullopt, which lets the caller pick a default
// with value_or or drop the entry.
std::optional<double> Number(const JSONObj& json, const wchar_t* key) {
  const auto value = json.GetDouble(key);
  return value && std::isfinite(*value) ? value : std::nullopt;
}

// Whole numbers only: 3.0 gives 3, while 3.5 gives nothing. The bound is symmetric, so -2147483648
// is refused as well; it keeps the cast below within what a 32-bit LONG can hold.
std::optional<LONG> Integer(const JSONObj& json, const wchar_t* key) {
  const auto value = Number(json, key);
  if (!value || *value != std::trunc(*value) || std::fabs(*value) > 2147483647.0) return std::nullopt;
  return static_cast<LONG>(*value);
}

// The fallback counts only when the key gives no boolean; an explicit false wins over a fallback
// of true.
VARIANT_BOOL Flag(const JSONObj& json, const wchar_t* key, bool fallback) {
  const auto value = json.GetBool(key);
  return (value ? *value != VARIANT_FALSE : fallback) ? VARIANT_TRUE : VARIANT_FALSE;
}

// Callers that have a default take an empty result as the cue to use it.
std::wstring Text(const JSONObj& json, const wchar_t* key) {
  std::wstring text = json.GetString(key).str();
  if (text.size() > kMaxText) text.resize(kMaxText);
  return text;
}

// `count` finite numbers, or nothing.
std::optional<std::vector<double>> Numbers(const JSONArr& array, LONG count) {
  // The length must match exactly: a point with two or four entries is refused, not padded or cut.
  if (!array || array.GetCount() != count) return std::nullopt;
  std::vector<double> values;
  for (LONG i = 0; i < count; ++i) {
    const auto value = array.GetDouble(i);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

// Passes the values to a SAFEARRAY setter. Without values it returns S_FALSE and leaves the
// property as it was. The array stays owned here and is destroyed whether or not the setter
// succeeds.
template <class I>
HRESULT PutNumbers(I* object, HRESULT (I::*put)(SAFEARRAY*), const std::optional<std::vector<double>>& values) {
  if (!values) return S_FALSE;
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, ULONG(values->size()));
  if (!array) return E_OUTOFMEMORY;
  // SafeArrayPutElement takes a non-const pointer but only reads the double through it, hence the
  // const_cast.
  for (LONG i = 0; i < LONG(values->size()); ++i) SafeArrayPutElement(array, &i, const_cast<double*>(&(*values)[size_t(i)]));
  const HRESULT hr = (object->*put)(array);
  SafeArrayDestroy(array);
  return hr;
}

// Null means "no usable colour"; any result other than S_OK counts as that, S_FALSE included.
ComPtr<ICIMColor> Color(const JSONObj& json, const wchar_t* key) {
  const JSONArr array = json.GetArray(key);
  ComPtr<ICIMColor> color;
  if (!array || CIM::JSONDeserializeCIMColor(array.Get(), color.GetAddressOf()) != S_OK) {
    // An unreadable colour is an ordinary skip, so the thread's error object is cleared; otherwise
    // a stale message could outlive a call that goes on to succeed.
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  return color;
}

// Null means the JSON array is absent or the collection could not be created. An array that is
// present but yields no items gives an empty collection, and callers rely on that difference.
// Items that `read` refuses are left out, so positions in the result can differ from those in the
// JSON.
template <class Array, class Item>
ComPtr<Array> ReadArray(const JSONArr& json, REFCLSID arrayClass, const std::function<ComPtr<Item>(const JSONObj&)>& read) {
  if (!json) return nullptr;
  auto array = Create<Array>(arrayClass);
  if (!array) return nullptr;
  for (LONG i = 0; i < Count(json); ++i) {
    const JSONObj entry = json.GetObj(i);
    if (!entry) continue;
    if (ComPtr<Item> item = read(entry)) array->Add(item.get());
  }
  return array;
}

ComPtr<ICIMVoxelSlice> ReadSlice(const JSONObj& json) {
  auto slice = Create<ICIMVoxelSlice>(CLSID_CIMVoxelSlice);
  if (!slice) return nullptr;
  const auto point = Numbers(json.GetArray(L"point"), 3);
  const auto normal = Numbers(json.GetArray(L"normal"), 3);
  // A slice is a plane and needs both vectors; the enabled flag and the label are optional.
  if (!point || !normal) return nullptr;
  PutNumbers(slice.get(), &ICIMVoxelSlice::put_Point, point);
  PutNumbers(slice.get(), &ICIMVoxelSlice::put_Normal, normal);
  slice->put_Enabled(Flag(json, L"enabled", true));
  slice->put_Label(Text(json, L"label").c_str());
  return slice;
}

ComPtr<IArrayOfCIMVoxelSlice> ReadSlices(const JSONObj& json, const wchar_t* key) {
  return ReadArray<IArrayOfCIMVoxelSlice, ICIMVoxelSlice>(json.GetArray(key), CLSID_ArrayOfCIMVoxelSlice, ReadSlice);
}

ComPtr<ICIMVoxelColorStop> ReadColorStop(const JSONObj& json) {
  auto stop = Create<ICIMVoxelColorStop>(CLSID_CIMVoxelColorStop);
  const auto position = Number(json, L"position");
  ComPtr<ICIMColor> color = Color(json, L"color");
  // The checks come before the first setter, so a half-filled stop is not handed out.
  if (!stop || !position || !color) return nullptr;
  stop->put_Position(*position);
  stop->putref_Color(color.get());
  return stop;
}

ComPtr<ICIMVoxelAlphaStop> ReadAlphaStop(const JSONObj& json) {
  auto stop = Create<ICIMVoxelAlphaStop>(CLSID_CIMVoxelAlphaStop);
  const auto position = Number(json, L"position");
  const auto alpha = Number(json, L"alpha");
  if (!stop || !position || !alpha) return nullptr;
  stop->put_Position(*position);
  stop->put_Alpha(*alpha);
  return stop;
}

// The value must be a whole number here, whereas an isosurface accepts any finite one.
ComPtr<ICIMVoxelUniqueValue> ReadUniqueValue(const JSONObj& json) {
  auto value = Create<ICIMVoxelUniqueValue>(CLSID_CIMVoxelUniqueValue);
  const auto number = Integer(json, L"value");
  ComPtr<ICIMColor> color = Color(json, L"color");
  if (!value || !number || !color) return nullptr;
  value->put_Value(*number);
  value->putref_Color(color.get());
  value->put_Enabled(Flag(json, L"enabled", true));
  value->put_Label(Text(json, L"label").c_str());
  return value;
}

ComPtr<ICIMVoxelIsosurface> ReadIsosurface(const JSONObj& json) {
  auto surface = Create<ICIMVoxelIsosurface>(CLSID_CIMVoxelIsosurface);
  const auto number = Number(json, L"value");
  ComPtr<ICIMColor> color = Color(json, L"color");
  if (!surface || !number || !color) return nullptr;
  surface->put_Value(*number);
  surface->putref_Color(color.get());
  surface->put_Enabled(Flag(json, L"enabled", true));
  surface->put_Label(Text(json, L"label").c_str());
  return surface;
}

// Only `variableId` is required; a style without a transfer function is still returned, with
// defaults.
ComPtr<ICIMVoxelVariableStyle> ReadVariableStyle(const JSONObj& json) {
  auto style = Create<ICIMVoxelVariableStyle>(CLSID_CIMVoxelVariableStyle);
  const auto id = Integer(json, L"variableId");
  if (!style || !id) return nullptr;
  style->put_VariableID(*id);
  style->put_Label(Text(json, L"label").c_str());
  // The transfer function's defaults: linear interpolation over [0, 0], no stops, no filter.
  const JSONObj transfer = json.GetChild(L"transferFunction");
  // `transfer` may be an absent child. The defaults below rely on lookups in it coming back empty.
  const std::wstring interpolation = Text(transfer, L"interpolation");
  style->put_Interpolation(interpolation.empty() ? L"linear" : interpolation.c_str());
  PutNumbers(style.get(), &ICIMVoxelVariableStyle::put_StretchRange,
             Numbers(transfer.GetArray(L"stretchRange"), 2).value_or(std::vector<double>{0.0, 0.0}));
  // Set only when the list is present, so a missing one leaves the property of the new style as it
  // was created.
  if (auto stops = ReadArray<IArrayOfCIMVoxelColorStop, ICIMVoxelColorStop>(transfer.GetArray(L"colorStops"),
                                                                           CLSID_ArrayOfCIMVoxelColorStop, ReadColorStop))
    style->putref_ColorStops(stops.get());
  if (auto stops = ReadArray<IArrayOfCIMVoxelAlphaStop, ICIMVoxelAlphaStop>(transfer.GetArray(L"alphaStops"),
                                                                           CLSID_ArrayOfCIMVoxelAlphaStop, ReadAlphaStop))
    style->putref_AlphaStops(stops.get());
  const JSONObj filter = transfer.GetChild(L"rangeFilter");
  PutNumbers(style.get(), &ICIMVoxelVariableStyle::put_RangeFilter,
             Numbers(filter.GetArray(L"range"), 2).value_or(std::vector<double>{0.0, 0.0}));
  // The flag is independent of the range: a filter that has a range but no `enabled` member is
  // stored switched off.
  style->put_RangeFilterEnabled(Flag(filter, L"enabled", false));
  if (auto values = ReadArray<IArrayOfCIMVoxelUniqueValue, ICIMVoxelUniqueValue>(json.GetArray(L"uniqueValues"),
                                                                                CLSID_ArrayOfCIMVoxelUniqueValue, ReadUniqueValue))
    style->putref_UniqueValues(values.get());
  if (auto surfaces = ReadArray<IArrayOfCIMVoxelIsosurface, ICIMVoxelIsosurface>(json.GetArray(L"isosurfaces"),
                                                                                CLSID_ArrayOfCIMVoxelIsosurface, ReadIsosurface))
    style->putref_Isosurfaces(surfaces.get());
  return style;
}

ComPtr<ICIMVoxelVolumeStyle> ReadVolumeStyle(const JSONObj& json) {
  auto style = Create<ICIMVoxelVolumeStyle>(CLSID_CIMVoxelVolumeStyle);
  const auto id = Integer(json, L"volumeId");
  // The id ties the style to its volume, so an entry without one is dropped; everything after it
  // has a default.
  if (!style || !id) return nullptr;
  style->put_VolumeID(*id);
  style->put_VerticalExaggeration(Number(json, L"verticalExaggeration").value_or(1.0));
  const std::wstring mode = Text(json, L"exaggerationMode");
  style->put_ExaggerationMode(mode.empty() ? L"scale-height" : mode.c_str());
  style->put_VerticalOffset(Number(json, L"verticalOffset").value_or(0.0));
  if (auto slices = ReadSlices(json, L"slices")) style->putref_Slices(slices.get());
  if (auto sections = ReadSlices(json, L"dynamicSections")) style->putref_DynamicSections(sections.get());
  return style;
}

// Searching backwards from position 0 tests only the start of the text, not the whole string.
bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// The file `href` names below the base folder, or empty when it is refused.
fs::path SectionFile(const std::wstring& baseUri, std::wstring href) {
  std::wstring base = baseUri;
  if (StartsWith(base, L"file://")) base = base.substr(7);
  else if (StartsWith(base, L"file:")) base = base.substr(5);
  // Any scheme that remains means the base is not a local folder, and such a scene has no section
  // files to read.
  if (base.empty() || base.find(L"://") != std::wstring::npos || href.empty()) return {};
  // Separators are unified first, because the checks below look only for forward slashes.
  for (wchar_t& c : href)
    if (c == L'\\') c = L'/';
  while (StartsWith(href, L"./")) href.erase(0, 2);
  // Refuses absolute paths, and with the colon also drive letters and URI schemes. Joining an
  // absolute path to the folder would discard the folder.
  if (href.empty() || href.front() == L'/' || href.find(L':') != std::wstring::npos) return {};
  const fs::path relative(href);
  // Refuses each parent step, even one that would stay inside: "a/../b.bin" gives an empty path.
  for (const fs::path& step : relative)
    if (step == "..") return {};
  std::error_code error;
  // Both paths are brought to canonical form, with links resolved, so that the comparison below
  // sees real locations.
  const fs::path folder = fs::weakly_canonical(fs::absolute(fs::path(base), error), error);
  if (error) return {};
  const fs::path file = fs::weakly_canonical(folder / relative, error);
  if (error) return {};
  // A link below the folder can still lead out of it, and the relative path then begins with "..".
  // A result of "." is the folder itself. With base "/data/scene", "./sections/a.bin" ends as
  // "sections/a.bin" and passes.
  const fs::path inside = file.lexically_relative(folder);
  if (inside.empty() || *inside.begin() == ".." || *inside.begin() == ".") return {};
  return file;
}

// The section's bytes: the file's, unpacked when gzip; empty when it cannot be read.
std::vector<std::uint8_t> SectionBytes(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return {};
  // The size is checked before reading, so an oversized file is not loaded into memory.
  const std::uintmax_t size = fs::file_size(file, error);
  if (error || size == 0 || size > kMaxSectionBytes) return {};
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A count that differs from the size taken earlier means a short read or a file that changed
  // meanwhile.
  if (in.bad() || bytes.size() != size) return {};
  // 0x1f 0x8b opens every gzip stream, so packing is recognised by content and not by the file
  // extension.
  if (bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b) {
    std::vector<std::uint8_t> unpacked;
    if (!Lumisk::utl::decompress_gzip(bytes.data(), bytes.size(), kMaxSectionBytes, unpacked) || unpacked.empty())
      return {};
    return unpacked;
  }
  return bytes;
}

// A repository binary reference holding the bytes, named by their content; its URI or empty.
std::wstring StoreSection(ICIMRepository* repository, const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  wchar_t name[32];
  // Padded to sixteen hex digits, so the names all have the same length.
  swprintf(name, 32, L"%016llx", static_cast<unsigned long long>(hash));
  const std::wstring uri = std::wstring(L"CIMPATH=voxel_sections/") + name + L".bin";
  ComPtr<ICIMBinaryReference> existing;
  // Sections with the same bytes get the same URI, so a second one reuses the stored reference.
  if (repository->GetBinaryReference(uri.c_str(), existing.GetAddressOf()) == S_OK && existing) return uri;
  // Not finding the reference is the normal first-time case, so the error the lookup may have left
  // is cleared.
  SetErrorInfo(0, nullptr);
  auto reference = Create<ICIMBinaryReference>(CLSID_CIMBinaryReference);
  SAFEARRAY* data = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
  // Either creation can fail alone, so an array that was already made must be released here.
  if (!reference || !data) {
    if (data) SafeArrayDestroy(data);
    return {};
  }
  void* target = nullptr;
  if (FAILED(SafeArrayAccessData(data, &target))) {
    SafeArrayDestroy(data);
    return {};
  }
  std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(target));
  // The array must be unlocked again before it is used further; SafeArrayDestroy refuses a locked
  // one.
  SafeArrayUnaccessData(data);
  HRESULT hr = reference->put_URI(uri.c_str());
  if (SUCCEEDED(hr)) hr = reference->put_Data(data);
  SafeArrayDestroy(data);
  if (FAILED(hr) || FAILED(repository->AddBinaryReference(reference.get()))) return {};
  return uri;
}

// Needs the repository, both ids, the pixel size, the plane, and a file with content. The JSON is
// checked before the disk is touched, and the file is read before the repository is.
ComPtr<ICIMVoxelStaticSection> ReadStaticSection(ICIMRepository* repository, const std::wstring& baseUri,
                                                 const JSONObj& json) {
  const auto id = Integer(json, L"id");
  const auto variable = Integer(json, L"variableId");
  const JSONArr pixels = json.GetArray(L"sizeInPixel");
  const auto size = Numbers(pixels, 2);
  const auto point = Numbers(json.GetArray(L"point"), 3);
  const auto normal = Numbers(json.GetArray(L"normal"), 3);
  // Read without Text, since a path cut at 1024 characters would name another file.
  const std::wstring href = json.GetString(L"href").str();
  if (!repository || !id || !variable || !size || !point || !normal || href.empty()) return nullptr;
  // The range check keeps the later casts to LONG defined. Fractions are dropped there, so a width
  // of 12.7 is stored as 12; zero is accepted.
  if ((*size)[0] < 0 || (*size)[1] < 0 || (*size)[0] > 2147483647.0 || (*size)[1] > 2147483647.0) return nullptr;
  const fs::path file = SectionFile(baseUri, href);
  if (file.empty()) return nullptr;
  const std::vector<std::uint8_t> bytes = SectionBytes(file);
  if (bytes.empty()) return nullptr;
  const std::wstring uri = StoreSection(repository, bytes);
  auto section = Create<ICIMVoxelStaticSection>(CLSID_CIMVoxelStaticSection);
  if (uri.empty() || !section) return nullptr;
  const std::wstring label = Text(json, L"label");
  // Named after the label, else after the file (its first dot ends the name).
  std::wstring name = label;
  // "north.bin.gz" gives the name "north". The label property further down still gets the empty
  // label.
  if (name.empty()) {
    name = file.filename().wstring();
    name = name.substr(0, name.find(L'.'));
  }
  section->put_Name(name.c_str());
  section->put_DataName(uri.c_str());
  section->put_SectionID(*id);
  section->put_VariableID(*variable);
  section->put_TimeID(Integer(json, L"timeId").value_or(0));
  section->put_Width(static_cast<LONG>((*size)[0]));
  section->put_Height(static_cast<LONG>((*size)[1]));
  PutNumbers(section.get(), &ICIMVoxelStaticSection::put_Point, point);
  PutNumbers(section.get(), &ICIMVoxelStaticSection::put_Normal, normal);
  section->put_Enabled(Flag(json, L"enabled", true));
  if (auto slices = ReadSlices(json, L"slices")) section->putref_Slices(slices.get());
  section->put_Label(label.c_str());
  return section;
}

}  // namespace

// Returns S_OK when the sections were all taken, S_FALSE when at least one was left out, and a
// failure code for null arguments or a failed creation or assignment of the section collection. A
// null repository is accepted, but then no section can be stored and each one is skipped.
HRESULT populate_cim_layer_def_from_web_scene(ICIMRepository* repository, ICIMVoxelLayerDefinition* layer,
                                               IJSONObject* layerDefinition, const std::wstring& baseUri) {
  if (!layer || !layerDefinition) return E_POINTER;
  const JSONObj definition(layerDefinition);

  const JSONObj style = definition.GetChild(L"style");
  // Without a style object the layer's style properties stay untouched; with one, absent members
  // are overwritten by defaults.
  if (style) {
    layer->put_CurrentVariableID(Integer(style, L"currentVariableId").value_or(0));
    const std::wstring mode = Text(style, L"renderMode");
    layer->put_RenderMode(mode.empty() ? L"volume" : mode.c_str());
    layer->put_SectionsVisible(Flag(style, L"enableSections", true));
    layer->put_DynamicSectionsVisible(Flag(style, L"enableDynamicSections", true));
    layer->put_IsosurfacesVisible(Flag(style, L"enableIsosurfaces", true));
    layer->put_SlicesVisible(Flag(style, L"enableSlices", true));
    const JSONObj shading = style.GetChild(L"shading");
    layer->put_DiffuseFactor(Number(shading, L"diffuseFactor").value_or(0.5));
    layer->put_SpecularFactor(Number(shading, L"specularFactor").value_or(0.5));
    auto variables = ReadArray<IArrayOfCIMVoxelVariableStyle, ICIMVoxelVariableStyle>(
        style.GetArray(L"variableStyles"), CLSID_ArrayOfCIMVoxelVariableStyle, ReadVariableStyle);
    // Assigned even when null, so a style without this list replaces what the layer held before,
    // unlike the lists inside a variable style.
    layer->putref_VariableStyles(variables.get());
    auto volumes = ReadArray<IArrayOfCIMVoxelVolumeStyle, ICIMVoxelVolumeStyle>(
        style.GetArray(L"volumeStyles"), CLSID_ArrayOfCIMVoxelVolumeStyle, ReadVolumeStyle);
    layer->putref_VolumeStyles(volumes.get());
  }

  const JSONArr sections = definition.GetArray(L"sections");
  // No sections member leaves the layer's static sections as they were; an empty array replaces
  // them with an empty collection.
  if (!sections) return S_OK;
  auto staticSections = Create<IArrayOfCIMVoxelStaticSection>(CLSID_ArrayOfCIMVoxelStaticSection);
  if (!staticSections) return E_OUTOFMEMORY;
  // Entries beyond the limit are not visited by the loop, so they are counted as skipped
  // beforehand.
  bool skipped = sections.GetCount() > kMaxEntries;
  for (LONG i = 0; i < Count(sections); ++i) {
    ComPtr<ICIMVoxelStaticSection> section;
    if (const JSONObj entry = sections.GetObj(i)) section = ReadStaticSection(repository, baseUri, entry);
    // One bad section does not stop the others; it only changes the final result.
    if (!section || FAILED(staticSections->Add(section.get()))) skipped = true;
  }
  const HRESULT hr = layer->putref_StaticSections(staticSections.get());
  if (FAILED(hr)) return hr;
  return skipped ? S_FALSE : S_OK;
}

}  // namespace Lumisk::vxl::from_i3s
