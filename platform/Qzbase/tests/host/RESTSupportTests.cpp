/*
 * Drives the REST dispatcher through a small resource tree and checks which handler runs, with
 * which path values, format and input, and what the error JSON holds when a request is refused.
 * Handlers and the gate callback share one context object, in which they record what they were
 * called with; the tests read that record after each request. The tree has to be built and passed
 * to Init before requests can be served. Separate tests cover the mapping between error codes,
 * HRESULTs and thread error info.
 */
#include <gtest/gtest.h>

#include <ole/comptr.h>

#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/IJSONObject.h"
#include "Qzbase/RESTSupport.h"
#include "Qzbase/Variant.h"

using namespace RESTSupport;

namespace {

// One recorded handler call. The members are copies, so they stay valid after the request's own
// strings are gone.
struct Call {
  std::wstring handler, node, format, input;
  PathValues path;
};

// Reaches both the handlers and Gate as the untyped context pointer given to Init. It keeps
// growing across requests, so a test that counts calls clears it first.
struct Context {
  std::vector<Call> calls;
  // The default must match no name in the tree; an empty string would not do, because that is the
  // name of the root resource.
  std::wstring refuse = L"(none)";  // the callback refuses this operation or resource
  std::vector<std::wstring> asked;
};

ComPtr<IJSONObject> NewObject() {
  ComPtr<IJSONObject> o;
  QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, o.OutVoid());
  return o;
}

// Common body of the recording handlers: it logs the call and answers with an object whose handler
// member is the given name. Detach passes the object's reference to the VARIANT, which releases it
// when cleared.
HRESULT Answer(const wchar_t* name, void* context, RESTResource* node, const PathValues& path, const wchar_t* input,
               const wchar_t* format, VARIANT* response) {
  static_cast<Context*>(context)->calls.push_back({name, node->Name(), format, input, path});
  ComPtr<IJSONObject> o = NewObject();
  o->AddString(BString(L"handler"), BString(name));
  response->vt = VT_UNKNOWN;
  response->punkVal = o.Detach();
  return S_OK;
}

// Gives each handler the full callback signature and turns its own name into the wide string that
// Answer records, so HANDLER(Root) logs L"Root". The property arguments are left unnamed because
// no recording handler uses them.
#define HANDLER(fn)                                                                                       \
  HRESULT fn(void* c, const wchar_t*, RESTResource* n, const PathValues& p, const wchar_t* i, const wchar_t* f, \
             IJSONObject*, IJSONObject**, VARIANT* r) {                                                    \
    return Answer(L## #fn, c, n, p, i, f, r);                                                             \
  }
HANDLER(Root)
HANDLER(Export)
HANDLER(Layers)
HANDLER(Layer)
HANDLER(Query)
HANDLER(Feature)

HRESULT Failing(void*, const wchar_t*, RESTResource*, const PathValues&, const wchar_t*, const wchar_t*, IJSONObject*,
                IJSONObject**, VARIANT*) {
  // Fails without touching the response or the call log, which leaves the error JSON for the
  // dispatcher to supply.
  return E_NOTIMPL;
}

// Judges a request by its operation, or by its resource when the operation is empty. The name is
// recorded before the decision, so refused requests show up in the list as well.
bool Gate(void* context, const wchar_t*, const wchar_t* resource, const wchar_t* operation) {
  auto* c = static_cast<Context*>(context);
  std::wstring name = *operation ? operation : resource;
  c->asked.push_back(name);
  return name != c->refuse;
}

// The answer's error member, or null.
ComPtr<IJSONObject> ErrorOf(const VARIANT& response) {
  ComPtr<IJSONObject> answer, error;
  VARIANT_BOOL found = VARIANT_FALSE;
  // Stays null for an empty response, for one that is no JSON object and for an answer without an
  // error member, so the helpers below can be used on successful answers too.
  if (response.vt == VT_UNKNOWN && SUCCEEDED(answer.QueryFrom(response.punkVal)))
    answer->GetChild(BString(L"error"), &error, &found);
  return error;
}

// Gives 0 when there is no error, a value none of the expected codes uses.
LONG CodeOf(const VARIANT& response) {
  ComPtr<IJSONObject> error = ErrorOf(response);
  LONG code = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (error) error->GetLong(BString(L"code"), &code, &found);
  return code;
}

std::wstring MessageOf(const VARIANT& response) {
  ComPtr<IJSONObject> error = ErrorOf(response);
  BString message;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (error) error->GetString(BString(L"message"), &message, &found);
  return message.str();
}

// Builds the tree that the request tests share. The root has the jobs and layers collections and
// the export operation; jobs has the same layers and export again; layers has the query operation
// and a features collection. A path can therefore run through jobs or go around it, as in
// jobs/j1/layers/3/query and layers/3/query.
class RESTDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RESTResource* root = d.CreateRESTResource(L"", Root, true);
    root->IsRootResource = true;
    // The collection itself has no handler, only its members do: jobs/j7 reaches Root, while the
    // bare path jobs is refused.
    RESTResource* jobs = d.CreateRESTCollectionResource(L"jobs", nullptr, Root, L"map", false, true);
    root->AddResource(jobs);
    // The first listed format is the one used when a request names none, here image.
    RESTResource* exportOp = d.CreateRESTOperation(L"export", Export, {L"bbox", L"size"}, {L"image", L"json"}, L"map");
    // One operation object is attached to two parents; it is shared, not created twice.
    root->AddOperation(exportOp);
    jobs->AddOperation(exportOp);
    RESTResource* layers = d.CreateRESTCollectionResource(L"layers", Layers, Layer, L"map", true, true);
    root->AddResource(layers);
    jobs->AddResource(layers);
    layers->AddOperation(d.CreateRESTOperation(L"query", Query, {L"where"}, {L"json", L"pbf"}, L"data"));
    RESTResource* features = d.CreateRESTCollectionResource(L"features", Failing, Feature, L"data", true, true);
    layers->AddResource(features);
    // The address of the context is kept for later requests, so the context must live as long as
    // requests are made.
    ASSERT_EQ(S_OK, d.Init(&context, root, Gate));
  }

  HRESULT Run(const wchar_t* path, const wchar_t* operation = L"", const wchar_t* input = L"",
              const wchar_t* format = L"") {
    // Without clearing, a request that writes no answer would appear to return the previous one.
    response.Clear();
    properties = nullptr;
    IJSONObject* out = nullptr;
    HRESULT hr = d.HandleRequest(L"map,query,data", path, operation, input, format, nullptr, &out, &response);
    // Attach takes over the reference returned through the raw pointer, so it is released with the
    // next request or with the fixture.
    properties.Attach(out);
    return hr;
  }

  RESTDispatcher d;
  Context context;
  Variant response;
  ComPtr<IJSONObject> properties;
};

TEST_F(RESTDispatcherTest, PathsReachTheirHandlersWithPathValues) {
  // The values are pairs of collection name and member id, outermost first. An operation may come
  // as the last path segment or as the separate argument with the same result, and slashes at
  // either end of the path do not count.
  struct Case {
    const wchar_t* path;
    const wchar_t* operation;
    const wchar_t* handler;
    PathValues values;
    const wchar_t* format;
  } cases[] = {
      {L"", L"", L"Root", {}, L""},
      {L"jobs/j7", L"", L"Root", {{L"jobs", L"j7"}}, L""},
      {L"export", L"", L"Export", {}, L"image"},
      {L"", L"export", L"Export", {}, L"image"},
      {L"jobs/j7/export", L"", L"Export", {{L"jobs", L"j7"}}, L"image"},
      {L"layers", L"", L"Layers", {}, L""},
      {L"/layers/3/", L"", L"Layer", {{L"layers", L"3"}}, L""},
      {L"layers/3", L"query", L"Query", {{L"layers", L"3"}}, L"json"},
      {L"layers/3/query", L"", L"Query", {{L"layers", L"3"}}, L"json"},
      {L"jobs/j1/layers/3/query", L"", L"Query", {{L"jobs", L"j1"}, {L"layers", L"3"}}, L"json"},
      {L"layers/3/features/12", L"", L"Feature", {{L"layers", L"3"}, {L"features", L"12"}}, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << ole::ToUtf8(c.path) << " " << ole::ToUtf8(c.operation));
    context.calls.clear();
    ASSERT_EQ(S_OK, Run(c.path, c.operation));
    // Exactly one handler runs per request; the resources passed on the way add path values but
    // are not called themselves.
    ASSERT_EQ(1u, context.calls.size());
    EXPECT_EQ(c.handler, context.calls[0].handler);
    EXPECT_EQ(c.values, context.calls[0].path);
    EXPECT_EQ(c.format, context.calls[0].format);
    EXPECT_EQ(VT_UNKNOWN, response.vt);
  }
}

TEST_F(RESTDispatcherTest, RefusedRequestsAnswerTheErrorJson) {
  // Each row is wrong in one respect, such as an unknown name, an operation at the wrong level, a
  // format that is not offered, or input that is cut off or no JSON object. All but the last are
  // refused before a handler runs.
  struct Case {
    const wchar_t* path;
    const wchar_t* operation;
    const wchar_t* input;
    const wchar_t* format;
    HRESULT hr;
    LONG code;
  } cases[] = {
      {L"nothing", L"", L"", L"", E_INVALIDARG, 400},
      {L"../../etc/passwd", L"", L"", L"", E_INVALIDARG, 400},
      {L"jobs", L"", L"", L"", E_INVALIDARG, 400},        // the bare jobs collection is no resource
      {L"layers", L"query", L"", L"", E_INVALIDARG, 400},  // operations live below a member
      {L"layers/3", L"nothing", L"", L"", E_INVALIDARG, 400},
      {L"layers/3/nothing", L"", L"", L"", E_INVALIDARG, 400},
      {L"tile", L"", L"", L"", E_INVALIDARG, 400},
      {L"layers/3", L"query", L"", L"kmz", E_INVALIDARG, 400},
      {L"layers/3", L"query", L"{\"where\": ", L"json", E_INVALIDARG, 400},
      {L"layers/3", L"query", L"[1, 2]", L"json", E_INVALIDARG, 400},
      {L"layers/3/features", L"", L"", L"", E_NOTIMPL, 500},  // failing handler without an answer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << ole::ToUtf8(c.path) << " " << ole::ToUtf8(c.operation));
    context.calls.clear();
    EXPECT_EQ(c.hr, Run(c.path, c.operation, c.input, c.format));
    EXPECT_EQ(c.code, CodeOf(response));
    // Holds for the last row too, although its handler does run, because Failing records nothing.
    EXPECT_TRUE(context.calls.empty());
    // Refused requests still hand back response properties, and the content type there is
    // text/plain.
    ASSERT_TRUE(properties);
    BString type;
    VARIANT_BOOL found = VARIANT_FALSE;
    properties->GetString(BString(L"Content-Type"), &type, &found);
    EXPECT_EQ(std::wstring(L"text/plain"), type.str());
  }
}

TEST_F(RESTDispatcherTest, FormatsMatchWithoutRegardToCase) {
  // PBF is matched against the declared pbf, but the handler receives the spelling of the request,
  // so handlers must not compare formats by case either.
  ASSERT_EQ(S_OK, Run(L"layers/3", L"query", L"{\"where\":\"1=1\"}", L"PBF"));
  EXPECT_EQ(L"PBF", context.calls.at(0).format);
  EXPECT_EQ(L"{\"where\":\"1=1\"}", context.calls.at(0).input);
}

TEST_F(RESTDispatcherTest, CallbackGatesEveryHandler) {
  context.refuse = L"query";
  EXPECT_EQ(E_INVALIDARG, Run(L"layers/3", L"query"));
  EXPECT_EQ(MessageOf(response), RESTError::CapabilityError.Message());
  EXPECT_TRUE(context.calls.empty());
  EXPECT_EQ(S_OK, Run(L"layers/3"));
  EXPECT_EQ(S_OK, Run(L"jobs/1/export"));
  // The gate is asked once per request and with one name: layers/3 asks for the collection, not
  // the id, and jobs/1/export asks for the operation only, not for jobs.
  EXPECT_EQ((std::vector<std::wstring>{L"query", L"layers", L"export"}), context.asked);

  context.refuse = L"";  // the root's resource name
  EXPECT_EQ(E_INVALIDARG, Run(L""));
  EXPECT_EQ(400, CodeOf(response));
}

TEST_F(RESTDispatcherTest, NodesWithSeveralParentsAreOneObject) {
  RESTResource* root = d.Root();
  RESTResource* jobs = root->FindChildResource(L"jobs");
  ASSERT_TRUE(jobs);
  // Pointers are compared, so this demands the identical node under both parents and not merely an
  // equal one.
  EXPECT_EQ(root->FindChildResource(L"layers"), jobs->FindChildResource(L"layers"));
  EXPECT_EQ(root->FindOperation(L"export"), jobs->FindOperation(L"export"));
  EXPECT_EQ(nullptr, root->FindChildResource(L"export"));  // operations are not child resources
  // Adding a child that is already there is no failure, just S_FALSE, whereas a node of the wrong
  // kind is refused with E_INVALIDARG.
  EXPECT_EQ(S_FALSE, root->AddResource(jobs));
  EXPECT_EQ(E_INVALIDARG, root->AddResource(root->FindOperation(L"export")));
  EXPECT_EQ(E_INVALIDARG, root->AddOperation(jobs));

  // A handler runs a child inside its own request.
  RESTResource* layers = root->FindChildResource(L"layers");
  Variant child;
  // A direct call has no dispatcher to pick a default, so the caller names the format itself. The
  // null property arguments are fine for this handler because it ignores them.
  ASSERT_EQ(S_OK, layers->Handler()(&context, L"map", layers, {}, L"", L"json", nullptr, nullptr, &child));
  EXPECT_EQ(L"Layers", context.calls.back().handler);
}

TEST_F(RESTDispatcherTest, SchemaListsTheTree) {
  BString schema;
  ASSERT_EQ(S_OK, d.GetSchema(&schema));
  std::wstring text = schema.str();
  EXPECT_NE(std::wstring::npos, text.find(L"\"isCollection\""));
  // The search text has no blanks, so it relies on compact output and on formats keeping the order
  // in which they were declared.
  EXPECT_NE(std::wstring::npos, text.find(L"\"outputFormats\":[\"json\",\"pbf\"]"));
}

TEST(RESTDispatcher, InitRefusesForeignRoots) {
  RESTDispatcher a, b;
  RESTResource* root = a.CreateRESTResource(L"", Root, true);
  // A dispatcher accepts only a root that it created itself. The refusal leaves b without a root,
  // so the request below fails with 500 instead of reaching a's tree.
  EXPECT_EQ(E_INVALIDARG, b.Init(nullptr, root, nullptr));
  EXPECT_EQ(E_INVALIDARG, a.Init(nullptr, nullptr, nullptr));
  Variant response;
  EXPECT_EQ(E_FAIL, b.HandleRequest(L"", L"", L"", L"", L"", nullptr, nullptr, &response));
  EXPECT_EQ(500, CodeOf(response));
}

TEST(RESTError, PredefinedErrors) {
  struct Case {
    // A reference, so the rows check the predefined objects themselves and not copies.
    const RESTError& error;
    int code;
    HRESULT hr;
  } cases[] = {
      {RESTError::InvalidArgs, 400, E_INVALIDARG},     {RESTError::BadOutputFormat, 400, E_INVALIDARG},
      {RESTError::GenericError, 500, E_FAIL},          {RESTError::AccessDenied, 403, E_ACCESSDENIED},
      {RESTError::CapabilityError, 400, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.code, c.error.Code());
    EXPECT_FALSE(c.error.Message().empty());
    Variant response;
    IJSONObject* properties = nullptr;
    // HandleError both writes the error JSON and returns the matching failure code, so a handler
    // can return its result directly.
    EXPECT_EQ(c.hr, HandleError(c.error, &properties, &response));
    EXPECT_EQ(c.code, CodeOf(response));
    EXPECT_EQ(c.error.Message(), MessageOf(response));
    ASSERT_TRUE(properties);
    // The properties came back through a raw pointer with a reference that the caller owns.
    properties->Release();
  }
}

TEST(RESTError, HandleErrorForms) {
  Variant response;
  // The predefined errors are shared, so details for a single request go on a copy.
  RESTError copy(RESTError::InvalidArgs);
  copy.AddDetail(L"The provided output spatial reference is not supported with geoJSON format.");
  EXPECT_EQ(E_INVALIDARG, HandleError(copy, nullptr, &response));
  ComPtr<IJSONObject> error = ErrorOf(response);
  ASSERT_TRUE(error);
  BString text;
  error->ToJSONString(&text);
  EXPECT_EQ(L"{\"code\":400,\"message\":\"Invalid or missing input parameters.\",\"details\":[\"The provided output "
            L"spatial reference is not supported with geoJSON format.\"]}",
            text.str());
  EXPECT_TRUE(RESTError::InvalidArgs.Details().empty());  // the copy carries its own details

  // The numeric form derives the HRESULT from the code: 400 gives E_INVALIDARG and 500 gives
  // E_FAIL.
  EXPECT_EQ(E_INVALIDARG, HandleError(400, L"Error parsing input.", nullptr, &response));
  EXPECT_EQ(L"Error parsing input.", MessageOf(response));
  EXPECT_EQ(E_FAIL, HandleError(500, L"X not supported.", nullptr, &response));
  EXPECT_EQ(500, CodeOf(response));

  // The opposite direction: the HRESULT is returned unchanged and only the code is derived from
  // it. E_POINTER counts as a bad request like E_INVALIDARG, while E_OUTOFMEMORY falls under 500.
  struct Case {
    HRESULT hr;
    LONG code;
  } cases[] = {{E_INVALIDARG, 400}, {E_POINTER, 400}, {E_ACCESSDENIED, 403}, {E_OUTOFMEMORY, 500}, {E_FAIL, 500}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.hr, HandleError(c.hr, nullptr, &response));
    EXPECT_EQ(c.code, CodeOf(response));
  }

  // The thread's error info becomes the detail.
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(S_OK, CreateErrorInfo(&create));
  create->SetDescription(const_cast<LPOLESTR>(L"Layer 9 not found."));
  // The error info must be in place on this thread before HandleError runs, since nothing in the
  // arguments carries the text.
  SetErrorInfo(0, create.As<IErrorInfo>());
  EXPECT_EQ(E_FAIL, HandleError(E_FAIL, nullptr, &response));
  ComPtr<IJSONArray> details;
  VARIANT_BOOL found = VARIANT_FALSE;
  ErrorOf(response)->GetArray(BString(L"details"), &details, &found);
  BString detail;
  ASSERT_TRUE(details);
  details->GetString(0, &detail, &found);
  EXPECT_EQ(L"Layer 9 not found.", detail.str());
}

}  // namespace
