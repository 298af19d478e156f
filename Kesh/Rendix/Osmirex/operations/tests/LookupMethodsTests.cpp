// Raster values, attachments, HTML popups, subtype infos and the data behind layers,
// through the service over the samples, against gdallocationinfo and OGR.
#include <gdal.h>
#include <ogr_api.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include <Carto/MapContents.h>
#include <Carto/ServiceDescription.h>
#include <Carto/SubtypeInfo.h>
#include <Qzbase/Variant.h>
#include <ole/numbers.h>
#include <sstream>
#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/SymbolReaders.h>
#include <Qzbase/IJSONObject.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <Tabulon/GdbTypes.h>

#include "SampleMapFixture.h"

namespace ovra {
namespace {

// Ids of the countries layer and the facts table in the sample map. Layers and standalone tables
// share one number range: 0 is the cities layer, 1 the group layer, 2 the countries, 3 the table.
// Tests that swap in another engine look their ids up in that engine instead.
constexpr long kCountries = 2, kFacts = 3;

// An empty list gives an array without elements, not a null pointer. The tests use that to start
// an array and fill it in a loop, while a null array is a separate input with answers of its own.
ComPtr<ILongArray> Longs(std::initializer_list<LONG> values) {
  ComPtr<ILongArray> array = CreateLongArray();
  for (LONG v : values) array->Add(v);
  return array;
}

// The description carries nothing but an id, the least that the description forms of the calls
// need to find a layer.
ComPtr<ILayerDescription> LayerOf(long id) {
  ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
  layer->put_ID(id);
  return layer;
}

// The result of GetProperty is not looked at, so a name that the set lacks shows as a VT_EMPTY
// variant. The raster test skips absent bands that way, and the template test checks for a missing
// thumbnail with it.
Variant Property(IPropertySet* set, const wchar_t* name) {
  Variant value;
  set->GetProperty(BString(name), &value);
  return value;
}

// A value that cannot be turned into a 32-bit integer reads as -999, so a comparison with a stored
// id fails visibly and the test goes on.
long Number(IPropertySet* set, const wchar_t* name) {
  Variant value = Property(set, name);
  return value.ChangeType(VT_I4) ? value.lVal : -999;
}

// Nothing is converted here: a number, a missing property and a null string all read as an empty
// string.
std::wstring Text(IPropertySet* set, const wchar_t* name) {
  Variant value = Property(set, name);
  return value.vt == VT_BSTR && value.bstrVal ? value.bstrVal : L"";
}

// What gdallocationinfo -valonly prints for the pixel.
std::string LocationInfo(const std::filesystem::path& raster, long column, long row) {
  // The quotes keep a path with spaces as one argument in the shell. Without further options the
  // tool takes the two numbers as pixel column and line, not as map coordinates.
  const std::string command = "/usr/bin/gdallocationinfo -valonly '" + raster.string() + "' " + std::to_string(column) + " " +
                              std::to_string(row);
  FILE* pipe = popen(command.c_str(), "r");
  // Failures come back as text in place of the values, so the helper needs no error channel of its
  // own.
  if (!pipe) return "pipe failed";
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  // pclose waits for the tool to end and returns its status. Anything but zero discards whatever
  // output was read before.
  if (pclose(pipe) != 0) return "gdallocationinfo failed";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // Only the line ends at the very end are gone; those between bands stay. Output of "12\n34\n" is
  // returned as "12\n34", which the caller splits into two values.
  return out;
}

// One row of the attachment table as OGR reads it. The parent is the object id of the row it is
// attached to, and data holds raw bytes, which may include zeros.
struct StoredAttachment {
  long id, parent;
  std::string name, type, data;
};

// Rows come back in OGR's reading order, and the attachment test compares them with the service's
// answer index by index. A package that does not open or has no such table gives an empty vector,
// so callers assert on the size before they go on.
std::vector<StoredAttachment> OgrAttachments(const std::filesystem::path& package) {
  std::vector<StoredAttachment> stored;
  GDALDatasetH ds = GDALOpenEx(package.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!ds) return stored;
  // Without the table both handles are null and the loop is skipped, but the dataset is still
  // closed below.
  OGRLayerH layer = GDALDatasetGetLayerByName(ds, "countries__ATTACH");
  OGRFeatureDefnH defn = layer ? OGR_L_GetLayerDefn(layer) : nullptr;
  OGRFeatureH f;
  // Each feature returned here belongs to the caller, hence the OGR_F_Destroy at the end of every
  // round.
  while (layer && (f = OGR_L_GetNextFeature(layer))) {
    int bytes = 0;
    const GByte* data = OGR_F_GetFieldAsBinary(f, OGR_FD_GetFieldIndex(defn, "DATA"), &bytes);
    // The strings and the byte pointer belong to the feature, so they are copied into the struct
    // before it is destroyed. The data is copied by length, so a zero byte does not cut it short.
    stored.push_back({long(OGR_F_GetFID(f)), long(OGR_F_GetFieldAsInteger64(f, OGR_FD_GetFieldIndex(defn, "REL_OBJECTID"))),
                      OGR_F_GetFieldAsString(f, OGR_FD_GetFieldIndex(defn, "ATT_NAME")),
                      OGR_F_GetFieldAsString(f, OGR_FD_GetFieldIndex(defn, "CONTENT_TYPE")),
                      std::string(reinterpret_cast<const char*>(data), size_t(bytes))});
    OGR_F_Destroy(f);
  }
  GDALClose(ds);
  return stored;
}

// The first map of a document as an engine.
std::shared_ptr<DynamicMapService> EngineOf(const std::filesystem::path& document,
                                            std::vector<ComPtr<IProjectDocument>>& keep) {
  // Opens the document, takes its first map item and builds the map and the service from it. Each
  // step that fails returns null, so callers assert on the engine before using it.
  ComPtr<IProjectDocument> opened = CreateProjectDocument();
  if (!opened || FAILED(opened->Open(ole::FromUtf8(document.string()).c_str(), 0))) return nullptr;
  ComPtr<IEnumCIMItems> items;
  opened->GetItems(ovraProjectItemMap, &items);
  ComPtr<IUnknown> item;
  // Next is called once: further maps in the document are ignored, and a document without a map
  // yields null.
  if (!items || items->Next(&item) != S_OK) return nullptr;
  ComPtr<IMEMap> map;
  if (FAILED(CreateMEMap(item.As<ICIMMapDefinition>(), opened.As<ICIMRepository>(), &map))) return nullptr;
  // The caller's vector gets a reference, so the document lives on after this function returns. A
  // failed call returns earlier and leaves the vector as it was.
  keep.push_back(opened);
  // The document serves twice, as the repository the map was built from and as the one the service
  // reads.
  return std::make_shared<DynamicMapService>(map, ConfigurationParameters{}, opened.As<ICIMRepository>(), false);
}

class LookupMethods : public SampleMapFixture {
 protected:
  // Documents opened by EngineOf. They are held in the fixture, not in a test body, because the
  // engine made from them stays in instance_ when the body ends.
  std::vector<ComPtr<IProjectDocument>> documents_;
};

// Asks for ids 3 and 99. Only 3 names something, so one info comes back and the call still
// succeeds; the unknown id shows only as a log record.
TEST_F(LookupMethods, SubtypeInfosSkipIdsThatNameNothing) {
  LogCapture log;
  ComPtr<IUnknown> held;
  ASSERT_EQ(S_OK, service_->GetMapTableSubtypeInfos(nullptr, Longs({kFacts, 99}), &held));
  ComPtr<IArray> infos = held.As<IArray>();
  ASSERT_TRUE(infos);
  LONG count = 0;
  infos->get_Count(&count);
  ASSERT_EQ(1, count);
  ComPtr<IUnknown> first;
  infos->get_Element(0, &first);
  ComPtr<IMapTableSubtypeInfo> info = first.As<IMapTableSubtypeInfo>();
  ASSERT_TRUE(info);
  LONG id = -1;
  BString field;
  info->get_ID(&id);
  info->get_SubtypeFieldName(field.Out());
  EXPECT_EQ(kFacts, id);
  EXPECT_EQ(std::wstring(L"size_class"), field.c_str());
  std::vector<QzLogRecord> missing = log.WithCode(10838);
  ASSERT_EQ(1u, missing.size());
  EXPECT_EQ(std::wstring(L"Table or Layer not found with ID: 99."), missing[0].text);
  EXPECT_EQ(2, missing[0].level);

  // Without ids: every layer, then every table, that has subtypes.
  ComPtr<IUnknown> all;
  // A null id array means everything in the map, unlike the description form below, where an empty
  // collection means nothing at all.
  ASSERT_EQ(S_OK, service_->GetMapTableSubtypeInfos(nullptr, nullptr, &all));
  std::vector<LONG> ids;
  all.As<IArray>()->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> element;
    all.As<IArray>()->get_Element(i, &element);
    element.As<IMapTableSubtypeInfo>()->get_ID(&id);
    ids.push_back(id);
  }
  // Ids 0 and 1 are missing because those layers have no subtypes. The order is part of the check:
  // layer 2 comes before table 3.
  EXPECT_EQ((std::vector<LONG>{kCountries, kFacts}), ids);

  // A missing result pointer and an unknown map name have different codes. The name gives E_FAIL
  // here, while GetDataSource answers E_INVALIDARG for the same mistake.
  EXPECT_EQ(E_POINTER, service_->GetMapTableSubtypeInfos(nullptr, nullptr, nullptr));
  EXPECT_EQ(E_FAIL, service_->GetMapTableSubtypeInfos(BString(L"No such map"), nullptr, &all));
  // The description form: an empty collection answers S_FALSE and nothing.
  ComPtr<ILayerDescriptions> none = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
  ComPtr<IUnknown> empty;
  EXPECT_EQ(S_FALSE, service_->GetMapTableSubtypeInfos2(nullptr, none.As<IUnknown>(), &empty));
  EXPECT_FALSE(empty);
  // The same collection is used again, now with one description in it, so the answer turns from
  // S_FALSE into one info.
  none->Add(LayerOf(kCountries));
  ASSERT_EQ(S_OK, service_->GetMapTableSubtypeInfos2(nullptr, none.As<IUnknown>(), &empty));
  empty.As<IArray>()->get_Count(&count);
  EXPECT_EQ(1, count);
}

// OGR reads the attachment table directly and supplies the expected rows; the service must give
// the same rows in the same order, first the infos and then the bytes.
TEST_F(LookupMethods, AttachmentsEqualTheAttachmentTable) {
  const std::vector<StoredAttachment> stored = OgrAttachments(test::SamplesDir() / "naturalearth.gpkg");
  ASSERT_FALSE(stored.empty());
  ComPtr<ILongArray> parents = Longs({});
  // One parent id is added per attachment, so a row with two attachments is listed twice. The
  // count below must still equal the stored rows, which means a repeated parent may not repeat its
  // attachments.
  for (const StoredAttachment& s : stored) parents->Add(s.parent);
  ComPtr<IUnknown> held;
  ASSERT_EQ(S_OK, service_->QueryAttachmentInfos(nullptr, kCountries, parents, &held));
  ComPtr<IAttachmentInfoArray> infos = held.As<IAttachmentInfoArray>();
  ASSERT_TRUE(infos);
  LONG count = 0;
  infos->get_Count(&count);
  ASSERT_EQ(LONG(stored.size()), count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IPropertySet> info;
    infos->get_Element(i, &info);
    EXPECT_EQ(stored[size_t(i)].id, Number(info, L"AttachmentID"));
    EXPECT_EQ(stored[size_t(i)].parent, Number(info, L"ParentID"));
    EXPECT_EQ(stored[size_t(i)].name, ole::ToUtf8(Text(info, L"Name")));
    EXPECT_EQ(stored[size_t(i)].type, ole::ToUtf8(Text(info, L"ContentType")));
  }
  // This has to be checked before QueryAttachmentData runs, as that is the call that does the
  // metering.
  EXPECT_EQ(0.0, service_->request.meteringCost) << "infos are not metered";

  ComPtr<ILongArray> ids = Longs({});
  for (const StoredAttachment& s : stored) ids->Add(s.id);
  ComPtr<IUnknown> dataHeld;
  ASSERT_EQ(S_OK, service_->QueryAttachmentData(nullptr, kCountries, ids, 1, &dataHeld));
  ComPtr<IAttachmentDataArray> data = dataHeld.As<IAttachmentDataArray>();
  data->get_Count(&count);
  ASSERT_EQ(LONG(stored.size()), count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IPropertySet> item;
    data->get_Element(i, &item);
    Variant bytes = Property(item, L"Data");
    // The bytes arrive as a SAFEARRAY of VT_UI1. The type must be certain before parray is
    // touched, hence an ASSERT.
    ASSERT_EQ(VT_ARRAY | VT_UI1, bytes.vt);
    EXPECT_EQ(stored[size_t(i)].data,
              std::string(static_cast<const char*>(bytes.parray->pvData), bytes.parray->rgsabound[0].cElements));
  }
  EXPECT_EQ(std::wstring(L"attachment"), service_->MeteringOperationName.c_str());

  // The description form gives the same; other descriptions are refused.
  ComPtr<IUnknown> again;
  ASSERT_EQ(S_OK, service_->QueryAttachmentInfos2(nullptr, LayerOf(kCountries).As<IUnknown>(), parents, &again));
  again.As<IAttachmentInfoArray>()->get_Count(&count);
  EXPECT_EQ(LONG(stored.size()), count);
  ComPtr<IStandaloneTableDescription> table =
      CreateAs<IStandaloneTableDescription>(carto::CLSID_StandaloneTableDescription);
  EXPECT_EQ(E_INVALIDARG, service_->QueryAttachmentInfos2(nullptr, table.As<IUnknown>(), parents, &again));

  // With internal objects hidden both queries are refused. The last line shows the order of the
  // checks: a null result pointer gives E_POINTER even while access is off.
  instance_->AccessInternalObjects = 0;
  EXPECT_EQ(E_ACCESSDENIED, service_->QueryAttachmentInfos(nullptr, kCountries, parents, &again));
  EXPECT_EQ(E_ACCESSDENIED, service_->QueryAttachmentData(nullptr, kCountries, ids, 1, &again));
  EXPECT_EQ(E_POINTER, service_->QueryAttachmentData(nullptr, kCountries, ids, 1, nullptr));
}

TEST_F(LookupMethods, AttachmentDataIsMeteredPerAttachment) {
  // A copy of the samples with two attachments more: five in all.
  test::TempDir dir;
  // The rows added below are written to the package, so the test works on copies and leaves the
  // samples as other tests expect them. Document and data go into the same folder.
  std::filesystem::copy_file(test::SamplesDir() / "countries.msd", dir / "countries.msd");
  std::filesystem::copy_file(test::SamplesDir() / "naturalearth.gpkg", dir / "naturalearth.gpkg");
  {
    GDALDatasetH ds = GDALOpenEx((dir / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(ds);
    OGRLayerH layer = GDALDatasetGetLayerByName(ds, "countries__ATTACH");
    ASSERT_TRUE(layer);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    for (const char* name : {"fourth.txt", "fifth.txt"}) {
      OGRFeatureH f = OGR_F_Create(defn);
      // Both new rows hang on object 44, so the metering has to count attachments and not parent
      // rows.
      OGR_F_SetFieldInteger64(f, OGR_FD_GetFieldIndex(defn, "REL_OBJECTID"), 44);
      OGR_F_SetFieldString(f, OGR_FD_GetFieldIndex(defn, "ATT_NAME"), name);
      OGR_F_SetFieldString(f, OGR_FD_GetFieldIndex(defn, "CONTENT_TYPE"), "text/plain");
      GByte bytes[] = {'o', 'k'};
      OGR_F_SetFieldBinary(f, OGR_FD_GetFieldIndex(defn, "DATA"), 2, bytes);
      // The size column may be absent. Its index is then -1, which is not a field that can be set.
      if (OGR_FD_GetFieldIndex(defn, "DATA_SIZE") >= 0) OGR_F_SetFieldInteger(f, OGR_FD_GetFieldIndex(defn, "DATA_SIZE"), 2);
      ASSERT_EQ(OGRERR_NONE, OGR_L_CreateFeature(layer, f));
      OGR_F_Destroy(f);
    }
    // Closing writes the new rows out. OgrAttachments opens the file afresh, so this must come
    // first for it to count five.
    GDALClose(ds);
  }
  const std::vector<StoredAttachment> stored = OgrAttachments(dir / "naturalearth.gpkg");
  ASSERT_EQ(5u, stored.size());
  instance_->engine = EngineOf(dir / "countries.msd", documents_);
  ASSERT_TRUE(instance_->engine);
  // The id comes from the second entry of the new engine's own list, as the fixture's engine has
  // been replaced. A shorter list makes at() throw.
  const long countries = instance_->engine->LayerIds().at(1);
  service_->costPerRequestUnit[kCostAttachment] = 2.5;
  ComPtr<ILongArray> ids = Longs({});
  for (const StoredAttachment& s : stored) ids->Add(s.id);
  ComPtr<IUnknown> held;
  ASSERT_EQ(S_OK, service_->QueryAttachmentData(nullptr, countries, ids, 1, &held));
  LONG count = 0;
  held.As<IAttachmentDataArray>()->get_Count(&count);
  ASSERT_EQ(5, count);
  // The request counts as one unit however many attachments it returns, while the cost grows with
  // them: five at 2.5 each make 12.5.
  EXPECT_EQ(1, service_->request.meteringUnits);
  EXPECT_DOUBLE_EQ(5 * 2.5, service_->request.meteringCost);
}

TEST_F(LookupMethods, RasterValuesEqualGdalLocationInfo) {
  instance_->engine = EngineOf(test::SamplesDir() / "relief.msd", documents_);
  ASSERT_TRUE(instance_->engine);
  long relief = -1;
  // The raster layer is found by its interface, not by a fixed id. The -1 above survives if there
  // is none, and the ASSERT then stops the test.
  for (long id : instance_->engine->LayerIds())
    if (ComPtr<IMELayer>(instance_->engine->Layer(id)).As<IMERasterLayer>()) relief = id;
  ASSERT_GE(relief, 0);
  // Column and row pairs, among them the first pixel and the one at 719, 359. Further down, column
  // 720 is refused, so 719 is the last column.
  const std::pair<long, long> pixels[] = {{0, 0}, {100, 50}, {362, 83}, {719, 359}};
  ComPtr<ILongArray> ids = Longs({});
  // The service takes one flat array of column, row, column, row. The four pixels become eight
  // numbers, yet four results are expected.
  for (auto [c, r] : pixels) ids->Add(c), ids->Add(r);
  ComPtr<IUnknown> held;
  {
    // The block limits the capture to this one call, so the later queries cannot add to the counts
    // of one per code.
    LogCapture log(5);
    ASSERT_EQ(S_OK, service_->QueryRasterValue(nullptr, LayerOf(relief).As<IUnknown>(), ids, nullptr, nullptr, &held));
    // Bracketed, with its preparation, once each.
    for (long code : {10110L, 10111L, 10094L, 10095L}) EXPECT_EQ(1u, log.WithCode(code).size()) << code;
    // The EXPECT in the loop does not stop the test, so this ASSERT guards the [0] on the next
    // line.
    ASSERT_EQ(1u, log.WithCode(10110).size());
    EXPECT_EQ(std::wstring(L"QueryRasterValue has started."), log.WithCode(10110)[0].text);
  }
  ComPtr<IImageResults> values = held.As<IImageResults>();
  ASSERT_TRUE(values);
  LONG count = 0;
  values->get_Count(&count);
  ASSERT_EQ(LONG(std::size(pixels)), count);
  const std::filesystem::path tif = test::SamplesDir() / "relief.tif";
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IPropertySet> item;
    values->get_Element(i, &item);
    // One line per band from gdallocationinfo, in band order.
    std::vector<double> expected, got;
    // A raster of three bands prints three lines and so gives three expected values.
    std::istringstream lines(LocationInfo(tif, pixels[i].first, pixels[i].second));
    for (std::string line; std::getline(lines, line);) expected.push_back(ole::ParseDouble(line.c_str(), nullptr));
    // Every name a value may have is tried in band order. Those the result lacks come back empty
    // and are skipped, so the values found line up with the tool's lines.
    for (const wchar_t* band : {L"Pixel Value", L"Band_1", L"Band_2", L"Band_3", L"Band_4"}) {
      Variant value = Property(item, band);
      if (value.vt != VT_EMPTY && value.ChangeType(VT_R8)) got.push_back(value.dblVal);
    }
    ASSERT_FALSE(expected.empty());
    // The vectors are compared as a whole and exactly, so a missing or an extra band fails as well
    // as a wrong value.
    EXPECT_EQ(expected, got) << "pixel " << pixels[i].first << "," << pixels[i].second;
  }
  // The description form, and refusals.
  ASSERT_EQ(S_OK, service_->QueryRasterValue2(nullptr, LayerOf(relief).As<IUnknown>(), ids, nullptr, nullptr, &held));
  // Without locations the query is refused, and the result pointer ends up empty although the call
  // before had filled it.
  EXPECT_EQ(E_INVALIDARG, service_->QueryRasterValue(nullptr, LayerOf(relief).As<IUnknown>(), nullptr, nullptr, nullptr, &held));
  EXPECT_FALSE(held);
  // Column 720 lies one past the last. The test asks only for some failure code, not for a
  // particular one.
  EXPECT_TRUE(FAILED(service_->QueryRasterValue(nullptr, LayerOf(relief).As<IUnknown>(), Longs({720, 0}), nullptr,
                                                nullptr, &held)));
  instance_->AccessInternalObjects = 0;
  EXPECT_EQ(E_ACCESSDENIED, service_->QueryRasterValue(nullptr, LayerOf(relief).As<IUnknown>(), ids, nullptr, nullptr, &held));

  // The data source of the raster layer is its raster.
  instance_->AccessInternalObjects = -1;
  ComPtr<IUnknown> source;
  ASSERT_EQ(S_OK, service_->GetDataSource(BString(L""), relief, &source));
  LONG type = 0;
  ASSERT_TRUE(source.As<IDataset>());
  source.As<IDataset>()->get_Type(&type);
  EXPECT_EQ(tabulon::kDatasetRasterDataset, type);
  ComPtr<IEnvelope> extent;
  ASSERT_EQ(S_OK, source.As<IGeoDataset>()->get_Extent(&extent));
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  GDALDatasetH ds = GDALOpen(tif.string().c_str(), GA_ReadOnly);
  ASSERT_TRUE(ds);
  double t[6];
  GDALGetGeoTransform(ds, t);
  // In a geotransform t[0] is the left edge, t[3] the top edge and t[1] the pixel width. The right
  // edge is the left plus columns times width: for instance, 720 columns of 0.5 from -180 would
  // end at 180.
  EXPECT_DOUBLE_EQ(t[0], xmin);
  EXPECT_DOUBLE_EQ(t[3], ymax);
  EXPECT_DOUBLE_EQ(t[0] + GDALGetRasterXSize(ds) * t[1], xmax);
  GDALClose(ds);
}

TEST_F(LookupMethods, HTMLPopupsAreCheckedForAccessAndMetered) {
  // Sets the cost that the popup query is charged at. Two popups are asked for below and the cost
  // stays 3.0, not 6.0: popups are charged per request, unlike attachment data.
  service_->costPerRequestUnit[6] = 3.0;
  IStringArray* popups = nullptr;
  ASSERT_EQ(S_OK, service_->QueryHTMLPopups(nullptr, kCountries, Longs({44, 1}), &popups));
  ComPtr<IStringArray> held;
  // Attach takes over the reference the call handed out without adding one, so held releases it at
  // the end.
  held.Attach(popups);
  LONG count = 0;
  held->get_Count(&count);
  EXPECT_EQ(2, count);
  EXPECT_EQ(std::wstring(L"htmlPopup"), service_->MeteringOperationName.c_str());
  EXPECT_DOUBLE_EQ(3.0, service_->request.meteringCost);
  // Popups show row values: a service that hides its internal objects refuses them.
  instance_->AccessInternalObjects = 0;
  // The old pointer now belongs to held. Clearing it first means that the null check below does
  // not see the earlier result.
  popups = nullptr;
  EXPECT_EQ(E_ACCESSDENIED, service_->QueryHTMLPopups(nullptr, kCountries, Longs({44}), &popups));
  EXPECT_EQ(nullptr, popups);
  EXPECT_EQ(E_ACCESSDENIED, service_->QueryHTMLPopups2(nullptr, LayerOf(kCountries).As<IUnknown>(), Longs({44}), &popups));
  // Access is still off here, so a null result pointer is noticed before access is checked.
  EXPECT_EQ(E_POINTER, service_->QueryHTMLPopups(nullptr, kCountries, Longs({44}), nullptr));
}

TEST_F(LookupMethods, PopupKindOfTheLayerInfo) {
  // Popups of the countries shown as URLs, of the cities off.
  ComPtr<ICIMLayerDefinition> countries;
  instance_->engine->Layer(kCountries)->get_LayerDefinition(&countries);
  ComPtr<ICIMFeatureLayerDefinition> feature = countries.As<ICIMFeatureLayerDefinition>();
  ASSERT_TRUE(feature);
  ComPtr<ICIMPopupInfo> popup = CreateAs<ICIMPopupInfo>(CLSID_CIMPopupInfo);
  // The kind set on the definition is what the layer info must report as its popup type, 1 in both
  // places.
  popup->put_Kind(1);
  feature->put_ShowPopups(VARIANT_TRUE);
  feature->putref_PopupInfo(popup);
  ComPtr<ICIMLayerDefinition> cities;
  instance_->engine->Layer(0)->get_LayerDefinition(&cities);
  // Turning popups off on the layer must give type 0. These edits go to the live definitions of
  // the engine and have to be made before GetServerInfo reads them.
  cities.As<ICIMFeatureLayerDefinition>()->put_ShowPopups(VARIANT_FALSE);
  ComPtr<IMapServerInfo> info;
  ASSERT_EQ(S_OK, service_->GetServerInfo(nullptr, &info));
  ComPtr<IMapLayerInfos> layers;
  info->get_MapLayerInfos(&layers);
  LONG count = 0;
  layers->get_Count(&count);
  // Keyed by layer id, because the position of an info in the array need not be its id.
  std::map<LONG, LONG> kinds;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMapLayerInfo> layer;
    layers->get_Element(i, &layer);
    LONG id = -1, kind = -1;
    layer.As<IMapTableInfo>()->get_ID(&id);
    layer.As<IMapTableInfo>()->get_HTMLPopupType(&kind);
    kinds[id] = kind;
  }
  EXPECT_EQ(1, kinds[kCountries]);
  EXPECT_EQ(0, kinds[0]);
}

TEST_F(LookupMethods, DataSourcesOfLayersAndTables) {
  struct Case {
    long id;
    // The two calls differ for data that is not there: the group layer has no source, which is
    // S_FALSE, but its display source is E_NOTIMPL. An unknown id gives E_NOTIMPL from both.
    HRESULT source, display;
    const wchar_t* dataset;
  } cases[] = {
      {kCountries, S_OK, S_OK, L"countries"},
      {kFacts, S_OK, S_OK, L"countries"},
      {0, S_OK, S_OK, L"cities"},
      {1, S_FALSE, E_NOTIMPL, nullptr},  // the group layer: no data of its own
      {77, E_NOTIMPL, E_NOTIMPL, nullptr},
  };
  for (const Case& c : cases) {
    // Adds the id to every failure message, as all cases share the same lines.
    SCOPED_TRACE(c.id);
    ComPtr<IUnknown> source, display;
    EXPECT_EQ(c.source, service_->GetDataSource(BString(L""), c.id, &source));
    EXPECT_EQ(c.display, service_->GetDisplayDataSource(BString(L""), c.id, &display));
    // Cases without a dataset name are done once their codes match; there is no source object to
    // look into.
    if (!c.dataset) continue;
    BString name;
    ASSERT_TRUE(source.As<IDataset>());
    source.As<IDataset>()->get_Name(name.Out());
    EXPECT_EQ(std::wstring(c.dataset), name.c_str());
    EXPECT_TRUE(display.As<ITable>());
  }
  ComPtr<IUnknown> none;
  // An empty map name is accepted, but null is not, in contrast to the subtype and attachment
  // queries, which take null. An unknown name is refused with the same code as null.
  EXPECT_EQ(E_INVALIDARG, service_->GetDataSource(nullptr, kCountries, &none));
  EXPECT_EQ(E_INVALIDARG, service_->GetDataSource(BString(L"No such map"), kCountries, &none));
  EXPECT_EQ(E_POINTER, service_->GetDisplayDataSource(BString(L""), kCountries, nullptr));
}

// Service layers the engine reads nothing from: one with a WMS connection hands that
// connection out as its data, one without any has none (S_FALSE, no error).
TEST_F(LookupMethods, ServiceLayersGiveTheirConnectionOrNothing) {
  test::TempDir dir;
  // A link is enough here, because the data is only read. The document itself is rewritten into
  // the folder below.
  std::filesystem::create_symlink(test::SamplesDir() / "naturalearth.gpkg", dir / "naturalearth.gpkg");
  std::ifstream in(test::SamplesDir() / "countries.msd");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Both definitions end with a comma because they are put in front of the entries already in the
  // list. The second has no dataConnection, which is the only difference that matters to the test.
  const std::string added =
      R"({"type": "CIMWMSLayer", "name": "Weather", "uRI": "CIMPATH=map/weather.json", "visibility": true,)"
      R"( "dataConnection": {"type": "CIMWMSServiceConnection", "version": "1.3.0"}},)"
      R"({"type": "CIMWMSLayer", "name": "Unlinked", "uRI": "CIMPATH=map/unlinked.json", "visibility": true},)";
  const size_t definitions = text.find("\"layerDefinitions\"");
  ASSERT_NE(std::string::npos, definitions);
  text.insert(text.find('[', definitions) + 1, added);
  // The search starts at the map definitions, so that a "layers" key earlier in the text is not
  // taken by mistake. It runs after the first insert, since that moved everything behind it.
  const size_t layers = text.find("\"layers\"", text.find("\"mapDefinitions\""));
  ASSERT_NE(std::string::npos, layers);
  // A definition alone does not put a layer on the map: the map lists its layers by path, and
  // these must equal the uRI values above.
  text.insert(text.find('[', layers) + 1, R"("CIMPATH=map/weather.json", "CIMPATH=map/unlinked.json", )");
  // The stream is a temporary, closed at the end of this statement, so the file is complete when
  // EngineOf opens it on the next line.
  std::ofstream(dir / "countries.msd") << text;
  instance_->engine = EngineOf(dir / "countries.msd", documents_);
  ASSERT_TRUE(instance_->engine);
  // The new layers stand at the head of the map's list, so their ids are looked up by name and not
  // assumed.
  long weather = -1, unlinked = -1;
  for (long id : instance_->engine->LayerIds()) {
    BString name;
    instance_->engine->Layer(id)->get_Name(name.Out());
    if (name.str() == L"Weather") weather = id;
    if (name.str() == L"Unlinked") unlinked = id;
  }
  ASSERT_GE(weather, 0);
  ASSERT_GE(unlinked, 0);

  ComPtr<IUnknown> source, display;
  ASSERT_EQ(S_OK, service_->GetDataSource(BString(L""), weather, &source));
  ComPtr<ICIMWMSServiceConnection> connection = source.As<ICIMWMSServiceConnection>();
  ASSERT_TRUE(connection);
  BString version;
  connection->get_Version(version.Out());
  EXPECT_EQ(std::wstring(L"1.3.0"), version.c_str());
  ASSERT_EQ(S_OK, service_->GetDisplayDataSource(BString(L""), weather, &display));
  // Both calls must hand out the very same connection object, not two equal ones.
  EXPECT_EQ(source.get(), display.get());

  ComPtr<IUnknown> none;
  // Without a connection the layer answers just as the group layer does: S_FALSE for the source,
  // E_NOTIMPL for the display source.
  EXPECT_EQ(S_FALSE, service_->GetDataSource(BString(L""), unlinked, &none));
  EXPECT_FALSE(none);
  EXPECT_EQ(E_NOTIMPL, service_->GetDisplayDataSource(BString(L""), unlinked, &none));
}

// The defaults are a JSON object of field names and values. They become the attributes of the
// template and also decide which renderer class its thumbnail shows.
ComPtr<ICIMEditingTemplate> Template(const wchar_t* name, const wchar_t* defaults) {
  ComPtr<ICIMEditingTemplate> made = CreateAs<ICIMEditingTemplate>(CLSID_CIMRowTemplate);
  made->put_Name(name);
  made->put_Description(L"A new row");
  made->put_Tags(L"sample");
  made->put_DefaultToolGUID(L"{00000000-0000-0000-0000-000000000001}");
  made->put_DefaultValues(defaults);
  return made;
}

// The order of the items is kept, and the tests rely on it when they read records by index.
ComPtr<IArrayOfCIMEditingTemplate> Templates(std::initializer_list<ComPtr<ICIMEditingTemplate>> items) {
  ComPtr<IArrayOfCIMEditingTemplate> list = CreateAs<IArrayOfCIMEditingTemplate>(CLSID_ArrayOfCIMEditingTemplate);
  for (const auto& item : items) list->Add(item);
  return list;
}

// The index is not checked here, so callers assert the count first. An element that is no property
// set gives a null pointer.
ComPtr<IPropertySet> RecordAt(IArray* templates, LONG index) {
  ComPtr<IUnknown> item;
  templates->get_Element(index, &item);
  return item.As<IPropertySet>();
}

TEST_F(LookupMethods, FeatureTemplatesWithThumbnails) {
  ComPtr<ICIMLayerDefinition> countries;
  instance_->engine->Layer(kCountries)->get_LayerDefinition(&countries);
  ComPtr<ICIMFeatureLayerDefinition> feature = countries.As<ICIMFeatureLayerDefinition>();
  // "Asia" matches a class of the renderer, while "Atlantis" matches none and is listed only
  // thanks to the default symbol. That makes two templates here and one once the default symbol is
  // switched off.
  feature->putref_FeatureTemplates(Templates({Template(L"Asian country", LR"({"continent": "Asia", "name": "New"})"),
                                              Template(L"Elsewhere", LR"({"continent": "Atlantis"})")}));
  IArray* raw = nullptr;
  ASSERT_EQ(S_OK, service_->GetFeatureTemplates(BString(L""), kCountries, &raw));
  ComPtr<IArray> templates;
  templates.Attach(raw);
  LONG count = 0;
  templates->get_Count(&count);
  ASSERT_EQ(2, count);
  ComPtr<IPropertySet> asia = RecordAt(templates, 0);
  EXPECT_EQ(std::wstring(L"Asian country"), Text(asia, L"<EDIT_TEMPLATE_NAME>"));
  EXPECT_EQ(std::wstring(L"A new row"), Text(asia, L"<EDIT_TEMPLATE_DESCRIPTION>"));
  EXPECT_EQ(std::wstring(L"sample"), Text(asia, L"<EDIT_TEMPLATE_TAGS>"));
  // The attributes are a property set nested in the record, with one property per default value,
  // so "name" reads "New".
  Variant attributes = Property(asia, L"<EDIT_TEMPLATE_ATTRIBUTES>");
  ASSERT_EQ(VT_UNKNOWN, attributes.vt);
  EXPECT_EQ(std::wstring(L"New"), Text(ComPtr<IUnknown>(attributes.punkVal).As<IPropertySet>(), L"name"));

  // The thumbnail is a PNG of the Asia class's symbol.
  Variant held = Property(asia, L"<EDIT_TEMPLATE_THUMBNAIL>");
  ASSERT_EQ(VT_UNKNOWN, held.vt);
  ComPtr<IJSONObject> thumbnail = ComPtr<IUnknown>(held.punkVal).As<IJSONObject>();
  ASSERT_TRUE(thumbnail);
  BString data, type;
  LONG height = 0, width = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  thumbnail->GetString(BString(L"imageData"), data.Out(), &found);
  thumbnail->GetString(BString(L"contentType"), type.Out(), &found);
  thumbnail->GetLong(BString(L"height"), &height, &found);
  thumbnail->GetLong(BString(L"width"), &width, &found);
  EXPECT_EQ(std::wstring(L"image/png"), type.c_str());
  std::string bytes = ole::ToUtf8(data.c_str());
  // Decoded base64 is shorter than its text, so it can overwrite the same buffer. The string is
  // then cut to the length the decoder returns.
  bytes.resize(size_t(CPLBase64DecodeInPlace(reinterpret_cast<GByte*>(bytes.data()))));
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(std::string("\x89PNG", 4), bytes.substr(0, 4));
  // FALSE leaves the memory with the string, which must therefore live unchanged until the file is
  // unlinked below.
  VSILFILE* file = VSIFileFromMemBuffer("/vsimem/thumbnail.png", reinterpret_cast<GByte*>(bytes.data()), bytes.size(), FALSE);
  VSIFCloseL(file);
  GDALDatasetH png = GDALOpen("/vsimem/thumbnail.png", GA_ReadOnly);
  ASSERT_TRUE(png);
  EXPECT_EQ(width, GDALGetRasterXSize(png));
  EXPECT_EQ(height, GDALGetRasterYSize(png));
  // The middle pixel has the Asia fill colour.
  std::vector<GByte> pixel(size_t(GDALGetRasterCount(png)));
  for (int b = 0; b < GDALGetRasterCount(png); ++b)
    EXPECT_EQ(CE_None, GDALRasterIO(GDALGetRasterBand(png, b + 1), GF_Read, width / 2, height / 2, 1, 1, &pixel[size_t(b)], 1, 1,
                                    GDT_Byte, 0, 0));
  GDALClose(png);
  VSIUnlink("/vsimem/thumbnail.png");
  ComPtr<ICIMRenderer> renderer;
  countries.As<ICIMGeoFeatureLayerDefinition>()->get_Renderer(&renderer);
  ComPtr<IArrayOfCIMUniqueValueGroup> groups;
  Kesh::As<ICIMUniqueValueRenderer>(renderer.get())->get_Groups(&groups);
  ComPtr<ICIMUniqueValueGroup> group;
  groups->get_Item(0, &group);
  ComPtr<IArrayOfCIMUniqueValueClass> classes;
  group->get_Classes(&classes);
  ComPtr<ICIMUniqueValueClass> asiaClass;
  // The second class of the first group is the one for Asia, so this index depends on the order of
  // the classes in the sample document.
  classes->get_Item(1, &asiaClass);
  ComPtr<ICIMSymbolReference> reference;
  asiaClass->get_Symbol(&reference);
  ComPtr<ICIMSymbol> symbol;
  reference->get_Symbol(&symbol);
  ComPtr<ICIMColor> fill = Kesh::GetSymbolColor(symbol, false, false, false, false);
  ASSERT_TRUE(fill);
  SAFEARRAY* values = nullptr;
  fill->get_Values(&values);
  ASSERT_TRUE(values);
  // This points into the SAFEARRAY, so the array is destroyed only after the comparison loop.
  const double* rgb = static_cast<const double*>(values->pvData);
  ASSERT_GE(pixel.size(), 3u);
  // Colour values are doubles and pixels whole bytes, so one step of difference is allowed: 127.6
  // passes against 127 as well as 128.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], pixel[size_t(c)], 1.0) << "channel " << c;
  SafeArrayDestroy(values);

  // Without a default symbol the unmatched template is left out.
  Kesh::As<ICIMUniqueValueRenderer>(renderer.get())->put_UseDefaultSymbol(VARIANT_FALSE);
  // "Elsewhere" had nothing but the default symbol to be drawn with, so only the Asian template
  // remains.
  ASSERT_EQ(S_OK, service_->GetFeatureTemplates(BString(L""), kCountries, &raw));
  templates.Attach(raw);
  templates->get_Count(&count);
  ASSERT_EQ(1, count);
  EXPECT_EQ(std::wstring(L"Asian country"), Text(RecordAt(templates, 0), L"<EDIT_TEMPLATE_NAME>"));

  // A standalone table's templates carry no thumbnail; other ids are refused.
  ComPtr<ICIMStandaloneTableDefinition> facts;
  instance_->engine->StandaloneTable(kFacts)->get_Definition(&facts);
  facts->putref_FeatureTemplates(Templates({Template(L"Facts row", LR"({"name": "X"})")}));
  ASSERT_EQ(S_OK, service_->GetFeatureTemplates(BString(L""), kFacts, &raw));
  templates.Attach(raw);
  templates->get_Count(&count);
  ASSERT_EQ(1, count);
  // The record exists but has no thumbnail property at all, which Property shows as VT_EMPTY.
  EXPECT_EQ(VT_EMPTY, Property(RecordAt(templates, 0), L"<EDIT_TEMPLATE_THUMBNAIL>").vt);
  // The group layer is refused with E_POINTER, although the result pointer is valid. A null map
  // name gives E_INVALIDARG, as it does for GetDataSource.
  EXPECT_EQ(E_POINTER, service_->GetFeatureTemplates(BString(L""), 1, &raw));
  EXPECT_EQ(E_INVALIDARG, service_->GetFeatureTemplates(nullptr, kCountries, &raw));
}

TEST_F(LookupMethods, MapDefinitionContents) {
  instance_->mapName = String(L"World");
  ComPtr<IUnknown> held;
  // The map is called "World" and asked for as "world", so the name is compared without regard to
  // case.
  ASSERT_EQ(S_OK, service_->GetMapDefinitionContents(BString(L"world"), &held));
  ComPtr<IMapContents> contents = held.As<IMapContents>();
  ASSERT_TRUE(contents);
  LONG count = 0;
  contents->get_PairCount(&count);
  // Only the top level is listed. A group counts as one entry and its children do not appear,
  // which is why the countries layer is missing from the names.
  ASSERT_EQ(2, count) << "the map's two top layers";
  std::vector<std::wstring> names;
  for (LONG i = 0; i < count; ++i) {
    // Starts as true, so the false expected below can only come from GetPair.
    VARIANT_BOOL hidden = VARIANT_TRUE;
    ComPtr<IUnknown> layer;
    contents->GetPair(i, &hidden, &layer);
    BString name;
    layer.As<ICIMDefinition>()->get_Name(name.Out());
    names.push_back(name.c_str());
    EXPECT_EQ(VARIANT_FALSE, hidden);
  }
  EXPECT_EQ((std::vector<std::wstring>{L"Cities", L"Boundaries"}), names);
  // The same object lists its standalone tables through a second interface, apart from the layers.
  // The one item has kind 1 and is a table definition.
  ComPtr<IMapContentsItems> items = held.As<IMapContentsItems>();
  items->get_ItemCount(&count);
  ASSERT_EQ(1, count);
  ComPtr<IUnknown> table;
  LONG kind = 0;
  items->GetItem(0, &table, &kind);
  EXPECT_EQ(1, kind);
  EXPECT_TRUE(table.As<ICIMStandaloneTableDefinition>());
  EXPECT_EQ(E_POINTER, service_->GetMapDefinitionContents(BString(L"World"), nullptr));
  EXPECT_EQ(E_INVALIDARG, service_->GetMapDefinitionContents(BString(L"Atlas"), &held));
}

TEST_F(LookupMethods, InstanceOperations) {
  LONG interval = 0;
  ASSERT_EQ(S_OK, service_->get_ConnectionCheckInterval(&interval));
  EXPECT_EQ(300, interval);
  EXPECT_EQ(E_POINTER, service_->get_ConnectionCheckInterval(nullptr));
  // The two modes are stored on the instance, the first for drawing and the second for text.
  // Values 4 and 0 differ, so swapped arguments would show.
  EXPECT_EQ(S_OK, service_->put_AntialiasingModes(4, 0));
  EXPECT_EQ(4, instance_->AntialiasingMode);
  EXPECT_EQ(0, instance_->TextAntialiasingMode);
  ICloudStorage2* store = nullptr;
  // Here the fixture's service gives no output store, which is E_FAIL; a null result pointer is
  // told apart as E_POINTER.
  EXPECT_EQ(E_FAIL, service_->get_OutputStore(&store));
  EXPECT_EQ(E_POINTER, service_->get_OutputStore(nullptr));
  ComPtr<IPropertySet> metadata;
  // A null map name is accepted here, and the metadata is that of the layer with the given id.
  ASSERT_EQ(S_OK, service_->GetMetadata(nullptr, kCountries, &metadata));
  EXPECT_EQ(std::wstring(L"Countries"), Text(metadata, L"Name"));
}

}  // namespace
}  // namespace ovra
