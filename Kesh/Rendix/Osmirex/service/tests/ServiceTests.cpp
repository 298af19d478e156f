/*
 * Creates the map service object from its class factory, with no host around it, and checks its
 * interfaces, construction defaults, capability checks and clean-up. NewOsmirex gives a test the
 * object and Inner a raw class pointer into it, so interface addresses can be compared and public
 * fields read. The remaining tests take the service's helpers one by one: log scopes, engine
 * records, instance lists, output names, the exporter cache, the folder layer provider and
 * cloning. Tests that look at logging install a sink through LogCapture before they act. Expected
 * results mostly sit in tables whose rows run through one loop.
 */
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cwctype>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/IClone.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/ServerLogger.h>
#include <Servimo/EngineRecords.h>

#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>

#include "frame/ClassFactory.h"
#include "frame/UniqueOutputName.h"
#include "service/FolderDynamicLayerProvider.h"
#include "service/ImageExporterCache.h"
#include "service/OperationLogScope.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

// The lock covers writes that come from several threads. Tests read the records without it, so
// they have to look after the logging calls have returned.
struct CapturingSink : QzLogSink {
  std::mutex m;
  std::vector<QzLogRecord> records;
  void Write(const QzLogRecord& r) override {
    std::lock_guard<std::mutex> g(m);
    records.push_back(r);
  }
};

// Installs the sink and the level for its own lifetime. The destructor takes the sink out but
// leaves the level, so a test that depends on a level creates its own capture. Captures don't
// nest: the end of an inner one would leave the outer without a sink.
struct LogCapture {
  std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
  explicit LogCapture(int level) {
    QzSetLogSink(sink);
    QzSetLogLevel(level);
  }
  ~LogCapture() { QzSetLogSink(nullptr); }
};

// Asks for IUnknown because COM allows no other interface when an outer object is given. Attach
// takes over the reference that new created, without adding one.
ComPtr<IUnknown> NewOsmirex(IUnknown* outer = nullptr) {
  ComPtr<IClassFactory> factory;
  factory.Attach(new ClassFactory<Osmirex>());
  ComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, factory->CreateInstance(outer, IID_IUnknown, object.OutVoid()));
  return object;
}

// The result is borrowed: the local pointer drops its reference on return, so the caller's object
// has to outlive it. The static_cast is valid because the IMapServer belongs to an Osmirex, and it
// corrects the address from that base to the whole object.
Osmirex* Inner(IUnknown* object) {
  ComPtr<IMapServer> map;
  object->QueryInterface(IID_IMapServer, map.OutVoid());
  return static_cast<Osmirex*>(map.get());
}

template <class I>
void* As(Osmirex* o) {
  return static_cast<I*>(o);
}

// The expected address depends on the object, so a row holds a function that computes it instead
// of the address.
struct InterfaceCase {
  IID iid;
  void* (*expected)(Osmirex*);
};

// Some ids are answered by a derived interface's subobject: IID_IMapServerInit by IMapServerInit2,
// IID_IRequestHandler by IRequestHandler2, IID_ITiledMapServer by ITiledMapServer2. An interface
// added to the class needs a row here and a higher count in the test below.
const InterfaceCase kInterfaces[] = {
    {IID_IMapServer, As<IMapServer>},
    {IID_IMapServer2, As<IMapServer2>},
    {IID_IMapServer3, As<IMapServer3>},
    {IID_IMapServer4, As<IMapServer4>},
    {IID_IMapServerImpl, As<IMapServerImpl>},
    {IID_IMapServerInit, As<IMapServerInit2>},
    {IID_IMapServerInit2, As<IMapServerInit2>},
    {IID_IMapServerInit4, As<IMapServerInit4>},
    {IID_IMapServerInit5, As<IMapServerInit5>},
    {IID_IObjectConstruct, As<IObjectConstruct>},
    {IID_IObjectValidate, As<IObjectValidate>},
    {IID_IRequestHandler, As<IRequestHandler2>},
    {IID_IRequestHandler2, As<IRequestHandler2>},
    {IID_IObjectActivate, As<IObjectActivate>},
    {IID_IObjectUpdate, As<IObjectUpdate>},
    {IID_ILogSupport, As<ILogSupport>},
    {IID_ITiledMapServer, As<ITiledMapServer2>},
    {IID_ITiledMapServer2, As<ITiledMapServer2>},
    {IID_ITiledMapServer3, As<ITiledMapServer3>},
    {IID_IServerObjectConfigurationManager, As<IServerObjectConfigurationManager2>},
    {IID_IServerObjectConfigurationManager2, As<IServerObjectConfigurationManager2>},
    {IID_IMapServerDataAccess, As<IMapServerDataAccess>},
    {IID_IMapServerTileManager, As<IMapServerTileManager>},
    {IID_IDynamicMapServer, As<IDynamicMapServer>},
    {IID_IOsmirexObjects, As<IOsmirexObjects>},
    {IID_ISupportErrorInfo, As<ISupportErrorInfo>},
    {IID_IRESTRequestHandler, As<IRESTRequestHandler>},
    {IID_IMapServerInit3, As<IMapServerInit3>},
    {IID_IOsmirexImpl, As<IOsmirexImpl>},
    {IID_IMapServerErrors, As<IMapServerErrors>},
    {IID_IDynamicServiceHost, As<IDynamicServiceHost>},
    {IID_IDynamicServiceHostCache, As<IDynamicServiceHostCache>},
    {IID_IDynamicServiceConfigAccess, As<IDynamicServiceConfigAccess>},
    {IID_IDynamicServiceHostImpl, As<IDynamicServiceHostImpl>},
};

TEST(Osmirex, AnswersEveryInterfaceThroughItsOwnSubobject) {
  ComPtr<IUnknown> object = NewOsmirex();
  Osmirex* inner = Inner(object);
  // Pins the table's size, so a row that gets lost is noticed.
  ASSERT_EQ(34u, std::size(kInterfaces));
  for (const InterfaceCase& c : kInterfaces) {
    void* out = nullptr;
    ASSERT_EQ(S_OK, object->QueryInterface(c.iid, &out)) << ole::GuidToString(c.iid).c_str();
    EXPECT_EQ(c.expected(inner), out);
    // A COM interface starts with the methods of IUnknown, so the untyped pointer can be released
    // through it.
    static_cast<IUnknown*>(out)->Release();
  }
  // Starts as a non-null value, so the null found after the refused query must have been written
  // by that query.
  void* out = &out;
  EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(OLE_GUID("{11111111-2222-3333-4444-555555555555}"), &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(E_POINTER, object->QueryInterface(IID_IMapServer, nullptr));
  // Back to the creator's single reference: each granted query added one that was released, and
  // the refused ones left none behind.
  EXPECT_EQ(1u, inner->RefCount());
}

// An outer object that counts the queries its inner object forwards to it.
struct Outer : IUnknown {
  std::atomic<int> queries{0};
  HRESULT QueryInterface(REFIID, void** out) override {
    // Any id gets this object as its answer, so the test can tell from the address that the call
    // came here.
    ++queries;
    *out = this;
    return S_OK;
  }
  // Fixed counts: the object lives on the test's stack and must not delete itself when references
  // go.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

TEST(Osmirex, AggregatedInterfacesDelegateToTheOuterObject) {
  Outer outer;
  // This is the inner object's own IUnknown, which answers for itself; the interfaces obtained
  // from it forward to the outer one. outer is declared first so that it outlives the object that
  // points to it.
  ComPtr<IUnknown> innerUnknown = NewOsmirex(&outer);
  void* raw = nullptr;
  for (const InterfaceCase& c : kInterfaces) {
    ASSERT_EQ(S_OK, innerUnknown->QueryInterface(c.iid, &raw));
    // Read after the query on the inner IUnknown, so the difference counts nothing but the call
    // through the interface handed out.
    int before = outer.queries;
    void* back = nullptr;
    static_cast<IUnknown*>(raw)->QueryInterface(IID_IUnknown, &back);
    EXPECT_EQ(before + 1, outer.queries);
    EXPECT_EQ(&outer, back);
    static_cast<IUnknown*>(raw)->Release();
  }
}

TEST(Osmirex, IdentityAndConstructionDefaults) {
  ComPtr<IUnknown> object = NewOsmirex();
  Osmirex* o = Inner(object);
  CLSID clsid;
  EXPECT_EQ(S_OK, o->GetClassID(&clsid));
  EXPECT_EQ(OLE_GUID("{43E4F6B6-7B17-4536-B7CF-C0454EBB0F5A}"), clsid);
  EXPECT_EQ(E_POINTER, o->GetClassID(nullptr));
  // The quotation marks are part of the string, here and in the help file name.
  EXPECT_STREQ(L"\"ovraRendix.Osmirex\"", o->GetErrorSource());
  EXPECT_STREQ(L"\"Rendix.hlp\"", o->GetHelpFile());
  EXPECT_EQ(S_OK, o->InterfaceSupportsErrorInfo(IID_IObjectValidate));
  EXPECT_EQ(S_FALSE, o->InterfaceSupportsErrorInfo(IID_IMapServer));
  EXPECT_EQ(1u, o->instances.instances.size());
  // A new object isn't empty: it starts with one instance, which is also the current one.
  EXPECT_EQ(o->instances.instances[0], o->instances.current);
  EXPECT_EQ(o, o->instances.owner);
  EXPECT_EQ(300, o->connectionCheckInterval);
  EXPECT_EQ(String(L"PNG32,PNG24,PNG,JPG,DIB,TIFF,EMF,PS,PDF,GIF,SVG,SVGZ,BMP"), o->supportedImageFormats);
  EXPECT_FALSE(o->restTreePending);
  EXPECT_EQ(o, o->Dispatcher().Context());
  // The two counts pin the operation tables; adding an operation means changing them here.
  EXPECT_EQ(55, o->operationTables.Soap().Count());
  EXPECT_EQ(25, o->operationTables.Rest().Count());
  // The version is that of the service definitions the platform writes.
  const std::filesystem::path written =
      std::filesystem::temp_directory_path() / ("osmirex-version-" + std::to_string(getpid()) + ".msd");
  // Lets the platform write a document of its own and compares with the version found there, so
  // the expected value isn't hard-coded. The process id in the file name keeps parallel runs
  // apart.
  ComPtr<IProjectDocument> document = CreateAs<IProjectDocument>(CLSID_ProjectDocument);
  ASSERT_TRUE(document);
  ASSERT_EQ(S_OK, document->New(written.wstring().c_str()));
  ASSERT_EQ(S_OK, document->Save());
  std::ifstream in(written);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Deleted before the assertions, which may leave the test early. The stream is still open at
  // this point, which POSIX permits.
  std::filesystem::remove(written);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(text, found, std::regex("\"version\"\\s*:\\s*\"([^\"]+)\"")));
  EXPECT_EQ(found[1].str(), o->version.ToUtf8());
}

TEST(Osmirex, DestructionDeletesTheTemporaryOutputFile) {
  String path = MakeUniqueOutputFileName(L"/tmp", L"_qvs_test", L"png");
  // Opening for writing creates the file, so its absence at the end shows that the object's
  // destruction removed it.
  FILE* f = std::fopen(path.ToUtf8().c_str(), "w");
  ASSERT_TRUE(f);
  std::fclose(f);
  {
    ComPtr<IUnknown> object = NewOsmirex();
    Osmirex* o = Inner(object);
    o->temporaryOutputFileName = path;
    // The test never deletes this second instance, so the destruction runs over a list with more
    // than the instance it began with.
    o->instances.instances.push_back(new ServiceInstance());
  }
  EXPECT_EQ(nullptr, std::fopen(path.ToUtf8().c_str(), "r"));
}

// GetErrorInfo hands over the thread's current error object and clears it, so a second call
// without a new error gives an empty string.
std::wstring ErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return L"";
  BString text;
  info->GetDescription(&text);
  return text.str();
}

// One call of CheckOperationCapability: a comma-separated capability list, an operation name from
// the REST or the SOAP table, and the outcome.
struct CapabilityCase {
  const wchar_t* name;
  bool rest;
  const wchar_t* capabilities;
  long refusalCode;  // 0: allowed
};

// Code 10803 means the name isn't in the table, even with all capabilities granted; 10804 means it
// is, but the needed capability is missing. Operation names are case-sensitive, so
// "exportmapimage" is unknown to SOAP and "Find" to REST, while "Map, QUERY" shows that case and
// blanks in the capability list don't matter. An empty REST name is the root and needs map. The
// same operation can differ between the tables: GenerateDataClasses is refused with data alone,
// generateDataClasses is allowed.
const CapabilityCase kCapabilityCases[] = {
    {L"ExportMapImage", false, L"map", 0},
    {L"ExportMapImage", false, L"query,data", 10804},
    {L"QueryFeatureCount", false, L"query", 0},
    {L"QueryFeatureCount", false, L"map,data", 10804},
    {L"QueryFeatureData", false, L"data", 0},
    {L"Find", false, L"data", 0},
    {L"Identify", false, L"query", 0},
    {L"GenerateDataClasses", false, L"map", 0},
    {L"GenerateDataClasses", false, L"data", 10804},
    {L"exportmapimage", false, L"map,query,data", 10803},
    {L"ExportMapImage", false, L"Map, QUERY", 0},
    {L"NoSuchOperation", false, L"map,query,data", 10803},
    {L"ExportMapImage", false, L"", 10804},
    {L"", true, L"map", 0},
    {L"", true, L"query,data", 10804},
    {L"query", true, L"data", 0},
    {L"identify", true, L"query", 0},
    {L"htmlPopup", true, L"map,data", 10804},
    {L"generateDataClasses", true, L"data", 0},
    {L"Find", true, L"map,query,data", 10803},
};

TEST(Osmirex, CapabilityCheckAllowsOrRefusesWithCodeAndText) {
  // Refusals are logged at level 4; with a lower level here the records expected below would be
  // missing.
  LogCapture log(4);
  ComPtr<IUnknown> object = NewOsmirex();
  Osmirex* o = Inner(object);
  for (const CapabilityCase& c : kCapabilityCases) {
    SCOPED_TRACE(testing::Message() << (c.rest ? "REST " : "SOAP ") << String(c.name).ToUtf8() << " / "
                                    << String(c.capabilities).ToUtf8());
    // Records and error object are cleared for each row, or a row could pass on what the previous
    // one left.
    log.sink->records.clear();
    SetErrorInfo(0, nullptr);
    HRESULT hr = CheckOperationCapability(o, c.capabilities, c.name, c.rest);
    if (c.refusalCode == 0) {
      EXPECT_EQ(S_OK, hr);
      // An allowed call leaves no trace in the log.
      EXPECT_TRUE(log.sink->records.empty());
      continue;
    }
    const wchar_t* text = c.refusalCode == 10803 ? L"Unsupported request name" : L"The requested capability is not supported.";
    EXPECT_EQ(E_FAIL, hr);
    ASSERT_EQ(1u, log.sink->records.size());
    EXPECT_EQ(4, log.sink->records[0].level);
    EXPECT_EQ(c.refusalCode, log.sink->records[0].code);
    EXPECT_EQ(L"MapServer", log.sink->records[0].method);
    EXPECT_EQ(text, log.sink->records[0].text);
    EXPECT_EQ(text, ErrorDescription());
  }
}

TEST(Osmirex, RestCallbackChecksOperationThenResourceThenRoot) {
  ComPtr<IUnknown> object = NewOsmirex();
  Osmirex* o = Inner(object);
  // The arguments are capabilities, resource, operation. The operation decides when there is one:
  // "query" passes with data and fails with map. Without it the resource decides, and without both
  // the root, which needs map. Null and empty strings are treated alike.
  EXPECT_TRUE(CheckRESTCapability(o, L"data", L"layers", L"query"));
  EXPECT_FALSE(CheckRESTCapability(o, L"map", L"layers", L"query"));
  EXPECT_TRUE(CheckRESTCapability(o, L"map", L"layers", L""));
  EXPECT_TRUE(CheckRESTCapability(o, L"map", nullptr, nullptr));
  EXPECT_FALSE(CheckRESTCapability(o, L"data", L"", L""));
}

TEST(OperationClassTable, ReinsertOverwritesClassWithoutNewEntry) {
  OperationClassTable table;
  // The result tells new from known: 0 when the name was added, 1 when an existing entry got
  // another class. "Export" gives 0 as well because names differ by case, which is why the count
  // ends at 2.
  EXPECT_EQ(0, table.Insert(L"export", kMapOperation));
  EXPECT_EQ(0, table.Insert(L"Export", kDataOperation));
  EXPECT_EQ(1, table.Insert(L"export", kQueryOperation));
  EXPECT_EQ(2, table.Count());
  int32_t cls = -1;
  EXPECT_TRUE(table.Lookup(L"export", &cls));
  EXPECT_EQ(kQueryOperation, cls);
  EXPECT_FALSE(table.Lookup(L"EXPORT", &cls));
  table.Clear();
  EXPECT_EQ(0, table.Count());
  EXPECT_FALSE(table.Lookup(L"export", &cls));
}

// Timers that report a fixed time and count suspend/resume pairs.
struct FakeTimers : QzObject<IRequestTimers> {
  // started also numbers the timers, so the first id is 0. Equal totals of starts and stops, and
  // of suspends and resumes, show that a scope undid what it began.
  int started = 0, stopped = 0, suspends = 0, resumes = 0;
  HRESULT StartTimer(LONG* id) override {
    *id = started++;
    return S_OK;
  }
  HRESULT StopTimer(LONG, double* seconds) override {
    ++stopped;
    *seconds = 1.5;
    return S_OK;
  }
  HRESULT Suspend() override {
    ++suspends;
    return S_OK;
  }
  HRESULT Resume() override {
    ++resumes;
    return S_OK;
  }
};

TEST(OperationLogScope, WritesBeginAndEndOnlyWhenTheLevelIsLogged) {
  ServerLogger logger;
  ComPtr<FakeTimers> timers;
  // Attach keeps the creation reference here, so the scopes can be given plain pointers while the
  // test still reads the counters afterwards.
  timers.Attach(new FakeTimers());
  {
    LogCapture log(1);
    // The scope writes at level 4 but only level 1 is logged, so it stays inactive: no timer is
    // started, the id is -1 and no record is written.
    OperationLogScope scope(&logger, timers.get(), L"MapServer.Export", 10010, L"Begin", 10011, L"End", 4);
    EXPECT_FALSE(scope.IsActive());
    EXPECT_EQ(-1, scope.TimerId());
    EXPECT_TRUE(log.sink->records.empty());
    EXPECT_EQ(0, timers->started);
  }
  {
    LogCapture log(4);
    {
      // The level would be logged, but the last argument false switches the scope off all the
      // same.
      OperationLogScope scope(&logger, timers.get(), L"MapServer.Export", 10010, L"Begin", 10011, L"End", 4, false);
    }
    EXPECT_TRUE(log.sink->records.empty());
    {
      // This constructor takes the ids of string resources in the module in place of the texts;
      // the records below show what they load.
      OperationLogScope scope(&logger, timers.get(), ModuleHandle(), L"MapServer.Export", 10010, 5484, 10011, 5485, 4);
      // Ends the scope early. The destructor runs right after and must not write the end again,
      // which the count of two records checks.
      scope.End();
    }
    ASSERT_EQ(2u, log.sink->records.size());
    EXPECT_EQ(L"Begin ExportMapImage", log.sink->records[0].text);
    EXPECT_EQ(10010, log.sink->records[0].code);
    EXPECT_FALSE(log.sink->records[0].hasElapsed);
    EXPECT_EQ(L"End ExportMapImage", log.sink->records[1].text);
    EXPECT_EQ(10011, log.sink->records[1].code);
    EXPECT_EQ(L"MapServer.Export", log.sink->records[1].method);
    // Only the end record carries a time, the fixed 1.5 seconds of FakeTimers.
    EXPECT_TRUE(log.sink->records[1].hasElapsed);
    EXPECT_DOUBLE_EQ(1.5, log.sink->records[1].elapsedSeconds);
    EXPECT_EQ(timers->started, timers->stopped);
    EXPECT_EQ(timers->suspends, timers->resumes);
  }
}

TEST(OperationLogScope, EndsOnUnwindingAndReportsZeroWithoutStatistics) {
  LogCapture log(5);
  ServerLogger logger;
  try {
    // Without timers there is nothing to measure, and the end record reports 0. The exception
    // leaves the block before any call to End, so that record has to come from the destructor
    // during unwinding.
    OperationLogScope scope(&logger, nullptr, L"MapServer.Find", 1, L"Begin", 2, L"End", 5);
    throw std::runtime_error("engine failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_EQ(2u, log.sink->records.size());
  EXPECT_EQ(2, log.sink->records[1].code);
  EXPECT_DOUBLE_EQ(0.0, log.sink->records[1].elapsedSeconds);
}

// Counts its references so that releases by the records can be checked.
struct Counted : QzObject<IClone> {
  // The methods are here merely to make the class concrete; the test uses nothing of it but the
  // reference count.
  HRESULT Clone(IClone**) override { return E_NOTIMPL; }
  HRESULT Assign(IClone*) override { return E_NOTIMPL; }
  HRESULT IsEqual(IClone*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT IsIdentical(IClone*, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

TEST(EngineRecords, DefaultsAndReleaseOfHeldInterfaces) {
  LayerDescription layer;
  EXPECT_EQ(-1, layer.layerId);
  EXPECT_TRUE(layer.visible);
  EXPECT_FALSE(layer.showLabels);
  EXPECT_DOUBLE_EQ(-1.0, layer.transparency);
  EXPECT_TRUE(layer.definitionExpression.IsEmpty());
  EXPECT_FALSE(layer.renderer);
  EXPECT_EQ(-1, layer.sourceId);
  EXPECT_EQ(-1, layer.parentLayerId);
  EXPECT_TRUE(layer.defaultDrawing);

  _ImageDescriptionDef image;
  EXPECT_EQ(512, image.width);
  EXPECT_EQ(512, image.height);
  EXPECT_DOUBLE_EQ(96.0, image.dpi);
  EXPECT_DOUBLE_EQ(96.0, image.outputDpi);
  EXPECT_EQ(24, image.colorDepth);
  EXPECT_EQ(0, image.antialiasingMode);
  EXPECT_EQ(2, image.textAntialiasingMode);
  EXPECT_EQ(GUID_NULL, image.formatClassId);

  // The count goes from 1 at creation to 3 with the two fields set. AddRef returns the new count,
  // so subtracting 1 gives the count before the probe, and the Release after it undoes the probe.
  // When the map's scope ends the count is back at 1; the last two releases drop the second probe
  // and the creator's reference, which deletes the object.
  Counted* object = new Counted();
  {
    MapDescription map;
    EXPECT_DOUBLE_EQ(0.0, map.rotation);
    EXPECT_DOUBLE_EQ(0.0, map.scale);
    // The cast picks the interface base that the field's smart pointer is given; assigning adds a
    // reference.
    map.spatialReference = static_cast<IClone*>(object);
    map.hostOptions = static_cast<IClone*>(object);
    EXPECT_EQ(3u, object->AddRef() - 1);
    object->Release();
  }
  EXPECT_EQ(1u, object->AddRef() - 1);
  object->Release();
  object->Release();
}

TEST(ServiceInstance, DefaultsAndRecordLimits) {
  ServiceInstance instance;
  EXPECT_EQ(1000, instance.MaxRecordCount);
  EXPECT_EQ(100, instance.MaxBufferCount);
  EXPECT_EQ(4096, instance.MaxImageWidth);
  EXPECT_EQ(4096, instance.MaxImageHeight);
  EXPECT_EQ(25000, instance.MaxDomainCodeCount);
  EXPECT_DOUBLE_EQ(1200.0, instance.MaxDpi);
  EXPECT_EQ(100000, instance.MaxSampleSize);
  EXPECT_EQ(-1, instance.MinLOD);
  EXPECT_EQ(2, instance.TextAntialiasingMode);
  EXPECT_EQ(VARIANT_TRUE, instance.ensureUniqueRelationshipIds);
  EXPECT_EQ(VARIANT_TRUE, instance.EnableLayerMetadata);
  EXPECT_EQ(-1, instance.AccessInternalObjects);
  EXPECT_TRUE(instance.UseEstimateForExceedsLimit);
  EXPECT_FALSE(instance.physicalOutputDirectory.IsEmpty());

  // Both the instance's own limit and the defaults derived from it are set to 2000 before the
  // factor, since the cases below build on all three.
  instance.MaxRecordCount = 2000;
  SetDefaultRecordLimits(&instance, 2000);
  instance.MaxRecordCountFactor = 2.5f;
  // In these rows the factor flag leaves kinds 0 and 3 at the plain 2000. With kind 1 or 2 and the
  // flag on, the limits are higher, 80000 and 10000, while kind 1 with geometry 9 gives 4000
  // without it.
  struct {
    int32_t geometry, kind;
    int16_t factor;
    int32_t expected;
  } cases[] = {{9, 1, 0, 4000}, {0, 2, 0, 2000}, {1, 1, 1, 80000}, {1, 3, 1, 2000},
               {0, 0, 1, 2000}, {2, 1, 0, 2000}, {3, 2, 1, 10000}};
  for (const auto& c : cases) {
    // No row expects -5, so a call that leaves the output untouched can't pass.
    int32_t limit = -5;
    EXPECT_EQ(S_OK, GetRecordLimit(&instance, c.geometry, c.kind, c.factor, &limit));
    EXPECT_EQ(c.expected, limit) << c.geometry << "/" << c.kind;
  }
  EXPECT_EQ(E_POINTER, GetRecordLimit(&instance, 0, 1, 0, nullptr));
}

TEST(ServiceInstanceList, LookupAdditionAndOnDemandLeases) {
  ServiceInstanceList list;
  ServerLogger logger;
  ResetServiceInstanceList(&list, &logger, nullptr, new ServiceInstance());
  auto* second = new ServiceInstance();
  // Gives the instance a non-null engine. The pointer really leads to the instance itself, so it
  // must never be used as an engine, and the empty deleter keeps the shared pointer from freeing
  // it.
  second->engine = std::shared_ptr<DynamicMapService>(reinterpret_cast<DynamicMapService*>(second), [](auto*) {});
  second->mapName = L"Layers";
  // The result is the new instance's index; the one given to the reset has index 0.
  EXPECT_EQ(1, AddServiceInstance(&list, second));
  // Map names are found regardless of case.
  EXPECT_EQ(second, FindServiceInstanceByMapName(&list, L"LAYERS"));
  EXPECT_EQ(nullptr, FindServiceInstanceByMapName(&list, L"Other"));
  BSTR name = nullptr;
  EXPECT_STREQ(L"Layers", GetInstanceMapName(&list, &name, 1));
  // The string handed out through the second argument is the caller's to free.
  SysFreeString(name);
  // The first instance was never given a map name, so there is nothing to return.
  EXPECT_EQ(nullptr, GetInstanceMapName(&list, &name, 0));

  auto* onDemand = new ServiceInstance();
  // This flag ties the instance's life to its leases: it leaves the list when the last one ends.
  // The nested lease ends first and the list still has 3 instances; after the outer one it has 2.
  onDemand->createdOnDemand = true;
  AddServiceInstance(&list, onDemand);
  {
    ServiceInstanceLease first(onDemand, &list);
    {
      ServiceInstanceLease again(onDemand, &list);
    }
    EXPECT_EQ(3u, list.instances.size());
  }
  EXPECT_EQ(2u, list.instances.size());

  // A list in this mode accepts no further instance and returns -1. extra lives on the stack, so
  // the list must not keep it.
  list.dynamicServices = true;
  ServiceInstance extra;
  EXPECT_EQ(-1, AddServiceInstance(&list, &extra));
  EXPECT_EQ(2u, list.instances.size());
}

TEST(UniqueOutputName, NamesFollowThePatternAndNeverCollideAcrossThreads) {
  String one = MakeUniqueOutputFileName(L"/tmp/out", L"_qvs_map", L"png");
  const std::wstring& s = one.str();
  // The prefix has 17 characters, followed by 32 hexadecimal digits and the 4 of ".png", whose dot
  // is added because the extension was given without one. The digits therefore fill positions 17
  // to 48.
  ASSERT_EQ(std::wstring(L"/tmp/out/_qvs_map").size() + 32 + 4, s.size());
  EXPECT_EQ(0u, s.find(L"/tmp/out/_qvs_map"));
  EXPECT_EQ(L".png", s.substr(s.size() - 4));
  for (size_t i = 17; i < 17 + 32; ++i) EXPECT_TRUE(std::iswxdigit(s[i]));

  std::mutex m;
  std::set<std::wstring> names;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        String name = MakeUniqueOutputFileName(L"/tmp", L"x", L".png");
        // Locked after the name is made, so the calls under test really overlap and just the
        // shared set is protected.
        std::lock_guard<std::mutex> g(m);
        names.insert(name.str());
      }
    });
  for (auto& t : threads) t.join();
  // Eight threads with 200 names each make 1600. A set drops duplicates, so one collision would
  // give a smaller size.
  EXPECT_EQ(1600u, names.size());
}

// The platform's exporter classes, one per format group: configured once by the cache and
// then handed out again.
TEST(ImageExporterCache, SharesOneConfiguredExporterPerFormatGroup) {
  ImageExporterCache cache;
  // Codes 0 and 2 belong to one group and must give the same object, not merely equal ones.
  ComPtr<IImageExporter> bmp0 = cache.GetImageExporterForCode(0), bmp2 = cache.GetImageExporterForCode(2);
  ASSERT_TRUE(bmp0);
  EXPECT_EQ(bmp0, bmp2);
  ComPtr<IImageExporter> png8 = cache.GetImageExporterForCode(4);
  // No format at all gives the default exporter, the one that codes 5 and 13 share.
  ComPtr<IImageExporter> none = cache.GetImageExporter(nullptr);
  ASSERT_TRUE(png8);
  ASSERT_TRUE(none);
  EXPECT_EQ(none, cache.GetImageExporterForCode(5));
  EXPECT_EQ(none, cache.GetImageExporterForCode(13));
  // Exporters are handed out already configured, so the 8-bit and the 24-bit one can't be the same
  // object: setting one depth would change the other.
  EXPECT_NE(none, png8);
  LONG depth = 0;
  ASSERT_TRUE(png8.As<IExportImageSize>());
  png8.As<IExportImageSize>()->get_ColorDepth(&depth);
  EXPECT_EQ(8, depth);
  none.As<IExportImageSize>()->get_ColorDepth(&depth);
  EXPECT_EQ(24, depth);
  for (LONG code : {1L, 3L, 6L, 7L, 8L, 10L, 11L, 12L}) EXPECT_TRUE(cache.GetImageExporterForCode(code)) << code;
  EXPECT_NE(cache.GetImageExporterForCode(11), cache.GetImageExporterForCode(12));
  // 14 lies past the last known code and gives a null pointer instead of a default.
  EXPECT_FALSE(cache.GetImageExporterForCode(14));
  // Drawing files: the drawing exporter, configured through its own settings.
  ComPtr<IImageExporter> drawing = cache.GetImageExporterForCode(9);
  ASSERT_TRUE(drawing);
  ComPtr<IUnknown> settings;
  EXPECT_EQ(S_OK, drawing->QueryInterface(visorin::IID_AiExporterSettings, settings.OutVoid()));
  EXPECT_NE(drawing, cache.GetImageExporterForCode(7));
}

}  // namespace
}  // namespace ovra

namespace ovra {
namespace {

TEST(FolderDynamicLayerProvider, ServesTheFirstLayerOfAFileInsideItsFolderOnly) {
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / "ovra_layers_test";
  // The subfolder has to exist so that "sub/../roads" names a file that is really there; its
  // refusal is then due to the form of the path.
  fs::create_directories(folder / "sub");
  // The layer's name is the bare file name, without an extension. The temporary stream closes at
  // the end of the statement, before the provider reads the file.
  std::ofstream(folder / "roads") << R"({"type":"CIMLayerDocument","layerDefinitions":[)"
                                     R"({"type":"CIMFeatureLayer","name":"First"},{"type":"CIMFeatureLayer","name":"Second"}]})";
  // Lies beside the folder, so "../outside" isn't refused for want of a file.
  std::ofstream(folder.parent_path() / "outside") << R"({"type":"CIMLayerDocument","layerDefinitions":[]})";

  ComPtr<IClassFactory> factory;
  factory.Attach(new ClassFactory<FolderDynamicLayerProvider>());
  ComPtr<IDynamicLayerProvider> provider;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDynamicLayerProvider, provider.OutVoid()));
  ComPtr<IFolderDynamicLayerProvider> settings = provider.As<IFolderDynamicLayerProvider>();
  ASSERT_TRUE(settings);
  BString path(ole::FromUtf8(folder.string()));
  settings->put_FolderPath(path);

  ComPtr<ICIMLayerDefinition> layer;
  EXPECT_EQ(E_FAIL, provider->GetLayer(BString(L"roads"), &layer));  // no provider name yet
  // The provider serves layers only once it has a name; the same request failed just above with
  // the folder already set.
  settings->put_Name(BString(L"folder"));
  ASSERT_EQ(S_OK, provider->GetLayer(BString(L"roads"), &layer));
  BString name;
  layer.As<ICIMDefinition>()->get_Name(&name);
  EXPECT_EQ(L"First", name.str());

  // Refused are parent steps, even one that leads back inside, an absolute path, a backslash, and
  // a name without a file.
  for (const wchar_t* bad : {L"../outside", L"..", L"sub/../roads", L"/etc/passwd", L"sub\\roads", L"missing"}) {
    EXPECT_EQ(E_FAIL, provider->GetLayer(BString(bad), &layer)) << String(bad).ToUtf8();
  }
  EXPECT_EQ(E_POINTER, provider->GetLayer(BString(L"roads"), nullptr));
  BString providerName;
  EXPECT_EQ(S_OK, provider->get_Name(&providerName));
  EXPECT_EQ(L"folder", providerName.str());
  fs::remove_all(folder);
  fs::remove(folder.parent_path() / "outside");
}

// A time reference copied by its clone and through a memory stream converts times as the
// original does.
TEST(CloneObject, CopiesThroughAStreamWhenThereIsNoClone) {
  ComPtr<ITimeZoneInfo> zone;
  ASSERT_EQ(S_OK, CreateTimeZoneInfo()->GetTimeZone(BString(L"Europe/Berlin"), &zone));
  ComPtr<ITimeReference> reference = CreateTimeReference();
  ASSERT_TRUE(reference);
  ASSERT_EQ(S_OK, reference->putref_TimeZone(zone));
  // With daylight saving ignored, a summer time converts at the winter offset. A copy that lost
  // this setting would be an hour off below.
  ASSERT_EQ(S_OK, reference->put_RespectsDaylightSaving(VARIANT_FALSE));
  // Both functions have the same signature, so one loop puts the direct way and the one through a
  // stream to the same checks.
  for (auto clone : {&CloneObject, &CloneObjectThroughStream}) {
    ComPtr<IUnknown> copy;
    ASSERT_EQ(S_OK, clone(reference.get(), &copy));
    ComPtr<ITimeReference> copied = copy.As<ITimeReference>();
    ASSERT_TRUE(copied);
    // The copy must be a separate object; returning the original with another reference would
    // satisfy the remaining checks.
    EXPECT_NE(static_cast<IUnknown*>(reference.get()), copy.get());
    ComPtr<ITimeZoneInfo> copiedZone;
    ASSERT_EQ(S_OK, copied->get_TimeZone(&copiedZone));
    BString id;
    copiedZone->get_ID(id.Out());
    EXPECT_EQ(std::wstring(L"Europe/Berlin"), std::wstring(id.c_str()));
    // Starts as the opposite of the expected value, so a getter that writes nothing is noticed.
    VARIANT_BOOL respects = VARIANT_TRUE;
    copied->get_RespectsDaylightSaving(&respects);
    EXPECT_EQ(VARIANT_FALSE, respects);
    // 1 July 2020 12:00 local is 11:00 UTC at the standard offset.
    DATE utc = 0;
    ASSERT_EQ(S_OK, copied->ToUTC(44013.5, &utc));
    // 44013 is the day number of 1 July 2020 and .5 is noon; Berlin's standard offset is one hour,
    // 1/24 of a day. With daylight saving it would be 2/24, far outside the tolerance.
    EXPECT_NEAR(44013.5 - 1.0 / 24, utc, 1e-9);
  }
  // An object that neither clones nor saves itself is refused.
  IUnknown* out = reinterpret_cast<IUnknown*>(1);
  // out starts as a non-null value, so the check that follows shows that the refusal cleared it. A
  // null source is refused with the same code.
  EXPECT_EQ(E_INVALIDARG, CloneObject(ComPtr<IUnknown>(CreateStringArray()).get(), &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(E_INVALIDARG, CloneObjectThroughStream(nullptr, &out));
}

}  // namespace
}  // namespace ovra
