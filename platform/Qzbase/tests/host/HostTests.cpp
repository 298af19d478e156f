/*
 * Runs the server host's parts in one process from a JSON configuration: parsing, the environment
 * and admin objects, and a sample service with its SOAP and REST requests, then SOAP messages,
 * request timers and the logger on their own. The installed configuration, the log sink and the
 * log level are shared by the whole process, so the fixture installs a configuration before each
 * test and resets all three afterwards. TestService implements the hooks that the base class calls
 * and keeps or echoes what reached them, which is what the tests compare.
 */
#include <cstring>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/HostConfiguration.h"
#include "Qzbase/IJSONObject.h"
#include "Qzbase/RequestStatistics.h"
#include "Qzbase/ServerAdmin.h"
#include "Qzbase/ServerEnvironment.h"
#include "Qzbase/ServerObjectBase.h"
#include "Qzbase/ServerObjectHost.h"

namespace {

// The tests below depend on these values. ServiceID is a JSON number so that its type can be
// checked, the directory of type 4 has no URL and is expected as CfgInputDir, and the special job
// folder lies outside jobsDirectory.
const char kConfiguration[] = R"({
  "logLevel": 3,
  "environment": {
    "properties": {"RequestContextURL": "https://host/server", "ServiceID": 42, "PushIdentityToDatabase": "true"},
    "userName": "DOMAIN\\User",
    "jobsDirectory": "/srv/jobs",
    "jobFolders": {"special": "/elsewhere/special"},
    "directories": [{"path": "/srv/cache", "url": "https://host/cache", "type": 0},
                    {"path": "/srv/input", "type": 4}]
  },
  "services": [{"name": "folder/World", "type": "MapServer", "capabilities": "map,query",
                "properties": {"FilePath": "/srv/world.msd", "MaxRecordCount": 500},
                "extensions": [{"name": "WMSServer", "properties": {"title": "World"}}]}],
  "extensionTypes": {"MapServer": [{"name": "WMSServer", "description": "OGC WMS"},
                                   {"name": "KmlServer", "description": "KML"}]}
})";

// A value of another type gives a marker text, so a comparison fails readably instead of reading
// the wrong member of the union.
std::wstring Text(const VARIANT& v) { return v.vt == VT_BSTR ? std::wstring(v.bstrVal) : L"(not text)"; }

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = std::make_shared<HostConfiguration>();
    // A failed parse leaves SetUp here, before anything is installed.
    ASSERT_EQ(S_OK, HostConfiguration::Parse(kConfiguration, c.get()));
    configuration = c;
    QzInstallHostConfiguration(c);
  }
  void TearDown() override {
    QzInstallHostConfiguration(nullptr);
    QzSetLogSink(nullptr);
    // Installing the configuration set the level to its logLevel of 3, so the level has to be put
    // back as well.
    QzSetLogLevel(1);
  }
  std::shared_ptr<const HostConfiguration> configuration;
};

TEST(HostConfiguration, RefusesMalformedConfigurations) {
  // The entries break different rules: text cut short, an array at the root, text where a number
  // belongs, an object as a property value, a service without a name, a data store lacking its id
  // or type, and two data stores with the same id.
  const char* bad[] = {
      "{", "[]", R"({"logLevel": "3"})", R"({"environment": {"properties": {"a": {"b": 1}}}})",
      R"({"services": [{"type": "MapServer"}]})", R"({"environment": {"directories": [{"type": "4"}]}})",
      R"({"extensionTypes": {"MapServer": {}}})",
      R"({"dataStores": {}})", R"({"dataStores": [{"type": "cloudStore"}]})", R"({"dataStores": [{"id": "a"}]})",
      R"({"dataStores": [{"id": "a", "type": "cloudStore", "folder": 3}]})",
      R"({"dataStores": [{"id": "a", "type": "cloudStore"}, {"id": "a", "type": "cloudStore"}]})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    HostConfiguration c;
    EXPECT_EQ(E_INVALIDARG, HostConfiguration::Parse(text, &c));
    ComPtr<IErrorInfo> info;
    // S_OK means that an error object was there. GetErrorInfo also clears it for the thread, so
    // each round sees the error of its own Parse.
    EXPECT_EQ(S_OK, GetErrorInfo(0, &info));
  }
  HostConfiguration c;
  // A million open brackets would exhaust the stack of a recursive parser without a depth limit.
  // The expected error shows that the text is refused by the limit of 512 levels.
  EXPECT_EQ(E_INVALIDARG, HostConfiguration::Parse("{\"services\":" + std::string(1'000'000, '['), &c));
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
  BString text;
  info->GetDescription(&text);
  EXPECT_NE(std::wstring::npos, text.str().find(L"nesting deeper than 512 levels")) << ole::ToUtf8(text.str());
  // A file that cannot be read gives E_FAIL, while bad content gives E_INVALIDARG.
  EXPECT_EQ(E_FAIL, HostConfiguration::LoadFile("/nonexistent/host.json", &c));
}

TEST_F(HostTest, EnvironmentComesFromTheConfiguration) {
  EXPECT_TRUE(ServerEnvHelpers::IsRunningInServer());
  EXPECT_EQ(3, QzGetLogLevel());
  ComPtr<IServerEnvironment> env = ServerEnvHelpers::GetServerEnvironment();
  ASSERT_TRUE(env);

  ComPtr<IPropertySet> properties;
  ASSERT_EQ(S_OK, env->get_Properties(&properties));
  Variant url, id;
  ASSERT_EQ(S_OK, properties->GetProperty(BString(L"RequestContextURL"), &url));
  EXPECT_EQ(L"https://host/server", Text(url));
  ASSERT_EQ(S_OK, properties->GetProperty(BString(L"ServiceID"), &id));
  // The JSON number keeps its type and arrives as a 32-bit integer, not as text.
  EXPECT_EQ(VT_I4, id.vt);
  EXPECT_EQ(42, id.lVal);

  // The property set is the process's: a change is seen by the next environment object.
  properties->SetProperty(BString(L"DisableFGDBLocks"), Variant(L"true"));
  ComPtr<IPropertySet> again;
  ServerEnvHelpers::GetServerEnvironment()->get_Properties(&again);
  Variant locks;
  EXPECT_EQ(S_OK, again->GetProperty(BString(L"DisableFGDBLocks"), &locks));

  // Further interfaces are reached by querying the same environment object, here and for the user
  // below.
  ComPtr<IServerEnvironment2> env2 = env.As<IServerEnvironment2>();
  ASSERT_TRUE(env2);
  ComPtr<IEnumServerDirectory> dirs;
  ASSERT_EQ(S_OK, env2->get_ServerDirectories(&dirs));
  std::vector<std::tuple<std::wstring, std::wstring, LONG>> seen;
  ComPtr<IServerDirectory> dir;
  // The enumerator hands out one directory per call, and a result other than S_OK ends the loop.
  while (dirs->Next(&dir) == S_OK) {
    BString path, dirUrl;
    ovraServerDirectoryType type;
    dir->get_Path(&path);
    dir->get_URL(&dirUrl);
    dir->get_Type(&type);
    seen.emplace_back(path.str(), dirUrl.str(), type);
  }
  // The order is that of the configuration, and the URL left out there reads as empty text.
  EXPECT_EQ((std::vector<std::tuple<std::wstring, std::wstring, LONG>>{{L"/srv/cache", L"https://host/cache", 0},
                                                                       {L"/srv/input", L"", 4}}),
            seen);

  ComPtr<IServerUserInfo> info = env.As<IServerUserInfo>();
  ComPtr<IServerUser> user;
  BString name;
  ASSERT_TRUE(info);
  ASSERT_EQ(S_OK, info->get_User(&user));
  user->get_Name(&name);
  EXPECT_EQ(L"DOMAIN\\User", name.str());
}

TEST_F(HostTest, JobFoldersStayBelowTheJobsDirectory) {
  ComPtr<IServerEnvironment> env = ServerEnvHelpers::GetServerEnvironment();
  ASSERT_TRUE(env);
  // An id is taken as one folder name below the jobs directory: j42 gives /srv/jobs/j42. An entry
  // in jobFolders wins over that rule, as for special. An empty id, "..", or an id with a slash is
  // refused and leaves the folder empty.
  struct Case {
    const wchar_t* id;
    HRESULT hr;
    const wchar_t* folder;
  } cases[] = {
      {L"j42", S_OK, L"/srv/jobs/j42"}, {L"special", S_OK, L"/elsewhere/special"},
      {L"..", E_INVALIDARG, L""},       {L"../etc", E_INVALIDARG, L""},
      {L"a/b", E_INVALIDARG, L""},      {L"", E_INVALIDARG, L""},
  };
  for (const auto& c : cases) {
    BString folder;
    EXPECT_EQ(c.hr, env->GetJobFolder(BString(c.id), &folder)) << ole::ToUtf8(c.id);
    EXPECT_EQ(c.folder, folder.str());
  }
}

TEST_F(HostTest, NoEnvironmentWithoutConfigurationOrForOtherIds) {
  ComPtr<IEnvironmentManager> manager;
  ComPtr<IUID> uid;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_EnvironmentManager, nullptr, CLSCTX_ALL, IID_IEnvironmentManager,
                                   manager.OutVoid()));
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_UID, nullptr, CLSCTX_ALL, IID_IUID, uid.OutVoid()));
  // The text form names the environment as well.
  ASSERT_EQ(S_OK, uid->put_Value(Variant(L"{32D4C328-E473-4615-922C-63C108F55E60}")));
  ComPtr<IUnknown> env;
  EXPECT_EQ(S_OK, manager->GetEnvironment(uid, &env));
  EXPECT_EQ(E_INVALIDARG, uid->put_Value(Variant(L"not a guid")));
  // The second argument is expected to be 0; with 1 the call is refused.
  EXPECT_EQ(E_INVALIDARG, uid.As<IUIDSet>()->SetGUID(IID_IServerEnvironment, 1));
  uid.As<IUIDSet>()->SetGUID(IID_IUnknown, 0);
  // An id that names no environment is S_FALSE. The pointer held the environment found before, so
  // its being empty now shows that a miss leaves no stale object behind.
  EXPECT_EQ(S_FALSE, manager->GetEnvironment(uid, &env));
  EXPECT_FALSE(env);

  // The environment helpers must notice the removal at once, so an environment handed out earlier
  // may not serve as a cached answer.
  QzInstallHostConfiguration(nullptr);
  EXPECT_FALSE(ServerEnvHelpers::GetServerEnvironment());
  EXPECT_FALSE(ServerEnvHelpers::IsRunningInServer());
}

TEST_F(HostTest, AdminConnectionGivesConfigurationsAndExtensionTypes) {
  ComPtr<IServerConnectionFactory> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_ServerConnectionFactory, nullptr, CLSCTX_ALL, IID_IServerConnectionFactory,
                                   factory.OutVoid()));
  // The way to the configurations goes through four objects: factory, connection, object manager,
  // admin. Each step hands out an IUnknown that is then queried for the interface needed.
  ComPtr<IUnknown> connection, manager, adminUnknown;
  ASSERT_EQ(S_OK, factory->Open(&connection));
  ASSERT_EQ(S_OK, connection.As<IServerConnection>()->get_ServerObjectManager(&manager));
  ASSERT_TRUE(manager.As<IServerObjectManager>());
  ASSERT_EQ(S_OK, manager.As<IServerObjectAdminAccess>()->get_ServerObjectAdmin(&adminUnknown));
  ComPtr<IServerObjectAdmin2> admin = adminUnknown.As<IServerObjectAdmin2>();
  ASSERT_TRUE(admin && adminUnknown.As<IServerObjectAdmin>());

  ComPtr<IServerObjectConfiguration> config;
  // A service that is not configured gives S_FALSE, so a caller that tests only for failure codes
  // would go on without an object.
  EXPECT_EQ(S_FALSE, admin->GetConfiguration(BString(L"folder/Other"), BString(L"MapServer"), &config));
  ASSERT_EQ(S_OK, admin->GetConfiguration(BString(L"folder/World"), BString(L"MapServer"), &config));
  ComPtr<IPropertySet> properties;
  ASSERT_EQ(S_OK, config->get_Properties(&properties));
  // The Cfg names do not occur in the service's JSON properties. They come from its name, its type
  // and the configured directories, whereas FilePath is passed through.
  struct Expect {
    const wchar_t* name;
    const wchar_t* value;
  } expected[] = {{L"CfgName", L"folder/World"}, {L"CfgTypeName", L"MapServer"}, {L"CfgInputDir", L"/srv/input"},
                  {L"FilePath", L"/srv/world.msd"}};
  for (const auto& e : expected) {
    Variant v;
    EXPECT_EQ(S_OK, properties->GetProperty(BString(e.name), &v));
    EXPECT_EQ(e.value, Text(v));
  }
  ComPtr<IEnumBSTR> names;
  BString extension;
  ASSERT_EQ(S_OK, config->get_ExtensionNames(&names));
  EXPECT_EQ(S_OK, names->Next(&extension));
  EXPECT_EQ(L"WMSServer", extension.str());
  EXPECT_EQ(S_FALSE, names->Next(&extension));
  // KmlServer is a known extension type of MapServer, but this service does not list it, so asking
  // for its properties is an error.
  EXPECT_EQ(E_INVALIDARG, config->get_ExtensionProperties(BString(L"KmlServer"), &properties));

  ComPtr<IEnumServerObjectExtensionType> types;
  ASSERT_EQ(S_OK, admin->GetExtensionTypes(BString(L"MapServer"), &types));
  std::vector<std::wstring> seen;
  ComPtr<IServerObjectExtensionType> type;
  while (types->Next(&type) == S_OK) {
    BString n, d;
    type->get_Name(&n);
    type->get_Description(&d);
    seen.push_back(n.str() + L"=" + d.str());
  }
  EXPECT_EQ((std::vector<std::wstring>{L"WMSServer=OGC WMS", L"KmlServer=KML"}), seen);

  QzInstallHostConfiguration(nullptr);
  // Without an installed configuration there is nothing to connect to.
  EXPECT_EQ(E_FAIL, factory->Open(&connection));
}

// A server object on the base, as a service builds one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class TestService : public ServerObjectBase, public IObjectConstruct, public IObjectActivate {
 public:
  // The second argument is the object's own capability list, used when a request brings none. The
  // dispatcher stores this as the context and gives it back to the static callback Root; the
  // resource with the empty name is the root.
  TestService() : ServerObjectBase(L"MapServer", L"map,query,data") {
    RESTSupport::RESTResource* root = Dispatcher().CreateRESTResource(L"", Root, true);
    Dispatcher().Init(this, root, Gate);
  }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Several bases derive from IUnknown, so one of them has to be chosen and kept: COM requires
    // the same IUnknown pointer on each query. The casts matter too, because each interface sits
    // at its own address within the object and the void pointer carries no type.
    if (iid == IID_IUnknown || iid == IID_IObjectConstruct) *out = static_cast<IObjectConstruct*>(this);
    else if (iid == IID_IObjectActivate) *out = static_cast<IObjectActivate*>(this);
    else if (iid == IID_IRequestHandler || iid == IID_IRequestHandler2) *out = static_cast<IRequestHandler2*>(this);
    else if (iid == IID_IRESTRequestHandler) *out = static_cast<IRESTRequestHandler*>(this);
    else return *out = nullptr, E_NOINTERFACE;
    // The caller receives a reference of its own and has to release it.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is copied first, since refs_ is gone once the object has been deleted.
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT Construct(IPropertySet* properties) override {
    if (!properties) return E_POINTER;
    Variant v;
    // The result is not checked: a FilePath that is not text ends up as the marker from Text, and
    // construction still succeeds.
    properties->GetProperty(BString(L"FilePath"), &v);
    filePath = Text(v);
    return S_OK;
  }
  HRESULT Activate() override {
    // The environment is read on activation and not in the constructor, so activation fails with
    // E_FAIL while no configuration is installed.
    ComPtr<IServerEnvironment> env = ServerEnvHelpers::GetServerEnvironment();
    ComPtr<IPropertySet> properties;
    Variant url;
    if (!env || FAILED(env->get_Properties(&properties)) ||
        FAILED(properties->GetProperty(BString(L"RequestContextURL"), &url)))
      return E_FAIL;
    requestContextURL = Text(url);
    return S_OK;
  }
  HRESULT Deactivate() override {
    requestContextURL.clear();
    return S_OK;
  }
  // Answers a single method and echoes the capabilities it was given, which lets the tests see the
  // list chosen by the base. The E_FAIL for other methods drives the fault path in
  // SoapRequestsReachTheHook.
  HRESULT HandleSoapOperation(const wchar_t* capabilities, ISoapMessage* request, ISoapMessage* response) override {
    BString method;
    request->GetMethodName(&method);
    if (method.str() != L"GetMapCount") return E_FAIL;
    ComPtr<ISoapParameters> out;
    response->SetMethodName(BString(L"GetMapCountResponse"));
    response->GetParameters(&out);
    out->AddInteger(BString(L"Result"), 1);
    out->AddString(BString(L"Capabilities"), BString(capabilities));
    return S_OK;
  }

  // Answers the root resource in one of two forms: the bytes of imageBody as a VT_UI1 array, or a
  // JSON object when imageBody is empty. Detach passes the references on to the caller, so the
  // smart pointers here no longer release them.
  static HRESULT Root(void* context, const wchar_t*, RESTSupport::RESTResource*, const RESTSupport::PathValues&,
                      const wchar_t*, const wchar_t*, IJSONObject*, IJSONObject** responseProperties,
                      VARIANT* response) {
    auto* self = static_cast<TestService*>(context);
    self->MeteringOperationName = L"root";
    ComPtr<IJSONObject> answer, properties;
    QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, answer.OutVoid());
    QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, properties.OutVoid());
    if (!self->imageBody.empty()) {
      // The array is made before an output is set, so the early return on lack of memory hands out
      // nothing half filled.
      SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(self->imageBody.size()));
      if (!bytes) return E_OUTOFMEMORY;
      memcpy(bytes->pvData, self->imageBody.data(), self->imageBody.size());
      properties->AddString(BString(L"Content-Type"), BString(L"image/png"));
      *responseProperties = properties.Detach();
      response->vt = VT_ARRAY | VT_UI1;
      response->parray = bytes;
      return S_OK;
    }
    answer->AddString(BString(L"filePath"), BString(self->filePath));
    properties->AddString(BString(L"Content-Type"), BString(L"text/plain"));
    *responseProperties = properties.Detach();
    // The JSON object is returned as an object; the caller of HandleRESTRequest receives it as
    // text bytes.
    response->vt = VT_UNKNOWN;
    response->punkVal = answer.Detach();
    return S_OK;
  }
  // Lets a request through when its capabilities contain map in upper or lower case. "map" passes,
  // while "query" alone is turned away and becomes the error with code 400 in the host test.
  static bool Gate(void*, const wchar_t* capabilities, const wchar_t*, const wchar_t*) {
    return DelimitedList(capabilities).ContainsNoCase(L"map");
  }

  std::wstring filePath, requestContextURL;
  std::string imageBody;  // when set, the root answers these bytes as a PNG
  // Mutable because the log text hooks that count here are const.
  mutable int logTextsBuilt = 0;

 protected:
  // The three log text overrides count the call and leave the text to the base, so the tests see
  // the real text and also know whether it was built at all.
  std::wstring SoapLogText(const std::string& message) const override {
    ++logTextsBuilt;
    return ServerObjectBase::SoapLogText(message);
  }
  std::wstring RESTRequestLogText(const std::wstring& resource, const std::wstring& operation,
                                  const std::wstring& input) const override {
    ++logTextsBuilt;
    return ServerObjectBase::RESTRequestLogText(resource, operation, input);
  }
  std::wstring RESTResponseLogText(const std::string& body, bool binary, IJSONObject* properties) const override {
    ++logTextsBuilt;
    return ServerObjectBase::RESTResponseLogText(body, binary, properties);
  }

 private:
  // Private, so that code outside cannot delete the object or put it on the stack; its life ends
  // in Release.
  ~TestService() override = default;
  // Starts at 1 for the creator, who must either release that reference, as the class factory
  // below does, or hand it over with Attach.
  ULONG refs_ = 1;
};
#pragma GCC diagnostic pop

const CLSID kTestServiceClsid = OLE_GUID("{A7EA3A42-D54C-43C5-9D0A-3D63F58485D1}");

TEST_F(HostTest, HostStandsUpAServerObjectOnTheBase) {
  // A successful query raises the count from 1 to 2 and Release brings it back to 1, the caller's
  // reference. After a failed query the same Release goes from 1 to 0 and deletes the object.
  QzRegisterClass(kTestServiceClsid, L"TestService", [](IUnknown*, REFIID iid, void** out) {
    auto* service = new TestService();
    HRESULT hr = static_cast<IObjectConstruct*>(service)->QueryInterface(iid, out);
    static_cast<IObjectConstruct*>(service)->Release();
    return hr;
  });
  ServerObjectHost host;
  // The registered class is not enough: the name and type must also belong to a configured
  // service.
  EXPECT_EQ(E_INVALIDARG, host.Create(kTestServiceClsid, L"folder/Other", L"MapServer"));
  ASSERT_EQ(S_OK, host.Create(kTestServiceClsid, L"folder/World", L"MapServer"));
  ComPtr<IObjectConstruct> construct;
  ASSERT_EQ(S_OK, construct.QueryFrom(host.Object()));
  // The cast down to the class is valid because the class id was registered above with a factory
  // that makes TestService objects.
  auto* service = static_cast<TestService*>(construct.get());
  EXPECT_EQ(L"/srv/world.msd", service->filePath);
  // This is the configured list, which is narrower than the "map,query,data" given in the
  // constructor.
  EXPECT_EQ(L"map,query", host.Capabilities());

  // The base knows the host's identity of the object; the helper hands it out.
  ComPtr<IServerObject> identity, helped;
  ASSERT_EQ(S_OK, service->GetServerObject(&identity));
  BString name, type;
  identity->get_ConfigurationName(&name);
  identity->get_TypeName(&type);
  EXPECT_EQ(L"folder/World", name.str());
  EXPECT_EQ(L"MapServer", type.str());
  ASSERT_EQ(S_OK, host.Helper()->get_ServerObject(&helped));
  EXPECT_TRUE(helped.As<IObjectActivate>());  // reaches the object behind it

  ASSERT_EQ(S_OK, host.Activate());
  EXPECT_EQ(L"https://host/server", service->requestContextURL);
  ASSERT_EQ(S_OK, host.Deactivate());
  EXPECT_EQ(L"", service->requestContextURL);

  // REST through the host interface.
  ComPtr<IRESTRequestHandler> rest = host.Object() ? ComPtr<IUnknown>(host.Object()).As<IRESTRequestHandler>() : nullptr;
  ASSERT_TRUE(rest);
  BString properties;
  SAFEARRAY* body = nullptr;
  // The first argument carries the capabilities and the empty resource path leads to Root.
  ASSERT_EQ(S_OK, rest->HandleRESTRequest(BString(L"map"), BString(L""), BString(L""), BString(L""), BString(L"json"),
                                          BString(L"{\"disableMetering\": false}"), &properties, &body));
  ASSERT_TRUE(body);
  EXPECT_EQ("{\"filePath\":\"/srv/world.msd\"}",
            std::string(static_cast<char*>(body->pvData), body->rgsabound[0].cElements));
  EXPECT_EQ(L"{\"Content-Type\":\"text/plain\"}", std::wstring(properties));
  EXPECT_EQ(L"root", service->MeteringOperationName.str());
  // The body belongs to the caller. It is destroyed and the pointer cleared before the same
  // variable goes into the next request.
  SafeArrayDestroy(body);
  body = nullptr;
  EXPECT_EQ(E_INVALIDARG, rest->HandleRESTRequest(BString(L"query"), BString(L""), BString(L""), BString(L""),
                                                  BString(L""), nullptr, &properties, &body));
  // A refused request still brings a body, the error as JSON, which has to be destroyed like a
  // normal answer.
  std::string error(static_cast<char*>(body->pvData), body->rgsabound[0].cElements);
  EXPECT_NE(std::string::npos, error.find("\"code\":400"));
  SafeArrayDestroy(body);
  host.Shutdown();
  // The fixture does not reset class registrations, so the test removes its own.
  QzUnregisterClass(kTestServiceClsid);
}

// The method name stands in the opening and the closing tag; the test that renames the method has
// to change both.
const wchar_t kGetMapCount[] =
    L"<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    L"<soap:Body><m:GetMapCount xmlns:m=\"http://www.ovra.com/schemas/ovra\"><Extra>1</Extra></m:GetMapCount>"
    L"</soap:Body></soap:Envelope>";

TEST_F(HostTest, SoapRequestsReachTheHook) {
  ComPtr<IRequestHandler2> handler;
  TestService* service = new TestService();
  // Attach takes over the first reference without adding one, so the raw service pointer stays
  // valid as long as handler holds the object.
  handler.Attach(static_cast<IRequestHandler2*>(service));
  ComPtr<IServerObject> identity;
  EXPECT_EQ(E_NOINTERFACE, service->GetServerObject(&identity));  // not created by a host

  const wchar_t* request = kGetMapCount;
  BString response;
  ASSERT_EQ(S_OK, handler->HandleStringRequest(BString(L"map"), BString(request), &response));
  std::wstring text = response.str();
  EXPECT_NE(std::wstring::npos, text.find(L"<GetMapCountResponse xmlns=\"http://www.ovra.com/schemas/ovra\">"));
  EXPECT_NE(std::wstring::npos, text.find(L"<Result>1</Result>"));
  EXPECT_NE(std::wstring::npos, text.find(L"<Capabilities>map</Capabilities>"));

  // Bytes without capabilities: the object's own list.
  std::string bytes = ole::ToUtf8(request);
  SAFEARRAY* in = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  memcpy(in->pvData, bytes.data(), bytes.size());
  SAFEARRAY* out = nullptr;
  ASSERT_EQ(S_OK, handler->HandleBinaryRequest(in, &out));
  std::string answer(static_cast<char*>(out->pvData), out->rgsabound[0].cElements);
  // A binary request has no capabilities argument, so the full list from the constructor reaches
  // the hook.
  EXPECT_NE(std::string::npos, answer.find("<Capabilities>map,query,data</Capabilities>"));
  SafeArrayDestroy(in);
  SafeArrayDestroy(out);

  // Not an envelope, or a failing hook: a SOAP fault and the failure.
  EXPECT_EQ(E_INVALIDARG, handler->HandleStringRequest(BString(L"map"), BString(L"<notsoap/>"), &response));
  EXPECT_NE(std::wstring::npos, response.str().find(L"<faultstring>"));
  std::wstring other = request;
  // Both tags must change, or the XML is no longer well formed. The first replacement shortens the
  // text by 6 characters, from 11 to 5, so the closing tag must be searched for afterwards. Since
  // C++17 the first call is complete before the arguments of the second are evaluated.
  other.replace(other.find(L"GetMapCount"), 11, L"Other").replace(other.rfind(L"GetMapCount"), 11, L"Other");
  // The envelope is valid this time, so the failure code is the one returned by the hook.
  EXPECT_EQ(E_FAIL, handler->HandleStringRequest(BString(L"map"), BString(other), &response));
  EXPECT_NE(std::wstring::npos, response.str().find(L"Fault"));
}

// Request and response texts are built only when their level is logged; a byte body is
// logged by its size and content type, never by its bytes.
TEST_F(HostTest, RequestLogsBuildOnlyLoggedTextsAndNoBodyBytes) {
  auto sink = std::make_shared<QzCapturingLogSink>();
  QzSetLogSink(sink);
  TestService* service = new TestService();
  ComPtr<IRequestHandler2> handler;
  handler.Attach(static_cast<IRequestHandler2*>(service));
  // The explicit length gives 8 bytes, and the 10 of IMAGEBYTES make 18, the size expected in the
  // log text below.
  service->imageBody = std::string("\x89PNG\r\n\x1a\n", 8) + "IMAGEBYTES";
  // Sends one SOAP and one REST request. An ASSERT that fails in here leaves only the lambda, and
  // the test goes on.
  auto requestBoth = [&] {
    BString answer, properties;
    ASSERT_EQ(S_OK, handler->HandleStringRequest(BString(L"map"), BString(kGetMapCount), &answer));
    SAFEARRAY* body = nullptr;
    ASSERT_EQ(S_OK, static_cast<IRESTRequestHandler*>(service)->HandleRESTRequest(
                        BString(L"map"), BString(L""), BString(L""), BString(L"f=image"), BString(L"image"),
                        BString(L""), &properties, &body));
    ASSERT_TRUE(body);
    EXPECT_EQ(service->imageBody, std::string(static_cast<char*>(body->pvData), body->rgsabound[0].cElements));
    SafeArrayDestroy(body);
  };
  auto requestRecords = [&] {
    size_t n = 0;
    // Plain messages are left out, so other log output cannot disturb the count.
    for (const QzLogRecord& r : sink->Records()) n += r.kind != QzLogKind::Message;
    return n;
  };

  // Tries a low level and the one just below the request level, where a limit off by one would
  // show.
  for (int level : {1, kQzRequestLogLevel - 1}) {
    QzSetLogLevel(level);
    requestBoth();
  }
  EXPECT_EQ(0, service->logTextsBuilt);
  EXPECT_EQ(0u, requestRecords());

  QzSetLogLevel(kQzRequestLogLevel);
  requestBoth();
  // Two requests with a request text and a response text each make 4. The equal number of records
  // shows that each text was built once and then logged.
  EXPECT_EQ(4, service->logTextsBuilt);
  EXPECT_EQ(4u, requestRecords());
  EXPECT_EQ(1u, sink->Count(0, L"<m:GetMapCount"));
  EXPECT_EQ(1u, sink->Count(0, L"<GetMapCountResponse"));
  EXPECT_EQ(1u, sink->Count(0, L"f=image"));
  EXPECT_EQ(1u, sink->Count(0, L"(18 bytes of image/png)"));
  EXPECT_FALSE(sink->Mentions(L"IMAGEBYTES"));
  EXPECT_FALSE(sink->Mentions(L"PNG"));
}

TEST(SoapMessage, ScalarElements) {
  ComPtr<ISoapMessage> message;
  ComPtr<ISoapParameters> p;
  ASSERT_EQ(S_OK, QzCreateSoapMessage(&message));
  message->GetParameters(&p);
  p->AddString(BString(L"Name"), BString(L"a<b"));
  p->AddBoolean(BString(L"Flag"), VARIANT_TRUE);
  p->AddInteger(BString(L"Count"), -7);
  // Valid as text, but too large for the 32-bit LONG read below.
  p->AddString(BString(L"Big"), BString(L"99999999999"));
  LONG index = -1, count = 0;
  VARIANT_BOOL flag = VARIANT_FALSE;
  // A missing element is S_FALSE, so the tests compare with S_OK before they use the index.
  EXPECT_EQ(S_FALSE, p->FindElement(BString(L"Missing"), &index));
  ASSERT_EQ(S_OK, p->FindElement(BString(L"Flag"), &index));
  EXPECT_EQ(S_OK, p->GetBoolean(index, &flag));
  EXPECT_EQ(VARIANT_TRUE, flag);
  ASSERT_EQ(S_OK, p->FindElement(BString(L"Count"), &index));
  EXPECT_EQ(S_OK, p->GetInteger(index, &count));
  EXPECT_EQ(-7, count);
  ASSERT_EQ(S_OK, p->FindElement(BString(L"Big"), &index));
  // The value is refused and not cut down to 32 bits; it is no boolean either.
  EXPECT_EQ(E_INVALIDARG, p->GetInteger(index, &count));
  EXPECT_EQ(E_INVALIDARG, p->GetBoolean(index, &flag));
  ComPtr<IUnknown> object;
  // Objects are of the ovra namespace's types only (SoapObjectTests.cpp); a null object is
  // written as a nil element.
  EXPECT_EQ(E_INVALIDARG, p->GetObject(0, BString(L"ns"), BString(L"Type"), &object));
  EXPECT_EQ(S_OK, p->AddObject(BString(L"X"), nullptr));

  // Bytes travel as base64, padded.
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
  ASSERT_NE(nullptr, bytes);
  const unsigned char raw[] = {0x89, 'P', 'N', 'G'};
  std::memcpy(bytes->pvData, raw, sizeof raw);
  // The test still destroys the array after this call, which takes its address but leaves it to
  // the caller.
  EXPECT_EQ(S_OK, p->AddBinary(BString(L"Data"), &bytes));
  SafeArrayDestroy(bytes);

  message->SetMethodName(BString(L"Answer"));
  std::string xml;
  ASSERT_EQ(S_OK, QzWriteSoapEnvelope(message, &xml));
  EXPECT_NE(std::string::npos, xml.find("<Name>a&lt;b</Name>")) << xml;
  // Four bytes are 32 bits: five full groups of 6 give iVBOR, the last 2 bits filled up with zeros
  // give w, and two padding signs complete the group of four.
  EXPECT_NE(std::string::npos, xml.find("<Data>iVBORw==</Data>")) << xml;
}

TEST(RequestStatistics, TimersLeaveSuspendedTimeOut) {
  ComPtr<IRequestTimers> timers;
  ComPtr<IRequestStatistics> statistics;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_RequestStatistics, nullptr, CLSCTX_ALL, IID_IRequestStatistics,
                                   statistics.OutVoid()));
  ASSERT_EQ(S_OK, timers.QueryFrom(statistics));
  LONG a = -1, b = -1;
  ASSERT_EQ(S_OK, timers->StartTimer(&a));
  // Both timers run at once, so they need different numbers.
  ASSERT_EQ(S_OK, timers->StartTimer(&b));
  EXPECT_GE(a, 0);
  EXPECT_NE(a, b);
  // Starts below zero, so the check afterwards shows that a time was written.
  double seconds = -1;
  EXPECT_EQ(S_OK, timers->StopTimer(a, &seconds));
  EXPECT_GE(seconds, 0.0);
  // A stopped timer's number is no longer valid, so a second stop is an error.
  EXPECT_EQ(E_INVALIDARG, timers->StopTimer(a, &seconds));
  // Resuming without a suspension before it does nothing and says so with S_FALSE.
  EXPECT_EQ(S_FALSE, timers->Resume());
  EXPECT_EQ(S_OK, timers->Suspend());
  EXPECT_EQ(S_OK, timers->Resume());
  // Timer b was running across the suspension and can still be stopped.
  EXPECT_EQ(S_OK, timers->StopTimer(b, &seconds));
}

TEST(ServerLogger, LevelsAreFilteredBeforeFormatting) {
  auto sink = std::make_shared<QzCapturingLogSink>();
  QzSetLogSink(sink);
  QzSetLogLevel(3);
  ServerLogger logger(L"MapServer");
  EXPECT_TRUE(logger.WillLog(3));
  EXPECT_FALSE(logger.WillLog(4));
  logger.LogMessage(1, L"Osmirex::Activate", 10832, L"No environment.");
  logger.LogMessage(4, L"MapServer.Export", 10010, L"Begin ExportMapImage");
  // The text is not formatted for a dropped level: the format would read a missing argument.
  logger.LogMessageFormat(5, L"MapServer.Export", 1, L"%s %s %s");
  logger.LogMessageFormat(3, L"MapServer.Export", 2, L"%ld layers", 7L);
  logger.LogMessage(2, L"MapServer.Export", 10011, 0.25, L"End ExportMapImage");
  // The request level lies above 3, so this call is dropped; the same call after the level is
  // raised is kept.
  logger.LogRequest(L"HandleRESTRequest", L"export");
  QzSetLogLevel(kQzRequestLogLevel);
  logger.LogRequest(L"HandleRESTRequest", L"export");
  logger.LogResponse(L"HandleRESTRequest", L"{}", 0.5);

  std::vector<QzLogRecord> records = sink->Records();
  // The records keep the order of the calls: the messages of level 1, 3 and 2, then the request
  // and the response. The two messages of level 4 and 5 and the first request are missing.
  ASSERT_EQ(5u, records.size());
  EXPECT_EQ(1, records[0].level);
  EXPECT_EQ(10832, records[0].code);
  EXPECT_EQ(L"MapServer", records[0].component);
  EXPECT_EQ(L"7 layers", records[1].text);
  EXPECT_TRUE(records[2].hasElapsed);
  EXPECT_DOUBLE_EQ(0.25, records[2].elapsedSeconds);
  EXPECT_EQ(QzLogKind::Request, records[3].kind);
  EXPECT_EQ(QzLogKind::Response, records[4].kind);
  EXPECT_DOUBLE_EQ(0.5, records[4].elapsedSeconds);
  // This test runs without the fixture, so it has to reset the shared sink and level itself.
  QzSetLogSink(nullptr);
  QzSetLogLevel(1);
}

}  // namespace
