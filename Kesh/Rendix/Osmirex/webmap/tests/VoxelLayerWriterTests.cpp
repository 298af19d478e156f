// Voxel layers written back in web scene form: style and static sections against the source layer
// definition, the section files beside them, the scene imported again; pruning, merge and bad input.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/VoxelArchiveOutJSON.h>
#include <Mervel/VoxelWebSceneReader.h>
#include <Mervel/WebMapConstants.h>
#include <Osmirex/ClassIds.h>
#include <Osmirex/WebStyleInterfaces.h>
#include <Qzbase/GzipBytes.h>
#include <Qzbase/IClone.h>
#include <TestSupport.h>

#include "ResolverProviderTestSupport.h"
#include "SceneViewTestSupport.h"
#include "VoxelTestSupport.h"
#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/VoxelLayerWriter.h"
#include "webresources/WebVoxelStaticSectionResource.h"

namespace {

namespace fs = std::filesystem;
using namespace webmaptest;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
namespace WebMapConstants = Kesh::WebMapConstants;

// The source layer definition, written with only members that differ from their defaults, in the
// order the writer uses: what comes back must be the same text.
const wchar_t kStyle[] =
    LR"({"volumeStyles":[{"volumeId":0,"verticalExaggeration":3,"exaggerationMode":"scale-position",)"
    LR"("slices":[{"point":[0,0,0],"normal":[1,0,0]}],)"
    LR"("dynamicSections":[{"point":[5,5,5],"normal":[0,1,0],"enabled":false,"label":"cut"}]}],)"
    LR"("currentVariableId":2,"renderMode":"surfaces",)"
    LR"("variableStyles":[{"variableId":2,"transferFunction":{"interpolation":"nearest","stretchRange":[-2,30],)"
    LR"("colorStops":[{"color":[0,0,255,255],"position":0},{"color":[255,0,0,255],"position":1}],)"
    LR"("alphaStops":[{"alpha":0.5,"position":0.5}],"rangeFilter":{"range":[0,20],"enabled":true}},)"
    LR"("isosurfaces":[{"color":[10,20,30,255],"value":12.5,"enabled":false,"label":"12.5"}],"label":"Temperature"},)"
    LR"({"variableId":3,"uniqueValues":[{"color":[1,2,3,255],"value":4,"label":"Sand"}]}],)"
    LR"("enableSlices":false,"shading":{"diffuseFactor":0.25}})";

// The first section sets the optional members and the second leaves out time, enabled, slices and
// label, so both forms go through the round trip. Each "href" is relative to the base folder given
// at import, where SetUp puts files of these names.
const wchar_t kSections[] =
    LR"([{"id":1,"href":"sections/plain.bin","variableId":2,"timeId":4,"sizeInPixel":[64,32],"point":[1,2,3],)"
    LR"("normal":[0,0,1],"enabled":false,"slices":[{"point":[0,0,0],"normal":[0,0,1],"label":"s"}],"label":"S1"},)"
    LR"({"id":2,"href":"sections/other.bin","variableId":3,"sizeInPixel":[8,8],"point":[0,0,0],"normal":[1,0,0]}])";

// Splices the two definitions above into a scene with one voxel layer, so the scene tests and the
// expected values share the same text.
std::wstring VoxelScene() {
  return std::wstring(LR"({"version":"1.33","viewingMode":"local","spatialReference":{"wkid":3857},"operationalLayers":[)"
                      LR"({"id":"ocean","title":"Ocean","layerType":"Voxel",)"
                      LR"("url":"https://maps.example.test/server/rest/services/Ocean/SceneServer",)"
                      LR"("layerDefinition":{"style":)") +
         kStyle + L",\"sections\":" + kSections + L"}}]}";
}

// Fills 2000 bytes with a repeating pattern that depends on the seed: seed 1 starts 1, 14, 27. The
// two section files therefore differ in content, which matters because stored sections are named
// by content.
void WriteBytes(const fs::path& file, std::uint8_t seed) {
  fs::create_directories(file.parent_path());
  std::vector<char> bytes(2000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 13 + seed) % 251);
  std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Gives an empty object when the scene has no voxel layer; with several, the last one found wins.
JSONObj VoxelEntry(const JSONObj& scene) {
  JSONObj found;
  scene.GetArray(L"operationalLayers").ForEachObject([&](const JSONObj& layer) {
    if (layer.GetString(L"layerType").str() == L"Voxel") found = layer;
  });
  return found;
}

// An absent object becomes an empty string, so a missing member can be compared like any other
// text.
std::wstring Text(const JSONObj& json) { return json ? json.ToJSONString().str() : std::wstring(); }

// Holds a temporary repository, a source folder inside it with the two section files, and a
// converter for the writing side. Layers come either from a whole scene through Import or from a
// bare layer definition through Layer; Write then turns such a layer back into JSON.
struct VoxelExport : ::testing::Test {
  void SetUp() override {
    source = repository.folder / "source";
    WriteBytes(source / "sections/plain.bin", 1);
    WriteBytes(source / "sections/other.bin", 2);
  }

  // Uses a converter of its own, so the base URI set here does not carry over to the fixture's
  // converter. The base decides where section files are looked for: the source folder on the first
  // import, the output folder on the second.
  ComPtr<ICIMMapDocument> Import(const std::wstring& scene, const fs::path& base) {
    Converter converter;
    SetBaseUri(converter, base.wstring());
    ComPtr<ICIMMapDocument> document;
    ComPtr<IStringArray> paths;
    EXPECT_EQ(converter.converter->ConvertWebSceneToCIM(ParseObject(scene.c_str()).get(), repository.repository.get(),
                                                        document.GetAddressOf(), paths.GetAddressOf()),
              S_OK);
    return document;
  }

  // A voxel layer read from a layer definition, with a data connection.
  ComPtr<ICIMVoxelLayerDefinition> Layer(const std::wstring& definition) {
    auto voxel = ovra::CreateAs<ICIMVoxelLayerDefinition>(CLSID_CIMVoxelLayer);
    // An empty connection is enough, but it has to be there: without one the writer does not know
    // the layer model and adds nothing.
    auto connection = ovra::CreateAs<ICIMDataConnection>(CLSID_CIMStandardDataConnection);
    voxel->putref_DataConnection(connection.get());
    Lumisk::vxl::from_i3s::populate_cim_layer_def_from_web_scene(repository.repository.get(), voxel.get(),
                                                                 ParseObject(definition.c_str()).get(), source.wstring());
    return voxel;
  }

  // The writer merges into the object it is given, so the returned JSON holds the members of
  // layerJSON as well as the written ones. Pass another layerJSON to test how existing members are
  // treated.
  JSONObj Write(ICIMVoxelLayerDefinition* layer, const wchar_t* layerJSON = L"{\"id\":\"v\"}") {
    JSONObj json(ParseObject(layerJSON).get());
    ovra::WriteVoxelLayerDefinition(*converter.object, layer, nullptr, json);
    return json;
  }

  TempRepository repository;
  fs::path source;
  Converter converter;
};

// Goes full circle: import the scene, export it, compare style and sections with the source text,
// put the section files beside the result, import that and compare the two layers. The later steps
// rely on the earlier ones, so the preconditions between them are assertions that stop the test.
TEST_F(VoxelExport, SceneWrittenBackMatchesItsSourceAndImportsAgainEqual) {
  ComPtr<ICIMMapDocument> first = Import(VoxelScene(), source);
  ASSERT_TRUE(FindVoxelLayer(first.get()));
  ComPtr<IJSONObject> exported;
  ASSERT_EQ(converter.converter->ConvertCIMSceneToWebScene(first.get(), nullptr, exported.GetAddressOf()), S_OK);
  const JSONObj entry = VoxelEntry(JSONObj(exported.get()));
  ASSERT_TRUE(entry);
  const JSONObj definition = entry.GetChild(WebMapConstants::c_layerDefinition);
  // Compares serialised text, so the order of members counts as well as their values. The expected
  // side is parsed and written out again to remove differences of formatting.
  EXPECT_EQ(Text(definition.GetChild(L"style")), Text(JSONObj(ParseObject(kStyle).get())));

  // Sections match their source but for "href", which names the file the section resource writes.
  const JSONArr sections = definition.GetArray(L"sections");
  ComPtr<IJSONObject> expected = ParseObject((L"{\"s\":" + std::wstring(kSections) + L"}").c_str());
  const JSONArr expectedSections = JSONObj(expected.get()).GetArray(L"s");
  ASSERT_EQ(sections.GetCount(), 2);
  // Each "href" is the file the static section resource writer makes of the section's data; those
  // files (gzip, as that writer packs them) go beside the written scene.
  ovra::test::TempDir out;
  ComPtr<IArrayOfCIMVoxelStaticSection> staticSections;
  ASSERT_EQ(FindVoxelLayer(first.get())->get_StaticSections(&staticSections), S_OK);
  // Exported sections, source sections and the CIM sections of the first import are matched by
  // index, so this also checks that export keeps their order.
  for (LONG i = 0; i < 2; ++i) {
    JSONObj section = sections.GetObj(i), want = expectedSections.GetObj(i);
    ComPtr<ICIMVoxelStaticSection> cim;
    ASSERT_EQ(staticSections->get_Item(i, &cim), S_OK);
    BString dataName;
    cim->get_DataName(dataName.Out());
    const std::wstring href = section.GetString(L"href").str();
    EXPECT_EQ(href, L"sections/" + ovra::WebVoxelStaticSectionResource::SectionFileName(dataName.str()));
    std::vector<std::uint8_t> packed;
    // Takes the bytes the first import stored in the repository, not the source file, since the
    // stored data is what an export would pack.
    const std::vector<std::uint8_t> bytes = StoredBytes(repository.repository.get(), dataName.str());
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(Lumisk::utl::compress_gzip(bytes.data(), bytes.size(), 7, packed));
    const fs::path file = out.Path() / fs::path(href);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    // The exported name is derived from the stored data and cannot equal the source name, so both
    // sides drop it before the comparison.
    section.RemoveProperty(L"href");
    want.RemoveProperty(L"href");
    EXPECT_EQ(Text(section), Text(want));
    // The section still belongs to the exported scene, which is imported again below. Without its
    // "href" that import could not find the section file.
    section.AddProperty(L"href", href.c_str());
  }

  // The written scene, with the section files beside it, reads back to the same voxel layer.
  ComPtr<ICIMMapDocument> second = Import(JSONObj(exported.get()).ToJSONString().str(), out.Path());
  auto a = FindVoxelLayer(first.get()), b = FindVoxelLayer(second.get());
  ASSERT_TRUE(b);
  // The common layer keys write an opacity, which reads back as a set transparency.
  Kesh::As<ICIMLayerDefinition>(a.get())->put_Transparency(0.0);
  // The web form carries no section name: an unlabelled one is named after its file, named by content.
  ComPtr<IArrayOfCIMVoxelStaticSection> reread;
  ASSERT_EQ(b->get_StaticSections(&reread), S_OK);
  ComPtr<ICIMVoxelStaticSection> unlabelled, original;
  ASSERT_EQ(reread->get_Item(1, &unlabelled), S_OK);
  ASSERT_EQ(staticSections->get_Item(1, &original), S_OK);
  BString name, dataName;
  unlabelled->get_Name(name.Out());
  // The stored name ends in a slash, the file's base name and ".bin"; the reread section must
  // carry exactly that base name. Copying it to the original then removes a difference the web
  // form cannot avoid.
  original->get_DataName(dataName.Out());
  EXPECT_TRUE(dataName.str().ends_with(L"/" + name.str() + L".bin")) << name.ToUtf8();
  original->put_Name(name.c_str());
  // Comes before the URIs are aligned, so this text must not depend on them. IsEqual below does
  // need equal URIs, hence the copy from the first layer to the second.
  EXPECT_EQ(StableJSON(b.get()), StableJSON(a.get()));
  // Each import gives its layers new URIs.
  BString uri;
  Kesh::As<ICIMLayerDefinition>(a.get())->get_URI(uri.Out());
  Kesh::As<ICIMLayerDefinition>(b.get())->put_URI(uri.c_str());
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(Kesh::As<IClone>(a.get())->IsEqual(Kesh::As<IClone>(b.get()).get(), &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

// Each case reads a definition, writes it into existing layer JSON and compares the whole
// "layerDefinition". In the third case the old style is removed and the new one appended, so it
// moves behind "x", while "sections" stays [1] because that layer has no sections to write. The
// last two cases show that "currentVariableId" is written even at 0 once the style holds anything
// else; a style of defaults alone adds no "style" member.
TEST_F(VoxelExport, DefaultsArePrunedAndEarlierMembersReplaced) {
  struct Case {
    const char* name;
    std::wstring definition;
    const wchar_t* layerJSON;
    std::wstring layerDefinition;  // what "layerDefinition" holds afterwards; empty: no such member
  } cases[] = {
      {"all default, no sections: nothing added", L"{\"style\":{}}", L"{\"layerDefinition\":{\"x\":1}}", L"{\"x\":1}"},
      {"all default, no layer definition: an empty one the layer writer drops", L"{\"style\":{}}", L"{}", L"{}"},
      {"earlier style and sections replaced", L"{\"style\":{\"currentVariableId\":7}}",
       L"{\"layerDefinition\":{\"style\":{\"old\":1},\"sections\":[1],\"x\":1}}",
       L"{\"sections\":[1],\"x\":1,\"style\":{\"currentVariableId\":7}}"},
      {"unique values drop transfer function and isosurfaces",
       L"{\"style\":{\"variableStyles\":[{\"variableId\":1,\"transferFunction\":{\"stretchRange\":[1,2]},"
       L"\"uniqueValues\":[{\"color\":[1,2,3,255],\"value\":4}],\"isosurfaces\":[{\"color\":[1,1,1,255],\"value\":2}]}]}}",
       L"{}",
       L"{\"style\":{\"currentVariableId\":0,\"variableStyles\":[{\"variableId\":1,\"uniqueValues\":[{\"color\":[1,2,3,255],"
       L"\"value\":4}]}]}}"},
      {"a default slice keeps point and normal only",
       L"{\"style\":{\"volumeStyles\":[{\"volumeId\":1,\"slices\":[{\"point\":[1,2,3],\"normal\":[0,0,1],\"enabled\":true,"
       L"\"label\":\"\"}]}]}}",
       L"{}",
       L"{\"style\":{\"volumeStyles\":[{\"volumeId\":1,\"slices\":[{\"point\":[1,2,3],\"normal\":[0,0,1]}]}],"
       L"\"currentVariableId\":0}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JSONObj json = Write(Layer(c.definition).get(), c.layerJSON);
    EXPECT_EQ(Text(json.GetChild(WebMapConstants::c_layerDefinition)),
              c.layerDefinition.empty() ? L"" : Text(JSONObj(ParseObject(c.layerDefinition.c_str()).get())));
  }
}

// Static sections never carry "renderingFormat", even one the archive writes when asked for every member.
TEST_F(VoxelExport, SectionsLoseTheirRenderingFormat) {
  // The archive's second argument selects what is written: 1 gives every member, including scale 1
  // and offset 0, and 0 gives those that differ from their defaults. Here the type still appears
  // beside the changed hasNoData. This first half shows that the archive does produce the member
  // whose absence is checked below.
  Lumisk::i3s::Vxl_operational_layer_desc record;
  record.sections.resize(1);
  record.sections[0].rendering_format.has_no_data = true;
  std::ostringstream all, changed;
  Lumisk::utl::Archive_out_json(all, 1).write("Vxl_operational_layer_desc", record);
  Lumisk::utl::Archive_out_json(changed, 0).write("Vxl_operational_layer_desc", record);
  EXPECT_NE(all.str().find("\"renderingFormat\":{\"scale\":1,\"offset\":0,\"type\":\"Float32\""), std::string::npos)
      << all.str();
  EXPECT_NE(changed.str().find("\"renderingFormat\":{\"type\":\"Float32\",\"hasNoData\":true}"), std::string::npos)
      << changed.str();

  // Same section type, now through the layer writer, which has to take the member out again. The
  // count is asserted first because the loop would pass on an empty array.
  const JSONObj json = Write(Layer(L"{\"sections\":" + std::wstring(kSections) + L"}").get());
  const JSONArr sections = json.GetChild(WebMapConstants::c_layerDefinition).GetArray(L"sections");
  ASSERT_EQ(sections.GetCount(), 2);
  sections.ForEachObject([](const JSONObj& section) { EXPECT_FALSE(section.GetChild(L"renderingFormat")); });
}

TEST_F(VoxelExport, BadLayersGiveNoMembersAndNoCrash) {
  // Without a data connection the layer model is not known: the layer JSON stays as it was.
  auto bare = ovra::CreateAs<ICIMVoxelLayerDefinition>(CLSID_CIMVoxelLayer);
  // Gives the layer a value that differs from its default, so unchanged JSON shows that the layer
  // was refused and not merely that there was nothing to write.
  bare->put_CurrentVariableID(3);
  EXPECT_EQ(Text(Write(bare.get(), L"{\"id\":\"v\"}")), Text(JSONObj(ParseObject(L"{\"id\":\"v\"}").get())));
  // A null layer has no result to compare; the call just has to return.
  ovra::WriteVoxelLayerDefinition(*converter.object, nullptr, nullptr, JSONObj(ParseObject(L"{}").get()));

  // NaN differs from every default, so it is written: as null, JSON having no NaN.
  Lumisk::i3s::Vxl_operational_layer_desc record;
  // NaN compares unequal even to itself, so the test against the default cannot prune it.
  record.style.shading.diffuse_factor = std::numeric_limits<double>::quiet_NaN();
  std::ostringstream nan;
  Lumisk::utl::Archive_out_json(nan, 0).write("Vxl_operational_layer_desc", record);
  EXPECT_EQ(nan.str(), R"({"style":{"currentVariableId":0,"shading":{"diffuseFactor":null}}})");

  // A section whose data reference is missing from the repository is still described; a long list is
  // written whole.
  std::wstring many = L"{\"style\":{\"variableStyles\":[";
  // Builds 4000 variable styles with ids 0 to 3999, the comma being left out before the first. Any
  // limit on list length would show in the count below.
  for (int i = 0; i < 4000; ++i) many += (i ? L"," : L"") + std::wstring(L"{\"variableId\":") + std::to_wstring(i) + L"}";
  many += L"]},\"sections\":" + std::wstring(kSections) + L"}";
  auto big = Layer(many);
  ComPtr<IArrayOfCIMVoxelStaticSection> staticSections;
  big->get_StaticSections(&staticSections);
  ComPtr<ICIMVoxelStaticSection> section;
  ASSERT_EQ(staticSections->get_Item(0, &section), S_OK);
  // Points the first section at data the repository does not hold. The "href" follows from the
  // name alone: the file name absent.bin is kept, the folder becomes "sections" and ".gz" is
  // added.
  section->put_DataName(L"CIMPATH=voxel_sections/absent.bin");
  const JSONObj written = Write(big.get());
  const JSONObj definition = written.GetChild(WebMapConstants::c_layerDefinition);
  EXPECT_EQ(definition.GetChild(L"style").GetArray(L"variableStyles").GetCount(), 4000);
  EXPECT_EQ(definition.GetArray(L"sections").GetObj(0).GetString(L"href").str(), L"sections/absent.bin.gz");
}

TEST_F(VoxelExport, ANamedEntryInAnyCaseSkipsTheVoxelMembers) {
  auto layer = Layer(L"{\"style\":{\"currentVariableId\":2},\"sections\":" + std::wstring(kSections) + L"}");
  // Shows that this layer does write a style, so its absence at the end can only come from the
  // named entries.
  ASSERT_TRUE(Write(layer.get()).GetChild(WebMapConstants::c_layerDefinition).GetChild(L"style"));
  auto entries = ovra::CreateAs<IArrayOfCIMStringMap>(CLSID_ArrayOfCIMStringMap);
  // The unrelated key comes first, so the search has to go past an entry that does not match; the
  // upper case spelling checks that case is ignored.
  for (const wchar_t* key : {L"other", L"SKIP_WRITING_LAYER_DEFINITION"}) {
    auto entry = ovra::CreateAs<ICIMStringMap>(CLSID_CIMStringMap);
    entry->put_Key(key);
    entries->Add(entry.get());
  }
  ASSERT_EQ(layer->putref_NamedEntries(entries.get()), S_OK);
  EXPECT_FALSE(Write(layer.get()).GetChild(WebMapConstants::c_layerDefinition).GetChild(L"style"));
}

// Once its members are merged the layer goes to the resolver provider's voxel resource, whose failure
// changes nothing; a null or failed answer gives no call, and a layer that writes no members is not handed on.
TEST_F(VoxelExport, TheResolverProviderVoxelResourceGetsTheWrittenLayer) {
  auto layer = Layer(L"{\"style\":{\"currentVariableId\":2}}");
  // The result without a provider is the baseline; no answer of a provider may change the written
  // JSON.
  const std::wstring alone = Text(Write(layer.get()));
  using Answer = FakeResolverProvider::Answer;
  for (Answer answer : {Answer::Object, Answer::Null, Answer::Failure}) {
    SCOPED_TRACE(static_cast<int>(answer));
    auto provider = NewDouble<FakeResolverProvider>();
    provider->answer = answer;
    // The provider reaches the writer through the converter, as its auxiliary object, so it has to
    // be set before Write. Each round installs a new one, whose counts start at zero.
    ASSERT_EQ(converter.converter->put_AuxiliaryObject(provider.get()), S_OK);
    EXPECT_EQ(Text(Write(layer.get())), alone);
    // The resource is requested once whatever the answer. Only a real object is then given the
    // layer, and it must be the same layer pointer, not a copy.
    EXPECT_EQ(provider->voxelRequests, 1);
    ASSERT_EQ(provider->voxels->layers.size(), answer == Answer::Object ? 1u : 0u);
    if (answer == Answer::Object) {
      EXPECT_EQ(provider->voxels->layers[0].get(), layer.get());
    }
    EXPECT_EQ(provider->styleRequests + provider->modificationRequests, 0);
  }

  // A fresh provider watches two layers that write no members, one without a data connection and
  // one with the skip entry. The expected count of zero covers both, so the provider is not even
  // asked.
  auto provider = NewDouble<FakeResolverProvider>();
  ASSERT_EQ(converter.converter->put_AuxiliaryObject(provider.get()), S_OK);
  Write(ovra::CreateAs<ICIMVoxelLayerDefinition>(CLSID_CIMVoxelLayer).get());  // no data connection: no model
  auto entries = ovra::CreateAs<IArrayOfCIMStringMap>(CLSID_ArrayOfCIMStringMap);
  auto entry = ovra::CreateAs<ICIMStringMap>(CLSID_CIMStringMap);
  entry->put_Key(L"skip_writing_layer_definition");
  entries->Add(entry.get());
  // Done last because the entry stays on the shared layer and would silence any later write.
  ASSERT_EQ(layer->putref_NamedEntries(entries.get()), S_OK);
  Write(layer.get());
  EXPECT_EQ(provider->voxelRequests, 0);
}

}  // namespace
