// The SOAP operation hook and its handlers on the sample map, with messages kept in
// memory: the operation table, refusals, the domain-limit switch, missing parameters,
// options, the disconnected check and the feature queries against OGR.
#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <Carto/QueryResult.h>
#include <Carto/ServiceDescription.h>
#include <Formix/ClassIds.h>
#include <Formix/SpatialReference.h>
#include <Tabulon/FIDSet.h>
#include <Tabulon/RecordSet.h>
#include <Tabulon/Table.h>
#include <ole/errorinfo.h>

#include "FakeSoapMessage.h"
#include "OgrQueries.h"
#include "SampleMapFixture.h"
#include "service/OperationClassTable.h"
#include "soap/SoapOperationTable.h"

namespace ovra {
namespace {

using test::ErrorText;
using test::FakeSoapMessage;

// Layer id of the countries in the sample map; the requests that pass LayerID as text use the same
// number, "2".
constexpr LONG kCountries = 2;

// Calls the service's hook directly with messages in memory, so no XML is parsed or written except
// in the concurrency test, where some threads send an envelope as a string. The fixture supplies
// service_ and instance_, and tests change settings on both.
class SoapDispatcher : public SampleMapFixture {
 protected:
  // Keeps the outcome together with the response, so pointers into the response's elements stay
  // usable while the Answer lives.
  struct Answer {
    HRESULT hr;
    std::wstring error;
    ComPtr<FakeSoapMessage> response;
  };

  // The default capabilities cover all three groups, so a test that wants a refusal passes a
  // shorter list.
  Answer Call(FakeSoapMessage* request, const wchar_t* capabilities = L"map,query,data") {
    // Clears the thread's error first, or a message left by an earlier call could be taken for
    // this one's.
    SetErrorInfo(0, nullptr);
    Answer answer{E_FAIL, L"", ComPtr<FakeSoapMessage>()};
    // Attach takes over the reference that new gives, without adding a second one that would keep
    // the message alive.
    answer.response.Attach(new FakeSoapMessage());
    answer.hr = service_->HandleSoapOperation(capabilities, request, answer.response.get());
    // Read right after the call, before another COM call on this thread can replace the error.
    answer.error = ErrorText();
    return answer;
  }
  static ComPtr<FakeSoapMessage> Request(const wchar_t* method) {
    ComPtr<FakeSoapMessage> message;
    message.Attach(new FakeSoapMessage(method));
    return message;
  }
  std::wstring MapName() const { return instance_->mapName.c_str(); }
  // Sets the id and leaves the rest of the description as created, which is all these queries need
  // to pick their layer.
  static ComPtr<ILayerDescription> Layer(LONG id) {
    ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
    layer->put_ID(id);
    return layer;
  }
  static ComPtr<IQueryFilter> Where(const wchar_t* where) {
    ComPtr<IQueryFilter> filter = CreateQueryFilter();
    filter->put_WhereClause(BString(where));
    return filter;
  }
  // Null unless the response holds exactly one element and it is named Result, so ASSERT_TRUE on
  // it also rules out extra output. The pointer refers into the response's vector and must not
  // outlive the Answer or an added element.
  static const test::FakeElement* Result(const Answer& answer) {
    const auto& elements = answer.response->Parameters().elements;
    return elements.size() == 1 && elements[0].name == L"Result" ? &elements[0] : nullptr;
  }
};

TEST_F(SoapDispatcher, TableHoldsTheFiftyFiveOperationsOfTheSoapCapabilityTable) {
  size_t count = 0;
  const SoapOperation* operations = SoapOperations(&count);
  ASSERT_EQ(55u, count);
  std::set<std::wstring> names;
  for (size_t i = 0; i < count; ++i) {
    const SoapOperation& op = operations[i];
    SCOPED_TRACE(ole::ToUtf8(op.name));
    // insert reports false for a name already seen, so a duplicate row fails here.
    EXPECT_TRUE(names.insert(op.name).second);
    // Starts at -1 so that a lookup which leaves the value alone cannot match by chance.
    int32_t operationClass = -1;
    ASSERT_TRUE(service_->operationTables.Soap().Lookup(op.name, &operationClass));
    EXPECT_EQ(operationClass, op.operationClass);
    // Compares addresses: the finder must return the table's own row, not an equal copy, and no
    // earlier row may answer to the same name.
    EXPECT_EQ(&op, FindSoapOperation(op.name));
    // Begin codes 10070 to 10099 must not occur in the table.
    EXPECT_FALSE(op.beginCode > 10069 && op.beginCode < 10100);
  }
  // Each operation was found in the capability table above; equal counts then show that this table
  // has no entry the operations lack.
  EXPECT_EQ(service_->operationTables.Soap().Count(), static_cast<int32_t>(count));
  // A sample of rows, the irregular pairs among them.
  struct Row {
    const wchar_t* name;
    int32_t operationClass;
    const wchar_t* metering;
    long begin, end;
  };
  // The irregular rows show that end codes cannot be computed as begin plus one and that codes are
  // not unique: QueryAttachmentInfos runs from 10114 to 10112, QueryAttachmentData from 10115 to
  // 10113, and the two GetLegendInfo forms share 10040 and 10041.
  const Row rows[] = {
      {L"GetDocumentInfo", kMapOperation, nullptr, 10000, 10001},
      {L"GetServerInfo", kMapOperation, L"root", 10008, 10009},
      {L"ExportMapImage", kMapOperation, L"export", 10010, 10011},
      {L"Find", kDataOperation, L"find", 10014, 10015},
      {L"Identify", kQueryOperation, L"identify", 10016, 10017},
      {L"QueryFeatureData2", kDataOperation, L"query", 10028, 10029},
      {L"GetLegendInfo", kMapOperation, nullptr, 10040, 10041},
      {L"GetLegendInfo2", kMapOperation, nullptr, 10040, 10041},
      {L"GetSQLSyntaxInfo", kQueryOperation, nullptr, 10042, 10043},
      {L"GetMapTile", kMapOperation, L"tile", 10054, 10055},
      {L"QueryRelatedRecords", kDataOperation, L"queryRelatedRecords", 10100, 10101},
      {L"QueryRowCount", kQueryOperation, L"query", 10102, 10103},
      {L"QueryAttachmentInfos", kDataOperation, nullptr, 10114, 10112},
      {L"QueryAttachmentData", kDataOperation, nullptr, 10115, 10113},
      {L"QueryDataStatistics", kDataOperation, L"queryStatistics", 10134, 10135},
      {L"GenerateDataClasses", kMapOperation, L"generateRenderer", 10136, 10137},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ole::ToUtf8(row.name));
    const SoapOperation* op = FindSoapOperation(row.name);
    ASSERT_TRUE(op);
    EXPECT_EQ(row.operationClass, op->operationClass);
    // A null metering name becomes "-" on both sides, since a wstring cannot be built from null.
    // An operation without a name thus matches just a row that expects none.
    EXPECT_EQ(std::wstring(row.metering ? row.metering : L"-"), std::wstring(op->metering ? op->metering : L"-"));
    EXPECT_EQ(row.begin, op->beginCode);
    EXPECT_EQ(row.end, op->endCode);
  }
}

TEST_F(SoapDispatcher, RefusalsOpenNoScopeAndLeaveTheMeteringName) {
  struct Case {
    const wchar_t* method;
    const wchar_t* capabilities;
    long code;
    const wchar_t* text;
  };
  // The first row differs from a real operation by case alone, so names are matched
  // case-sensitively. Find is a data operation in the table, so "map,query" is not enough for it.
  const Case cases[] = {
      {L"exportmapimage", L"map,query,data", 10803, L"Unsupported request name"},
      {L"NoSuchOperation", L"map,query,data", 10803, L"Unsupported request name"},
      {L"Find", L"map,query", 10804, L"The requested capability is not supported."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.method));
    LogCapture log;
    // A marker value: if it is still there afterwards, the refused request did not touch the
    // metering name.
    service_->MeteringOperationName = BString(L"before");
    Answer answer = Call(Request(c.method).get(), c.capabilities);
    EXPECT_EQ(E_FAIL, answer.hr);
    EXPECT_EQ(c.text, answer.error);
    EXPECT_EQ(1u, log.WithCode(c.code).size());
    // 10010 and 10014 are the begin codes of ExportMapImage and Find. Their absence shows that the
    // refusal came before the operation's start was logged.
    EXPECT_TRUE(log.WithCode(10010).empty());
    EXPECT_TRUE(log.WithCode(10014).empty());
    EXPECT_EQ(L"before", service_->MeteringOperationName.str());
    EXPECT_TRUE(answer.response->Parameters().elements.empty());
  }
}

TEST_F(SoapDispatcher, DomainLimitSwitchIsRestoredOnEveryPath) {
  // The methods leave the hook by different ways under "map,query": an unknown name, a capability
  // refusal for Find, a missing MapName for GetServerInfo and a full answer for GetMapCount.
  const wchar_t* methods[] = {L"getmapcount", L"Find", L"GetServerInfo", L"GetMapCount", L"ExportScaleBar"};
  // Both starting values are needed: code that simply set the switch to true at the end would pass
  // with the first and fail with the second.
  for (bool before : {true, false})
    for (const wchar_t* method : methods) {
      SCOPED_TRACE(ole::ToUtf8(method));
      service_->IgnoreDomainCodeLimit = before;
      // The result is ignored on purpose, as several of these calls fail; what counts is the
      // switch afterwards.
      Call(Request(method).get(), L"map,query");
      EXPECT_EQ(before, service_->IgnoreDomainCodeLimit);
    }
}

TEST_F(SoapDispatcher, MissingParameterIsAFaultNamingTheElement) {
  struct Case {
    const wchar_t* method;
    const wchar_t* element;
    const wchar_t* context;
  };
  // The requests are empty, so element is the first parameter each handler requires. The logged
  // context is not always built from the operation name: GetMapName is logged as get_MapName.
  const Case cases[] = {
      {L"GetServerInfo", L"MapName", L"Osmirex::GetServerInfo"},
      {L"GetMapName", L"Index", L"Osmirex::get_MapName"},
      {L"Find", L"MapDescription", L"Osmirex::Find"},
      {L"Identify", L"MapDescription", L"Osmirex::Identify"},
      {L"QueryFeatureCount", L"MapName", L"Osmirex::QueryFeatureCount"},
      {L"QueryRowIDs", L"MapName", L"Osmirex::QueryRowIDs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.method));
    // Created inside the loop, so that the single expected record belongs to this case.
    LogCapture log;
    Answer answer = Call(Request(c.method).get());
    EXPECT_EQ(E_FAIL, answer.hr);
    EXPECT_EQ(std::wstring(L"Missing parameter: ") + c.element, answer.error);
    auto records = log.WithCode(10819);
    // Asserted, not expected, because the lines below index the first record.
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(2, records[0].level);
    EXPECT_EQ(c.context, records[0].method);
    EXPECT_TRUE(answer.response->Parameters().elements.empty());
  }
  // The bracket of Find is logged around the fault.
  LogCapture log;
  // A missing parameter is found after the operation has begun, so both the begin code 10014 and
  // the end code 10015 are logged, unlike for a refusal.
  Call(Request(L"Find").get());
  ASSERT_EQ(1u, log.WithCode(10014).size());
  EXPECT_EQ(L"Find has started.", log.WithCode(10014)[0].text);
  EXPECT_EQ(1u, log.WithCode(10015).size());
  // With MapName supplied the fault moves on to the next element, which shows the reading order:
  // map name first, then the table description.
  ComPtr<FakeSoapMessage> later = Request(L"QueryRowIDs");
  later->Text(L"MapName", MapName());
  EXPECT_EQ(L"Missing parameter: MapTableDescription", Call(later.get()).error);
}

TEST_F(SoapDispatcher, InlineAnswersAndScalarHandlers) {
  Answer count = Call(Request(L"GetMapCount").get());
  ASSERT_EQ(S_OK, count.hr);
  EXPECT_EQ(L"GetMapCountResponse", count.response->Method());
  ASSERT_TRUE(Result(count));
  EXPECT_EQ(L"1", Result(count)->text);

  Answer name = Call(Request(L"GetDefaultMapName").get());
  ASSERT_EQ(S_OK, name.hr);
  ASSERT_TRUE(Result(name));
  EXPECT_EQ(MapName(), Result(name)->text);

  ComPtr<FakeSoapMessage> byIndex = Request(L"GetMapName");
  // Integers travel as text and FakeSoapParameters converts them, so "0" is read as the index 0.
  byIndex->Text(L"Index", L"0");
  Answer first = Call(byIndex.get());
  ASSERT_EQ(S_OK, first.hr);
  EXPECT_EQ(L"GetMapNameResponse", first.response->Method());
  EXPECT_EQ(MapName(), Result(first)->text);
  ComPtr<FakeSoapMessage> outside = Request(L"GetMapName");
  // The sample has one map, as GetMapCount answered above, so 1 is the first index out of range.
  outside->Text(L"Index", L"1");
  Answer refused = Call(outside.get());
  EXPECT_EQ(E_INVALIDARG, refused.hr);
  EXPECT_TRUE(refused.response->Parameters().elements.empty());

  // The setting doubles as the index into the expected names: 0 answers the URL type, 1 the MIME
  // data type. It is changed between calls on one instance, so the handler has to read it for each
  // request.
  for (LONG type : {0, 1}) {
    instance_->imageReturnType = type;
    Answer types = Call(Request(L"GetSupportedImageReturnTypes").get());
    ASSERT_EQ(S_OK, types.hr);
    const wchar_t* expected[] = {L"ovraImageReturnURL", L"ovraImageReturnMimeData"};
    EXPECT_EQ(expected[type], Result(types)->text);
  }
  // Every operation of the table has its handler.
  size_t served = 0;
  const SoapOperation* all = SoapOperations(&served);
  // A row without a handler is reported by name and the loop goes on, so one run lists all the
  // gaps.
  for (size_t i = 0; i < served; ++i) EXPECT_TRUE(all[i].handler) << ole::ToUtf8(all[i].name);
  // A getter's failure ends the handler with its result.
  ComPtr<FakeSoapMessage> junk = Request(L"GetMapName");
  // The element is present but its text is no number, so GetInteger gives E_INVALIDARG. The
  // handler must pass that on, not turn it into the E_FAIL of a missing parameter.
  junk->Text(L"Index", L"zero");
  EXPECT_EQ(E_INVALIDARG, Call(junk.get()).hr);
}

TEST_F(SoapDispatcher, ServerInfoUnderTheDomainLimitAndItsMetering) {
  ComPtr<FakeSoapMessage> request = Request(L"GetServerInfo");
  request->Text(L"MapName", MapName());
  // One capture spans both calls below. It is checked empty after the first, so the single 10844
  // record at the end belongs to the second.
  LogCapture log;
  Answer answer = Call(request.get());
  ASSERT_EQ(S_OK, answer.hr);
  EXPECT_EQ(L"GetServerInfoResponse", answer.response->Method());
  ASSERT_TRUE(Result(answer));
  ComPtr<IMapServerInfo> info = Result(answer)->object.As<IMapServerInfo>();
  ASSERT_TRUE(info);
  EXPECT_EQ(L"root", service_->MeteringOperationName.str());
  // The sample's domains stay within the limit.
  EXPECT_TRUE(log.WithCode(10844).empty());
  // Its continents' coded values exceed a limit of 1: logged once, and still answered.
  instance_->MaxDomainCodeCount = 1;
  Answer over = Call(request.get());
  EXPECT_EQ(S_OK, over.hr);
  EXPECT_TRUE(Result(over));
  EXPECT_EQ(1u, log.WithCode(10844).size());
  // The switch must read true again after the calls, whatever the handler did with it meanwhile.
  EXPECT_TRUE(service_->IgnoreDomainCodeLimit);
}

TEST_F(SoapDispatcher, FindAndIdentifyOptions) {
  ComPtr<ISpatialReferenceFactory2> factory =
      CreateAs<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> wgs84;
  ASSERT_EQ(S_OK, factory->CreateSpatialReference(4326, &wgs84));
  ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
  // Longitudes -20 to 40 and latitudes 30 to 70 in WGS 84, an area that holds both France,
  // searched for below, and the point to identify.
  envelope->PutCoords(-20, 30, 40, 70);
  envelope->putref_SpatialReference(wgs84);
  ComPtr<IMapExtent> area = CreateAs<IMapExtent>(carto::CLSID_MapExtent);
  area->put_Extent(envelope.As<IUnknown>());
  ComPtr<IMapDescription> map = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
  map->put_MapArea(area);
  // The description names the same spatial reference as its extent, so no projection enters these
  // results.
  map->put_SpatialReference(wgs84.As<IUnknown>());
  ComPtr<IImageDisplay> display = DisplayOf(800, 400);
  struct Case {
    const wchar_t* option;  // null: absent
    HRESULT expected;
  };
  // An absent option falls back to a default, but an empty one is a wrong value and is refused, so
  // the handler has to tell the two apart. The lower-case row shows that option names are matched
  // by case.
  for (const Case& c : {Case{nullptr, S_OK}, Case{L"ovraFindVisibleLayers", S_OK}, Case{L"ovraFindAllLayers", S_OK},
                        Case{L"", E_INVALIDARG}, Case{L"ovrafindalllayers", E_INVALIDARG}}) {
    SCOPED_TRACE(c.option ? ole::ToUtf8(c.option) : "absent");
    ComPtr<FakeSoapMessage> find = Request(L"Find");
    find->Object(L"MapDescription", map.get()).Object(L"MapImageDisplay", display.get()).Text(L"SearchString",
                                                                                             L"France");
    if (c.option) find->Text(L"FindOption", c.option);
    Answer answer = Call(find.get());
    EXPECT_EQ(c.expected, answer.hr) << ole::ToUtf8(answer.error);
    // A bad option must leave the response empty, not half filled.
    EXPECT_EQ(c.expected == S_OK ? 1u : 0u, answer.response->Parameters().elements.size());
    // The type names the handler passed to GetObject, in order. The second is ImageDisplay
    // although the element is called MapImageDisplay. The refused rows give the same list, so both
    // objects are read even when the option is bad.
    EXPECT_EQ((std::vector<std::wstring>{L"MapDescription", L"ImageDisplay"}), find->Parameters().askedTypes);
  }
  EXPECT_EQ(L"find", service_->MeteringOperationName.str());

  ComPtr<IPoint> point = CreateAs<IPoint>(formix::CLSID_Point);
  // X is the longitude and Y the latitude: a point in central France, inside the map area set
  // above.
  point->PutCoords(2.35, 46.6);
  // Identify follows the same rule as Find: no option is accepted and an unknown name is refused.
  for (const Case& c : {Case{nullptr, S_OK}, Case{L"ovraIdentifyAllLayers", S_OK}, Case{L"Topmost", E_INVALIDARG}}) {
    SCOPED_TRACE(c.option ? ole::ToUtf8(c.option) : "absent");
    ComPtr<FakeSoapMessage> identify = Request(L"Identify");
    identify->Object(L"MapDescription", map.get())
        .Object(L"MapImageDisplay", display.get())
        .Object(L"SearchShape", point.get());
    if (c.option) identify->Text(L"IdentifyOption", c.option);
    Answer answer = Call(identify.get());
    EXPECT_EQ(c.expected, answer.hr) << ole::ToUtf8(answer.error);
    EXPECT_EQ(c.expected == S_OK ? 1u : 0u, answer.response->Parameters().elements.size());
  }
}

TEST_F(SoapDispatcher, DisconnectedInstanceRefusesFourQueriesBeforeReadingAnything) {
  instance_->disconnectedFromData = VARIANT_TRUE;
  // The requests carry no parameters at all. An error about the connection and not about a missing
  // MapName shows that these four check the instance before they read the request.
  for (const wchar_t* method : {L"QueryFeatureCount2", L"QueryFeatureIDs2", L"QueryRowCount", L"QueryRowIDs"}) {
    SCOPED_TRACE(ole::ToUtf8(method));
    LogCapture log;
    Answer answer = Call(Request(method).get());
    EXPECT_EQ(E_FAIL, answer.hr);
    EXPECT_EQ(L"Service is Disconnected From Data", answer.error);
    EXPECT_EQ(1u, log.WithCode(10806).size());
  }
  // With the instance still disconnected, these three complain about MapName first: no connection
  // check comes before their parameters.
  for (const wchar_t* method : {L"QueryFeatureData2", L"QueryData", L"QueryFeatureCount"})
    EXPECT_EQ(L"Missing parameter: MapName", Call(Request(method).get()).error);
  instance_->disconnectedFromData = VARIANT_FALSE;
}

TEST_F(SoapDispatcher, FeatureQueriesMatchOgr) {
  const char* ogrWhere = "continent = 'Europe'";
  // The expected ids come from OGR reading the same file directly, so they do not depend on the
  // service's own query code.
  const std::set<long> expected =
      testsupport::OgrIds((test::SamplesDir() / "naturalearth.gpkg").string(), "countries", ogrWhere, nullptr);
  // Without this, a filter that matched nothing would let the comparisons below succeed on empty
  // sets.
  ASSERT_FALSE(expected.empty());
  ComPtr<FakeSoapMessage> count = Request(L"QueryFeatureCount");
  count->Text(L"MapName", MapName()).Text(L"LayerID", L"2").Object(L"QueryFilter",
                                                                  Where(L"continent = 'Europe'").get());
  Answer counted = Call(count.get());
  ASSERT_EQ(S_OK, counted.hr);
  // Integers are kept as text in the response, so the count is compared as a string.
  EXPECT_EQ(std::to_wstring(expected.size()), Result(counted)->text);
  EXPECT_EQ(L"query", service_->MeteringOperationName.str());

  ComPtr<FakeSoapMessage> ids = Request(L"QueryFeatureIDs2");
  // The "2" form takes a layer description object where the older one takes a LayerID; both point
  // at layer 2.
  ids->Text(L"MapName", MapName()).Object(L"LayerDescription", Layer(kCountries).get())
      .Object(L"QueryFilter", Where(L"continent = 'Europe'").get());
  Answer listed = Call(ids.get());
  ASSERT_EQ(S_OK, listed.hr);
  // The ids come back as a set object that is walked with Next until it stops returning S_OK,
  // after a Reset to start from the first.
  ComPtr<IFIDSet> set = Result(listed)->object.As<IFIDSet>();
  ASSERT_TRUE(set);
  std::set<long> listedIds;
  LONGLONG id = 0;
  set->Reset();
  while (set->Next(&id) == S_OK) listedIds.insert(static_cast<long>(id));
  EXPECT_EQ(expected, listedIds);

  // QueryFeatureData answers the record set held by the query result; its "2" form
  // answers the query result itself, holding the same rows.
  ComPtr<FakeSoapMessage> data = Request(L"QueryFeatureData");
  data->Text(L"MapName", MapName()).Text(L"LayerID", L"2").Object(L"QueryFilter", Where(L"continent = 'Europe'").get());
  Answer inner = Call(data.get());
  ASSERT_EQ(S_OK, inner.hr);
  ComPtr<IRecordSet> records = Result(inner)->object.As<IRecordSet>();
  ASSERT_TRUE(records);
  // Having a record set is not enough: the older form must hand out the inner object itself, so
  // asking it for the query result has to fail.
  EXPECT_FALSE(Result(inner)->object.As<IQueryResult>());
  ComPtr<FakeSoapMessage> data2 = Request(L"QueryFeatureData2");
  data2->Text(L"MapName", MapName()).Object(L"LayerDescription", Layer(kCountries).get())
      .Object(L"QueryFilter", Where(L"continent = 'Europe'").get());
  Answer whole = Call(data2.get());
  ASSERT_EQ(S_OK, whole.hr);
  ComPtr<IQueryResult> result = Result(whole)->object.As<IQueryResult>();
  ASSERT_TRUE(result);
  ComPtr<IUnknown> held;
  // Unwraps the query result, so that the same row check can run on both answers.
  result->get_Object(&held);
  ComPtr<IRecordSet> records2 = held.As<IRecordSet>();
  ASSERT_TRUE(records2);
  // Both keep the layer's object ids.
  for (IRecordSet* r : {records.get(), records2.get()}) {
    ComPtr<ITable> table;
    r->get_Table(&table);
    ComPtr<ICursor> cursor;
    // No filter is given, since the record set should already hold just the matching rows;
    // anything extra would show up in rowIds.
    ASSERT_EQ(S_OK, table->Search(nullptr, VARIANT_FALSE, &cursor));
    std::set<long> rowIds;
    ComPtr<IRow> row;
    while (cursor->NextRow(&row) == S_OK) {
      // Preset to -1, so a failed get_OID puts a value into the set that should match no expected
      // id.
      LONGLONG oid = -1;
      row->get_OID(&oid);
      rowIds.insert(static_cast<long>(oid));
    }
    EXPECT_EQ(expected, rowIds);
  }
  // An injected clause is refused by the method's own gate; nothing is written.
  ComPtr<FakeSoapMessage> bad = Request(L"QueryFeatureCount");
  // The clause begins with a valid condition, followed by a second statement. The test accepts any
  // failure code, but the response must stay empty.
  bad->Text(L"MapName", MapName()).Text(L"LayerID", L"2").Object(L"QueryFilter",
                                                                Where(L"1=1; DROP TABLE countries").get());
  Answer refused = Call(bad.get());
  EXPECT_TRUE(FAILED(refused.hr));
  EXPECT_TRUE(refused.response->Parameters().elements.empty());
}

// The row queries take a standalone table description as the map table description.
TEST_F(SoapDispatcher, RowQueriesOnTheStandaloneTableMatchOgr) {
  const std::set<long> expected = testsupport::OgrIds((test::SamplesDir() / "naturalearth.gpkg").string(), "countries",
                                                      "continent = 'Asia'", nullptr);
  ASSERT_FALSE(expected.empty());
  auto table = CreateAs<IStandaloneTableDescription>(carto::CLSID_StandaloneTableDescription);
  // Table 3 of the sample map. The comparison with OGR's "countries" ids expects it to hold the
  // same rows as that layer.
  table->put_ID(3);
  ComPtr<FakeSoapMessage> count = Request(L"QueryRowCount");
  count->Text(L"MapName", MapName()).Object(L"MapTableDescription", table.get())
      .Object(L"QueryFilter", Where(L"continent = 'Asia'").get());
  Answer counted = Call(count.get());
  ASSERT_EQ(S_OK, counted.hr) << counted.error;
  // This compares the number of rows; the id comparison below covers which rows they are.
  EXPECT_EQ(std::to_wstring(expected.size()), Result(counted)->text);

  ComPtr<FakeSoapMessage> ids = Request(L"QueryRowIDs");
  ids->Text(L"MapName", MapName()).Object(L"MapTableDescription", table.get())
      .Object(L"QueryFilter", Where(L"continent = 'Asia'").get());
  Answer listed = Call(ids.get());
  ASSERT_EQ(S_OK, listed.hr) << listed.error;
  // Row ids come as an array of LONG, unlike the id set of the feature query, so they are read by
  // index from 0 to the count less one.
  ComPtr<ILongArray> array = Result(listed)->object.As<ILongArray>();
  ASSERT_TRUE(array);
  LONG n = 0;
  array->get_Count(&n);
  std::set<long> listedIds;
  for (LONG i = 0; i < n; ++i) {
    LONG id = 0;
    array->get_Element(i, &id);
    listedIds.insert(id);
  }
  // Compared as sets, so the order of the rows does not matter and a repeated id would not be
  // noticed here.
  EXPECT_EQ(expected, listedIds);
}

// SOAP and REST requests from eight threads on one object, none holding a lock of its own:
// the object's request lock keeps each request's fields its own (ThreadSanitizer watches
// the fields), every request is answered and the switch ends as it began.
TEST_F(SoapDispatcher, ConcurrentRequestsOnOneObjectKeepTheirFields) {
  // Threads just count their failures here; the check is made once, on the main thread, after they
  // have all finished.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  const std::wstring envelope =
      L"<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:t=\"" +
      std::wstring(kQzXmlNsOvra) + L"\"><soap:Body><t:GetMapCount/></soap:Body></soap:Envelope>";
  // Read from the instance once before the threads start; they then share this constant copy.
  const BString mapName(MapName());
  // Eight threads make 20 requests each, 160 in all. Threads 0 and 4 send the string envelope, 2
  // and 6 call GetServerInfo on the hook, and the four odd ones send REST requests, so the three
  // entry points overlap on one service object.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        if (t % 4 == 0) {
          BString answer;
          // Success alone is not enough: the answer must hold this request's own result, the count
          // of 1, so a mix-up with another thread's answer is noticed.
          if (FAILED(service_->HandleStringRequest(BString(L"map,query,data"), BString(envelope), answer.Out())) ||
              answer.str().find(L"<Result>1</Result>") == std::wstring::npos)
            ++wrong;
        } else if (t % 2 == 0) {
          ComPtr<FakeSoapMessage> request = Request(L"GetServerInfo");
          request->Text(L"MapName", mapName.str());
          ComPtr<FakeSoapMessage> response;
          // Each turn has its own request and response, so the service is the shared object under
          // test and not the messages.
          response.Attach(new FakeSoapMessage());
          if (FAILED(service_->HandleSoapOperation(L"map,query,data", request.get(), response.get())) ||
              response->Parameters().elements.size() != 1)
            ++wrong;
        } else {
          BString properties;
          SAFEARRAY* body = nullptr;
          HRESULT hr = service_->HandleRESTRequest(BString(L"map,query,data"), BString(L""), BString(L""),
                                                   BString(L"{}"), BString(L"json"), BString(L"{}"),
                                                   properties.Out(), &body);
          // Freed before the result is looked at, so the array is released on failure too. It
          // starts as null because a refused request may leave it unset.
          if (body) SafeArrayDestroy(body);
          if (FAILED(hr)) ++wrong;
        }
      }
    });
  // All threads must be joined before the counter and the service's fields are read, and before
  // the locals they capture go away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());
  // Overlapping requests that each save and restore the switch could leave a wrong value behind if
  // they interleaved; under the lock it ends as it began.
  EXPECT_TRUE(service_->IgnoreDomainCodeLimit);
  // The last SOAP request that set a metering name was GetServerInfo's.
  ComPtr<FakeSoapMessage> request = Request(L"GetServerInfo");
  // Which thread finished last is unknown, so one more request is made alone to give the metering
  // name a predictable value.
  request->Text(L"MapName", mapName.str());
  Call(request.get());
  EXPECT_EQ(L"root", service_->MeteringOperationName.str());
}

}  // namespace
}  // namespace ovra
