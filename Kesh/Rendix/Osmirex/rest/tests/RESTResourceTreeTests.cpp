/*
 * Checks the resource tree that the map service hangs under its dispatcher, first as a structure
 * and then through requests. The fixture makes a new service object for each test and looks up the
 * root and four inner nodes, which the tests use as starting points. One test compares each node
 * with a table of kind, handlers, tag, parents, parameter count and formats, and another builds
 * the tree again and expects no change. The last two send requests through the dispatcher and read
 * the error answers, since a service without a map can only fail or refuse.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>

#include "RESTTestSupport.h"

namespace ovra {
namespace {

using RESTSupport::RESTHandler;
using RESTSupport::RESTNodeKind;
using RESTSupport::RESTResource;

// Each test gets its own service object, so nothing a request leaves in one service can reach the
// next test.
class RESTTreeTest : public ::testing::Test {
 protected:
  // The lookups go from the top down, and each level is asserted before the next one dereferences
  // it. A fatal failure here makes the test framework skip the test body, so the bodies use the
  // pointers without checking them again.
  void SetUp() override {
    object_ = NewServiceObject();
    service_ = ServiceOf(object_);
    root_ = service_->Dispatcher().Root();
    ASSERT_TRUE(root_);
    jobs_ = root_->FindChildResource(L"jobs");
    layers_ = root_->FindChildResource(L"layers");
    dynamicLayer_ = root_->FindChildResource(L"dynamicLayer");
    ASSERT_TRUE(jobs_ && layers_ && dynamicLayer_);
    // "features" is looked up through the layers node, but the table test also expects the very
    // same object below dynamicLayer.
    features_ = layers_->FindChildResource(L"features");
    ASSERT_TRUE(features_);
  }

  // The node named `name` below `parent` (a resource, else an operation).
  static RESTResource* Child(RESTResource* parent, const wchar_t* name, bool operation) {
    // Operations and child resources are found by separate calls, so the caller has to know the
    // kind of the node it asks for.
    return operation ? parent->FindOperation(name) : parent->FindChildResource(name);
  }

  // Holds the reference that keeps the service alive. service_ is a plain pointer taken from it
  // and adds no reference of its own, so this member has to stay set for as long as the others are
  // used.
  ComPtr<IUnknown> object_;
  Osmirex* service_ = nullptr;
  RESTResource *root_ = nullptr, *jobs_ = nullptr, *layers_ = nullptr, *dynamicLayer_ = nullptr,
               *features_ = nullptr;
};

// Takes each row's node from the first parent the row names, compares its properties, and then
// asks all five parents for the same name to see which of them hold that very object.
TEST_F(RESTTreeTest, EveryNodeHasItsHandlerTagParentsAndLists) {
  // The values index the parents array below, so both must keep the same order. The last loop runs
  // from kRoot to kFeatures, so these two have to stay first and last.
  enum Parent { kRoot, kJobs, kLayers, kDynamic, kFeatures };
  // One expected node. parents must not be empty, because its first entry is where the node is
  // looked up, and the formats are compared in order, so json before kmz differs from kmz before
  // json. A row that is no operation leaves its formats empty, and they are not compared.
  struct Row {
    const wchar_t* name;
    RESTNodeKind kind;
    RESTHandler handler;
    RESTHandler memberHandler;
    const wchar_t* tag;
    std::vector<Parent> parents;
    size_t parameterCount;
    std::vector<std::wstring> formats;
  };
  using K = RESTNodeKind;
  // A name may stand in two rows when two nodes share it. "query" below layers and "query" below
  // dynamicLayer have the same formats and 35 parameters each, but different handlers, so they are
  // separate objects. Only the parents column tells the rows apart.
  const Row rows[] = {
      {L"jobs", K::Collection, nullptr, &Osmirex::HandleREST_RootResource, L"map", {kRoot}, 0, {}},
      {L"export", K::Operation, &Osmirex::HandleREST_ExportOperation, nullptr, L"map", {kRoot, kJobs}, 22,
       {L"image", L"json"}},
      {L"identify", K::Operation, &Osmirex::HandleREST_IdentifyOperation, nullptr, L"query", {kRoot, kJobs}, 27,
       {L"json"}},
      {L"find", K::Operation, &Osmirex::HandleREST_FindOperation, nullptr, L"data", {kRoot, kJobs}, 22, {L"json"}},
      {L"layers", K::Collection, &Osmirex::HandleREST_LayersResource, &Osmirex::HandleREST_LayerResource, L"map",
       {kRoot, kJobs}, 0, {}},
      {L"query", K::Operation, &Osmirex::HandleREST_QueryOperation, nullptr, L"data", {kLayers}, 35,
       {L"json", L"kmz", L"geojson", L"pbf"}},
      {L"queryRelatedRecords", K::Operation, &Osmirex::HandleREST_QueryRelatedRecordsOperation, nullptr, L"data",
       {kLayers}, 13, {L"json"}},
      {L"generateRenderer", K::Operation, &Osmirex::HandleREST_GenerateRendererOperation, nullptr, L"map",
       {kLayers}, 3, {L"json"}},
      {L"legend", K::Resource, &Osmirex::HandleREST_LegendResource, nullptr, L"map", {kRoot, kJobs}, 0, {}},
      {L"features", K::Collection, &Osmirex::HandleREST_FeaturesCollection, &Osmirex::HandleREST_FeatureResource,
       L"data", {kLayers, kDynamic}, 0, {}},
      {L"attachments", K::Collection, &Osmirex::HandleREST_AttachmentsResource,
       &Osmirex::HandleREST_AttachmentResource, L"query", {kFeatures}, 0, {}},
      {L"metadata", K::Resource, &Osmirex::HandleREST_MetadataResource, nullptr, L"map", {kLayers}, 0, {}},
      {L"iteminfo", K::Resource, &Osmirex::HandleREST_ItemInfoResource, nullptr, L"map", {kLayers}, 0, {}},
      {L"thumbnail", K::Resource, &Osmirex::HandleREST_ThumbnailResource, nullptr, L"map", {kLayers}, 0, {}},
      {L"htmlPopup", K::Resource, &Osmirex::HandleREST_HtmlPopupResource, nullptr, L"query", {kFeatures}, 0, {}},
      {L"tile", K::Resource, &Osmirex::HandleREST_TileResource, nullptr, L"map", {kRoot}, 0, {}},
      {L"dynamicLayer", K::Resource, &Osmirex::HandleREST_DynamicLayerResource, nullptr, L"map", {kRoot, kJobs}, 0,
       {}},
      {L"query", K::Operation, &Osmirex::HandleREST_DynamicLayerQueryOperation, nullptr, L"data", {kDynamic}, 35,
       {L"json", L"kmz", L"geojson", L"pbf"}},
      {L"generateRenderer", K::Operation, &Osmirex::HandleREST_DynamicLayerGenerateRendererOperation, nullptr,
       L"map", {kDynamic}, 2, {L"json"}},
      {L"queryRelatedRecords", K::Operation, &Osmirex::HandleREST_DynamicLayerQueryRelatedRecordsOperation, nullptr,
       L"data", {kDynamic}, 12, {L"json"}},
      {L"queryDomains", K::Operation, &Osmirex::HandleREST_QueryDomainsOperation, nullptr, L"", {kRoot, kJobs}, 2,
       {L"json"}},
      {L"queryLegends", K::Operation, &Osmirex::HandleREST_QueryLegendsOperation, nullptr, L"map", {kRoot, kJobs},
       24, {L"json"}},
      {L"queryDataElements", K::Operation, &Osmirex::HandleREST_QueryDataElements, nullptr, L"map", {kRoot, kJobs},
       1, {L"json"}},
      {L"queryAttachments", K::Operation, &Osmirex::HandleREST_QueryAttachmentsOperation, nullptr, L"data",
       {kLayers}, 10, {L"html", L"json"}},
      {L"queryAttachments", K::Operation, &Osmirex::HandleREST_DynamicLayerQueryAttachmentsOperation, nullptr,
       L"data", {kDynamic}, 9, {L"html", L"json"}},
      {L"queryAnalytic", K::Operation, &Osmirex::HandleREST_QueryAnalytic, nullptr, L"", {kLayers}, 14, {L"json"}},
  };
  // Same order as the Parent enum: parents[kLayers] has to be layers_, for instance.
  RESTResource* parents[] = {root_, jobs_, layers_, dynamicLayer_, features_};
  // A row that is dropped or added by mistake shows up here, as the loop below would simply check
  // fewer or more nodes.
  EXPECT_EQ(26u, std::size(rows));  // with the root, the 27 nodes
  // The root has no row because it has no parent to be looked up from, so its properties are
  // checked by hand. Its handler is also the member handler of "jobs", so a single job is answered
  // like the service itself.
  EXPECT_TRUE(root_->IsRootResource);
  EXPECT_EQ(&Osmirex::HandleREST_RootResource, root_->Handler());
  EXPECT_EQ(L"", root_->CapabilityTag());
  for (const Row& row : rows) {
    // Adds the node's name to any failure in this pass, as the checks below are shared by all the
    // rows.
    SCOPED_TRACE(String(row.name).ToUtf8());
    const bool operation = row.kind == K::Operation;
    // The first parent only supplies the node. Whether the others hold it too is settled by the
    // loop at the end of this pass.
    RESTResource* node = Child(parents[row.parents.front()], row.name, operation);
    // Fatal, because the checks that follow dereference the node. A missing node therefore ends
    // the test and the later rows are not looked at.
    ASSERT_TRUE(node);
    EXPECT_EQ(row.kind, node->Kind());
    EXPECT_EQ(row.handler, node->Handler());
    EXPECT_EQ(row.memberHandler, node->MemberHandler());
    EXPECT_EQ(row.tag, node->CapabilityTag());
    EXPECT_EQ(row.parameterCount, node->ParameterNames().size());
    // Output formats are compared for operations only, as they are what the formats column
    // describes.
    if (operation) {
      EXPECT_EQ(row.formats, node->OutputFormats());
    }
    // The same node object hangs under each parent; no other of the five holds it.
    for (int p = kRoot; p <= kFeatures; ++p) {
      // True when this parent is listed in the row. For "tile", with only kRoot listed, it is true
      // for p = 0 and false for 1 to 4.
      const bool expected = std::find(row.parents.begin(), row.parents.end(), p) != row.parents.end();
      // Compares object identity, not just the name. With the "query" row of layers, dynamicLayer
      // does find a "query", but it is another object, so the result is false as expected. A copy
      // of a shared node under a second parent would fail here.
      EXPECT_EQ(expected, Child(parents[p], row.name, operation) == node) << "parent " << p;
    }
  }
  EXPECT_FALSE(jobs_->Flag());
  EXPECT_TRUE(jobs_->MemberFlag());
}

// The tree is already built when SetUp ends, which the cleared pending flag shows. A further build
// must keep the same root object, since the fixture and others hold plain pointers into the tree,
// and must not append a second set of children to it.
TEST_F(RESTTreeTest, ASecondBuildAddsNothing) {
  // Only the root's own two lists are counted. Duplicates further down would not change these
  // numbers.
  const size_t resources = root_->Resources().size(), operations = root_->Operations().size();
  EXPECT_FALSE(service_->restTreePending);
  BuildRESTResourceTree(service_);
  EXPECT_EQ(root_, service_->Dispatcher().Root());
  EXPECT_EQ(resources, root_->Resources().size());
  EXPECT_EQ(operations, root_->Operations().size());
}

// Requests through the dispatcher of an object that serves no map: each node is reached
// (the handlers still to come say what they are), refused by its capability, or the path,
// operation or format is unknown.
TEST_F(RESTTreeTest, RequestsReachTheirNodeOrAreRefused) {
  // One request and the error expected for it. Nearly all the rows expect code 400, whether the
  // handler ran or the request was refused, so the message is what tells the outcomes apart. The
  // mixed spellings "Map", "MAP" and "map" show that capabilities are matched in any case. An
  // operation may be the last part of the path or be given apart from it, as with
  // queryRelatedRecords on "layers/3".
  struct Case {
    const wchar_t* capabilities;
    const wchar_t* path;
    const wchar_t* operation;
    const wchar_t* format;
    LONG code;
    const wchar_t* message;  // a part of the error message
  } cases[] = {
      // the root and the tile look for the map and find none
      {L"Map", L"", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"MAP", L"jobs/j7", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"map", L"tile", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"map", L"export", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"map", L"jobs/j7/export", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"query", L"identify", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"data", L"find", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"map", L"layers", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"map", L"layers/3", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"data", L"layers/3/query", L"", L"geojson", 400, L"Invalid or missing input parameters."},
      {L"data", L"layers/3", L"queryRelatedRecords", L"", 400, L"Invalid or missing input parameters."},
      {L"map", L"layers/3/generateRenderer", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"map", L"legend", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"data", L"layers/3/features/12", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"data", L"dynamicLayer/features/12", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"data", L"layers/3/features", L"", L"", 500, L"Unable to complete operation."},
      {L"data", L"layers/3/features/12/attachments", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"data", L"layers/3/features/12/attachments/5", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"map", L"layers/3/metadata", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"map", L"layers/3/iteminfo", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"map", L"layers/3/thumbnail", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"query", L"layers/3/features/12/htmlPopup", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"map", L"dynamicLayer", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"data", L"dynamicLayer/query", L"", L"pbf", 400, L"Invalid or missing input parameters."},
      {L"map", L"dynamicLayer/generateRenderer", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"data", L"dynamicLayer/queryRelatedRecords", L"", L"", 400, L"'dynamicLayers' is not enabled on this MapService."},
      {L"data", L"queryDomains", L"", L"", 400, L"Error parsing input."},  // "layers" is required
      {L"map", L"jobs/j1/queryLegends", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"map", L"queryDataElements", L"", L"", 400, L"Invalid or missing input parameters."},
      {L"data", L"layers/3/queryAttachments", L"", L"html", 400, L"Invalid or missing input parameters."},
      {L"data", L"dynamicLayer/queryAttachments", L"", L"", 400, L"Invalid or missing input parameters."},
      // refused by capability
      {L"query,data", L"", L"", L"", 400, L"not supported by this service"},
      {L"map", L"find", L"", L"", 400, L"not supported by this service"},
      {L"map,query", L"layers/3/query", L"", L"", 400, L"not supported by this service"},
      {L"data", L"layers/3/features/12/htmlPopup", L"", L"", 400, L"not supported by this service"},
      {L"query", L"layers/3/features/12/attachments", L"", L"", 400, L"not supported by this service"},
      {L"map", L"queryDomains", L"", L"", 400, L"not supported by this service"},
      {L"map", L"layers/3/queryAnalytic", L"", L"", 400, L"not supported by this service"},
      // unknown paths, operations and formats
      {L"map", L"nothing", L"", L"", 400, L"Invalid URL"},
      {L"map", L"jobs/j7/tile", L"", L"", 400, L"Invalid URL"},
      {L"map", L"jobs", L"", L"", 400, L"Invalid URL"},
      {L"map", L"layers/3", L"nothing", L"", 400, L"Unsupported operation"},
      {L"map", L"export", L"", L"kmz", 400, L"Invalid or unsupported output format."},
      {L"data", L"layers/3/query", L"", L"image", 400, L"Invalid or unsupported output format."},
  };
  // Three refusals show the order of ideas. "find" needs "data", so "map" alone is turned down.
  // "jobs/j7/tile" is an invalid URL because tile hangs below the root only. "export" with "kmz"
  // has the right capability and path, but its formats are image and json.
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.path).ToUtf8() + " " + String(c.operation).ToUtf8() + " under " +
                 String(c.capabilities).ToUtf8());
    // Clears what an earlier request may have left on this thread, as error info belongs to the
    // thread and not to the request.
    SetErrorInfo(0, nullptr);
    // The empty string before the format is the request input. None of these cases sends any, so a
    // handler that is reached finds its parameters missing.
    RESTAnswer answer = Dispatch(service_, c.capabilities, c.path, c.operation, L"", c.format);
    // A failure is reported twice, as a failed HRESULT and as a JSON error object in the response,
    // and both have to be there.
    EXPECT_TRUE(FAILED(answer.hr));
    EXPECT_EQ(c.code, answer.ErrorCode());
    // Looks for a part of the message, so the table can leave out the rest of a longer text. The
    // full message is printed when the part is not found.
    EXPECT_NE(std::wstring::npos, answer.ErrorMessage().find(c.message)) << String(answer.ErrorMessage().c_str()).ToUtf8();
    // The error body is a JSON object, yet its content type is expected to be plain text.
    EXPECT_EQ(L"text/plain", answer.ContentType());
    if (c.code == 501) {  // a handler that ran leaves no error info on the thread
      IErrorInfo* info = nullptr;
      EXPECT_EQ(S_FALSE, GetErrorInfo(0, &info));
      if (info) info->Release();
    }
  }
}

// Also covers the root, queryDomains and queryAnalytic, whose capability tag is empty. An empty
// tag does not open a node to everybody: with no capability granted they are refused like the
// rest.
TEST_F(RESTTreeTest, AnEmptyCapabilityListRefusesEveryNode) {
  for (const wchar_t* path :
       {L"", L"jobs/1", L"export", L"identify", L"find", L"layers", L"layers/1", L"layers/1/query",
        L"layers/1/queryRelatedRecords", L"layers/1/generateRenderer", L"legend", L"layers/1/features/2",
        L"layers/1/features/2/attachments", L"layers/1/features/2/attachments/3", L"layers/1/metadata",
        L"layers/1/iteminfo", L"layers/1/thumbnail", L"layers/1/features/2/htmlPopup", L"tile", L"dynamicLayer",
        L"dynamicLayer/query", L"dynamicLayer/generateRenderer", L"dynamicLayer/queryRelatedRecords",
        L"queryDomains", L"queryLegends", L"queryDataElements", L"layers/1/queryAttachments",
        L"dynamicLayer/queryAttachments", L"layers/1/queryAnalytic"}) {
    SCOPED_TRACE(String(path).ToUtf8());
    // Operations are named by the path here, so the operation, input and format keep their empty
    // defaults.
    RESTAnswer answer = Dispatch(service_, L"", path);
    EXPECT_EQ(400, answer.ErrorCode());
    // The whole text is compared, where the table test above only looks for its end. An answer
    // about a bad URL or missing input would mean that the request got past the capability check
    // or never found its node.
    EXPECT_EQ(L"Requested operation is not supported by this service.", answer.ErrorMessage());
  }
}

}  // namespace
}  // namespace ovra
