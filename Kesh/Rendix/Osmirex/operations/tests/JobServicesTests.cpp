// Result maps of geoprocessing jobs served from the job folder's "Results.msd", the
// refused job ids, the missing document logged once per request, and the service
// property and validation error accessors.
#include <gdal.h>
#include <ogr_api.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <Qzbase/ValueArrays.h>
#include <Qzbase/Variant.h>

#include <Carto/RequestJobIds.h>

#include "service/OsmirexInternal.h"
#include "SampleMapFixture.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

namespace fs = std::filesystem;

// The sample document with its map named `mapName`, and the GeoPackage beside it.
void WriteJobFolder(const fs::path& folder, const std::string& mapName) {
  fs::create_directories(folder);
  std::ifstream in(ovra::test::SamplesDir() / "countries.msd");
  std::stringstream text;
  text << in.rdbuf();
  std::string document = text.str();
  const std::string from = "\"name\": \"World\"";
  const size_t at = document.find(from, document.find("\"mapDefinitions\""));
  ASSERT_NE(std::string::npos, at);
  document.replace(at, from.size(), "\"name\": \"" + mapName + "\"");
  std::ofstream(folder / "Results.msd") << document;
  fs::create_symlink(fs::absolute(ovra::test::SamplesDir() / "naturalearth.gpkg"), folder / "naturalearth.gpkg");
}

LONG OgrCount(const char* where) {
  QzRegisterGdalDrivers();
  GDALDatasetH ds = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR,
                               nullptr, nullptr, nullptr);
  if (!ds) return -1;
  OGRLayerH layer = GDALDatasetGetLayerByName(ds, "countries");
  LONG count = -1;
  if (layer && OGR_L_SetAttributeFilter(layer, where) == OGRERR_NONE) count = LONG(OGR_L_GetFeatureCount(layer, TRUE));
  GDALClose(ds);
  return count;
}

class JobServicesTest : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    instance_->engine = OpenEngine(false);
    ASSERT_TRUE(instance_->engine);
    for (long id : instance_->engine->LayerIds()) {
      BSTR name = nullptr;
      instance_->engine->Layer(id)->get_Name(&name);
      if (name && std::wstring(name) == L"Countries") countries_ = id;
      SysFreeString(name);
    }
    ASSERT_GE(countries_, 0);
    ServeJobs(Variant(L"TRUE"));
  }

  // The service set up with this "isGPMapService" (nothing when empty).
  void ServeJobs(const Variant& value) {
    ComPtr<IPropertySet> properties = CreateAs<IPropertySet>(CLSID_PropertySet);
    if (!value.IsEmpty()) properties->SetProperty(BString(L"isGPMapService"), value);
    ASSERT_EQ(S_OK, service_->InitDynamicMapping(properties.get(), instance_));
  }

  HRESULT Count(const wchar_t* map, LONG* count, const wchar_t* jobId = nullptr) {
    ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
    layer->put_ID(countries_);
    if (jobId) layer.As<IMapTableSourceID>()->put_SourceID(BString(jobId));
    layer->put_DefinitionExpression(BString(L"continent = 'Europe'"));
    return service_->QueryFeatureCount2(BString(map), layer, nullptr, count);
  }

  ovra::test::TempDir temp_{"ovra-jobs"};
  long countries_ = -1;
};

TEST_F(JobServicesTest, AJobsResultMapAnswersQueries) {
  WriteJobFolder(temp_ / "j42", "j42");
  instance_->JobsDirectory = String((temp_ / "j42").wstring());
  const size_t instances = service_->instances.instances.size();
  LONG count = 0;
  ASSERT_EQ(S_OK, Count(L"j42", &count));
  EXPECT_EQ(OgrCount("continent = 'Europe'"), count);
  EXPECT_GT(count, 0);
  ASSERT_EQ(S_OK, Count(L"J42", &count));  // the map's name without regard to case
  // The instance made for the request went with it.
  EXPECT_EQ(instances, service_->instances.instances.size());
  // A name the document does not hold, or a service that serves no jobs, answers nothing.
  EXPECT_EQ(E_FAIL, Count(L"j43", &count));
  // Only the text "true" makes a result service.
  for (const Variant& value : {Variant(L"false"), Variant(true), Variant(L"")}) {
    ServeJobs(value);
    EXPECT_EQ(E_FAIL, Count(L"j42", &count));
  }
  ServeJobs(Variant(L"True"));
  EXPECT_EQ(S_OK, Count(L"j42", &count));
}

// A job id carried by the request's layer description names the map served, whatever
// the map name says; a map description's layer descriptions are searched in order.
TEST_F(JobServicesTest, AJobIdInTheRequestNamesTheResultMap) {
  WriteJobFolder(temp_ / "j42", "j42");
  LogCapture log;
  LONG world = 0, job = 0;
  BString mapName;
  instance_->engine->GetMap()->get_Name(mapName.Out());
  const std::wstring named = mapName.str();
  ASSERT_FALSE(named.empty());
  instance_->mapName = String(named.c_str());
  ASSERT_EQ(S_OK, Count(named.c_str(), &world));
  instance_->JobsDirectory = String((temp_ / "empty").wstring());
  // The job's folder holds no result document: the job was looked for, and nothing answers.
  EXPECT_EQ(E_FAIL, Count(named.c_str(), &job, L"j42"));
  EXPECT_EQ(1u, log.WithCode(10816).size());
  instance_->JobsDirectory = String((temp_ / "j42").wstring());
  ASSERT_EQ(S_OK, Count(named.c_str(), &job, L"j42"));
  EXPECT_EQ(world, job);
  EXPECT_EQ(OgrCount("continent = 'Europe'"), job);
  // An empty job id is none.
  ASSERT_EQ(S_OK, Count(named.c_str(), &job, L""));
  EXPECT_EQ(1u, log.WithCode(10816).size());

  ComPtr<IMapDescription> map = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
  ComPtr<ILayerDescriptions> layers = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
  for (const wchar_t* id : {L"", L"j7", L"j8"}) {
    ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
    layer.As<IMapTableSourceID>()->put_SourceID(BString(id));
    layers->Add(layer);
  }
  map->put_LayerDescriptions(layers);
  EXPECT_EQ(std::wstring(L"j7"), GetRequestJobId(map.As<IUnknown>()).c_str());
  EXPECT_TRUE(GetRequestJobId(nullptr).IsEmpty());
  EXPECT_TRUE(GetRequestJobId(CreateAs<IMapDescription>(carto::CLSID_MapDescription).As<IUnknown>()).IsEmpty());
}

// The lookups that take a layer description serve the job it names too.
TEST_F(JobServicesTest, ADescriptionsJobIdNamesTheLookupsMap) {
  WriteJobFolder(temp_ / "j42", "j42");
  LogCapture log;
  BString mapName;
  instance_->engine->GetMap()->get_Name(mapName.Out());
  instance_->mapName = String(mapName.c_str());
  ComPtr<ILongArray> ids = CreateLongArray();
  for (LONG fid : {1, 2, 3}) ids->Add(fid);
  auto popups = [&](const wchar_t* jobId, std::vector<std::wstring>* texts) {
    ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
    layer->put_ID(countries_);
    if (jobId) layer.As<IMapTableSourceID>()->put_SourceID(BString(jobId));
    ComPtr<IStringArray> answer;
    const HRESULT hr = service_->QueryHTMLPopups2(mapName.get(), layer, ids, &answer);
    LONG count = 0;
    if (answer) answer->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      BString text;
      answer->get_Element(i, text.Out());
      texts->push_back(text.str());
    }
    return hr;
  };
  std::vector<std::wstring> world, job;
  ASSERT_EQ(S_OK, popups(nullptr, &world));
  ASSERT_EQ(3u, world.size());
  instance_->JobsDirectory = String((temp_ / "empty").wstring());
  EXPECT_EQ(E_FAIL, popups(L"j42", &job));  // looked for in a folder without the job
  EXPECT_EQ(1u, log.WithCode(10816).size());
  instance_->JobsDirectory = String((temp_ / "j42").wstring());
  const size_t instances = service_->instances.instances.size();
  ASSERT_EQ(S_OK, popups(L"j42", &job));
  EXPECT_EQ(world, job);
  EXPECT_EQ(instances, service_->instances.instances.size());
}

TEST_F(JobServicesTest, JobIdsThatCouldLeaveTheirFolderAreRefused) {
  WriteJobFolder(temp_ / "jobs" / "j42", "j42");
  instance_->JobsDirectory = String((temp_ / "empty").wstring());
  LogCapture log;
  const struct {
    const wchar_t* id;
    size_t logged;  // a missing result document is logged; a refused id never reaches the files
  } cases[] = {{L"../jobs/j42", 0}, {L"jobs/j42", 0}, {L"jobs\\j42", 0}, {L"..", 0}, {L"j42..", 0}, {L"j42", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.id));
    const size_t before = log.WithCode(10816).size();
    LONG count = 0;
    EXPECT_EQ(E_FAIL, Count(c.id, &count));
    EXPECT_EQ(c.logged, log.WithCode(10816).size() - before);
  }
}

TEST_F(JobServicesTest, AMissingResultDocumentIsLoggedOncePerRequest) {
  instance_->JobsDirectory = String((temp_ / "j7").wstring());
  LogCapture log;
  LONG count = 0;
  {
    RequestScope request(service_);
    EXPECT_EQ(E_FAIL, Count(L"j7", &count));
    EXPECT_EQ(E_FAIL, Count(L"j7", &count));
    EXPECT_EQ(E_FAIL, Count(L"J7", &count));
  }
  auto logged = log.WithCode(10816);
  ASSERT_EQ(1u, logged.size());
  EXPECT_EQ(2, logged[0].level);
  EXPECT_EQ(L"Osmirex::CreateGPJobService", logged[0].method);
  EXPECT_NE(std::wstring::npos, logged[0].text.find((temp_ / "j7" / "Results.msd").wstring()));
  EXPECT_EQ(E_FAIL, Count(L"j7", &count));  // the next request logs again
  EXPECT_EQ(2u, log.WithCode(10816).size());
}

TEST_F(JobServicesTest, ServicePropertiesAndValidationErrors) {
  Variant value;
  EXPECT_EQ(E_POINTER, service_->GetServiceProperty(BString(L"MaxRecordCount"), nullptr));
  instance_->serviceProperties = nullptr;
  EXPECT_EQ(E_FAIL, service_->GetServiceProperty(BString(L"MaxRecordCount"), &value));
  instance_->serviceProperties = CreateAs<IPropertySet>(CLSID_PropertySet);
  ASSERT_TRUE(instance_->serviceProperties);
  instance_->serviceProperties->SetProperty(BString(L"MaxRecordCount"), Variant(L"250"));
  ASSERT_EQ(S_OK, service_->GetServiceProperty(BString(L"MaxRecordCount"), &value));
  ASSERT_EQ(VT_BSTR, value.vt);
  EXPECT_EQ(std::wstring(L"250"), value.bstrVal);

  ComPtr<IArray> errors;
  EXPECT_EQ(E_POINTER, service_->GetErrors(nullptr));
  service_->validationErrors = nullptr;
  EXPECT_EQ(S_FALSE, service_->GetErrors(&errors));
  EXPECT_FALSE(errors);
  service_->validationErrors = CreateAs<IArray>(CLSID_Array);
  ASSERT_EQ(S_OK, service_->GetErrors(&errors));
  EXPECT_EQ(service_->validationErrors.get(), errors.get());
}

}  // namespace
}  // namespace ovra
