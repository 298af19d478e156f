// Single-object entries of the converter: layers, basemaps, symbols, colours, repository layers, style
// files to web style items and legend patches.
#include <gdal_priv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Mervel/ColorRampColors.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/SymbolLayerReaders.h>
#include <Qzbase/QzObject.h>
#include <TestSupport.h>

#include "WebMapTestSupport.h"
#include "WebStyleTestSupport.h"
#include "webmap/SingleObjectConversions.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;
using Kesh::JSONWrapper::JSONObj;
using webmaptest::Converter;
using webmaptest::ParseArray;
using webmaptest::ParseObject;

// A macro, because neighbouring string literals join at compile time: the legend patch tests put
// it in the middle of longer JSON literals, which the pointer kRedFill would not allow. The fourth
// colour value, 100, is full opacity in a CIM colour.
#define RED_FILL                                                                                            \
  L"{\"type\":\"CIMPolygonSymbol\",\"symbolLayers\":[{\"type\":\"CIMSolidFill\",\"enable\":true,\"color\":" \
  L"{\"type\":\"CIMRGBColor\",\"values\":[255,0,0,100]}}]}"
constexpr const wchar_t* kRedFill = RED_FILL;

// Gives the texts in the order they were reported and drops the message type, so a whole list can
// be compared at once.
std::vector<std::string> MessageTexts(const Converter& converter) {
  std::vector<std::string> texts;
  for (const auto& message : converter->Messages()) texts.push_back(BString(message.text.c_str()).ToUtf8());
  return texts;
}

// A null array counts as 0, so a document that has no array of references compares like one with
// an empty array.
LONG BinaryReferenceCount(ComPtr<IArrayOfCIMBinaryReference> references) {
  LONG count = 0;
  if (references) references->get_Count(&count);
  return count;
}

TEST(SingleObjectLayer, UnsupportedLayerFailsWithTheWarning) {
  Converter converter;
  ComPtr<ICIMLayerDocument> document;
  auto layer = ParseObject(L"{\"layerType\":\"LaterKind\"}");
  EXPECT_EQ(ovra::ConvertLayerJSONToCIMImpl(*converter.object, layer.get(), document.GetAddressOf()), E_FAIL);
  EXPECT_FALSE(document);
  ASSERT_EQ(MessageTexts(converter), std::vector<std::string>{"Skipping unsupported layer."});
  EXPECT_EQ(converter->Messages()[0].type, 0u);
  // No layer document stays current after a conversion, be it a failed one as here or a successful
  // one as in the next test.
  EXPECT_FALSE(converter->CurrentLayerDocument());
  // A null input or output gives E_POINTER, which keeps a wrong call apart from a layer that
  // cannot be converted (E_FAIL).
  EXPECT_EQ(ovra::ConvertLayerJSONToCIMImpl(*converter.object, nullptr, document.GetAddressOf()), E_POINTER);
  EXPECT_EQ(ovra::ConvertLayerJSONToCIMImpl(*converter.object, layer.get(), nullptr), E_POINTER);
}

// A layer converted after a web map keeps the binary references its reader made: they go into the
// returned layer document, not into the map document still current from the web map.
TEST(SingleObjectLayer, BinaryReferencesGoToTheLayerDocumentAfterAWebMap) {
  Converter converter;
  // An empty map document takes the place of the one a web map conversion leaves behind. It is the
  // wrong target that the reference could end up in.
  ComPtr<ICIMMapDocument> earlier = ovra::CreateAs<ICIMMapDocument>(CLSID_CIMMapDocument);
  converter->CurrentMapDocument() = earlier;
  // Only the feature collection reader is replaced and the others keep their defaults. The table
  // is a copy handed to this one call, so the defaults themselves do not change.
  ovra::LayerReaderTable readers = ovra::DefaultLayerReaders();
  readers.featureCollection = [](ovra::JSONWebConverter& c, const JSONObj&) {
    auto reference = ovra::CreateAs<ICIMBinaryReference>(CLSID_CIMBinaryReference);
    reference->put_URI(L"CIMPATH=oids.dat");
    // A reader only queues its binary references here; the conversion has to move them into the
    // document it returns.
    c.PendingDefinitions()->Add(reference.get());
    auto layer = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
    return Kesh::LayerUtil::WrapInLayerDocument(layer.get(), nullptr);
  };
  ComPtr<ICIMLayerDocument> document;
  // The "featureCollection" member leads to the replaced reader. Its layer list can stay empty,
  // because that reader ignores the JSON.
  auto layer = ParseObject(L"{\"featureCollection\":{\"layers\":[]}}");
  ASSERT_EQ(ovra::ConvertLayerJSONToCIMImpl(*converter.object, layer.get(), document.GetAddressOf(), readers), S_OK);
  ASSERT_TRUE(document);
  ComPtr<IArrayOfCIMBinaryReference> inLayer, inMap;
  document->get_BinaryReferences(inLayer.GetAddressOf());
  earlier->get_BinaryReferences(inMap.GetAddressOf());
  EXPECT_EQ(BinaryReferenceCount(inLayer), 1);
  EXPECT_EQ(BinaryReferenceCount(inMap), 0);
  // Whatever is current while the conversion runs, afterwards it has to be the same map document
  // object as before, compared by address.
  EXPECT_EQ(converter->CurrentMapDocument().get(), earlier.get());
  EXPECT_FALSE(converter->CurrentLayerDocument());
}

// A base map without layers is valid input: S_OK, nothing added and no message. A null base map
// gives E_FAIL, not the E_POINTER of the layer, colour and table entries.
TEST(SingleObjectBaseMap, WithoutBaseMapLayersNothingIsAdded) {
  Converter converter;
  auto definitions = ovra::CreateAs<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
  auto list = ovra::CreateAs<IStringArray>(CLSID_StringArray);
  ASSERT_TRUE(definitions && list);
  auto baseMap = ParseObject(L"{\"title\":\"Topographic\"}");
  EXPECT_EQ(ovra::ConvertBaseMapLayersToCIMImpl(*converter.object, baseMap.get(), definitions.get(), list.get()), S_OK);
  // Starting at -1 keeps a get_Count that writes nothing from passing as a count of 0.
  LONG defined = -1, listed = -1;
  definitions->get_Count(&defined);
  list->get_Count(&listed);
  EXPECT_EQ(defined, 0);
  EXPECT_EQ(listed, 0);
  EXPECT_TRUE(converter->Messages().empty());
  EXPECT_EQ(ovra::ConvertBaseMapLayersToCIMImpl(*converter.object, nullptr, definitions.get(), list.get()), E_FAIL);
}

TEST(SingleObjectSymbols, SymbolAndColourThroughTheReaders) {
  Converter converter;
  ComPtr<ICIMColor> color;
  EXPECT_EQ(ovra::ConvertColorJSONToCIMImpl(*converter.object, ParseArray(L"[255,0,0,255]").get(),
                                            color.GetAddressOf()),
            S_OK);
  // Alpha runs to 255 in the web colour and to 100 in the CIM colour, so an opaque 255 becomes
  // 100.
  EXPECT_TRUE(Kesh::EqualColors(color.get(), Kesh::CreateRGBColor(255, 0, 0, 100).get()));
  EXPECT_EQ(ovra::ConvertColorJSONToCIMImpl(*converter.object, nullptr, color.GetAddressOf()), E_POINTER);
  EXPECT_EQ(ovra::ConvertColorJSONToCIMImpl(*converter.object, ParseArray(L"[1,2,3]").get(), nullptr), E_POINTER);

  ComPtr<ICIMSymbolReference> reference;
  auto fill = ParseObject(kRedFill);
  // The input is a CIM polygon symbol written as JSON and the result is a reference around it, so
  // the symbol has to be taken out before its type can be checked.
  EXPECT_EQ(ovra::ConvertSymbolJSONToCIMImpl(*converter.object, fill.get(), reference.GetAddressOf()), S_OK);
  ASSERT_TRUE(reference);
  ComPtr<ICIMSymbol> symbol;
  reference->get_Symbol(symbol.GetAddressOf());
  EXPECT_TRUE(Kesh::As<ICIMPolygonSymbol>(symbol.get()));
}

// The repository and the paths array may be null: the call then still puts the common properties
// onto the layer, here the title as its name, and the converter's repository stays unset. The JSON
// and the layer are required.
TEST(SingleObjectRepository, CommonPropertiesAndTheRepositoryMember) {
  Converter converter;
  auto layer = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  auto json = ParseObject(L"{\"title\":\"Rivers\",\"visibility\":false}");
  EXPECT_EQ(ovra::ConvertLayerJSONToCIMInRepositoryImpl(*converter.object, json.get(), nullptr, layer.get(), nullptr),
            S_OK);
  BString name;
  layer->get_Name(name.Out());
  EXPECT_EQ(name.ToUtf8(), "Rivers");
  EXPECT_FALSE(converter->Repository());
  EXPECT_EQ(ovra::ConvertLayerJSONToCIMInRepositoryImpl(*converter.object, nullptr, nullptr, layer.get(), nullptr),
            E_POINTER);
  EXPECT_EQ(ovra::ConvertLayerJSONToCIMInRepositoryImpl(*converter.object, json.get(), nullptr, nullptr, nullptr),
            E_POINTER);
}

// A repository that holds binary references only.
class BinaryReferenceRepository : public QzObject<ICIMRepository> {
 public:
  // The definition calls of this repository answer with failures: it finds no definition and takes
  // none.
  HRESULT GetDefinition(const wchar_t*, ICIMDefinition** definition) override {
    if (definition) *definition = nullptr;
    return E_FAIL;
  }
  HRESULT AddDefinition(const wchar_t*, ICIMDefinition*, ICIMDefinition**) override { return E_NOTIMPL; }
  HRESULT MakeURI(const wchar_t*, VARIANT_BOOL, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetMap(ICIMMapDefinition*, ICIMMap**) override { return E_NOTIMPL; }
  // URIs are compared whole and with case, so "CIMPATH=blobs/A.dat" would not find
  // "CIMPATH=blobs/a.dat".
  HRESULT GetBinaryReference(const wchar_t* uri, ICIMBinaryReference** reference) override {
    *reference = nullptr;
    for (const auto& held : held_) {
      BString name;
      held->get_URI(name.Out());
      // The temporary ComPtr takes a reference and Detach passes it to the caller, while `held_`
      // keeps its own. Handing out the bare pointer would let the caller's Release use up the
      // reference that the repository relies on.
      if (name.ToUtf8() == BString(uri).ToUtf8()) return (*reference = ComPtr<ICIMBinaryReference>(held).Detach()), S_OK;
    }
    return E_FAIL;
  }
  // Duplicates are kept as they come, so the size of `held_` shows how often a reference was
  // added.
  HRESULT AddBinaryReference(ICIMBinaryReference* reference) override {
    held_.emplace_back(reference);
    return S_OK;
  }
  // Public, so that the test can count the entries; the repository interface offers no count here.
  std::vector<ComPtr<ICIMBinaryReference>> held_;
};

// With a repository and a paths array, the pending references the layer names move into the repository
// and their CIM paths are listed once; references the layer does not name stay pending.
TEST(SingleObjectRepository, NamedPendingReferencesMoveIntoTheRepository) {
  Converter converter;
  // Queues a binary reference on the converter, the way the replaced reader does in the web map
  // test above.
  auto pending = [&](const wchar_t* uri) {
    auto reference = ovra::CreateAs<ICIMBinaryReference>(CLSID_CIMBinaryReference);
    reference->put_URI(uri);
    converter->PendingDefinitions()->Add(reference.get());
  };
  pending(L"CIMPATH=blobs/a.dat");
  pending(L"CIMPATH=blobs/other.dat");
  auto repository = QzMakeObject<BinaryReferenceRepository, ICIMRepository>();
  // The smart pointer knows only the interface, and the test needs the class to reach `held_`.
  // This plain pointer is valid as long as `repository` holds the object.
  auto* held = static_cast<BinaryReferenceRepository*>(repository.get());
  auto layer = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  // The layer names a.dat through its own URI. Nothing in it names other.dat, which therefore has
  // to stay pending.
  layer->put_URI(L"CIMPATH=blobs/a.dat");
  auto paths = ovra::CreateAs<IStringArray>(CLSID_StringArray);
  // The path is listed before the call, so the count of 1 below shows that moving the reference
  // does not list it again.
  paths->Add(BString(L"CIMPATH=blobs/a.dat"));
  auto json = ParseObject(L"{\"title\":\"Rivers\"}");
  ASSERT_EQ(ovra::ConvertLayerJSONToCIMInRepositoryImpl(*converter.object, json.get(), repository.get(), layer.get(),
                                                        paths.get()),
            S_OK);
  ASSERT_EQ(held->held_.size(), 1u);
  LONG count = 0;
  paths->get_Count(&count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(BinaryReferenceCount(converter->PendingDefinitions()), 1);
  // Unlike the call without a repository, this one leaves the given repository set on the
  // converter.
  EXPECT_EQ(converter->Repository().get(), repository.get());
}

TEST(SingleObjectTable, TableKeysOntoTheTable) {
  Converter converter;
  auto table = ovra::CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
  ASSERT_TRUE(table);
  auto json = ParseObject(L"{\"title\":\"Gauges\",\"id\":\"t1\"}");
  EXPECT_EQ(ovra::ConvertTableJSONToCIMImpl(*converter.object, json.get(), table.get()), S_OK);
  BString name;
  table->get_Name(name.Out());
  EXPECT_EQ(name.ToUtf8(), "Gauges");
  EXPECT_EQ(ovra::ConvertTableJSONToCIMImpl(*converter.object, nullptr, table.get()), E_POINTER);
}

// Style files: ".style" (exact case) is converted to ".stylx" first; a missing file is 0x8004035E.
// The items are handed over as the folder "resources" beside the output, no archive.

// The files below a folder, relative to it, sorted.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  // The iterator is opened with an error code, so a folder that does not exist gives an empty list
  // instead of an exception. Folders themselves are left out, and generic_string writes forward
  // slashes on every platform, which lets entries be compared with names such as
  // "styles/root.json".
  std::vector<std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) entries.push_back(fs::relative(it->path(), folder).generic_string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool Holds(const std::vector<std::string>& entries, const std::string& name) {
  return std::find(entries.begin(), entries.end(), name) != entries.end();
}

class SingleObjectStyles : public ::testing::Test {
 protected:
  // The sample 3D style (glTF markers) under another name, beside its models.
  fs::path WriteStyle(const char* name, const char* sample = "models-style.json") {
    // The content is a JSON sample whatever the name says. The name's extension is what the tests
    // vary, since it decides whether the style is converted to ".stylx" first.
    const fs::path path = dir_.Path() / name;
    fs::copy_file(ovra::test::SamplesDir() / sample, path, fs::copy_options::overwrite_existing);
    // Files already copied are skipped, so one test can write several styles into the same folder.
    fs::copy(ovra::test::SamplesDir() / "models", dir_.Path() / "models", fs::copy_options::recursive | fs::copy_options::skip_existing);
    return path;
  }
  // Runs the conversion with the fixture's converter. The first flag is the only one the tests
  // vary; the last one stays off.
  HRESULT Convert(const fs::path& style, const fs::path& out, VARIANT_BOOL firstFlag = VARIANT_FALSE) {
    return ovra::ConvertStyleToWebStyleItemsImpl(*converter_.object, BString(style.wstring().c_str()), BString(L""),
                                                 BString(out.wstring().c_str()), firstFlag, VARIANT_FALSE);
  }
  ovra::test::TempDir dir_;
  Converter converter_;
};

// The first flag keeps the glTF symbols.
TEST_F(SingleObjectStyles, OlderStyleIsConvertedFirstAndCaseIsRespected) {
  const fs::path out = dir_ / "out";
  fs::create_directories(out);
  ASSERT_EQ(Convert(WriteStyle("a.style"), out), S_OK);
  EXPECT_TRUE(fs::exists(dir_ / "a.stylx"));
  // The flag has to be off once the conversion is over; the same converter runs a second one
  // below.
  EXPECT_FALSE(converter_->WebSceneFlag());
  const std::vector<std::string> entries = FolderEntries(out / "resources");
  EXPECT_TRUE(Holds(entries, "styles/root.json"));
  EXPECT_TRUE(Holds(entries, "styles/cim/Pine.json"));
  EXPECT_TRUE(Holds(entries, "styles/cim/Spruce.json"));
  EXPECT_TRUE(Holds(entries, "styles/web/Pine.json"));
  // rfind with a start of 0 tries position 0 only, so it is a prefix test: a result of 0 would
  // mean that the entry begins with "styles/gltf". Without the first flag no such file may be
  // written.
  for (const std::string& entry : entries) EXPECT_NE(entry.rfind("styles/gltf", 0), 0u) << entry;
  EXPECT_FALSE(fs::exists(out / "resources.zip"));

  const fs::path upper = dir_ / "upper";
  fs::create_directories(upper);
  // ".STYLE" in capitals is not taken for an older style: no ".stylx" file appears beside it, and
  // yet the conversion succeeds. The first flag is set in this call, which is why a glTF item is
  // expected.
  EXPECT_EQ(Convert(WriteStyle("B.STYLE"), upper, VARIANT_TRUE), S_OK);
  EXPECT_FALSE(fs::exists(dir_ / "B.stylx"));
  EXPECT_FALSE(fs::exists(dir_ / "B.STYLX"));
  EXPECT_TRUE(Holds(FolderEntries(upper / "resources"), "styles/gltf/Pine.json"));
}

// The volumetric symbols of a style are written into the resources folder, and root.json names
// each item with its kind and its files at the volumetric CIM version. Flat symbols are no web
// scene items: a style of flat symbols only gives no resources and fails.
TEST_F(SingleObjectStyles, VolumetricSymbolsGoIntoTheResourcesFolder) {
  const fs::path out = dir_ / "models.out";
  fs::create_directories(out);
  ASSERT_EQ(Convert(WriteStyle("models.stylx"), out), S_OK);
  const fs::path folder = out / "resources";
  const std::vector<std::string> entries = FolderEntries(folder);
  for (const char* entry : {"styles/cim/Pine.json", "styles/web/Pine.json", "styles/web/resource/Pine.json"})
    EXPECT_TRUE(Holds(entries, entry)) << entry;
  std::ifstream in(folder / "styles" / "root.json", std::ios::binary);
  const std::string root((std::istreambuf_iterator<char>(in)), {});
  // The file is read as UTF-8 bytes and widened, because ParseObject takes wide text.
  auto json = ParseObject(ole::FromUtf8(root).c_str());
  ASSERT_TRUE(json) << root;
  JSONObj parsed(json.get());
  EXPECT_EQ(parsed.GetString(L"cimVersion").ToUtf8(), "2.0.0");
  size_t count = 0;
  parsed.GetArray(L"items").ForEachObject([&](const JSONObj& item) {
    ++count;
    EXPECT_EQ(item.GetString(L"itemType").ToUtf8(), "pointSymbol");
    EXPECT_EQ(item.GetString(L"dimensionality").ToUtf8(), "volumetric");
    const std::string cim = item.GetString(L"cimRef").ToUtf8();
    EXPECT_EQ(cim.rfind("./cim/", 0), 0u) << cim;
    // The reference is relative to the styles folder. "./cim/Pine.json" without its first
    // character is "/cim/Pine.json", and "styles" in front makes it "styles/cim/Pine.json", the
    // form that FolderEntries returns.
    EXPECT_TRUE(Holds(entries, "styles" + cim.substr(1))) << cim;
  });
  // With an empty "items" array the checks above would not run at all, so the count keeps that
  // from passing.
  EXPECT_GT(count, 0u);

  for (const char* sample : {"countries-style.json", "roads-dictionary-style.json"}) {
    const fs::path flat = dir_ / (std::string(sample) + ".out");
    fs::create_directories(flat);
    // The samples get a name ending in ".stylx", such as "countries-style.json.stylx", so the step
    // for older styles plays no part in the failure.
    EXPECT_EQ(Convert(WriteStyle((std::string(sample) + ".stylx").c_str(), sample), flat), E_FAIL) << sample;
    EXPECT_FALSE(fs::exists(flat / "resources")) << sample;
  }
}

// A writer without its folders writes nothing (its item files would land beside the process): E_FAIL.
TEST_F(SingleObjectStyles, WriterWithoutFoldersFails) {
  const fs::path style = WriteStyle("c.stylx");
  EXPECT_EQ(Convert(style, ""), E_FAIL);
  const fs::path taken = dir_ / "taken";
  fs::create_directories(taken);
  // Takes the name "styles.zip" in the output folder before the conversion starts. The temporary
  // stream closes at the end of the statement, so the file is complete when Convert runs.
  std::ofstream(taken / "styles.zip") << "x";
  const fs::path cwd = fs::current_path();
  // Files written to a relative path would land in the current folder. Moving it into the
  // temporary folder lets the check for Pine.json find them there and keeps them out of the place
  // the tests run from.
  fs::current_path(dir_.Path());
  // An EXPECT on purpose: a failing ASSERT would return before the current folder, which belongs
  // to the whole process, is put back.
  EXPECT_EQ(Convert(style, taken), E_FAIL);
  fs::current_path(cwd);
  EXPECT_FALSE(fs::exists(dir_ / "Pine.json"));
  EXPECT_FALSE(fs::exists(taken / "resources"));
}

TEST_F(SingleObjectStyles, MissingFilesAndArguments) {
  EXPECT_EQ(Convert(dir_ / "missing.stylx", dir_.Path()), ovra::kStyleFileNotFound);
  // HRESULT is signed, so the code is cast before it is compared with the unsigned hexadecimal
  // value.
  EXPECT_EQ(static_cast<uint32_t>(ovra::kStyleFileNotFound), 0x8004035Eu);
  // For a missing ".style" file a failure of whatever code is enough, while the ".stylx" case
  // above expects the exact one.
  EXPECT_TRUE(FAILED(Convert(dir_ / "missing.style", dir_.Path())));
  // A missing style path and a missing output path are each E_INVALIDARG, where the JSON entries
  // above give E_POINTER for null.
  EXPECT_EQ(ovra::ConvertStyleToWebStyleItemsImpl(*converter_.object, nullptr, nullptr, BString(L"x"), VARIANT_FALSE,
                                                  VARIANT_FALSE),
            E_INVALIDARG);
  EXPECT_EQ(ovra::ConvertStyleToWebStyleItemsImpl(*converter_.object, BString(L"a.stylx"), nullptr, nullptr,
                                                  VARIANT_FALSE, VARIANT_FALSE),
            E_INVALIDARG);
}

// A PNG drawn by the swatch maker, decoded with GDAL: its size and RGBA pixels.
struct Png {
  int width = 0, height = 0;
  std::vector<std::array<uint8_t, 4>> pixels;
  // Pixels are stored row by row from the top, so (x, y) is found at y * width + x. Both must lie
  // inside the image.
  std::array<uint8_t, 4> At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Png DecodePng(IStream* stream) {
  std::string bytes;
  char buffer[4096];
  // One Read may deliver only a part, so the loop goes on until no bytes arrive. The end of a
  // stream can be reported with a success code, which is why the byte count is tested as well.
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) bytes.append(buffer, read);
  // Has to come before GDALOpen, which recognises only formats whose drivers are registered.
  QzRegisterGdalDrivers();
  Png png;
  const char* path = "/vsimem/legend_patch.png";
  // FALSE leaves the memory with `bytes`, which must therefore outlive the file. Closing the
  // handle does not remove the file; it stays reachable under its path until VSIUnlink.
  VSIFCloseL(VSIFileFromMemBuffer(path, reinterpret_cast<GByte*>(bytes.data()), bytes.size(), FALSE));
  GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path, GA_ReadOnly));
  EXPECT_TRUE(ds);
  // A failed open is recorded and an empty Png returned. The caller's ASSERT on the width then
  // stops before a pixel is read.
  if (ds) {
    png.width = ds->GetRasterXSize();
    png.height = ds->GetRasterYSize();
    // Alpha starts at 255, so an image with only three bands reads as opaque: the loop then never
    // writes index 3.
    png.pixels.assign(static_cast<size_t>(png.width) * png.height, {0, 0, 0, 255});
    for (int b = 0; b < 4 && b < ds->GetRasterCount(); ++b) {
      std::vector<uint8_t> band(png.pixels.size());
      // GDAL counts bands from 1. A band arrives as one block of width * height bytes and is then
      // spread over the pixels.
      EXPECT_EQ(CE_None, ds->GetRasterBand(b + 1)->RasterIO(GF_Read, 0, 0, png.width, png.height, band.data(),
                                                            png.width, png.height, GDT_Byte, 0, 0));
      for (size_t i = 0; i < band.size(); ++i) png.pixels[i][b] = band[i];
    }
    GDALClose(ds);
  }
  // The path is the same in every call, so it has to be free again for the next image, and it must
  // not outlast the buffer behind it.
  VSIUnlink(path);
  return png;
}

// A failed conversion is recorded here and the reference handed back as it is, so callers assert
// on it before use.
ComPtr<ICIMSymbolReference> Symbol(Converter& converter, const wchar_t* json) {
  ComPtr<ICIMSymbolReference> reference;
  EXPECT_EQ(ovra::ConvertSymbolJSONToCIMImpl(converter.object[0], ParseObject(json).get(), reference.GetAddressOf()),
            S_OK);
  return reference;
}

// Points become pixels at 96 to 72: 12 * 4 / 3 = 16 and 30 * 4 / 3 = 40. The image is larger than
// a small patch: 16 pixels give 24 in these rows, while the height of 40 stays 40.
TEST(SingleObjectLegendPatch, PatchSizes) {
  // A vector marker 12 x 30 points: a 16 x 40 pixel patch.
  const wchar_t* picture =
      L"{\"type\":\"CIMPointSymbol\",\"symbolLayers\":[{\"type\":\"CIMVectorMarker\",\"enable\":true,\"size\":30,"
      L"\"frame\":{\"xmin\":-6,\"ymin\":-15,\"xmax\":6,\"ymax\":15},\"markerGraphics\":[{\"type\":\"CIMMarkerGraphic\","
      L"\"geometry\":{\"rings\":[[[-6,-15],[-6,15],[6,15],[6,-15],[-6,-15]]]},\"symbol\":" RED_FILL "}]}]}";
  // The checks in the loop tell the rows apart by comparing addresses, so a row has to use
  // `picture` or `fill` itself; equal text from another literal need not match.
  const wchar_t* fill = kRedFill;
  // The red fill covers the whole image unless a patch is given: then only its centred square.
  struct Case {
    const wchar_t* symbol;
    // The marker row passes a size of 0 and still gets a 24 x 40 image, so its measure comes from
    // the symbol. For the fill, a size of 16 gives a square with mode 0 and a fully covered image
    // with mode 1.
    LONG mode, size;
    int width, height;
    // Whether pixel (1, 1), close to the image's edge, is opaque red.
    bool cornerRed;
  } cases[] = {
      {picture, 1, 0, 24, 40, false},
      {fill, 0, 16, 24, 24, false},
      {fill, 1, 16, 24, 24, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Converter converter;
    ComPtr<ICIMSymbolReference> symbol = Symbol(converter, c.symbol);
    ASSERT_TRUE(symbol);
    LONG w = 0, h = 0;
    if (c.mode == 1 && c.symbol == picture) {
      ASSERT_EQ(Kesh::QueryPatchSize(symbol.get(), &w, &h), S_OK);
      EXPECT_EQ(w, 16);
      EXPECT_EQ(h, 40);
    }
    ComPtr<IStream> image;
    ASSERT_EQ(ovra::CreateLegendPatchImageImpl(*converter.object, symbol.get(), c.mode, c.size, nullptr,
                                               image.GetAddressOf()),
              S_OK);
    ASSERT_TRUE(image);
    const Png png = DecodePng(image.get());
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    const std::array<uint8_t, 4> red{255, 0, 0, 255};
    EXPECT_EQ(png.At(c.width / 2, c.height / 2), red);
    EXPECT_EQ(png.At(1, 1) == red, c.cornerRed);
    if (c.symbol == fill && c.mode == 0) {
      // A square of 16 centred in 24 pixels leaves (24 - 16) / 2 = 4 on each side and covers 4 to
      // 19. Pixel (5, 5) is just inside; (2, 12) is at mid height but in the left margin, where
      // the image is transparent.
      EXPECT_EQ(png.At(5, 5), red);
      EXPECT_EQ(png.At(2, 12)[3], 0);
    }
  }
}

// The text symbol itself converts well. Only the patch step turns it down, with E_INVALIDARG and
// no image.
TEST(SingleObjectLegendPatch, TextSymbolsGiveTheSwatchMakersFailure) {
  Converter converter;
  ComPtr<ICIMSymbolReference> text =
      Symbol(converter, L"{\"type\":\"CIMTextSymbol\",\"height\":9,\"symbol\":" RED_FILL "}");
  ASSERT_TRUE(text);
  ComPtr<IStream> image;
  EXPECT_EQ(ovra::CreateLegendPatchImageImpl(*converter.object, text.get(), 0, 16, nullptr, image.GetAddressOf()),
            E_INVALIDARG);
  EXPECT_FALSE(image);
}

}  // namespace
