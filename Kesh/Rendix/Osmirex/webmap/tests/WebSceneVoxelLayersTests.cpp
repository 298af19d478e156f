// Voxel layers of web scenes: style, variable and volume styles and static sections, whose files
// under the base URI go into the repository; and web scenes saved as map documents and reopened.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/VoxelWebSceneReader.h>
#include <Qzbase/GzipBytes.h>
#include <Qzbase/IClone.h>
#include <TestSupport.h>

#include "SceneViewTestSupport.h"
#include "VoxelTestSupport.h"
#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"

namespace {

namespace fs = std::filesystem;
using namespace webmaptest;

// Builds a repeatable pattern of 3000 bytes that depends on the seed. Seed 1 gives 1, 8, 15 and so
// on, wrapping at 251: index 36 is 253 % 251 = 2. The small seeds used here differ at each
// position, so data from the wrong file cannot compare equal.
std::vector<std::uint8_t> SectionBytes(std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(3000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
  return bytes;
}

// The parent folders are created first because an ofstream does not make them. Binary mode keeps
// byte 10 from being expanded on Windows, and the temporary stream closes at the end of the
// statement, so the file is complete on return. An empty vector gives a file of length zero.
void WriteBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> Gzip(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> packed;
  // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(Lumisk::utl::compress_gzip(bytes.data(), bytes.size(), 7, packed));
  return packed;
}

// Builds one static section whose label is "S" plus the id, which the tests compare later. The
// href is pasted in unescaped, so callers must pass forward slashes and no quotes.
std::wstring Section(int id, const std::wstring& href) {
  return L"{\"id\":" + std::to_wstring(id) + L",\"href\":\"" + href +
         L"\",\"variableId\":2,\"sizeInPixel\":[64,32],\"point\":[1,2,3],\"normal\":[0,0,1],\"label\":\"S" +
         std::to_wstring(id) + L"\"}";
}

// A local scene with one voxel layer whose sections name the given files.
std::wstring VoxelScene(const std::vector<std::wstring>& sections) {
  // A comma goes in front of each section but the first, so an empty vector gives a valid empty
  // array.
  std::wstring list;
  for (const std::wstring& section : sections) list += (list.empty() ? L"" : L",") + section;
  // Good and unreadable entries are mixed on purpose: a colour stop named "red", a unique value
  // with a text and no colour, a variable style without an id and a slice point of two numbers.
  // The counts in the style test depend on them, so a change here must be followed there.
  return LR"({"version":"1.33","viewingMode":"local","spatialReference":{"wkid":3857},"operationalLayers":[
    {"id":"ocean","title":"Ocean","layerType":"Voxel",
     "url":"https://maps.example.test/server/rest/services/Ocean/SceneServer",
     "layerDefinition":{
       "style":{"currentVariableId":2,"renderMode":"surfaces","enableSlices":false,
         "shading":{"diffuseFactor":0.25},
         "variableStyles":[
           {"variableId":2,"label":"Temperature","transferFunction":{"interpolation":"nearest","stretchRange":[-2,30],
             "colorStops":[{"color":[0,0,255,255],"position":0},{"color":[255,0,0,255],"position":1},
                           {"color":"red","position":0.5}],
             "alphaStops":[{"alpha":0.5,"position":0.5}],
             "rangeFilter":{"range":[0,20],"enabled":true}},
            "isosurfaces":[{"color":[10,20,30,255],"value":12.5,"enabled":false,"label":"12.5"}]},
           {"variableId":3,"uniqueValues":[{"color":[1,2,3,255],"value":4,"label":"Sand"},{"value":"x"}]},
           {"label":"no id"}],
         "volumeStyles":[{"volumeId":0,"verticalExaggeration":3,
           "slices":[{"point":[0,0,0],"normal":[1,0,0]},{"point":[0,0],"normal":[1,0,0]}],
           "dynamicSections":[{"point":[5,5,5],"normal":[0,1,0],"enabled":false,"label":"cut"}]}]},
       "sections":[)" +
         list + LR"(]}}]})";
}

// Copies the array into a vector that can be searched and compared. A null array gives an empty
// vector, which fits conversions that return no paths.
std::vector<std::wstring> Texts(IStringArray* array) {
  std::vector<std::wstring> texts;
  LONG count = 0;
  if (array) array->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    BString text;
    array->get_Element(i, text.Out());
    texts.push_back(text.str());
  }
  return texts;
}

// Works for each array interface with get_Count. A null array counts as 0, so a missing array and
// an empty one look the same to the callers.
template <class Array>
LONG CountOf(Array* array) {
  LONG count = 0;
  if (array) array->get_Count(&count);
  return count;
}

// Lays out the files the sections refer to. The base folder lies one level below the repository's
// folder, so there is room for a file that exists but is outside the base. Seeds 1 and 2 of the
// packed and plain files match the section ids used with them, which lets the tests work out the
// expected bytes from the id.
struct VoxelScenes : ::testing::Test {
  void SetUp() override {
    base = repository.folder / "scene";
    WriteBytes(base / "sections/packed.bin.gz", Gzip(SectionBytes(1)));
    WriteBytes(base / "sections/plain.bin", SectionBytes(2));
    // Starts with the gzip signature, so it looks like a packed file, but the rest does not
    // unpack.
    WriteBytes(base / "sections/corrupt.bin.gz", {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    WriteBytes(base / "sections/empty.bin", {});
    // Readable and well filled, so a section naming it can be refused for its place alone.
    WriteBytes(repository.folder / "outside.bin", SectionBytes(3));
    std::error_code error;
    // The error_code overload does not throw where links may not be created. The path through the
    // link then does not exist, and the section naming it must be left out all the same.
    fs::create_directory_symlink(repository.folder.Path(), base / "link", error);
  }
  TempRepository repository;
  fs::path base;
};

TEST_F(VoxelScenes, StyleAndSectionsReadOntoTheVoxelLayer) {
  Converter converter;
  // Must come before the conversion: the relative hrefs of the sections are looked up under this
  // folder.
  SetBaseUri(converter, base.wstring());
  ComPtr<ICIMMapDocument> document;
  ComPtr<IStringArray> paths;
  // One href starts with "./" and names a packed file, the other has no prefix and names a plain
  // one, so both spellings and both kinds of content are read in one scene.
  const std::wstring scene = VoxelScene({Section(1, L"./sections/packed.bin.gz"), Section(2, L"sections/plain.bin")});
  ASSERT_EQ(converter.converter->ConvertWebSceneToCIM(ParseObject(scene.c_str()).get(),
                                                      repository.repository.get(),
                                                      document.GetAddressOf(), paths.GetAddressOf()),
            S_OK);
  auto voxel = FindVoxelLayer(document.get());
  ASSERT_TRUE(voxel);

  // The start values differ from the expected ones, for example slices true against false and
  // sections false against true, so a getter that writes nothing is noticed.
  LONG variable = -1;
  BString mode;
  VARIANT_BOOL slices = VARIANT_TRUE, sections = VARIANT_FALSE;
  double diffuse = 0, specular = 0;
  voxel->get_CurrentVariableID(&variable);
  voxel->get_RenderMode(mode.Out());
  voxel->get_SlicesVisible(&slices);
  voxel->get_SectionsVisible(&sections);
  voxel->get_DiffuseFactor(&diffuse);
  voxel->get_SpecularFactor(&specular);
  EXPECT_EQ(variable, 2);
  EXPECT_EQ(mode.str(), L"surfaces");
  EXPECT_EQ(slices, VARIANT_FALSE);
  EXPECT_EQ(sections, VARIANT_TRUE);
  EXPECT_DOUBLE_EQ(diffuse, 0.25);
  // The JSON gives a diffuse factor of 0.25 but no specular one, so 0.5 is the value the layer has
  // when the scene is silent.
  EXPECT_DOUBLE_EQ(specular, 0.5);

  // Variable styles: the one without an id is left out; stops that do not read are skipped.
  ComPtr<IArrayOfCIMVoxelVariableStyle> variables;
  ASSERT_EQ(voxel->get_VariableStyles(&variables), S_OK);
  ASSERT_EQ(CountOf(variables.get()), 2);
  ComPtr<ICIMVoxelVariableStyle> temperature, sand;
  variables->get_Item(0, &temperature);
  variables->get_Item(1, &sand);
  BString interpolation;
  temperature->get_Interpolation(interpolation.Out());
  EXPECT_EQ(interpolation.str(), L"nearest");
  // Reused for the arrays below: each getter overwrites it, so its numbers are taken out with
  // Doubles before the next call.
  SAFEARRAY* raw = nullptr;
  temperature->get_StretchRange(&raw);
  EXPECT_EQ(Doubles(raw), (std::vector<double>{-2, 30}));
  temperature->get_RangeFilter(&raw);
  EXPECT_EQ(Doubles(raw), (std::vector<double>{0, 20}));
  VARIANT_BOOL filtered = VARIANT_FALSE;
  temperature->get_RangeFilterEnabled(&filtered);
  EXPECT_EQ(filtered, VARIANT_TRUE);
  ComPtr<IArrayOfCIMVoxelColorStop> colorStops;
  ComPtr<IArrayOfCIMVoxelAlphaStop> alphaStops;
  ComPtr<IArrayOfCIMVoxelIsosurface> isosurfaces;
  ComPtr<IArrayOfCIMVoxelUniqueValue> uniqueValues;
  temperature->get_ColorStops(&colorStops);
  temperature->get_AlphaStops(&alphaStops);
  temperature->get_Isosurfaces(&isosurfaces);
  sand->get_UniqueValues(&uniqueValues);
  // Two of the three colour stops remain, as "red" is not a colour array. Likewise one of the two
  // unique values remains, the other having a text as its value.
  EXPECT_EQ(CountOf(colorStops.get()), 2);
  EXPECT_EQ(CountOf(alphaStops.get()), 1);
  ASSERT_EQ(CountOf(isosurfaces.get()), 1);
  ASSERT_EQ(CountOf(uniqueValues.get()), 1);
  ComPtr<ICIMVoxelIsosurface> isosurface;
  isosurfaces->get_Item(0, &isosurface);
  double level = 0;
  VARIANT_BOOL enabled = VARIANT_TRUE;
  isosurface->get_Value(&level);
  isosurface->get_Enabled(&enabled);
  EXPECT_DOUBLE_EQ(level, 12.5);
  // A disabled isosurface stays in the list with its switch off; it is not dropped like an entry
  // that cannot be read.
  EXPECT_EQ(enabled, VARIANT_FALSE);

  ComPtr<IArrayOfCIMVoxelVolumeStyle> volumes;
  ASSERT_EQ(voxel->get_VolumeStyles(&volumes), S_OK);
  ASSERT_EQ(CountOf(volumes.get()), 1);
  ComPtr<ICIMVoxelVolumeStyle> volume;
  volumes->get_Item(0, &volume);
  double exaggeration = 0;
  volume->get_VerticalExaggeration(&exaggeration);
  EXPECT_DOUBLE_EQ(exaggeration, 3.0);
  ComPtr<IArrayOfCIMVoxelSlice> volumeSlices, dynamicSections;
  volume->get_Slices(&volumeSlices);
  volume->get_DynamicSections(&dynamicSections);
  EXPECT_EQ(CountOf(volumeSlices.get()), 1);  // the slice with a two-number point is left out
  EXPECT_EQ(CountOf(dynamicSections.get()), 1);

  // Static sections: their bytes (gzip unpacked) in the repository, named by the path array.
  ComPtr<IArrayOfCIMVoxelStaticSection> staticSections;
  ASSERT_EQ(voxel->get_StaticSections(&staticSections), S_OK);
  ASSERT_EQ(CountOf(staticSections.get()), 2);
  const std::vector<std::wstring> named = Texts(paths.get());
  // Sections keep the order of the JSON, so index i goes with id i + 1, label "S" plus i + 1 and
  // the file written with seed i + 1. For i = 0 that is the packed file, for i = 1 the plain one.
  for (LONG i = 0; i < 2; ++i) {
    ComPtr<ICIMVoxelStaticSection> section;
    staticSections->get_Item(i, &section);
    BString name, dataName;
    LONG id = 0, width = 0, height = 0;
    section->get_Name(name.Out());
    section->get_DataName(dataName.Out());
    section->get_SectionID(&id);
    section->get_Width(&width);
    section->get_Height(&height);
    EXPECT_EQ(name.str(), L"S" + std::to_wstring(i + 1));
    EXPECT_EQ(id, i + 1);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    section->get_Point(&raw);
    EXPECT_EQ(Doubles(raw), (std::vector<double>{1, 2, 3}));
    // The data gets a name of its own under voxel_sections; the href of the source file is not
    // what the layer stores.
    EXPECT_TRUE(dataName.str().starts_with(L"CIMPATH=voxel_sections/")) << dataName.ToUtf8();
    // Both files are compared with the unpacked pattern, so the packed one fails here if it were
    // stored as it lay on disk.
    EXPECT_EQ(StoredBytes(repository.repository.get(), dataName.str()), SectionBytes(static_cast<std::uint8_t>(i + 1)));
    EXPECT_NE(std::find(named.begin(), named.end(), dataName.str()), named.end()) << dataName.ToUtf8();
  }
  // Turns each message of the converter into a failure: the entries skipped above must be left out
  // silently.
  for (const auto& message : converter->Messages()) ADD_FAILURE() << BString(message.text).ToUtf8();
}

// Sections whose files are refused or cannot be read are left out; the others and the style stay.
TEST_F(VoxelScenes, RefusedSectionFilesAreLeftOut) {
  // The generic form uses forward slashes, so an absolute path can go into the JSON without
  // escaping.
  const std::wstring outside = (repository.folder.Path() / "outside.bin").generic_wstring();
  // The first five lead to the existing outside file: upwards, down and up again, by absolute
  // path, through the link and with a file: prefix. The others are a missing file, one that does
  // not unpack, one of no length, a folder and an empty href.
  const std::wstring refused[] = {L"../outside.bin", L"sections/../../outside.bin", outside, L"link/outside.bin",
                                  L"file:../outside.bin", L"sections/missing.bin", L"sections/corrupt.bin.gz",
                                  L"sections/empty.bin", L"sections", L""};
  for (const std::wstring& href : refused) {
    SCOPED_TRACE(ole::ToUtf8(href.c_str()));
    // A new layer for each href, filled by the reader directly and not through a whole scene, so
    // its return code can be checked.
    auto voxel = ovra::CreateAs<ICIMVoxelLayerDefinition>(CLSID_CIMVoxelLayer);
    auto definition = ParseObject(
        (L"{\"style\":{\"currentVariableId\":5},\"sections\":[" + Section(1, href) + L"," + Section(2, L"sections/plain.bin") +
         L"]}")
            .c_str());
    // S_FALSE tells the caller that something was left out, while the call as a whole still did
    // its work: the plain second section is the one that remains and the current variable 5 is
    // set.
    EXPECT_EQ(Lumisk::vxl::from_i3s::populate_cim_layer_def_from_web_scene(repository.repository.get(), voxel.get(),
                                                                           definition.get(), base.wstring()),
              S_FALSE);
    ComPtr<IArrayOfCIMVoxelStaticSection> sections;
    voxel->get_StaticSections(&sections);
    EXPECT_EQ(CountOf(sections.get()), 1);
    LONG variable = 0;
    voxel->get_CurrentVariableID(&variable);
    EXPECT_EQ(variable, 5);
  }
  // Without a repository the data has nowhere to go; without a base URI no file is found.
  auto voxel = ovra::CreateAs<ICIMVoxelLayerDefinition>(CLSID_CIMVoxelLayer);
  // The 7 is not an object, so the list also holds an entry that cannot be a section. The same
  // definition serves the three calls below.
  auto definition = ParseObject((L"{\"sections\":[" + Section(1, L"sections/plain.bin") + L",7]}").c_str());
  EXPECT_EQ(Lumisk::vxl::from_i3s::populate_cim_layer_def_from_web_scene(nullptr, voxel.get(), definition.get(),
                                                                         base.wstring()),
            S_FALSE);
  EXPECT_EQ(Lumisk::vxl::from_i3s::populate_cim_layer_def_from_web_scene(repository.repository.get(), voxel.get(),
                                                                         definition.get(), L""),
            S_FALSE);
  // A null layer is an error, E_POINTER, unlike sections that cannot be stored or found, which
  // give S_FALSE.
  EXPECT_EQ(Lumisk::vxl::from_i3s::populate_cim_layer_def_from_web_scene(repository.repository.get(), nullptr,
                                                                         definition.get(), L""),
            E_POINTER);
}

// A converted scene saved as a map document and opened again compares equal to the converted one, and
// its binary references (thumbnails, voxel sections) are read back with it.
TEST_F(VoxelScenes, SavedAndReopenedScenesCompareEqual) {
  // Two scenes come from sample files and the third is built here, so that a voxel section is
  // among what is saved.
  struct Case {
    const char* name;
    std::wstring json;
  } cases[] = {
      {"global-scene", ole::FromUtf8(ovra::test::ReadText(ovra::test::SamplesDir() / "webscenes/global-scene.json"))},
      {"local-scene", ole::FromUtf8(ovra::test::ReadText(ovra::test::SamplesDir() / "webscenes/local-scene.json"))},
      {"voxel-scene", VoxelScene({Section(1, L"sections/packed.bin.gz")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops at once on an empty text, before it could show up as a conversion problem.
    ASSERT_FALSE(c.json.empty());
    const fs::path file = repository.folder / (std::string(c.name) + ".msd");
    ComPtr<IProjectDocument> project = ovra::CreateProjectDocument();
    ASSERT_EQ(project->New(file.wstring().c_str()), S_OK);
    Converter converter;
    SetBaseUri(converter, base.wstring());
    ComPtr<ICIMMapDocument> document;
    ComPtr<IStringArray> paths;
    // The project itself acts as the repository, so what the conversion stores lands in the
    // document that is saved later.
    ASSERT_EQ(converter.converter->ConvertWebSceneToCIM(ParseObject(c.json.c_str()).get(),
                                                        project.As<ICIMRepository>().get(), document.GetAddressOf(),
                                                        paths.GetAddressOf()),
              S_OK);
    // The converted document goes into the project; the binary references the conversion stored in
    // the project's repository stay with it.
    ComPtr<ICIMMapDocument> held;
    ASSERT_EQ(project->get_Document(held.GetAddressOf()), S_OK);
    // Fetched before the Assign below, which overwrites the content of the project's document with
    // the converted one. The loop after it adds the references back, and without that the saved
    // file would lack the thumbnails and sections.
    ComPtr<IArrayOfCIMBinaryReference> references;
    held->get_BinaryReferences(&references);
    ASSERT_EQ(Kesh::As<IClone>(held.get())->Assign(Kesh::As<IClone>(document.get()).get()), S_OK);
    for (LONG i = 0; i < CountOf(references.get()); ++i) {
      ComPtr<ICIMBinaryReference> reference;
      ASSERT_EQ(references->get_Item(i, &reference), S_OK);
      ASSERT_EQ(project.As<ICIMRepository>()->AddBinaryReference(reference.get()), S_OK);
    }
    const std::vector<std::wstring> named = Texts(paths.get());
    // With no paths the byte comparisons further down would run zero times and prove nothing.
    EXPECT_FALSE(named.empty());
    std::vector<std::vector<std::uint8_t>> before;
    // The bytes are read while the project is still open, as the reference for what the reopened
    // file returns.
    for (const std::wstring& path : named) before.push_back(StoredBytes(project.As<ICIMRepository>().get(), path));
    ASSERT_EQ(project->Save(), S_OK);
    // Closed before a second project object opens the file, so the data compared below comes from
    // disk.
    project->Close();

    ComPtr<IProjectDocument> reopened = ovra::CreateProjectDocument();
    ASSERT_EQ(reopened->Open(file.wstring().c_str(), 0), S_OK);
    ComPtr<ICIMMapDocument> read;
    ASSERT_EQ(reopened->get_Document(read.GetAddressOf()), S_OK);
    ComPtr<ICIMRepository> stored = reopened.As<ICIMRepository>();
    for (size_t i = 0; i < named.size(); ++i) {
      // Two empty results would compare equal, so the earlier bytes must be shown to hold
      // something first.
      EXPECT_FALSE(before[i].empty()) << ole::ToUtf8(named[i].c_str());
      EXPECT_EQ(StoredBytes(stored.get(), named[i]), before[i]) << ole::ToUtf8(named[i].c_str());
    }
    // The converted document keeps its binary references in the repository, the saved one in itself.
    ComPtr<IClone> copy;
    // The references are removed from a clone, which leaves the document that was read untouched.
    ASSERT_EQ(Kesh::As<IClone>(read.get())->Clone(copy.GetAddressOf()), S_OK);
    ComPtr<ICIMMapDocument> withoutReferences = copy.As<ICIMMapDocument>();
    ASSERT_EQ(withoutReferences->putref_BinaryReferences(nullptr), S_OK);
    // Compares the JSON text of the two documents first; IsEqual below then compares the objects.
    // copy and withoutReferences point to the same object, so that second comparison sees the
    // references removed too.
    EXPECT_EQ(StableJSON(withoutReferences.get()), StableJSON(document.get()));
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(Kesh::As<IClone>(document.get())->IsEqual(copy.get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    reopened->Close();
  }
}

}  // namespace
