// The SOAP handlers of related records, raster values, attachments, popups, subtypes,
// statistics, measurement, legends, the scale bar and data classes, on the sample map with
// messages kept in memory: element order, defaults, faults and results against the
// service's own methods.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <cpl_vsi.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <Carto/Colors.h>
#include <Carto/LegendInfo.h>
#include <Carto/RequestDescriptions.h>
#include <Carto/ServiceDescription.h>
#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/GdalDrivers.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/Variant.h>
#include <Qzbase/XMLTypes.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/LookupResults.h>
#include <Tabulon/FIDSet.h>
#include <ole/errorinfo.h>

#include "FakeSoapMessage.h"
#include "SampleMapFixture.h"
#include "TestSupport.h"
#include "soap/SoapOperationTable.h"

namespace ovra {
namespace {

using test::ErrorText;
using test::FakeSoapMessage;

// Id of the layer whose rows and attachments the requests below ask for. It goes into requests as
// a table id and into Layer() to reach the same layer in the engine, so the tests rely on both
// lookups accepting the value 2. The table of missing elements spells it out as the text "2".
constexpr LONG kCountries = 2;

// Callers often pass Longs({...}).get() straight into a request. The temporary pointer is released
// at the end of that statement, before Call runs, so they rely on the message holding its own
// reference to the array.
ComPtr<ILongArray> Longs(std::initializer_list<LONG> values) {
  ComPtr<ILongArray> array = CreateLongArray();
  for (LONG v : values) array->Add(v);
  return array;
}

// Copies a returned array into a vector so that it can be compared by index. Null and an object
// that is not an ILongArray give an empty vector instead of a failure, so callers must check the
// size before they index.
std::vector<LONG> ValuesOf(IUnknown* object) {
  std::vector<LONG> values;
  ComPtr<ILongArray> array;
  // The interface is asked for instead of cast, because the object comes out of a response and may
  // be of another kind.
  if (!object || FAILED(object->QueryInterface(ole::iid_of<ILongArray>(), array.OutVoid()))) return values;
  LONG count = 0;
  array->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    LONG v = 0;
    array->get_Element(i, &v);
    values.push_back(v);
  }
  return values;
}

// The point gets no spatial reference, so its coordinates carry no unit or datum of their own.
ComPtr<IPoint> PointAt(double x, double y) {
  ComPtr<IPoint> point = CreateAs<IPoint>(formix::CLSID_Point);
  point->PutCoords(x, y);
  return point;
}

// The first attachment of the sample's attachment table: its id and bytes, as OGR reads them.
std::pair<LONG, std::string> FirstAttachment() {
  // An id of -1 means that nothing was read, whether the file, the table or its first row is
  // missing. Callers have to test for it before they use the id in a request.
  std::pair<LONG, std::string> first{-1, ""};
  GDALDatasetH ds = GDALOpenEx((test::SamplesDir() / "naturalearth.gpkg").string().c_str(),
                               GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!ds) return first;
  OGRLayerH layer = GDALDatasetGetLayerByName(ds, "countries__ATTACH");
  // The feature handed out belongs to the caller, hence the OGR_F_Destroy below. A missing layer
  // ends up as a null feature, so the dataset is still closed on that path.
  OGRFeatureH f = layer ? OGR_L_GetNextFeature(layer) : nullptr;
  if (f) {
    int size = 0;
    // The returned pointer refers to memory inside the feature and the length comes back
    // separately in size. The bytes must be copied into the string before the feature is
    // destroyed, and with an explicit length, since binary data may contain zero bytes.
    const GByte* data = OGR_F_GetFieldAsBinary(f, OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "DATA"), &size);
    first = {static_cast<LONG>(OGR_F_GetFID(f)), std::string(reinterpret_cast<const char*>(data), size)};
    OGR_F_Destroy(f);
  }
  GDALClose(ds);
  return first;
}

// Sends in-memory requests through HandleSoapOperation, the entry the service offers for SOAP, and
// inspects the fake response. A test builds a message with Request, fills in its elements, passes
// it to Call and reads the outcome from the Answer, mostly through Result. Service, engine and map
// come from SampleMapFixture; several tests change the map's definitions or the service's state
// first and then look for the effect in the answer. Where a service method can be called directly,
// its result serves as the expected value.
class SoapMapServerHandlers : public SampleMapFixture {
 protected:
  // Outcome of one call: the returned code, the error text found right after it and the response
  // message. The response is held by reference, so element pointers taken from it stay usable as
  // long as an Answer or a copy of it is alive.
  struct Answer {
    HRESULT hr;
    std::wstring error;
    ComPtr<FakeSoapMessage> response;
  };

  Answer Call(FakeSoapMessage* request) {
    // Error info is kept per thread and outlasts a call. Clearing it first means that the text
    // read below can only come from this request; the test about stale messages leaves this step
    // out on purpose.
    SetErrorInfo(0, nullptr);
    Answer answer{E_FAIL, L"", ComPtr<FakeSoapMessage>()};
    // Attach takes over the reference that a new object starts with. Assigning the raw pointer in
    // the usual way would add a second one and leak the message.
    answer.response.Attach(new FakeSoapMessage());
    answer.hr = service_->HandleSoapOperation(L"map,query,data", request, answer.response.get());
    // Must be read right after the operation, before another call can replace the error info of
    // the thread.
    answer.error = ErrorText();
    return answer;
  }
  static ComPtr<FakeSoapMessage> Request(const wchar_t* method) {
    ComPtr<FakeSoapMessage> message;
    // As in Call, Attach adopts the initial reference of the new message.
    message.Attach(new FakeSoapMessage(method));
    return message;
  }
  std::wstring MapName() const { return instance_->mapName.c_str(); }
  // Gives the answer's value when the response holds exactly one element and it is named Result,
  // otherwise null. Tests assert on it before going on. The pointer leads into the response, so
  // the Answer must outlive it. An operation that answers two arrays, such as FromMapPoints,
  // yields null here and has to be read from the elements directly.
  static const test::FakeElement* Result(const Answer& answer) {
    const auto& elements = answer.response->Parameters().elements;
    return elements.size() == 1 && elements[0].name == L"Result" ? &elements[0] : nullptr;
  }
  // Builds a description of an area from 20 degrees west to 40 east and from 30 to 70 north. The
  // envelope and the description share one WGS 84 object (EPSG 4326), so the extent is in the same
  // system as the map. A new description is made on each call, and a test can change its own
  // without touching another's.
  static ComPtr<IMapDescription> WorldMap() {
    ComPtr<ISpatialReferenceFactory2> factory =
        CreateAs<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
    ComPtr<ISpatialReference> wgs84;
    factory->CreateSpatialReference(4326, &wgs84);
    ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
    envelope->PutCoords(-20, 30, 40, 70);
    envelope->putref_SpatialReference(wgs84);
    ComPtr<IMapExtent> area = CreateAs<IMapExtent>(carto::CLSID_MapExtent);
    area->put_Extent(envelope.As<IUnknown>());
    ComPtr<IMapDescription> map = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
    map->put_MapArea(area);
    map->put_SpatialReference(wgs84.As<IUnknown>());
    return map;
  }
};

// Looks the names up in the operation table without running anything. It catches an operation that
// is absent from the table as well as one that is listed without a handler.
TEST_F(SoapMapServerHandlers, EveryOperationOfTheseHandlersIsServed) {
  for (const wchar_t* name :
       {L"QueryRelatedRecords", L"QueryRelatedRecords2", L"QueryRasterValue", L"QueryRasterValue2",
        L"QueryAttachmentInfos", L"QueryAttachmentInfos2", L"QueryAttachmentData", L"QueryAttachmentData2",
        L"QueryHTMLPopups", L"QueryHTMLPopups2", L"GetDefaultLayerDrawingDescriptions", L"GetMapTableSubtypeInfos",
        L"GetMapTableSubtypeInfos2", L"QueryDataStatistics", L"QueryHyperlinks", L"ComputeScale",
        L"ComputeDistance", L"ToMapPoints", L"FromMapPoints", L"GetLegendInfo", L"GetLegendInfo2",
        L"GetSQLSyntaxInfo", L"ExportScaleBar", L"GetServiceConfigurationInfo", L"GenerateDataClasses"}) {
    const SoapOperation* operation = FindSoapOperation(name);
    // An assertion that ends the test is needed here, since the next line dereferences the entry.
    ASSERT_TRUE(operation) << ole::ToUtf8(name);
    EXPECT_TRUE(operation->handler) << ole::ToUtf8(name);
  }
}

// Each request holds the elements before `missing`: the fault names `missing` and its
// handler, nothing after it is read and no response is named.
TEST_F(SoapMapServerHandlers, MissingRequiredElementsFollowTheReadingOrder) {
  // One array of longs stands in for the object elements that get no branch of their own below,
  // such as MapTableDescription, SourceFIDSet and RowIDs. The fault about the missing element is
  // expected although the object is of the wrong kind for some of them.
  ComPtr<ILongArray> ids = Longs({1});
  ComPtr<IMapDescription> map = WorldMap();
  ComPtr<IImageDisplay> display = DisplayOf(200, 100);
  // One row is one request. With MapName and SourceTableID present and SourceFIDSet missing, for
  // instance, QueryRelatedRecords has to read past the first two and fault with "Missing
  // parameter: SourceFIDSet". Rows for the same operation therefore pin the order in which it
  // reads its elements.
  struct Case {
    const wchar_t* operation;
    std::vector<const wchar_t*> present;  // elements given (MapName as text, the rest as objects)
    const wchar_t* missing;
  };
  const Case cases[] = {
      {L"QueryRelatedRecords", {}, L"MapName"},
      {L"QueryRelatedRecords", {L"MapName"}, L"SourceTableID"},
      {L"QueryRelatedRecords", {L"MapName", L"SourceTableID"}, L"SourceFIDSet"},
      {L"QueryRelatedRecords2", {L"MapName"}, L"MapTableDescription"},
      {L"QueryRasterValue", {L"MapName", L"SourceTableID"}, L"RowIDs"},
      {L"QueryRasterValue2", {L"MapName", L"MapTableDescription"}, L"RowIDs"},
      {L"QueryAttachmentInfos", {L"MapName"}, L"TableID"},
      {L"QueryAttachmentData", {L"MapName"}, L"TableID"},
      {L"QueryAttachmentData", {L"MapName", L"TableID"}, L"AttachmentIDs"},
      {L"QueryAttachmentData2", {L"MapName", L"MapTableDescription"}, L"AttachmentIDs"},
      {L"QueryHTMLPopups", {L"MapName", L"TableID"}, L"RowIDs"},
      {L"QueryHTMLPopups2", {L"MapName"}, L"MapTableDescription"},
      {L"GetDefaultLayerDrawingDescriptions", {L"MapName"}, L"LayerIDs"},
      {L"GetMapTableSubtypeInfos", {}, L"MapName"},
      {L"QueryDataStatistics", {L"MapName", L"MapTableDescription"}, L"StatisticsRequest"},
      {L"QueryHyperlinks", {L"MapDescription"}, L"MapImageDisplay"},
      {L"ComputeScale", {}, L"MapDescription"},
      {L"ComputeDistance", {L"MapName", L"FromPoint"}, L"ToPoint"},
      {L"GetLegendInfo", {}, L"MapName"},
      {L"GetLegendInfo2", {L"MapDescription"}, L"MapImageDisplay"},
      {L"GetSQLSyntaxInfo", {L"MapName"}, L"LayerID"},
      {L"ExportScaleBar", {L"MapDescription"}, L"MapDisplay"},
      {L"ExportScaleBar", {L"MapDescription", L"MapDisplay"}, L"ImageDescription"},
      {L"GenerateDataClasses", {L"MapName", L"MapTableDescription"}, L"DataClassificationDef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.operation) + " without " + ole::ToUtf8(c.missing));
    ComPtr<FakeSoapMessage> request = Request(c.operation);
    for (const wchar_t* element : c.present) {
      const std::wstring name = element;
      // Ids and the map name travel as text and the rest as objects. An element name added to the
      // table above without a branch here is sent as the array of longs.
      if (name == L"MapName") request->Text(element, MapName());
      else if (name == L"SourceTableID" || name == L"TableID") request->Text(element, L"2");
      else if (name == L"MapDescription") request->Object(element, map.get());
      else if (name == L"MapImageDisplay" || name == L"MapDisplay") request->Object(element, display.get());
      else if (name == L"FromPoint") request->Object(element, PointAt(0, 0).get());
      else request->Object(element, ids.get());
    }
    Answer answer = Call(request.get());
    EXPECT_EQ(E_FAIL, answer.hr);
    // The whole text is compared, so a fault about an element that would be read later does not
    // pass.
    EXPECT_EQ(std::wstring(L"Missing parameter: ") + c.missing, answer.error);
    EXPECT_TRUE(answer.response->Parameters().elements.empty());
    EXPECT_EQ(L"", answer.response->Method());
  }
}

// A request's image type becomes the object's current one; a later request without one
// keeps it.
TEST_F(SoapMapServerHandlers, RasterValueImageTypeStaysForLaterRequests) {
  // The service has to start with an image type, so that the test observes a replacement and not a
  // first assignment.
  ASSERT_TRUE(service_->defaultImageType);
  for (const wchar_t* operation : {L"QueryRasterValue", L"QueryRasterValue2"}) {
    SCOPED_TRACE(ole::ToUtf8(operation));
    // A new object is made for each operation. With a shared one, the second operation would pass
    // on what the first had left in the service, even if it ignored its own ImageType.
    ComPtr<IImageType> type = CreateAs<IImageType>(carto::CLSID_ImageType);
    ASSERT_TRUE(type);
    // The order matters: the request with a type runs first, and the one without must then find
    // that same object still in place.
    for (bool withType : {true, false}) {
      ComPtr<FakeSoapMessage> request = Request(operation);
      request->Text(L"MapName", MapName());
      // The two forms differ in how they name the table: the first by a plain id, the second by a
      // layer description that carries the id.
      if (std::wstring(operation) == L"QueryRasterValue") {
        request->Text(L"SourceTableID", std::to_wstring(kCountries));
      } else {
        ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
        layer->put_ID(kCountries);
        request->Object(L"MapTableDescription", layer.get());
      }
      request->Object(L"RowIDs", Longs({1}).get());
      if (withType) request->Object(L"ImageType", type.get());
      // The result of the query is not looked at; what counts here is the state it leaves in the
      // service.
      Call(request.get());
      // Pointers are compared, so the service must hold the very object from the request and not
      // an equal copy.
      EXPECT_EQ(type.get(), service_->defaultImageType.get()) << withType;
      if (withType) {
        // The last two types asked for show that the row ids are read before the image type. Only
        // the tail is compared, because the forms read different elements ahead of it.
        EXPECT_EQ((std::vector<std::wstring>{L"ArrayOfInt", L"ImageType"}),
                  std::vector<std::wstring>(request->Parameters().askedTypes.end() - 2,
                                            request->Parameters().askedTypes.end()));
      }
    }
  }
}

// The URL keyword in any letter case writes the attachment into the output folder; any
// other text, or none, answers its bytes.
TEST_F(SoapMapServerHandlers, AttachmentTransportKeyword) {
  // The bytes are read through OGR, independently of the service, and serve as the expected
  // content of the embedded answers.
  const auto [attachment, bytes] = FirstAttachment();
  ASSERT_GE(attachment, 0);
  // The temporary directory has to live until the last request, since the service writes into it
  // during the calls.
  test::TempDir output;
  instance_->engine->SetPhysicalOutputDirectory(output.Path().wstring().c_str());
  struct Case {
    const wchar_t* transport;  // null: absent
    bool url;
  };
  // Three rows expect bytes and two expect a file. The last row repeats the keyword in capitals,
  // and L"anything" shows that an unknown keyword is not an error here, unlike an unknown Units
  // keyword in ComputeDistance.
  for (const Case& c : {Case{nullptr, false}, Case{L"ovraTransportTypeEmbedded", false}, Case{L"anything", false},
                        Case{L"ovraTransportTypeUrl", true}, Case{L"OVRATRANSPORTTYPEURL", true}}) {
    SCOPED_TRACE(c.transport ? ole::ToUtf8(c.transport) : std::string("absent"));
    for (const wchar_t* operation : {L"QueryAttachmentData", L"QueryAttachmentData2"}) {
      ComPtr<FakeSoapMessage> request = Request(operation);
      request->Text(L"MapName", MapName());
      if (std::wstring(operation) == L"QueryAttachmentData") {
        request->Text(L"TableID", std::to_wstring(kCountries));
      } else {
        ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
        layer->put_ID(kCountries);
        request->Object(L"MapTableDescription", layer.get());
      }
      request->Object(L"AttachmentIDs", Longs({attachment}).get());
      // The null row leaves the element out altogether.
      if (c.transport) request->Text(L"TransportType", c.transport);
      Answer answer = Call(request.get());
      ASSERT_EQ(S_OK, answer.hr) << ole::ToUtf8(answer.error);
      EXPECT_EQ(std::wstring(operation) + L"Response", answer.response->Method());
      ASSERT_TRUE(Result(answer));
      ComPtr<IAttachmentDataArray> data = Result(answer)->object.As<IAttachmentDataArray>();
      ASSERT_TRUE(data);
      ComPtr<IPropertySet> item;
      ASSERT_EQ(S_OK, data->get_Element(0, &item));
      Variant path, content;
      item->GetProperty(BString(L"Path"), &path);
      item->GetProperty(BString(L"Data"), &content);
      if (c.url) {
        ASSERT_EQ(VT_BSTR, path.vt);
        // Only the folder is compared; the file name is left to the service.
        EXPECT_EQ(output.Path(), std::filesystem::path(path.bstrVal).parent_path());
        // The item has both properties in either mode, so the URL answer is also checked for not
        // carrying the bytes along with the path.
        EXPECT_NE(VT_ARRAY | VT_UI1, content.vt);
      } else {
        // The variant's type has to be established before parray is read, because the member
        // shares its storage with the other value kinds.
        ASSERT_EQ(VT_ARRAY | VT_UI1, content.vt);
        // The length comes from the array's bound and not from a terminator, so zero bytes inside
        // the attachment are compared too.
        EXPECT_EQ(bytes, std::string(static_cast<const char*>(content.parray->pvData),
                                     content.parray->rgsabound[0].cElements));
      }
    }
  }
}

// Attachment infos and popups of rows, in both forms: each calls its own method and answers
// under its own name, and a missing RowIDs is logged under its own handler.
TEST_F(SoapMapServerHandlers, RowsOfATableAnswerUnderTheirOwnNames) {
  // Four operations, with and without RowIDs, make eight requests. Popups and attachment infos
  // share this loop because their requests have the same elements and differ only in the answer's
  // kind.
  for (const wchar_t* operation :
       {L"QueryAttachmentInfos", L"QueryAttachmentInfos2", L"QueryHTMLPopups", L"QueryHTMLPopups2"}) {
    const std::wstring name = operation;
    const bool popups = name.find(L"HTMLPopups") != std::wstring::npos;
    for (bool withRows : {true, false}) {
      SCOPED_TRACE(ole::ToUtf8(operation) + (withRows ? "" : " without RowIDs"));
      ComPtr<FakeSoapMessage> request = Request(operation);
      request->Text(L"MapName", MapName());
      // The trailing 2 of the operation name selects the form: those operations take a layer
      // description where the others take TableID.
      if (name.back() == L'2') {
        ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
        layer->put_ID(kCountries);
        request->Object(L"MapTableDescription", layer.get());
      } else {
        request->Text(L"TableID", std::to_wstring(kCountries));
      }
      if (withRows) request->Object(L"RowIDs", Longs({1}).get());
      // The capture is created inside the loop so that it is limited to this request. One that
      // spanned several requests would break the count of exactly one record below.
      LogCapture log;
      Answer answer = Call(request.get());
      if (!withRows) {
        EXPECT_EQ(L"Missing parameter: RowIDs", answer.error);
        const auto records = log.WithCode(10819);
        ASSERT_EQ(1u, records.size());
        // The record has to name the operation that was called, for example
        // Osmirex::QueryHTMLPopups2. A second form that logged under the name of the first would
        // fail here.
        EXPECT_EQ(L"Osmirex::" + name, records[0].method);
        EXPECT_EQ(L"", answer.response->Method());
        continue;
      }
      ASSERT_EQ(S_OK, answer.hr) << ole::ToUtf8(answer.error);
      EXPECT_EQ(name + L"Response", answer.response->Method());
      ASSERT_TRUE(Result(answer));
      ASSERT_TRUE(Result(answer)->object);
      // The comparison works in both directions: popups must be a string array, and attachment
      // infos must not be one. This tells apart two handlers that call each other's method.
      EXPECT_EQ(popups, static_cast<bool>(Result(answer)->object.As<IStringArray>()));
    }
  }
}

// Computes the distance once through the service with a numeric unit code and once through SOAP
// with the keyword, and expects the same number. A keyword mapped to a neighbouring code would
// give a distance in another unit and fail.
TEST_F(SoapMapServerHandlers, UnitsKeywordsMatchTheMethodsCodesAndOthersAreRefused) {
  ComPtr<IPoint> from = PointAt(2.3522, 48.8566), to = PointAt(12.4964, 41.9028);
  struct Case {
    const wchar_t* units;  // null: absent
    LONG code;
  };
  // Codes 0 to 12 are covered, and an absent element has to act like ovraUnknownUnits, code 0.
  const Case cases[] = {{nullptr, 0},          {L"ovraUnknownUnits", 0}, {L"ovraInches", 1},
                        {L"ovraPoints", 2},    {L"ovraFeet", 3},         {L"ovraYards", 4},
                        {L"ovraMiles", 5},     {L"ovraNauticalMiles", 6}, {L"ovraMillimeters", 7},
                        {L"ovraCentimeters", 8}, {L"ovraMeters", 9},     {L"ovraKilometers", 10},
                        {L"ovraDecimalDegrees", 11}, {L"ovraDecimeters", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units ? ole::ToUtf8(c.units) : std::string("absent"));
    double expected = -1;
    // The null first argument leaves out the map name, while the request below does carry it; both
    // have to give the same distance.
    ASSERT_EQ(S_OK, service_->ComputeDistance(nullptr, from, to, c.code, &expected));
    ComPtr<FakeSoapMessage> request = Request(L"ComputeDistance");
    request->Text(L"MapName", MapName()).Object(L"FromPoint", from.get()).Object(L"ToPoint", to.get());
    if (c.units) request->Text(L"Units", c.units);
    Answer answer = Call(request.get());
    ASSERT_EQ(S_OK, answer.hr) << ole::ToUtf8(answer.error);
    ASSERT_TRUE(Result(answer));
    EXPECT_FALSE(Result(answer)->isObject) << "a double, not an object";
    // The answer is a number written as text, so a relative tolerance allows for digits lost in
    // writing. For an expected 1000 the two may differ by 0.01.
    EXPECT_NEAR(expected, std::stod(Result(answer)->text), std::abs(expected) * 1e-5);
  }
  // Near misses of valid keywords. ovrameters differs from ovraMeters in one letter's case and is
  // refused, so this lookup respects case, while the TransportType keyword does not.
  for (const wchar_t* units : {L"ovrameters", L"OVRAMETERS", L"meters", L""}) {
    SCOPED_TRACE(ole::ToUtf8(units));
    ComPtr<FakeSoapMessage> request = Request(L"ComputeDistance");
    request->Text(L"MapName", MapName()).Object(L"FromPoint", from.get()).Object(L"ToPoint", to.get())
        .Text(L"Units", units);
    Answer answer = Call(request.get());
    EXPECT_EQ(E_INVALIDARG, answer.hr);
    // The fault has to name the element that was wrong, not just report an invalid argument.
    EXPECT_NE(std::wstring::npos, answer.error.find(L"Units"));
    EXPECT_TRUE(answer.response->Parameters().elements.empty());
  }
}

// Chains two operations: pixels become map points, and the resulting object goes unchanged into
// the request that turns them back. An error in either conversion, or a mismatch between what one
// writes and the other reads, shows up as shifted pixels.
TEST_F(SoapMapServerHandlers, ScreenPointsRoundTripAndFromMapPointsAnswersTwoArrays) {
  ComPtr<IMapDescription> map = WorldMap();
  ComPtr<IImageDisplay> display = DisplayOf(600, 400);
  ComPtr<FakeSoapMessage> toMap = Request(L"ToMapPoints");
  // The two arrays pair up by index: (10, 20), (300, 200) and (590, 380), which are two points
  // near opposite corners and the centre of the 600 by 400 display.
  toMap->Object(L"MapDescription", map.get()).Object(L"MapImageDisplay", display.get())
      .Object(L"ScreenXValues", Longs({10, 300, 590}).get()).Object(L"ScreenYValues", Longs({20, 200, 380}).get());
  Answer points = Call(toMap.get());
  ASSERT_EQ(S_OK, points.hr) << ole::ToUtf8(points.error);
  EXPECT_EQ(L"ToMapPointsResponse", points.response->Method());
  ASSERT_TRUE(Result(points) && Result(points)->object);

  ComPtr<FakeSoapMessage> fromMap = Request(L"FromMapPoints");
  fromMap->Object(L"MapDescription", map.get()).Object(L"MapImageDisplay", display.get())
      .Object(L"MapPoints", Result(points)->object.get());
  Answer pixels = Call(fromMap.get());
  ASSERT_EQ(S_OK, pixels.hr) << ole::ToUtf8(pixels.error);
  EXPECT_EQ(L"FromMapPointsResponse", pixels.response->Method());
  const auto& elements = pixels.response->Parameters().elements;
  // This operation answers two named arrays in a fixed order, X before Y, which is why Result is
  // not used here.
  ASSERT_EQ(2u, elements.size());
  EXPECT_EQ(L"ScreenXValues", elements[0].name);
  EXPECT_EQ(L"ScreenYValues", elements[1].name);
  const std::vector<LONG> xs = ValuesOf(elements[0].object.get()), ys = ValuesOf(elements[1].object.get());
  const std::vector<LONG> wantX{10, 300, 590}, wantY{20, 200, 380};
  // The sizes are asserted first, because ValuesOf gives an empty vector for an object of another
  // kind and the loop indexes up to 2.
  ASSERT_EQ(3u, xs.size());
  ASSERT_EQ(3u, ys.size());
  for (size_t i = 0; i < 3; ++i) {
    // One pixel of slack is needed: a coordinate that comes back as 299.9999 is cut to 299 where
    // 300 was sent.
    EXPECT_LE(std::abs(xs[i] - wantX[i]), 1);  // truncated toward zero on the way back
    EXPECT_LE(std::abs(ys[i] - wantY[i]), 1);
  }

  ComPtr<FakeSoapMessage> scale = Request(L"ComputeScale");
  scale->Object(L"MapDescription", map.get()).Object(L"MapImageDisplay", display.get());
  Answer scaled = Call(scale.get());
  ASSERT_EQ(S_OK, scaled.hr) << ole::ToUtf8(scaled.error);
  double expected = 0;
  // The direct call uses the same map and display objects, so the scale in the answer can differ
  // only by what writing it as text costs.
  ASSERT_EQ(S_OK, service_->ComputeScale(map.get(), display.get(), &expected));
  ASSERT_TRUE(Result(scaled));
  EXPECT_FALSE(Result(scaled)->isObject);
  EXPECT_NEAR(expected, std::stod(Result(scaled)->text), expected * 1e-5);
}

TEST_F(SoapMapServerHandlers, SubtypeInfosOverTheDomainLimitAnswerAnEmptyCollection) {
  // With a limit of -1 even a count of zero domain codes lies above it, so the sample needs no
  // large domain to reach this case.
  instance_->MaxDomainCodeCount = -1;
  for (const wchar_t* operation : {L"GetMapTableSubtypeInfos", L"GetMapTableSubtypeInfos2"}) {
    SCOPED_TRACE(ole::ToUtf8(operation));
    ComPtr<FakeSoapMessage> request = Request(operation);
    // TableIDs is deliberately text instead of an array. If the handler read it as an array, the
    // attempt would show up in askedTypes, which is expected to stay empty.
    request->Text(L"MapName", MapName()).Text(L"TableIDs", L"not an array");
    Answer answer = Call(request.get());
    ASSERT_EQ(S_OK, answer.hr) << ole::ToUtf8(answer.error);
    EXPECT_EQ(std::wstring(operation) + L"Response", answer.response->Method());
    ASSERT_TRUE(Result(answer));
    ComPtr<IArray> infos = Result(answer)->object.As<IArray>();
    ASSERT_TRUE(infos);
    // Starting at -1 keeps a get_Count that writes nothing from passing as an empty collection.
    LONG count = -1;
    infos->get_Count(&count);
    EXPECT_EQ(0, count);
    EXPECT_TRUE(request->Parameters().askedTypes.empty()) << "TableIDs is not read";
  }
  // The limit has to be raised again before the remaining requests, which would otherwise end in
  // the empty collection checked above.
  instance_->MaxDomainCodeCount = 25000;
  // Within the limit the second form without TableIDs passes null, which the method refuses.
  ComPtr<FakeSoapMessage> request = Request(L"GetMapTableSubtypeInfos2");
  request->Text(L"MapName", MapName());
  EXPECT_EQ(E_POINTER, Call(request.get()).hr);
  // An unknown map: E_FAIL and nothing written.
  ComPtr<FakeSoapMessage> unknown = Request(L"GetMapTableSubtypeInfos");
  unknown->Text(L"MapName", L"No such map");
  Answer refused = Call(unknown.get());
  EXPECT_EQ(E_FAIL, refused.hr);
  EXPECT_TRUE(refused.response->Parameters().elements.empty());
}

// The first pixel of a PNG answer as GDAL decodes it (-1 when it does not decode).
long CornerRgb(IUnknown* result) {
  // Hands the image bytes to GDAL as an in-memory file and packs the pixel at 0, 0 into one
  // number, red in the high byte: pure red gives 0xFF0000 and white 0xFFFFFF. A result of another
  // kind, or one without data, gives -1, which no real colour can equal.
  ComPtr<IImageResult> image = ComPtr<IUnknown>(result).As<IImageResult>();
  SAFEARRAY* data = nullptr;
  if (!image || FAILED(image->get_MimeData(&data)) || !data) return -1;
  LONG upper = -1;
  // The bound is the index of the last element, so the byte count is upper + 1 for an array that
  // starts at 0.
  SafeArrayGetUBound(data, 1, &upper);
  void* raw = nullptr;
  SafeArrayAccessData(data, &raw);
  const std::string path = "/vsimem/scalebar_corner.png";
  // FALSE leaves the buffer's ownership with the SAFEARRAY, and GDAL reads straight from it. The
  // array must therefore stay accessed and alive until the dataset is closed and the file
  // unlinked. Closing the handle here does not remove the in-memory file, so GDALOpen can still
  // find it by its path.
  VSIFCloseL(VSIFileFromMemBuffer(path.c_str(), static_cast<GByte*>(raw), upper + 1, FALSE));
  long rgb = -1;
  if (GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly)) {
    // An image with fewer than three bands, such as a palette or grey one, is left at -1 because
    // its band values are not the red, green and blue expected here.
    if (GDALGetRasterCount(ds) >= 3) {
      rgb = 0;
      for (int band = 1; band <= 3; ++band) {
        GByte value = 0;
        if (GDALRasterIO(GDALGetRasterBand(ds, band), GF_Read, 0, 0, 1, 1, &value, 1, 1, GDT_Byte, 0, 0) != CE_None)
          rgb = -1;
        // Once a read has failed, rgb stays at -1 for the remaining bands, so a partly read pixel
        // cannot pass as a colour.
        if (rgb >= 0) rgb = (rgb << 8) | value;
      }
    }
    GDALClose(ds);
  }
  // Cleanup runs in the reverse order of the setup: dataset, in-memory file, access to the data,
  // then the array itself. Destroying the array earlier would pull the memory from under GDAL.
  VSIUnlink(path.c_str());
  SafeArrayUnaccessData(data);
  SafeArrayDestroy(data);
  return rgb;
}

// A scale bar or background colour of another kind counts as none: the default bar on white.
TEST_F(SoapMapServerHandlers, ScaleBarAndColourOfAnotherKindAreTakenAsNone) {
  // CornerRgb decodes the answer with GDALOpen, which recognises a format only after its driver
  // has been registered.
  QzRegisterGdalDrivers();
  // An array of longs is neither a scale bar nor a colour, so it serves below as the wrong kind
  // for both elements.
  ComPtr<ILongArray> notAColour = Longs({1});
  ComPtr<IColor> red = CreateAs<IColor>(carto::CLSID_RgbColor);
  // The test needs a colour that differs from the white default; its exact value in the picture is
  // not checked.
  red->put_RGB(0x0000FF);
  ComPtr<IImageDescription> image = CreateAs<IImageDescription>(carto::CLSID_ImageDescription);
  image->put_Display(DisplayOf(300, 60));
  ComPtr<IImageType> type = CreateAs<IImageType>(carto::CLSID_ImageType);
  // CornerRgb takes the picture from the answer's own data, so format and return type must be set
  // to deliver image bytes that GDAL can open.
  type->put_Format(5);
  type->put_ReturnType(1);
  image->put_Type(type);
  // Sends one ExportScaleBar request in which a null argument leaves its element out. Apart from
  // the two optional elements the requests are the same, so a difference in the corner pixel comes
  // from them.
  auto bar = [&](IUnknown* scaleBar, IUnknown* colour) {
    ComPtr<FakeSoapMessage> request = Request(L"ExportScaleBar");
    if (scaleBar) request->Object(L"ScaleBar", scaleBar);
    request->Object(L"MapDescription", WorldMap().get()).Object(L"MapDisplay", DisplayOf(300, 60).get());
    if (colour) request->Object(L"BackGroundColor", colour);
    request->Object(L"ImageDescription", image.get());
    return Call(request.get());
  };
  Answer plain = bar(nullptr, nullptr);
  ASSERT_EQ(S_OK, plain.hr) << ole::ToUtf8(plain.error);
  ASSERT_TRUE(Result(plain));
  // The corner lies outside the bar's drawing and shows the background. It becomes the reference
  // for the cases below.
  const long white = CornerRgb(Result(plain)->object.get());
  EXPECT_EQ(0xFFFFFF, white);
  Answer onRed = bar(nullptr, red.get());
  ASSERT_EQ(S_OK, onRed.hr) << ole::ToUtf8(onRed.error);
  // Confirms that a proper colour does reach the corner. Without this check, the comparisons with
  // white below would hold even if the background colour were ignored altogether.
  EXPECT_NE(white, CornerRgb(Result(onRed)->object.get()));
  // In the first pair the scale bar is of the wrong kind, in the second the colour. Both must
  // succeed like the plain request and must not fault.
  for (auto [scaleBar, colour] : {std::pair<IUnknown*, IUnknown*>{notAColour.get(), nullptr},
                                  std::pair<IUnknown*, IUnknown*>{nullptr, notAColour.get()}}) {
    Answer answer = bar(scaleBar, colour);
    ASSERT_EQ(S_OK, answer.hr) << ole::ToUtf8(answer.error);
    EXPECT_EQ(L"ExportScaleBarResponse", answer.response->Method());
    ASSERT_TRUE(Result(answer));
    EXPECT_EQ(white, CornerRgb(Result(answer)->object.get()));
  }
}

// Without the values to convert the handlers answer S_FALSE: no fault, no call, no answer.
TEST_F(SoapMapServerHandlers, PointConversionsWithoutTheirValuesAnswerNothing) {
  // The same array is used for X in one request and for Y in the other, since the values are not
  // meant to be converted.
  ComPtr<ILongArray> xs = Longs({10, 20});
  ComPtr<FakeSoapMessage> noY = Request(L"ToMapPoints");
  noY->Object(L"MapDescription", WorldMap().get()).Object(L"MapImageDisplay", DisplayOf(600, 400).get())
      .Object(L"ScreenXValues", xs.get());
  ComPtr<FakeSoapMessage> noX = Request(L"ToMapPoints");
  noX->Object(L"MapDescription", WorldMap().get()).Object(L"MapImageDisplay", DisplayOf(600, 400).get())
      .Object(L"ScreenYValues", xs.get());
  ComPtr<FakeSoapMessage> noPoints = Request(L"FromMapPoints");
  noPoints->Object(L"MapDescription", WorldMap().get()).Object(L"MapImageDisplay", DisplayOf(600, 400).get());
  // The three requests lack ScreenYValues, ScreenXValues and MapPoints in turn, while the map
  // description and the display are present in each.
  for (FakeSoapMessage* request : {noY.get(), noX.get(), noPoints.get()}) {
    Answer answer = Call(request);
    EXPECT_EQ(S_FALSE, answer.hr) << ole::ToUtf8(answer.error);
    EXPECT_EQ(L"", answer.error);
    EXPECT_EQ(L"", answer.response->Method());
    EXPECT_TRUE(answer.response->Parameters().elements.empty());
  }
  // The required elements still come first.
  ComPtr<FakeSoapMessage> noDisplay = Request(L"FromMapPoints");
  // MapImageDisplay and MapPoints are both absent here. The outcome must be the fault about the
  // display and not S_FALSE, so the required elements are checked before the missing values are
  // noticed.
  noDisplay->Object(L"MapDescription", WorldMap().get());
  Answer refused = Call(noDisplay.get());
  EXPECT_EQ(E_FAIL, refused.hr);
  EXPECT_NE(std::wstring::npos, refused.error.find(L"MapImageDisplay"));
}

TEST_F(SoapMapServerHandlers, FixedAnswersOfHyperlinksConfigurationAndDataClasses) {
  ComPtr<FakeSoapMessage> links = Request(L"QueryHyperlinks");
  links->Object(L"MapDescription", WorldMap().get()).Object(L"MapImageDisplay", DisplayOf(10, 10).get());
  // Both required elements are given, so the answer is E_NOTIMPL. When the display is missing, the
  // operation faults on that element instead, as the test on reading order shows.
  EXPECT_EQ(E_NOTIMPL, Call(links.get()).hr);

  // The request has no elements at all; this operation needs neither a map name nor a description.
  Answer configuration = Call(Request(L"GetServiceConfigurationInfo").get());
  ASSERT_EQ(S_OK, configuration.hr) << ole::ToUtf8(configuration.error);
  EXPECT_EQ(L"GetServiceConfigurationInfoResponse", configuration.response->Method());
  ASSERT_TRUE(Result(configuration));
  EXPECT_TRUE(Result(configuration)->object.As<IPropertySet>());

  // The method refuses a definition of another kind; the handler answers E_FAIL.
  ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
  // The table description is valid, which leaves the array passed as DataClassificationDef as the
  // one wrong element.
  layer->put_ID(kCountries);
  ComPtr<FakeSoapMessage> classes = Request(L"GenerateDataClasses");
  classes->Text(L"MapName", MapName()).Object(L"MapTableDescription", layer.get())
      .Object(L"DataClassificationDef", Longs({1}).get());
  Answer generated = Call(classes.get());
  EXPECT_EQ(E_FAIL, generated.hr);
  EXPECT_TRUE(generated.response->Parameters().elements.empty());
}

// The map definition's view, bookmarks and time, and the layers' and table's time options and
// edit flags, as GetServerInfo hands them to a client in the default descriptions and infos.
TEST_F(SoapMapServerHandlers, ServerInfoCarriesTheMapsViewBookmarksTimeAndTimeOptions) {
  // The definitions are edited before the first GetServerInfo. The service keeps the built info in
  // cachedMapServerInfo, so edits made after a request are not seen until that cache is reset, as
  // the last part of this test does.
  IMEMap* map = instance_->engine->GetMap();
  ComPtr<ICIMMapDefinition> definition;
  map->get_MapDefinition(&definition);
  definition->put_Rotation(30.0);
  ComPtr<IArrayOfCIMBookmark> bookmarks = CreateAs<IArrayOfCIMBookmark>(CLSID_ArrayOfCIMBookmark);
  // Nowhere gets no location and stands between the other two, so leaving it out must neither end
  // the list early nor leave a gap.
  for (const wchar_t* name : {L"Europe", L"Nowhere", L"Africa"}) {
    ComPtr<ICIMBookmark> bookmark = CreateAs<ICIMBookmark>(CLSID_CIMBookmark);
    bookmark->put_Name(name);
    if (std::wstring(name) == L"Europe") bookmark->put_Location(L"{\"xmin\": -10, \"ymin\": 35, \"xmax\": 30, \"ymax\": 60}");
    if (std::wstring(name) == L"Africa") bookmark->put_Location(L"{\"xmin\": -20, \"ymin\": -35, \"xmax\": 52, \"ymax\": 38}");
    bookmarks->Add(bookmark);
  }
  definition.As<ICIMMap>()->putref_Bookmarks(bookmarks);
  // 2000-06-01 as an OLE date, the value the map shows.
  ComPtr<ICIMTimeInstant> june = CreateAs<ICIMTimeInstant>(CLSID_CIMTimeInstant);
  // OLE dates count days from 1899-12-30. 2000-01-01 is day 36526, and the 152 days of January to
  // May in a leap year lead to 36678.
  june->put_Time(36678.0);
  ComPtr<ICIMTimeExtent> value = CreateAs<ICIMTimeExtent>(CLSID_CIMTimeExtent);
  // Start and end share one instant, so the map shows a moment and not a span.
  value->putref_StartTime(june);
  value->putref_EndTime(june);
  ComPtr<ICIMTimeSettings> settings = CreateAs<ICIMTimeSettings>(CLSID_CIMTimeSettings);
  settings->putref_TimeValue(value);
  definition->putref_TimeSettings(settings);
  ComPtr<ICIMTimeDimension> mapTime = CreateAs<ICIMTimeDimension>(CLSID_CIMTimeTableDefinition);
  mapTime->put_TimeInterval(5.0);
  // The interval and its units are set on the time dimension, apart from the time value above,
  // which belongs to the time settings. Both objects have to be attached to the definition.
  mapTime->put_TimeIntervalUnits(7);
  definition->putref_TimeDimension(mapTime);

  ComPtr<ICIMLayerDefinition> cities;
  instance_->engine->Layer(0)->get_LayerDefinition(&cities);
  ComPtr<ICIMTimeDimension> time;
  cities->get_TimeDimension(&time);
  // The layer's own time object is changed in place: no putref follows, yet the values are
  // expected in the answer. The pointer is used again at the end of the test to mark the layer as
  // live.
  time->put_TimeDataCumulative(VARIANT_TRUE);
  time->put_TimeOffset(2.5);
  time->put_TimeOffsetUnits(7);
  time->put_TrackIdField(L"name");
  ComPtr<ICIMDisplayTableDefinition> countriesTable;
  ComPtr<ICIMLayerDefinition> countries;
  instance_->engine->Layer(kCountries)->get_LayerDefinition(&countries);
  countries.As<ICIMFeatureLayerDefinition>()->get_FeatureTable(&countriesTable);
  // The edit flag sits on the layer's feature table and not on the layer definition, hence the
  // extra step through ICIMFeatureLayerDefinition.
  countriesTable->put_Editable(VARIANT_TRUE);
  ComPtr<ICIMStandaloneTableDefinition> facts;
  instance_->engine->StandaloneTable(3)->get_Definition(&facts);
  ComPtr<ICIMTimeDimension> factsTime = CreateAs<ICIMTimeDimension>(CLSID_CIMTimeTableDefinition);
  factsTime->put_UseTime(VARIANT_TRUE);
  // The extent is JSON with times in milliseconds since 1970: 946684800000 is 2000-01-01 and
  // 978307200000 is 2001-01-01, 366 days later.
  factsTime->put_TimeExtent(L"{\"startTime\": 946684800000, \"endTime\": 978307200000}");
  factsTime->put_TimeOffset(1.0);
  factsTime->put_TimeOffsetUnits(5);
  factsTime->put_TimeDataCumulative(VARIANT_TRUE);
  facts->putref_TimeDimension(factsTime);

  // Requests the info through SOAP and gives null when there is no single Result, so callers
  // assert on the pointer before using it. It runs twice, before and after the map is switched to
  // live data.
  auto serverInfo = [&]() {
    ComPtr<FakeSoapMessage> request = Request(L"GetServerInfo");
    request->Text(L"MapName", MapName());
    Answer answer = Call(request.get());
    EXPECT_EQ(S_OK, answer.hr) << ole::ToUtf8(answer.error);
    return Result(answer) ? Result(answer)->object.As<IMapServerInfo>() : ComPtr<IMapServerInfo>();
  };
  ComPtr<IMapServerInfo> info = serverInfo();
  ASSERT_TRUE(info);
  ComPtr<IMapDescription> defaults;
  info->get_DefaultMapDescription(&defaults);
  ASSERT_TRUE(defaults);
  double rotation = 0;
  defaults->get_Rotation(&rotation);
  EXPECT_EQ(30.0, rotation);

  // The bookmark without a location is left out; the others keep their order and extents.
  ComPtr<IMapServerBookmarks> marks;
  info->get_Bookmarks(&marks);
  ASSERT_TRUE(marks);
  LONG count = 0;
  marks->get_Count(&count);
  // Three bookmarks were added and one has no location. An exact count is needed before the loop
  // fetches elements 0 and 1.
  ASSERT_EQ(2, count);
  // The western edge alone tells the two extents apart, -10 for Europe and -20 for Africa, so it
  // also shows that names and extents were not swapped.
  const std::pair<const wchar_t*, double> want[] = {{L"Europe", -10}, {L"Africa", -20}};
  for (LONG i = 0; i < 2; ++i) {
    ComPtr<IMapServerBookmark> mark;
    marks->get_Element(i, &mark);
    BString name;
    mark->get_Name(&name);
    EXPECT_EQ(std::wstring(want[i].first), name.str());
    ComPtr<IUnknown> extent;
    mark->get_Extent(&extent);
    ComPtr<IEnvelope> envelope = extent.As<IEnvelope>();
    ASSERT_TRUE(envelope);
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    EXPECT_EQ(want[i].second, xmin);
  }

  // The map shows its own time value; interval and units come from its time settings.
  ComPtr<IUnknown> shown;
  defaults->get_TimeValue(&shown);
  ComPtr<ITimeExtent> shownExtent = shown.As<ITimeExtent>();
  ASSERT_TRUE(shownExtent);
  ComPtr<ITime> start;
  shownExtent->get_StartTime(&start);
  BString startText;
  start->get_Text(&startText);
  EXPECT_EQ(L"2000-06-01T00:00:00", startText.str());
  double interval = 0;
  LONG intervalUnits = 0;
  // Starts as true so that the false expected below has to be written by the getter.
  VARIANT_BOOL live = VARIANT_TRUE;
  info->get_DefaultTimeInterval(&interval);
  info->get_DefaultTimeIntervalUnits(&intervalUnits);
  info->get_HasLiveData(&live);
  EXPECT_EQ(5.0, interval);
  EXPECT_EQ(7, intervalUnits);
  EXPECT_EQ(VARIANT_FALSE, live);

  // The time options of the layer and of the table reach their default descriptions.
  ComPtr<ILayerDescriptions> layers;
  defaults->get_LayerDescriptions(&layers);
  ComPtr<ILayerDescription> first;
  layers->get_Element(0, &first);
  LONG id = -1, units = 0;
  VARIANT_BOOL cumulative = VARIANT_FALSE;
  double offset = 0;
  first->get_ID(&id);
  first->get_TimeDataCumulative(&cumulative);
  first->get_TimeOffset(&offset);
  first->get_TimeOffsetUnits(&units);
  EXPECT_EQ(0, id);
  EXPECT_EQ(VARIANT_TRUE, cumulative);
  EXPECT_EQ(2.5, offset);
  EXPECT_EQ(7, units);
  ComPtr<IStandaloneTableDescriptions> tables;
  info->get_StandaloneTableDescriptions(&tables);
  ComPtr<IStandaloneTableDescription> table;
  tables->get_Element(0, &table);
  // The variable still holds true from the layer and must be reset, or the table's check could
  // pass on the old value. Offset and units need no reset: 2.5 and 7 differ from the expected 1.0
  // and 5.
  cumulative = VARIANT_FALSE;
  table->get_TimeDataCumulative(&cumulative);
  table->get_TimeOffset(&offset);
  table->get_TimeOffsetUnits(&units);
  EXPECT_EQ(VARIANT_TRUE, cumulative);
  EXPECT_EQ(1.0, offset);
  EXPECT_EQ(5, units);

  // Layer infos: the track id field and the edit flag of the countries' table.
  ComPtr<IMapLayerInfos> layerInfos;
  info->get_MapLayerInfos(&layerInfos);
  LONG infoCount = 0;
  layerInfos->get_Count(&infoCount);
  for (LONG i = 0; i < infoCount; ++i) {
    ComPtr<IMapLayerInfo> layer;
    layerInfos->get_Element(i, &layer);
    // Id, track field and access flag are read through the table side of the layer info, a second
    // interface of the same object.
    ComPtr<IMapTableInfo> side = layer.As<IMapTableInfo>();
    LONG layerId = -1;
    side->get_ID(&layerId);
    BString track;
    // Starts as true, so for layers that were not made editable the getter has to write false.
    VARIANT_BOOL access = VARIANT_TRUE;
    side->get_TrackIdFieldName(&track);
    side->get_TableAccessFlag(&access);
    // The track field was set on layer 0 alone, so other layers are not checked for it.
    if (layerId == 0) {
      EXPECT_EQ(L"name", track.str());
    }
    EXPECT_EQ(layerId == kCountries ? VARIANT_TRUE : VARIANT_FALSE, access) << layerId;
  }

  // A map of live data shows the present: no time value; its cities layer tells so too.
  mapTime->put_HasLiveData(VARIANT_TRUE);
  time->put_HasLiveData(VARIANT_TRUE);
  // Without this reset the second request would get the info built before the two flags were set.
  instance_->cachedMapServerInfo.reset();
  info = serverInfo();
  ASSERT_TRUE(info);
  info->get_HasLiveData(&live);
  EXPECT_EQ(VARIANT_TRUE, live);
  info->get_DefaultMapDescription(&defaults);
  // Clears the time value from the first request, so that the null expected below cannot be
  // confused with a leftover.
  shown = nullptr;
  defaults->get_TimeValue(&shown);
  EXPECT_FALSE(shown);
  info->get_MapLayerInfos(&layerInfos);
  ComPtr<IMapLayerInfo> citiesInfo;
  layerInfos->get_Element(0, &citiesInfo);
  VARIANT_BOOL second = VARIANT_FALSE;
  citiesInfo->get_SecondTimeFlag(&second);
  // SecondTimeFlag is where the layer info reports the live data flag set on the layer's time
  // dimension.
  EXPECT_EQ(VARIANT_TRUE, second);
}

// The time value format of a layer's or a table's time settings, read from their CIM JSON,
// reaches the XML of their infos; without time in use it is left out.
TEST_F(SoapMapServerHandlers, TimeValueFormatOfTimeSettingsReachesTheInfosXml) {
  ComPtr<ICIMSerializer> serializer = CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
  ASSERT_TRUE(serializer);
  // Turns a JSON text into a time dimension. The check inside is an EXPECT because a fatal
  // assertion cannot be used in a lambda that returns a value; a failed read ends in a null
  // pointer, which the ASSERT_TRUE after the three calls catches.
  auto timeFromJson = [&](const wchar_t* json) {
    ComPtr<IUnknown> read;
    EXPECT_EQ(S_OK, serializer->FromJSON(json, &read));
    return read.As<ICIMTimeDimension>();
  };
  ComPtr<ICIMTimeDimension> citiesTime = timeFromJson(
      LR"({"type": "CIMTimeTableDefinition", "startTimeField": "name", "useTime": true,
          "timeValueFormat": "yyyyMMdd", "timeInterval": 1, "timeIntervalUnits": 5})");
  ComPtr<ICIMTimeDimension> factsTime = timeFromJson(
      LR"({"type": "CIMTimeTableDefinition", "startTimeField": "year", "useTime": true,
          "timeValueFormat": "yyyy", "timeExtent": {"startTime": 946684800000, "endTime": 978307200000}})");
  // This one has a format but useTime is false, which makes it the case where the format must not
  // reach the XML.
  ComPtr<ICIMTimeDimension> countriesTime = timeFromJson(
      LR"({"type": "CIMTimeTableDefinition", "startTimeField": "name", "useTime": false, "timeValueFormat": "yyyy"})");
  ASSERT_TRUE(citiesTime && factsTime && countriesTime);
  ComPtr<ICIMLayerDefinition> cities, countries;
  instance_->engine->Layer(0)->get_LayerDefinition(&cities);
  instance_->engine->Layer(kCountries)->get_LayerDefinition(&countries);
  // The whole time dimension is replaced, so settings that the sample had there do not mix with
  // those from the JSON.
  cities->putref_TimeDimension(citiesTime);
  countries->putref_TimeDimension(countriesTime);
  ComPtr<ICIMStandaloneTableDefinition> facts;
  instance_->engine->StandaloneTable(3)->get_Definition(&facts);
  facts->putref_TimeDimension(factsTime);

  ComPtr<FakeSoapMessage> request = Request(L"GetServerInfo");
  request->Text(L"MapName", MapName());
  Answer answer = Call(request.get());
  ASSERT_EQ(S_OK, answer.hr) << ole::ToUtf8(answer.error);
  ASSERT_TRUE(Result(answer));
  QzXmlNode root = QzXmlMakeNode(L"Result");
  // The info is serialised to XML here because the test is about the written elements and not
  // about the getters of the info objects.
  ASSERT_EQ(S_OK, QzXmlWriteObject(Result(answer)->object.get(), L"MapServerInfo", &root));

  // id -> the TimeValueFormat text of each info of a list; null when the element is absent.
  auto formats = [&](const wchar_t* list) {
    // The stored pointers lead into the children of root, so root must stay alive and unchanged
    // while the map is in use. A list that is missing altogether gives an empty map.
    std::map<std::wstring, const QzXmlNode*> found;
    const QzXmlNode* infos = QzXmlChild(root, list);
    if (!infos) return found;
    for (const QzXmlNode& info : infos->children)
      if (const QzXmlNode* id = QzXmlChild(info, L"ID")) found[id->text] = QzXmlChild(info, L"TimeValueFormat");
    return found;
  };
  auto layers = formats(L"MapLayerInfos");
  // Presence is checked with count first, since operator[] would insert a null entry for an
  // unknown id and make a missing layer look like one without a format.
  ASSERT_TRUE(layers.count(L"0") && layers.count(std::to_wstring(kCountries)));
  ASSERT_TRUE(layers[L"0"]);
  EXPECT_EQ(L"yyyyMMdd", layers[L"0"]->text);
  // An absent element and one without text both count as left out.
  EXPECT_TRUE(!layers[std::to_wstring(kCountries)] || layers[std::to_wstring(kCountries)]->text.empty());
  auto tables = formats(L"StandaloneTableInfos");
  ASSERT_TRUE(tables.count(L"3"));
  ASSERT_TRUE(tables[L"3"]);
  EXPECT_EQ(L"yyyy", tables[L"3"]->text);
}

// Every failure answers with error info of its own: neither an earlier call's message nor none.
TEST_F(SoapMapServerHandlers, FaultsCarryTheirOwnErrorInfoNeverAnEarlierOne) {
  // An earlier call leaves its message on the thread.
  ComPtr<FakeSoapMessage> earlier = Request(L"ComputeDistance");
  earlier->Text(L"MapName", MapName()).Object(L"FromPoint", PointAt(2, 48).get()).Object(L"ToPoint", PointAt(13, 52).get())
      .Text(L"Units", L"meters");
  // The text of this refused request is the stale message that must not turn up in later answers.
  // It mentions Units, which the later faults have no reason to mention.
  const std::wstring stale = Call(earlier.get()).error;
  ASSERT_NE(std::wstring::npos, stale.find(L"Units"));
  // Repeats the steps of Call except for the clearing, so the two must pass the same arguments to
  // the service for their results to be comparable.
  auto keep = [&](FakeSoapMessage* request) {  // the call without clearing what was left
    Answer answer{E_FAIL, L"", ComPtr<FakeSoapMessage>()};
    answer.response.Attach(new FakeSoapMessage());
    answer.hr = service_->HandleSoapOperation(L"map,query,data", request, answer.response.get());
    answer.error = ErrorText();
    return answer;
  };
  // Repeats the refused request so that each check below starts right after a failed call. The
  // assertion inside ends this lambda only, not the test.
  auto leaveStale = [&]() {
    ASSERT_EQ(E_INVALIDARG, keep(earlier.get()).hr);
  };

  ComPtr<FakeSoapMessage> identify = Request(L"Identify");
  identify->Object(L"MapDescription", WorldMap().get()).Object(L"MapImageDisplay", DisplayOf(400, 250).get())
      .Object(L"SearchShape", PointAt(2.35, 46.5).get()).Text(L"Tolerance", L"2")
      .Text(L"IdentifyOption", L"ovraIdentifyEverything");
  ComPtr<FakeSoapMessage> links = Request(L"QueryHyperlinks");
  links->Object(L"MapDescription", WorldMap().get()).Object(L"MapImageDisplay", DisplayOf(10, 10).get());
  // Two kinds of failure are covered, an invalid argument and an operation that is not
  // implemented. In both the message has to contain the operation's own name.
  const struct {
    FakeSoapMessage* request;
    HRESULT hr;
    const wchar_t* names;
  } cases[] = {{identify.get(), E_INVALIDARG, L"Identify"}, {links.get(), E_NOTIMPL, L"QueryHyperlinks"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.names));
    leaveStale();
    Answer answer = keep(c.request);
    EXPECT_EQ(c.hr, answer.hr);
    // Differing from the stale text is not enough, as an empty message would differ too; the next
    // check asks for the operation's name.
    EXPECT_NE(stale, answer.error);
    EXPECT_NE(std::wstring::npos, answer.error.find(c.names)) << ole::ToUtf8(answer.error);
  }

  // A method called directly leaves no message of an earlier call either.
  leaveStale();
  ComPtr<IUnknown> results;
  // This call bypasses the SOAP layer and goes to the method through IMapServer. It fails with a
  // bare code, and the expected text is empty: the method adds no message of its own and must not
  // let the earlier one show through.
  EXPECT_EQ(E_INVALIDARG, static_cast<IMapServer*>(service_)->Identify(WorldMap().get(), DisplayOf(400, 250).get(),
                                                                       PointAt(2.35, 46.5).As<IGeometry>().get(), 2,
                                                                       -9, nullptr, &results));
  EXPECT_EQ(L"", ErrorText());
  // A request that succeeds leaves nothing behind.
  leaveStale();
  ComPtr<FakeSoapMessage> distance = Request(L"ComputeDistance");
  // The same kind of request as the refused one, but without Units, which makes it valid.
  distance->Text(L"MapName", MapName()).Object(L"FromPoint", PointAt(2, 48).get()).Object(L"ToPoint", PointAt(13, 52).get());
  EXPECT_EQ(S_OK, keep(distance.get()).hr);
  EXPECT_EQ(L"", ErrorText());
}

}  // namespace
}  // namespace ovra
