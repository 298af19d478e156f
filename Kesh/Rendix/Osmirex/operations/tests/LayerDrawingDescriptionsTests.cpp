// Default layer drawing descriptions of the sample service: classic renderers and labels
// per layer, bad ids left out, their XML reading back equal, and precomputed "_LDD.xml"
// files read only in mode 0.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include <Carto/ClassicSymbols.h>
#include <Carto/ServerSymbolOutputOptions.h>
#include <Qzbase/Streams.h>
#include <Qzbase/XMLSerializer.h>
#include <Tabulon/Table.h>
#include <ole/guid.h>
#include <ole/olefont.h>

#include "OgrQueries.h"
#include "SampleMapFixture.h"
#include "operations/LayerDrawingDescriptions.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

// A dataset that only has a name.
class NamedDataset : public QzObject<IDataset> {
 public:
  explicit NamedDataset(const wchar_t* name) : name_(name) {}
  HRESULT get_Name(BSTR* name) override { return BString(name_).CopyTo(name); }
  // The comma operator sets the type to zero and then yields S_OK; a null pointer gives E_POINTER
  // and is not written through.
  HRESULT get_Type(LONG* type) override { return type ? (*type = 0, S_OK) : E_POINTER; }
  // The out pointer is nulled before E_NOTIMPL is returned, so a caller that looks at it after the
  // failure finds null and not a leftover value.
  HRESULT get_Workspace(IWorkspace** workspace) override { return workspace ? (*workspace = nullptr, E_NOTIMPL) : E_POINTER; }

 private:
  std::wstring name_;
};

// Attach takes over the reference the new object starts with, so the returned pointer is its
// single owner. The cast picks the IDataset base as the identity that is handed out.
ComPtr<IUnknown> Dataset(const wchar_t* name) {
  ComPtr<IUnknown> out;
  out.Attach(static_cast<IDataset*>(new NamedDataset(name)));
  return out;
}

// A feature layer definition with nothing but its name set, which is the part of a layer that
// shows in the expected cache paths.
ComPtr<IUnknown> LayerNamed(const wchar_t* name) {
  ComPtr<ICIMLayerDefinition> layer = CreateAs<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  layer->put_Name(name);
  return layer.As<IUnknown>();
}

// The expected path is the output folder, the service's folder name if it has one, then map, id
// and layer joined by underscores. Dots and slashes in the names become underscores: map ".."
// gives two, and "../../etc/x" gives six, then "etc_x", hence "___7_______etc_x_". With an empty
// map name or no layer the path stops at the folder, yet the virtual directory is still filled in.
TEST(DrawingDescriptionCacheName, StaysInTheOutputFolder) {
  ServiceInstance instance;
  instance.physicalOutputDirectory = String(L"/srv/out/");
  instance.virtualOutputDirectory = String(L"http://host/out/");
  const struct {
    const wchar_t* folder;
    const wchar_t* map;
    LONG id;
    // Null here means that no layer object is passed at all, which differs from a layer whose name
    // is empty.
    const wchar_t* layer;
    const wchar_t* path;
    const wchar_t* virtualDirectory;
  } cases[] = {
      {L"", L"Parcels", 3, L"Roads", L"/srv/out/Parcels_3_Roads_", L"http://host/out/"},
      {L"Countries_MapServer", L"Parcels", 3, L"Roads", L"/srv/out/Countries_MapServer/Parcels_3_Roads_",
       L"http://host/out/Countries_MapServer/"},
      {L"S_MapServer", L"..", 7, L"../../etc/x", L"/srv/out/S_MapServer/___7_______etc_x_", L"http://host/out/S_MapServer/"},
      {L"S_MapServer", L"", 3, L"Roads", L"/srv/out/S_MapServer/", L"http://host/out/S_MapServer/"},
      {L"S_MapServer", L"Parcels", 3, nullptr, L"/srv/out/S_MapServer/", L"http://host/out/S_MapServer/"},
  };
  // This test has no fixture, so it sets the process up and makes the service object through the
  // class factory itself.
  ProcessAttach();
  ComPtr<IClassFactory> factory;
  factory.Attach(new ClassFactory<Osmirex>());
  ComPtr<IUnknown> object;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()));
  // The cast from the interface to the class is valid because the factory above makes an Osmirex.
  // The raw pointer holds no reference: the temporary IMapServer pointer is gone after this line,
  // and `object` keeps the service alive for the loop.
  Osmirex* service = static_cast<Osmirex*>(object.As<IMapServer>().get());
  for (const auto& c : cases) {
    service->serviceTypeName = String(c.folder);
    String path, virtualDirectory;
    // The Dataset and LayerNamed results are temporaries that live until the end of this full
    // expression, so their raw pointers stay valid during the call but must not be kept
    // afterwards.
    BuildDrawingDescriptionCacheName(service, &instance, Dataset(c.map).get(), c.layer ? LayerNamed(c.layer).get() : nullptr,
                                     c.id, path, virtualDirectory);
    EXPECT_EQ(std::wstring(c.path), path.str());
    EXPECT_EQ(std::wstring(c.virtualDirectory), virtualDirectory.str());
  }
  // With no service there is no folder part, so the path is the one of the first table row. The
  // name already ends in an underscore, and adding "_LDD.xml" therefore gives two in a row.
  String path, virtualDirectory;
  BuildDrawingDescriptionCacheName(nullptr, &instance, Dataset(L"Parcels").get(), LayerNamed(L"Roads").get(), 3, path,
                                   virtualDirectory);
  EXPECT_EQ(L"/srv/out/Parcels_3_Roads__LDD.xml", path.str() + L"_LDD.xml");
}

class LayerDrawingDescriptionsTest : public SampleMapFixture {
 protected:
  // Both output folders have to be set for stored files to be found: the physical one says where
  // they lie, and an empty virtual one turns the lookup off, as
  // StoredDescriptionWinsOnlyInModeZero checks. The service type name adds the
  // "Countries_MapServer" subfolder to both.
  void SetUp() override {
    SampleMapFixture::SetUp();
    service_->serviceTypeName = String(L"Countries_MapServer");
    instance_->physicalOutputDirectory = String(ole::FromUtf8(output_.Path().string()) + L"/");
    instance_->virtualOutputDirectory = String(L"http://localhost/output/");
    instance_->mapName = String(L"World");  // recorded when a service connects its map
  }
  // Asks with an empty map name, which the service accepts. The result code is checked with
  // EXPECT, so a wrong one is reported and the test goes on with whatever list came back.
  ComPtr<ILayerDrawingDescriptions> Describe(std::initializer_list<LONG> ids, IUnknown* options = nullptr,
                                             HRESULT expected = S_OK) {
    ComPtr<ILongArray> array = CreateLongArray();
    for (LONG id : ids) array->Add(id);
    ComPtr<IUnknown> out;
    EXPECT_EQ(expected, service_->GetDefaultLayerDrawingDescriptions(BString(), array.get(), options, &out));
    return out.As<ILayerDrawingDescriptions>();
  }
  // The index is a position in the answered list and not a layer id: after asking for 0, 1, 2, 3
  // and 99, index 1 holds layer 2. A null list gives a null element.
  static ComPtr<IFeatureLayerDrawingDescription> Element(ILayerDrawingDescriptions* list, LONG index) {
    ComPtr<IFeatureLayerDrawingDescription> item;
    if (list) list->get_Element(index, &item);
    return item;
  }
  // Starts from -1 so that a null list or a failed count can't be taken for an empty list.
  static LONG Count(ILayerDrawingDescriptions* list) {
    LONG count = -1;
    if (list) list->get_Count(&count);
    return count;
  }
  // The picture output mode is what decides whether a stored file may answer: 0 allows it, while
  // 1, 2 and -1 have the description built.
  static ComPtr<IUnknown> Options(LONG mode, VARIANT_BOOL convert = VARIANT_FALSE) {
    ComPtr<IServerSymbolOutputOptions> options =
        CreateAs<IServerSymbolOutputOptions>(carto::CLSID_ServerSymbolOutputOptions);
    options->put_PictureOutputMode(mode);
    options->put_ConvertLabelExpressions(convert);
    return options.As<IUnknown>();
  }
  // Writes a stored description of layer 2 with its own id and transparency; its path.
  std::string WriteStoredDescription(const std::string& content = std::string()) {
    // The file name comes from the same builder, fed with the engine's map, layer 2's definition
    // and id 2. The stored file therefore lands where the service looks when it is asked for layer
    // 2; another map, layer or id here would leave it unfound.
    ComPtr<ICIMLayerDefinition> definition;
    instance_->engine->Layer(2)->get_LayerDefinition(&definition);
    String path, virtualDirectory;
    BuildDrawingDescriptionCacheName(service_, instance_, instance_->engine->GetMap(), definition.get(), 2, path,
                                     virtualDirectory);
    std::string file = ole::ToUtf8(path.str() + L"_LDD.xml");
    // The service's subfolder is not there yet in a new output folder, and an ofstream does not
    // create folders.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::string text = content;
    // Empty content selects the default description, with id 42 and transparency 11 and no
    // renderer. The file is stored for layer 2, so an answer with id 42 can have come from nowhere
    // but the file.
    if (text.empty()) {
      ComPtr<IFeatureLayerDrawingDescription> stored =
          CreateAs<IFeatureLayerDrawingDescription>(carto::CLSID_FeatureLayerDrawingDescription);
      stored->put_LayerID(42);
      stored->put_Transparency(11);
      ComPtr<IStream> stream = CreateAs<IStream>(CLSID_MemoryBlobStream);
      EXPECT_EQ(S_OK, CreateXMLSerializer()->WriteObject(stream.get(), BString(L"LayerDrawingDescription"), nullptr,
                                                         stored.As<IUnknown>().get()));
      // Writing leaves the position at the end of the stream; without going back to the start the
      // loop below would read nothing.
      LARGE_INTEGER start{};
      stream->Seek(start, STREAM_SEEK_SET, nullptr);
      char buffer[512];
      ULONG read = 0;
      while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read) text.append(buffer, read);
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the service reads it. Opening it also truncates, so a second call in a test
    // replaces the first description.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  // Google Test builds a new fixture object for each test, so a file stored by one test is not in
  // the output folder of the next.
  test::TempDir output_{"ovra-ldd"};
};

TEST_F(LayerDrawingDescriptionsTest, SampleLayersGetClassicRenderersAndLabels) {
  // The capture has to exist before Describe runs, since the messages about ids 1, 3 and 99 are
  // logged during that call.
  LogCapture log(5);
  ComPtr<ILayerDrawingDescriptions> list = Describe({0, 1, 2, 3, 99});
  ASSERT_EQ(2, Count(list.get()));  // the group layer, the table and id 99 give none
  // Collected as a set, so neither the order of the messages nor a repeated one matters, but an
  // extra or a missing id does.
  std::set<std::wstring> ids;
  for (const QzLogRecord& record : log.WithCode(10838)) ids.insert(record.text);
  EXPECT_EQ((std::set<std::wstring>{L"Table or Layer not found with ID: 1.", L"Table or Layer not found with ID: 3.",
                                    L"Table or Layer not found with ID: 99."}),
            ids);

  // The ids that were left out take no place in the list, so layer 2 follows layer 0 directly at
  // index 1.
  ComPtr<IFeatureLayerDrawingDescription> cities = Element(list.get(), 0), countries = Element(list.get(), 1);
  LONG id = -1;
  cities->get_LayerID(&id);
  EXPECT_EQ(0, id);
  countries->get_LayerID(&id);
  EXPECT_EQ(2, id);

  ComPtr<IUnknown> renderer;
  cities->get_FeatureRenderer(&renderer);
  ComPtr<ISimpleRenderer> simple = renderer.As<ISimpleRenderer>();
  ASSERT_TRUE(simple);
  ComPtr<IUnknown> symbol;
  simple->get_Symbol(&symbol);
  EXPECT_TRUE(symbol.As<ISimpleMarkerSymbol>());

  countries->get_FeatureRenderer(&renderer);
  ComPtr<IUniqueValueRenderer> unique = renderer.As<IUniqueValueRenderer>();
  ASSERT_TRUE(unique);
  ComPtr<IUniqueValueInfos> values;
  unique->get_Values(&values);
  ASSERT_TRUE(values);
  LONG count = 0;
  values->get_Count(&count);
  // Every value is a continent of the data (GDAL's SQL), each once.
  QzRegisterGdalDrivers();
  // The data is opened a second time through GDAL, past the service, so the continents used for
  // comparison do not depend on the renderer conversion under test.
  std::unique_ptr<GDALDataset> data(GDALDataset::Open((test::SamplesDir() / "naturalearth.gpkg").string().c_str(),
                                                      GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(data);
  std::set<std::string> continents;
  for (const auto& row : testsupport::SqlRows(*data, "SELECT DISTINCT continent FROM countries")) continents.insert(row[0]);
  std::set<std::string> seen;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUniqueValueInfo> value;
    values->get_Element(i, &value);
    BString text;
    value->get_Value(text.Out());
    EXPECT_TRUE(continents.count(text.ToUtf8())) << text.ToUtf8();
    // insert().second is false when the value is already in the set, so a continent listed twice
    // fails here.
    EXPECT_TRUE(seen.insert(text.ToUtf8()).second);
  }
  EXPECT_EQ(6, count);  // the six continents the document's renderer lists

  // Labels: the cities' class places around the point (no classic class, labels dropped),
  // the countries' class gets its Corvane polygon placement.
  ComPtr<ILabelingDescription> labeling;
  cities->get_LabelingDescription(&labeling);
  EXPECT_FALSE(labeling);
  countries->get_LabelingDescription(&labeling);
  ASSERT_TRUE(labeling);
  ComPtr<ILabelClasses> classes;
  labeling->get_LabelClasses(&classes);
  ComPtr<ILabelClass> item;
  ASSERT_EQ(S_OK, classes->get_Element(0, &item));
  ComPtr<IUnknown> placement;
  item->get_Placement(&placement);
  EXPECT_TRUE(placement.As<IPolygonPlacement>());
}

// Covers the refusals of both operations and the one success without an object. The list operation
// answers E_FAIL for an unknown map, where the single-layer operation answers E_INVALIDARG.
TEST_F(LayerDrawingDescriptionsTest, ArgumentsAndEmptyLists) {
  ComPtr<ILongArray> ids = CreateLongArray();
  ComPtr<IUnknown> out;
  EXPECT_EQ(E_POINTER, service_->GetDefaultLayerDrawingDescriptions(BString(), ids.get(), nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, service_->GetDefaultLayerDrawingDescriptions(BString(), nullptr, nullptr, &out));
  // An empty id list succeeds and leaves the result null, so S_OK alone does not promise a caller
  // an object.
  EXPECT_EQ(S_OK, service_->GetDefaultLayerDrawingDescriptions(BString(), ids.get(), nullptr, &out));
  EXPECT_FALSE(out);
  // Created after the earlier refusals, so the single 10836 record counted below belongs to the
  // unknown map.
  LogCapture log(1);
  EXPECT_EQ(E_FAIL, service_->GetDefaultLayerDrawingDescriptions(BString(L"Nowhere"), ids.get(), nullptr, &out));
  EXPECT_EQ(1u, log.WithCode(10836).size());

  // The single-layer operation refuses a null map name and an unknown map.
  EXPECT_EQ(E_INVALIDARG, service_->GetLayerDrawingDescriptionByID(nullptr, 2, 0, &out));
  EXPECT_EQ(E_INVALIDARG, service_->GetLayerDrawingDescriptionByID(BString(L"Nowhere"), 2, 0, &out));
  // Layer 1 is the group layer. Asked for alone it is an invalid argument, while the list
  // operation leaves it out, logs it and goes on.
  EXPECT_EQ(E_INVALIDARG, service_->GetLayerDrawingDescriptionByID(BString(L"World"), 1, 0, &out));
  ASSERT_EQ(S_OK, service_->GetLayerDrawingDescriptionByID(BString(L"World"), 2, 2, &out));
  EXPECT_TRUE(out.As<IFeatureLayerDrawingDescription>());
}

// The definition fetched here is the one the service reads, so the change shows in the next
// answer. 37.9 must give 37; rounding to the nearest number would give 38.
TEST_F(LayerDrawingDescriptionsTest, TransparencyTruncates) {
  ComPtr<ICIMLayerDefinition> definition;
  instance_->engine->Layer(2)->get_LayerDefinition(&definition);
  definition->put_Transparency(37.9);
  ComPtr<ILayerDrawingDescriptions> list = Describe({2});
  LONG transparency = -1;
  Element(list.get(), 0)->get_Transparency(&transparency);
  EXPECT_EQ(37, transparency);
}

TEST_F(LayerDrawingDescriptionsTest, RendererKindsWithoutConversion) {
  // A rule renderer whose rule class the data does not have converts to nothing: the layer
  // is described without a renderer. A renderer of no convertible kind gets the fallback.
  struct Case {
    // REFCLSID is a reference in C++, so the table refers to the class id constants and does not
    // copy them.
    REFCLSID kind;
    bool fallback;
  } cases[] = {{CLSID_CIMRuleRenderer, false}, {CLSID_CIMProportionalRenderer, true}};
  for (const Case& c : cases) {
    ComPtr<ICIMLayerDefinition> definition;
    instance_->engine->Layer(2)->get_LayerDefinition(&definition);
    // Each turn puts its renderer into the engine's own definition of layer 2, so the second case
    // replaces what the first one left.
    definition.As<ICIMGeoFeatureLayerDefinition>()->putref_Renderer(CreateAs<ICIMRenderer>(c.kind).get());
    ComPtr<ILayerDrawingDescriptions> list = Describe({2});
    // Even when the renderer converts to nothing the layer stays in the list; a renderer that is
    // missing does not make a layer that is missing.
    ASSERT_EQ(1, Count(list.get()));
    ComPtr<IUnknown> renderer;
    Element(list.get(), 0)->get_FeatureRenderer(&renderer);
    ComPtr<ISimpleRenderer> simple = renderer.As<ISimpleRenderer>();
    EXPECT_EQ(c.fallback, static_cast<bool>(renderer)) << c.fallback;
    // Without the fallback there is no renderer, and so no symbol to look at.
    if (!c.fallback) continue;
    ASSERT_TRUE(simple);
    ComPtr<IUnknown> symbol;
    simple->get_Symbol(&symbol);
    EXPECT_TRUE(symbol);
  }
}

// A request without options behaves like mode 0. The row with -1 shows that the stored file needs
// exactly mode 0, not just a mode below 1.
TEST_F(LayerDrawingDescriptionsTest, StoredDescriptionWinsOnlyInModeZero) {
  WriteStoredDescription();
  const struct {
    LONG mode;
    bool withOptions;
    LONG id;  // 42: the stored file, 2: built
  } cases[] = {{0, false, 42}, {0, true, 42}, {1, true, 2}, {2, true, 2}, {-1, true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ComPtr<ILayerDrawingDescriptions> list = Describe({2}, c.withOptions ? Options(c.mode).get() : nullptr);
    ASSERT_EQ(1, Count(list.get()));
    ComPtr<IFeatureLayerDrawingDescription> description = Element(list.get(), 0);
    LONG id = -1, transparency = -1;
    description->get_LayerID(&id), description->get_Transparency(&transparency);
    EXPECT_EQ(c.id, id);
    ComPtr<IUnknown> renderer;
    description->get_FeatureRenderer(&renderer);
    // The stored default has no renderer and a built description has one, which is a second sign
    // of the source beside the id.
    EXPECT_EQ(c.id == 2, static_cast<bool>(renderer));
    if (c.id == 42) {
      EXPECT_EQ(11, transparency);
    }
  }
  // Without a virtual output folder no file is looked up.
  instance_->virtualOutputDirectory = String();
  // The file is still on disk under the physical folder, so the id 2 expected here shows that the
  // lookup was skipped and not that the file had gone.
  LONG id = -1;
  Element(Describe({2}).get(), 0)->get_LayerID(&id);
  EXPECT_EQ(2, id);
}

// The XML text of `object` written by the object serializer; empty when refused.
std::string XmlOf(IUnknown* object) {
  ComPtr<IStream> stream = CreateAs<IStream>(CLSID_MemoryBlobStream);
  // Anything but S_OK counts as refused, other success codes included, so callers test the text
  // for being empty before they use it.
  if (CreateXMLSerializer()->WriteObject(stream.get(), BString(L"LayerDrawingDescription"), nullptr, object) != S_OK)
    return std::string();
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  std::string text;
  char buffer[512];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read) text.append(buffer, read);
  return text;
}

// The reverse of XmlOf. Text that does not parse, and a read that returns anything but S_OK, both
// give null.
ComPtr<IUnknown> ObjectOf(const std::string& text) {
  ComPtr<IStream> stream = CreateAs<IStream>(CLSID_MemoryBlobStream);
  ULONG written = 0;
  stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
  LARGE_INTEGER start{};
  // The reader starts at the current position, which after the write is the end of the text.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  ComPtr<IXMLElementReader> reader = CreateXMLReader();
  ComPtr<IUnknown> object;
  if (FAILED(reader->ReadFrom(stream.get())) ||
      CreateXMLSerializer()->ReadObject(reader.get(), nullptr, nullptr, &object) != S_OK)
    return nullptr;
  return object;
}

TEST_F(LayerDrawingDescriptionsTest, DefaultDescriptionsReadBackFromXMLAndStoredRendererIsReturned) {
  // The whole array, renderers, symbols, colours and labels included, reads back equal.
  ComPtr<ILayerDrawingDescriptions> list = Describe({0, 2});
  ASSERT_EQ(2, Count(list.get()));
  const std::string written = XmlOf(list.As<IUnknown>().get());
  ASSERT_FALSE(written.empty());
  // The class ids of the nested renderer and symbol must appear in the text, since reading back
  // relies on them to know which objects to make.
  EXPECT_NE(std::string::npos, written.find(ole::GuidToStringA(carto::CLSID_UniqueValueRenderer)));
  EXPECT_NE(std::string::npos, written.find(ole::GuidToStringA(carto::CLSID_SimpleMarkerSymbol)));
  ComPtr<IUnknown> back = ObjectOf(written);
  ASSERT_TRUE(back.As<ILayerDrawingDescriptions>());
  // Equality is checked on the text: the objects are written, read and written again, and a
  // property lost in reading would make the second text differ.
  EXPECT_EQ(written, XmlOf(back.get()));

  // The countries' description stored as "_LDD.xml" (with its own id) is what mode 0 gives.
  ComPtr<IFeatureLayerDrawingDescription> countries = Element(list.get(), 1);
  // Changed after `written` was taken, so the round trip above is not touched. The id 42 marks the
  // stored copy, because its renderer equals the built one.
  countries->put_LayerID(42);
  const std::string stored = XmlOf(countries.As<IUnknown>().get());
  ASSERT_FALSE(stored.empty());
  WriteStoredDescription(stored);
  for (LONG mode : {0, 1}) {
    SCOPED_TRACE(mode);
    ComPtr<IFeatureLayerDrawingDescription> description = Element(Describe({2}, Options(mode).get()).get(), 0);
    ASSERT_TRUE(description);
    LONG id = -1;
    description->get_LayerID(&id);
    EXPECT_EQ(mode == 0 ? 42 : 2, id);
    ComPtr<IUnknown> renderer;
    description->get_FeatureRenderer(&renderer);
    ComPtr<IUniqueValueRenderer> unique = renderer.As<IUniqueValueRenderer>();
    ASSERT_TRUE(unique);
    ComPtr<IUniqueValueInfos> values;
    unique->get_Values(&values);
    LONG count = 0;
    if (values) values->get_Count(&count);
    // Both sources carry the six values, so in this test the id is what tells the stored
    // description from the built one.
    EXPECT_EQ(6, count);
    if (mode == 0) {
      EXPECT_EQ(stored, XmlOf(description.As<IUnknown>().get()));
    }
  }
}

TEST_F(LayerDrawingDescriptionsTest, UnreadableOrForeignFilesAreIgnored) {
  // The opening tag of a description of the right class. The entity case and the extra element
  // case add their content and the closing tag to it, so in those two the class is not the reason
  // for leaving the file out.
  const std::string description = "<D clsid=\"" + ole::GuidToStringA(carto::CLSID_FeatureLayerDrawingDescription) + "\">";
  // The last entry has the right class and a readable LayerID of 1, but also an element the class
  // does not know. It must be dropped as a whole: an answer with id 1 would mean that the part
  // before the unknown element was kept.
  const std::string files[] = {
      "not xml at all",
      "<?xml version=\"1.0\"?><!DOCTYPE D [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + description +
          "<LayerID>&e;</LayerID></D>",
      // another object, and an object of a class that reads nothing
      "<D clsid=\"" + ole::GuidToStringA(carto::CLSID_LinePlacement) + "\"><PositionCode>1</PositionCode></D>",
      "<D clsid=\"" + ole::GuidToStringA(carto::CLSID_SimpleRenderer) + "\"/>",
      description + "<LayerID>1</LayerID><Extra/></D>",
  };
  for (const std::string& content : files) {
    SCOPED_TRACE(content);
    WriteStoredDescription(content);
    ComPtr<ILayerDrawingDescriptions> list = Describe({2});
    ASSERT_EQ(1, Count(list.get()));
    LONG id = -1;
    Element(list.get(), 0)->get_LayerID(&id);
    // Id 2 means the description was built from the map, so a file that can't be used costs the
    // caller neither an error nor a missing layer.
    EXPECT_EQ(2, id);
  }
}

// The registry change stays in the child process of the death test.
using LayerDrawingDescriptionsDeathTest = LayerDrawingDescriptionsTest;
// The alias gives the same fixture a second suite name. Google Test runs suites whose names end in
// DeathTest before the others.
TEST_F(LayerDrawingDescriptionsDeathTest, ArrayThatCannotBeMadeFailsTheCall) {
  // The class is registered again with a creator that fails, so the array can't be made.
  // std::_Exit ends the child at once without running destructors, and its code carries the
  // result: 0 if the call returned E_OUTOFMEMORY and left the pointer null, 1 otherwise.
  EXPECT_EXIT(
      {
        QzRegisterClass(carto::CLSID_LayerDrawingDescriptions, L"LayerDrawingDescriptions",
                        [](IUnknown*, REFIID, void**) -> HRESULT { return E_OUTOFMEMORY; });
        ComPtr<ILongArray> ids = CreateLongArray();
        ids->Add(2);
        ComPtr<IUnknown> out;
        HRESULT hr = service_->GetDefaultLayerDrawingDescriptions(BString(), ids.get(), nullptr, &out);
        std::_Exit(hr == E_OUTOFMEMORY && !out ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A stored description whose symbol is a picture marker carries the picture and its bytes;
// mode 0 answers them as they were stored.
TEST_F(LayerDrawingDescriptionsTest, StoredPictureSymbolsComeBackWithTheirPictures) {
  // A 1 x 1 pixel BMP (24 bits, one red pixel) as a picture file holds it.
  std::string bmp = {'B', 'M'};
  // Appends the low byte first, as BMP headers need: 58 becomes 3A 00 00 00. Shifting by hand
  // makes the result independent of the machine's byte order.
  auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<char>((v >> (8 * i)) & 0xFF)); };
  auto le16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) bmp.push_back(static_cast<char>((v >> (8 * i)) & 0xFF)); };
  // The comma operator runs the calls from left to right, which fixes the order of the header
  // fields. The file size 58 is the 54 bytes before the pixels plus one padded row of 4.
  le32(58), le32(0), le32(54), le32(40), le32(1), le32(1), le16(1), le16(24), le32(0), le32(4), le32(2835), le32(2835),
      le32(0), le32(0);
  // The length is given because the text contains zero bytes; built from the pointer alone the
  // string would be empty. A BMP pixel is stored as blue, green, red, so FF comes third, and the
  // fourth byte pads the row to 4.
  bmp += std::string("\x00\x00\xFF\x00", 4);
  test::TempDir pictures{"ldd-picture"};
  const std::filesystem::path file = pictures.Path() / "red.bmp";
  { std::ofstream(file, std::ios::binary) << bmp; }
  ComPtr<IPictureMarkerSymbol> marker = CreatePictureMarkerSymbol();
  ASSERT_EQ(S_OK, marker.As<IPictureFromFile>()->LoadPictureFromFile(cartoPictureBMP, BString(file.wstring().c_str())));
  // 21 is the 8 signature bytes plus the 13 of " swatch bytes". It is no decodable picture; the
  // bytes are just compared as they come back.
  const std::string swatch("\x89PNG\r\n\x1A\n swatch bytes", 21);
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(swatch.size()));
  std::memcpy(bytes->pvData, swatch.data(), swatch.size());
  ASSERT_EQ(S_OK, marker.As<IPictureSourceText>()->put_PictureBytes(bytes));
  ComPtr<ISimpleRenderer> renderer = CreateSimpleRenderer();
  renderer->put_Symbol(marker.As<IUnknown>());
  ComPtr<IFeatureLayerDrawingDescription> stored =
      CreateAs<IFeatureLayerDrawingDescription>(carto::CLSID_FeatureLayerDrawingDescription);
  stored->put_LayerID(42);
  stored->put_FeatureRenderer(renderer.As<IUnknown>());
  const std::string text = XmlOf(stored.As<IUnknown>().get());
  ASSERT_FALSE(text.empty());
  WriteStoredDescription(text);

  ComPtr<IFeatureLayerDrawingDescription> answered = Element(Describe({2}, Options(0).get()).get(), 0);
  ASSERT_TRUE(answered);
  LONG id = -1;
  answered->get_LayerID(&id);
  EXPECT_EQ(42, id);
  ComPtr<IUnknown> back;
  answered->get_FeatureRenderer(&back);
  ComPtr<IUnknown> symbol;
  // Checked before the next line calls through the converted pointer, which would be null for
  // another kind of renderer.
  ASSERT_TRUE(back.As<ISimpleRenderer>());
  back.As<ISimpleRenderer>()->get_Symbol(&symbol);
  ComPtr<IPictureMarkerSymbol> picture = symbol.As<IPictureMarkerSymbol>();
  ASSERT_TRUE(picture);
  SAFEARRAY* read = nullptr;
  ASSERT_EQ(S_OK, picture.As<IPictureSourceText>()->get_PictureBytes(&read));
  ASSERT_TRUE(read);
  EXPECT_EQ(swatch, std::string(static_cast<const char*>(read->pvData), read->rgsabound[0].cElements));
  // The array returned by get_PictureBytes belongs to the caller and is freed after the
  // comparison.
  SafeArrayDestroy(read);
  ComPtr<IUnknown> loaded;
  picture->get_Picture(&loaded);
  ComPtr<IPicture> pixels = loaded.As<IPicture>();
  ASSERT_TRUE(pixels);
  VARIANT content;
  // A VARIANT has to be initialised before it is passed on; VariantClear below then frees the byte
  // array it received.
  VariantInit(&content);
  ASSERT_EQ(S_OK, pixels->SaveToVariant(&content));
  // The loaded picture must give back the whole bitmap file, headers included, and not just the
  // same pixel.
  EXPECT_EQ(bmp, std::string(static_cast<const char*>(content.parray->pvData), content.parray->rgsabound[0].cElements));
  VariantClear(&content);
  SHORT type = 0;
  pixels->get_Type(&type);
  EXPECT_EQ(PICTYPE_BITMAP, type);
}

}  // namespace
}  // namespace ovra
