// The workspace info over the sample document: its GeoPackage once with both layers,
// from the service definition, the engine's map and the service object; workspaces
// shared between fills and replaced by a map fill; the key table's order.
#include <gdal.h>
#include <ogr_api.h>

#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include <Carto/WorkspaceItems.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>
#include <Servimo/MapDocument.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Fields.h>

#include "frame/ClassFactory.h"
#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "service/MapServerWorkspaceInfo.h"
#include "service/Osmirex.h"
#include "TestSupport.h"

namespace ovra {
namespace {

// Drains the enumerator until Next answers anything but S_OK. The vector holds a reference to each
// workspace, so callers may compare addresses taken before and after a fill: a workspace still
// held here cannot have its address reused.
std::vector<ComPtr<IWorkspace>> Workspaces(IWorkspaceItemContainer* info) {
  std::vector<ComPtr<IWorkspace>> out;
  ComPtr<IEnumWorkspaceEx> all;
  EXPECT_EQ(S_OK, info->Enumerate(&all));
  ComPtr<IWorkspace> next;
  while (all && all->Next(&next) == S_OK) out.push_back(std::move(next));
  return out;
}

// Layer and dataset names of a workspace's item.
std::vector<std::pair<std::wstring, std::wstring>> Names(IWorkspaceItemContainer* info, IWorkspace* workspace) {
  std::vector<std::pair<std::wstring, std::wstring>> out;
  ComPtr<IUnknown> item;
  // Compared with S_OK rather than tested with FAILED, because a workspace that is not listed
  // answers S_FALSE, a success code that leaves the item null. Such a workspace yields an empty
  // list.
  if (info->get_Item(workspace, &item) != S_OK) return out;
  ComPtr<IWorkspaceItemLayerNames> names = item.As<IWorkspaceItemLayerNames>();
  LONG count = 0;
  names->get_LayerNameCount(&count);
  for (LONG i = 0; i < count; ++i) {
    BString layer, dataset;
    names->GetLayerName(i, layer.Out(), dataset.Out());
    out.emplace_back(layer.c_str(), dataset.c_str());
  }
  return out;
}

// Counts through the container's second interface, independently of Names, so the tests can check
// that the two agree. -1 means the interface or the workspace's list is missing, which keeps that
// apart from a list with 0 layers.
LONG LayerCount(IWorkspaceItemContainer* info, IWorkspace* workspace) {
  ComPtr<IUnknown> held;
  if (info->QueryInterface(IID_IWorkspaceLayers, reinterpret_cast<void**>(&held)) != S_OK) return -1;
  ComPtr<IWorkspaceLayers> layers = held.As<IWorkspaceLayers>();
  ComPtr<IUnknown> list;
  if (layers->get_Layers(workspace, &list) != S_OK) return -1;
  LONG count = 0;
  list.As<IWorkspaceLayerList>()->get_Count(&count);
  return count;
}

// The layers of the sample GeoPackage as OGR lists them.
std::set<std::wstring> OgrLayers() {
  std::set<std::wstring> names;
  // Reads the file directly through GDAL, so the expected names do not come from the code under
  // test. A failed open gives an empty set, and each dataset lookup against it then fails.
  GDALDatasetH ds = GDALOpenEx((test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR, nullptr,
                               nullptr, nullptr);
  if (!ds) return names;
  for (int i = 0; i < GDALDatasetGetLayerCount(ds); ++i)
    names.insert(ole::FromUtf8(OGR_L_GetName(GDALDatasetGetLayer(ds, i))));
  // The layer handles and their name strings belong to the dataset, so the names have to be
  // converted and stored before this close.
  GDALClose(ds);
  return names;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own newly created
// container and no fill carries over.
class WorkspaceInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessAttach();
    ComPtr<IClassFactory> factory;
    // Attach takes over the pointer without adding a reference, as is needed for an object fresh
    // from new.
    factory.Attach(new ClassFactory<MapServerWorkspaceInfo>());
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IWorkspaceItemContainer, info_.OutVoid()));
  }
  // Builds an engine map from the first map item of the sample document, with the document serving
  // as its repository. Only a failed open is turned into an empty pointer here, so the caller
  // asserts the result before using it.
  ComPtr<IMEMap> SampleMap() {
    ComPtr<IProjectDocument> document = CreateProjectDocument();
    if (FAILED(document->Open(ole::FromUtf8(Sample().string()).c_str(), 0))) return {};
    ComPtr<IEnumCIMItems> items;
    document->GetItems(ovraProjectItemMap, &items);
    ComPtr<IUnknown> item;
    items->Next(&item);
    ComPtr<IMEMap> map;
    CreateMEMap(item.As<ICIMMapDefinition>(), document.As<ICIMRepository>(), &map);
    // Keeps the document alive for the rest of the test, since the map was created over it and the
    // local pointer ends with this function.
    documents_.push_back(document);
    return map;
  }
  static std::filesystem::path Sample() { return test::SamplesDir() / "countries.msd"; }
  ComPtr<IWorkspaceItemContainer> info_;
  std::vector<ComPtr<IProjectDocument>> documents_;
};

TEST_F(WorkspaceInfo, TheServiceDefinitionListsTheGeoPackageOnce) {
  ASSERT_EQ(S_OK, info_->FillFromFile(BString(ole::FromUtf8(Sample().string()).c_str()), nullptr));
  std::vector<ComPtr<IWorkspace>> workspaces = Workspaces(info_);
  ASSERT_EQ(1u, workspaces.size());
  const auto names = Names(info_, workspaces[0]);
  ASSERT_EQ(2u, names.size());
  EXPECT_EQ(L"Cities", names[0].first);
  EXPECT_EQ(L"Countries", names[1].first);
  // The dataset names must be real layers of the GeoPackage, whereas the names checked above are
  // the display names from the document.
  const std::set<std::wstring> ogr = OgrLayers();
  for (const auto& [layer, dataset] : names) EXPECT_TRUE(ogr.count(dataset)) << dataset;
  EXPECT_EQ(2, LayerCount(info_, workspaces[0]));
  // A second definition fill adds to the same workspace.
  ASSERT_EQ(S_OK, info_->FillFromFile(BString(ole::FromUtf8(Sample().string()).c_str()), BString(L"world")));
  // The repeated layers are listed again, not merged: 2 from the first fill and 2 from the second
  // make 4 names and 4 layers, under the same workspace pointer.
  std::vector<ComPtr<IWorkspace>> again = Workspaces(info_);
  ASSERT_EQ(1u, again.size());
  EXPECT_EQ(workspaces[0].get(), again[0].get()) << "one GeoPackage, one workspace";
  EXPECT_EQ(4u, Names(info_, again[0]).size());
  EXPECT_EQ(4, LayerCount(info_, again[0]));
}

TEST_F(WorkspaceInfo, AMapFillReplacesWhatWasThere) {
  ASSERT_EQ(S_OK, info_->FillFromFile(BString(ole::FromUtf8(Sample().string()).c_str()), nullptr));
  // Holding this reference matters for the inequality check below: were the old workspace freed,
  // the new one could be allocated at the same address and look unchanged.
  ComPtr<IWorkspace> before = Workspaces(info_).at(0);
  ComPtr<IMEMap> map = SampleMap();
  ASSERT_TRUE(map);
  ASSERT_EQ(S_OK, info_->FillFromMap(map.As<IUnknown>()));
  std::vector<ComPtr<IWorkspace>> workspaces = Workspaces(info_);
  ASSERT_EQ(1u, workspaces.size()) << "the map's layers share their GeoPackage's workspace";
  EXPECT_NE(before.get(), workspaces[0].get());
  ComPtr<IUnknown> gone;
  // The replaced workspace is a valid key that is no longer listed, hence S_FALSE with a null
  // item; a null key is an error instead, as Refusals shows.
  EXPECT_EQ(S_FALSE, info_->get_Item(before, &gone));
  EXPECT_FALSE(gone);
  EXPECT_EQ(2u, Names(info_, workspaces[0]).size());
  EXPECT_EQ(2, LayerCount(info_, workspaces[0]));

  // The layer records: numbers, dataset and the fields as the document shows them.
  ComPtr<IUnknown> item;
  ASSERT_EQ(S_OK, info_->get_Item(workspaces[0], &item));
  ComPtr<IWorkspaceItemLayerNumbers> numbers = item.As<IWorkspaceItemLayerNumbers>();
  // Starting at -1 makes a call that leaves the number unset fail the check, which expects 1 for
  // the second entry.
  LONG count = 0, number = -1;
  numbers->get_LayerNumberCount(&count);
  ASSERT_EQ(2, count);
  BString dataset;
  numbers->GetLayerNumber(1, &number, dataset.Out());
  EXPECT_EQ(1, number);
  EXPECT_EQ(std::wstring(L"countries"), dataset.c_str());
  ComPtr<IUnknown> held;
  // Records are looked up by layer name, "Countries", not by the dataset name "countries" checked
  // just above.
  ASSERT_EQ(S_OK, item.As<IWorkspaceItemLayerRecords>()->GetLayerRecord(BString(L"Countries"), &held));
  ComPtr<ILayerRecord> record = held.As<ILayerRecord>();
  ComPtr<IUnknown> fieldsHeld;
  record->get_Fields(&fieldsHeld);
  ComPtr<IFieldRecordList> fields = fieldsHeld.As<IFieldRecordList>();
  fields->get_Count(&count);
  // Stays false both when pop_est is missing and when its alias differs, so the single check after
  // the loop covers both.
  bool sawPopulation = false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IFieldRecord> field;
    fields->get_Element(i, &field);
    BString name, alias;
    field->get_Name(name.Out());
    field->get_Alias(alias.Out());
    if (std::wstring(name.c_str()) == L"pop_est") sawPopulation = std::wstring(alias.c_str()) == L"Population";
  }
  EXPECT_TRUE(sawPopulation) << "the document's alias";

  // Filled from the service object: the same workspace count, through its default map.
  ComPtr<IClassFactory> factory;
  factory.Attach(new ClassFactory<Osmirex>());
  ComPtr<IUnknown> object;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()));
  ComPtr<IMapServer> server = object.As<IMapServer>();
  // The cast is valid only because the object was made by the Osmirex factory just above. Setting
  // the engine of the first instance gives the service the map already opened here, so the fill
  // has to reach that map through the service object.
  static_cast<Osmirex*>(server.get())->instances.instances.front()->engine =
      std::make_shared<DynamicMapService>(map, ConfigurationParameters{}, nullptr, false);
  ASSERT_EQ(S_OK, info_->FillFromMap(object));
  EXPECT_EQ(1u, Workspaces(info_).size());
}

TEST_F(WorkspaceInfo, Refusals) {
  // The calls are stored as lambdas so that each runs in the loop below, where a mismatch is
  // reported with its case name. The codes differ by kind: a null object or out pointer gives
  // E_POINTER, an object that is no map or a null path E_INVALIDARG, and an unknown map name in a
  // service definition E_FAIL.
  struct Case {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
  } cases[] = {
      {"null map", [&] { return info_->FillFromMap(nullptr); }, E_POINTER},
      {"no map", [&] { return info_->FillFromMap(CreateLongArray().As<IUnknown>()); }, E_INVALIDARG},
      {"null path", [&] { return info_->FillFromFile(nullptr, nullptr); }, E_INVALIDARG},
      {"empty path", [&] { return info_->FillFromFile(BString(L""), nullptr); }, E_INVALIDARG},
      {"no such map", [&] { return info_->FillFromFile(BString(ole::FromUtf8(Sample().string()).c_str()), BString(L"Atlas")); }, E_FAIL},
      {"null enumerator", [&] { return info_->Enumerate(nullptr); }, E_POINTER},
      {"null workspace", [&] { ComPtr<IUnknown> item; return info_->get_Item(nullptr, &item); }, E_POINTER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.call()) << c.name;
  // A file the map document cannot read fails; a ".MSD" is a service definition.
  test::TempDir dir;
  std::filesystem::copy_file(Sample(), dir / "upper.MSD");
  std::filesystem::copy_file(test::SamplesDir() / "naturalearth.gpkg", dir / "naturalearth.gpkg");
  // Same bytes as upper.MSD, so only the extension can account for one being refused and the other
  // accepted.
  std::filesystem::copy_file(Sample(), dir / "other.mxd");
  EXPECT_TRUE(FAILED(info_->FillFromFile(BString(ole::FromUtf8((dir / "other.mxd").string()).c_str()), nullptr)));
  // Also shows that none of the refused calls above left an entry behind.
  EXPECT_TRUE(Workspaces(info_).empty());
  ASSERT_EQ(S_OK, info_->FillFromFile(BString(ole::FromUtf8((dir / "upper.MSD").string()).c_str()), nullptr));
  EXPECT_EQ(1u, Workspaces(info_).size());
}

// Another document file is read whole by the map document: the map of its view or the
// named one, replacing what the tables held; a name no map bears is refused.
TEST_F(WorkspaceInfo, AProjectFileFillsFromItsMap) {
  test::TempDir dir;
  std::filesystem::copy_file(Sample(), dir / "countries.kolt");
  std::filesystem::copy_file(test::SamplesDir() / "naturalearth.gpkg", dir / "naturalearth.gpkg");
  const BString project(ole::FromUtf8((dir / "countries.kolt").string()).c_str());
  // Fills the tables first so that replacing can be told from adding: if the project fill added
  // its layers, the next count would be 4 names instead of 2.
  ASSERT_EQ(S_OK, info_->FillFromFile(BString(ole::FromUtf8(Sample().string()).c_str()), nullptr));
  ComPtr<IWorkspace> before = Workspaces(info_).at(0);
  const std::set<std::wstring> ogr = OgrLayers();
  // The cast gives both elements the type const wchar_t*; a bare nullptr would have its own type
  // and the list's element type could not be deduced. Null selects the view's map.
  for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L"WORLD"}) {
    const BString mapName(name);
    ASSERT_EQ(S_OK, info_->FillFromFile(project, mapName)) << (name ? "named" : "view");
    std::vector<ComPtr<IWorkspace>> workspaces = Workspaces(info_);
    ASSERT_EQ(1u, workspaces.size());
    EXPECT_NE(before.get(), workspaces[0].get());
    // Moves the comparison on by one round, so the second fill must replace the first project
    // fill's workspace, and keeps that workspace alive meanwhile.
    before = workspaces[0];
    const auto names = Names(info_, workspaces[0]);
    ASSERT_EQ(2u, names.size()) << "replaced, not added to";
    EXPECT_EQ(L"Cities", names[0].first);
    EXPECT_EQ(L"Countries", names[1].first);
    for (const auto& [layer, dataset] : names) EXPECT_TRUE(ogr.count(dataset)) << dataset;
    EXPECT_EQ(2, LayerCount(info_, workspaces[0]));
    ComPtr<IUnknown> item, record;
    ASSERT_EQ(S_OK, info_->get_Item(workspaces[0], &item));
    EXPECT_EQ(S_OK, item.As<IWorkspaceItemLayerRecords>()->GetLayerRecord(BString(L"Countries"), &record));
  }
  // The same unknown name gives E_FAIL for a service definition, so the two routes report it
  // differently.
  EXPECT_EQ(E_INVALIDARG, info_->FillFromFile(project, BString(L"Atlas")));
}

// A map document opens without a password: one given is refused rather than ignored, and
// the document stays closed.
TEST_F(WorkspaceInfo, TheMapDocumentRefusesAPassword) {
  ComPtr<IMapDocument> document;
  ASSERT_EQ(S_OK, QzCreateInstance(servimo::CLSID_MapDocument, nullptr, CLSCTX_ALL, IID_IMapDocument,
                                   document.OutVoid()));
  const BString path(ole::FromUtf8(Sample().string()).c_str());
  LONG count = 0;
  EXPECT_EQ(E_INVALIDARG, document->Open(path, BString(L"secret")));
  // The map count can be read only from an open document, so this failure proves that the refused
  // call opened nothing. The same object must still open afterwards.
  EXPECT_EQ(E_FAIL, document->get_MapCount(&count));
  ASSERT_EQ(S_OK, document->Open(path, BString(L"")));
  ASSERT_EQ(S_OK, document->get_MapCount(&count));
  EXPECT_EQ(1, count);
}

// Opens one file 40 times and relies on each open giving a distinct workspace object, as the count
// of 40 confirms. The vector keeps them all alive, so no address, and therefore no key, can
// repeat.
TEST(WorkspaceTable, ChainsKeepTheirOrderAndReplaceValues) {
  WorkspaceTable table;
  std::vector<ComPtr<IWorkspace>> workspaces;
  ComPtr<IWorkspaceFactory> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(tabulon::CLSID_GeoPackageWorkspaceFactory, nullptr, CLSCTX_ALL,
                                   IID_IWorkspaceFactory, factory.OutVoid()));
  for (int i = 0; i < 40; ++i) {
    ComPtr<IWorkspace> w;
    ASSERT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8((test::SamplesDir() / "naturalearth.gpkg").string()).c_str()), &w));
    table.Insert(w, CreateLongArray().As<IUnknown>());
    workspaces.push_back(w);
  }
  EXPECT_EQ(40u, table.Count());
  ComPtr<IUnknown> value = CreateLongArray().As<IUnknown>();
  // Inserting under an existing key swaps the value and adds no entry: the count stays at 40 and
  // Find returns the new object.
  table.Insert(workspaces[7], value);
  EXPECT_EQ(40u, table.Count());
  EXPECT_EQ(value.get(), table.Find(workspaces[7]).get());
  // Walked bucket by bucket, each chain ascending by hash.
  uint32_t lastBucket = 0, lastHash = 0;
  size_t seen = 0;
  table.ForEach([&](IWorkspace* w, IUnknown*) {
    // The addresses change from run to run, so the order is checked by relation and not against a
    // fixed sequence. Hashes are compared only within one bucket, as they start over in the next,
    // and equal hashes are allowed because different addresses may collide.
    const uint32_t hash = WorkspaceTable::Hash(w), bucket = hash % WorkspaceTable::kBuckets;
    EXPECT_GE(bucket, lastBucket);
    if (bucket == lastBucket && seen) {
      EXPECT_GE(hash, lastHash);
    }
    lastBucket = bucket, lastHash = hash, ++seen;
  });
  EXPECT_EQ(40u, seen);
  // djb2 over the address's bytes, least significant first, kept to 31 bits.
  uint32_t expected = 5381;
  // The lowest byte, 0x08, goes first: 5381 * 33 + 8 = 177581, then 177581 * 33 + 7 = 5860180. The
  // fourth step passes 32 bits, and unsigned arithmetic wraps there by definition. The mask then
  // clears the top bit.
  for (uint32_t b : {0x08u, 0x07u, 0x06u, 0x05u, 0x04u, 0x03u, 0x02u, 0x01u}) expected = expected * 33 + b;
  // The address is made up, so Hash may use only the pointer's value and must not read through it.
  // The eight bytes also assume 64-bit pointers.
  EXPECT_EQ(expected & 0x7FFFFFFF, WorkspaceTable::Hash(reinterpret_cast<void*>(uintptr_t(0x0102030405060708ull))));
}

}  // namespace
}  // namespace ovra
