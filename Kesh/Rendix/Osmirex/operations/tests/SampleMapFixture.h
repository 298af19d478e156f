// A map service object whose first instance serves the sample document, with the
// countries layer moved into a group layer "Boundaries" (minimum scale 1:50,000,000) and
// the cities layer time-enabled: ids 0 cities, 1 Boundaries, 2 countries, 3 the
// standalone table "Country facts".
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <Carto/RequestDescriptions.h>
#include <Qzbase/ServerLogger.h>
#include <Servimo/DynamicMapService.h>

#include "frame/ClassFactory.h"
#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "service/Osmirex.h"
#include "TestSupport.h"

namespace ovra {

// The samples directory and the narrow name are joined as a path, then widened from UTF-8, because
// the project document opens from a wide string.
inline std::wstring SamplePath(const char* name) {
  return ole::FromUtf8((ovra::test::SamplesDir() / name).string());
}

// An image display of `width` by `height` pixels at 96 dpi.
inline ComPtr<IImageDisplay> DisplayOf(LONG width, LONG height) {
  ComPtr<IImageDisplay> display = CreateAs<IImageDisplay>(carto::CLSID_ImageDisplay);
  display->put_Width(width);
  display->put_Height(height);
  display->put_DPI(96.0);
  return display;
}

// Builds a zero-based vector of strings in the order given. The caller owns it and releases it
// with SafeArrayDestroy, which frees the strings as well. An empty list gives an array without
// elements.
inline SAFEARRAY* TextArray(std::initializer_list<const wchar_t*> texts) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
  LONG i = 0;
  for (const wchar_t* text : texts) {
    BSTR b = SysAllocString(text);
    // The array stores its own copy of the string, so the local one is freed on every pass.
    SafeArrayPutElement(array, &i, b);
    SysFreeString(b);
    ++i;
  }
  return array;
}

// Keeps every log record while alive.
struct LogCapture {
  std::shared_ptr<QzCapturingLogSink> sink = std::make_shared<QzCapturingLogSink>();
  // Read by its initializer before the constructor body sets the new level, so the destructor can
  // put the old one back.
  int oldLevel = QzGetLogLevel();
  explicit LogCapture(int level = 100) {
    QzSetLogSink(sink);
    QzSetLogLevel(level);
  }
  ~LogCapture() {
    // The sink goes back to null, not to one set earlier, so only one capture should be alive at a
    // time.
    QzSetLogSink(nullptr);
    QzSetLogLevel(oldLevel);
  }
  // Copies the matching records in the sink's order, so the result stays valid after the capture
  // has ended.
  std::vector<QzLogRecord> WithCode(long code) const {
    std::vector<QzLogRecord> out;
    for (const QzLogRecord& record : sink->Records())
      if (record.code == code) out.push_back(record);
    return out;
  }
};

class SampleMapFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessAttach();
    ComPtr<IClassFactory> factory;
    factory.Attach(new ClassFactory<Osmirex>());
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, object_.OutVoid()));
    ComPtr<IMapServer> mapServer = object_.As<IMapServer>();
    // The cast down is valid because the factory above made exactly this class. The pointer holds
    // no reference of its own.
    service_ = static_cast<Osmirex*>(mapServer.get());
    // Relies on the new object already having at least one instance; front() of an empty list is
    // undefined.
    instance_ = service_->instances.instances.front();
    instance_->engine = OpenEngine();
    ASSERT_TRUE(instance_->engine);
  }

  // `extraTable` names a dataset of the GeoPackage to add as a second standalone table
  // (id 4), such as "countries_cities", the relationship's mapping table. `prepare` (may be
  // empty) changes the definitions before the engine's map is made.
  using Preparation = std::function<void(ICIMRepository* repository, ICIMMapDefinition* map)>;
  // Returns null when the document does not open or the map cannot be made. The order matters:
  // regrouping, the extra table and `prepare` all edit the definitions, and CreateMEMap then
  // builds the map from the result. Each call opens a document of its own.
  std::shared_ptr<DynamicMapService> OpenEngine(bool grouped = true, const wchar_t* extraTable = nullptr,
                                                const Preparation& prepare = {}) {
    ComPtr<IProjectDocument> document = CreateProjectDocument();
    if (!document || FAILED(document->Open(SamplePath("countries.msd").c_str(), 0))) return nullptr;
    ComPtr<ICIMRepository> repository = document.As<ICIMRepository>();
    ComPtr<IEnumCIMItems> items;
    document->GetItems(ovraProjectItemMap, &items);
    ComPtr<IUnknown> item;
    items->Next(&item);
    ComPtr<ICIMMapDefinition> definition = item.As<ICIMMapDefinition>();
    if (grouped) Regroup(repository, definition);
    if (extraTable) AddTable(repository, definition, extraTable);
    if (prepare) prepare(repository, definition);
    ComPtr<IMEMap> map;
    if (FAILED(CreateMEMap(definition, repository, &map))) return nullptr;
    // Kept until the fixture is destroyed, including the documents of engines that a test has
    // since replaced.
    documents_.push_back(document);
    return std::make_shared<DynamicMapService>(map, ConfigurationParameters{}, repository, false);
  }

  Osmirex* service_ = nullptr;
  ServiceInstance* instance_ = nullptr;

 private:
  // Adds the table's definition to the repository first, then names it in the map's list by the
  // same path.
  static void AddTable(ICIMRepository* repository, ICIMMapDefinition* map, const wchar_t* dataset) {
    ComPtr<ICIMStandaloneTableDefinition> table = CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
    table->put_Name(dataset);
    ComPtr<ICIMDataConnection> connection = CreateCIMDataConnection();
    connection->put_WorkspaceFactory(ovraCIMWorkspaceFactorySqlite);
    connection->put_WorkspaceConnectionString(L"DATABASE=naturalearth.gpkg");
    connection->put_Dataset(dataset);
    connection->put_DatasetType(1);
    table->putref_DataConnection(connection);
    ComPtr<ICIMDefinition> stored;
    repository->AddDefinition(L"CIMPATH=map/extra_table.json", table.As<ICIMDefinition>(), &stored);
    // The list is set as a whole, so the table already in the document is named again, and first,
    // which keeps its id 3 and gives the new one 4.
    SAFEARRAY* tables = TextArray({L"CIMPATH=map/country_facts.json", L"CIMPATH=map/extra_table.json"});
    map->put_StandaloneTables(tables);
    SafeArrayDestroy(tables);
  }
  // Nothing is moved in the repository: the countries' definition stays at its path, and only the
  // lists that refer to it change. The group names it, and the map's own list no longer does, so
  // the layer appears once.
  static void Regroup(ICIMRepository* repository, ICIMMapDefinition* map) {
    ComPtr<ICIMDefinition> cities;
    repository->GetDefinition(L"CIMPATH=map/cities.json", &cities);
    ComPtr<ICIMTimeDimension> time = CreateAs<ICIMTimeDimension>(CLSID_CIMTimeTableDefinition);
    time->put_UseTime(VARIANT_TRUE);
    time->put_TimeExtent(L"{\"startTime\": 946684800000, \"endTime\": 978307200000}");
    time->put_TimeInterval(1.0);
    cities.As<ICIMLayerDefinition>()->putref_TimeDimension(time);

    ComPtr<ICIMLayerDefinition> group = CreateAs<ICIMLayerDefinition>(CLSID_CIMGroupLayer);
    group->put_Name(L"Boundaries");
    group.As<ICIMDefinition>()->put_Name(L"Boundaries");
    // At scales smaller than this the group hides the countries with it; tests that need them in a
    // world view open the engine with `grouped` false.
    group->put_MinScale(50000000);
    group->put_Visibility(VARIANT_TRUE);
    SAFEARRAY* members = TextArray({L"CIMPATH=map/countries.json"});
    group.As<ICIMGroupLayerDefinition>()->put_Layers(members);
    SafeArrayDestroy(members);
    ComPtr<ICIMDefinition> stored;
    repository->AddDefinition(L"CIMPATH=map/boundaries.json", group.As<ICIMDefinition>(), &stored);
    // The order gives the ids: cities 0, the group 1, and the group's member 2.
    SAFEARRAY* layers = TextArray({L"CIMPATH=map/cities.json", L"CIMPATH=map/boundaries.json"});
    map->put_Layers(layers);
    SafeArrayDestroy(layers);
  }

  // The reference that keeps service_ and instance_ valid; both are plain pointers into this
  // object.
  ComPtr<IUnknown> object_;
  std::vector<ComPtr<IProjectDocument>> documents_;
};

}  // namespace ovra
