// The map service's REST API as the dispatcher's resource tree, built once per object.
#include <Qzbase/RESTSupport.h>

#include "service/Osmirex.h"

namespace ovra {
namespace {

using RESTSupport::RESTResource;
using RESTSupport::StringArray;

const StringArray kExportParameters = {
    L"bbox", L"size", L"dpi", L"imageSR", L"bboxSR", L"format", L"layerDefs", L"layers", L"transparent", L"time",
    L"layerTimeOptions", L"dynamicLayers", L"gdbVersion", L"mapScale", L"datumTransformations", L"mapRangeValues",
    L"layerRangeValues", L"layerParameterValues", L"historicMoment", L"clipping", L"spatialFilter", L"timeRelation"};
const StringArray kIdentifyParameters = {
    L"geometry", L"geometryType", L"sr", L"layerDefs", L"time", L"layerTimeOptions", L"layers", L"tolerance",
    L"mapExtent", L"imageDisplay", L"returnGeometry", L"maxAllowableOffset", L"geometryPrecision", L"dynamicLayers",
    L"gdbVersion", L"returnZ", L"returnM", L"datumTransformations", L"mapRangeValues", L"layerRangeValues",
    L"layerParameterValues", L"returnUnformattedValues", L"returnFieldName", L"historicMoment", L"clipping",
    L"spatialFilter", L"timeRelation"};
const StringArray kFindParameters = {
    L"searchText", L"contains", L"searchFields", L"sr", L"layerDefs", L"layers", L"returnGeometry",
    L"maxAllowableOffset", L"geometryPrecision", L"dynamicLayers", L"gdbVersion", L"returnZ", L"returnM",
    L"datumTransformations", L"mapRangeValues", L"layerRangeValues", L"layerParameterValues",
    L"returnUnformattedValues", L"returnFieldName", L"historicMoment", L"clipping", L"spatialFilter"};
const StringArray kQueryParameters = {
    L"text", L"geometry", L"geometryType", L"inSR", L"spatialRel", L"relationParam", L"where", L"objectIds", L"time",
    L"outFields", L"returnGeometry", L"maxAllowableOffset", L"outSR", L"returnIdsOnly", L"returnCountOnly",
    L"geometryPrecision", L"orderByFields", L"outStatistics", L"groupByFieldsForStatistics", L"gdbVersion",
    L"historicMoment", L"returnZ", L"datumTransformation", L"returnM", L"returnExtentOnly", L"distance", L"units",
    L"resultOffset", L"rangeValues", L"parameterValues", L"returnDistinctValues", L"returnTrueCurves",
    L"resultRecordCount", L"timeRelation", L"sqlFormat"};
const StringArray kQueryRelatedParameters = {
    L"objectIds", L"relationshipId", L"outFields", L"definitionExpression", L"returnGeometry",
    L"maxAllowableOffset", L"geometryPrecision", L"outSR", L"gdbVersion", L"returnM", L"returnZ",
    L"datumTransformation", L"historicMoment"};
const StringArray kGenerateRendererParameters = {L"classificationDef", L"where", L"gdbVersion"};
const StringArray kDynamicQueryParameters = {
    L"layer", L"text", L"geometry", L"geometryType", L"inSR", L"spatialRel", L"relationParam", L"where",
    L"objectIds", L"time", L"outFields", L"returnGeometry", L"maxAllowableOffset", L"outSR", L"returnIdsOnly",
    L"returnCountOnly", L"geometryPrecision", L"orderByFields", L"outStatistics", L"groupByFieldsForStatistics",
    L"gdbVersion", L"returnZ", L"returnM", L"returnExtentOnly", L"distance", L"units", L"resultOffset",
    L"datumTransformation", L"rangeValues", L"parameterValues", L"returnDistinctValues", L"returnTrueCurves",
    L"resultRecordCount", L"historicMoment", L"timeRelation"};
const StringArray kDynamicGenerateRendererParameters = {L"classificationDef", L"where"};
const StringArray kDynamicQueryRelatedParameters = {
    L"objectIds", L"relationshipId", L"outFields", L"definitionExpression", L"returnGeometry",
    L"maxAllowableOffset", L"geometryPrecision", L"outSR", L"returnZ", L"returnM", L"datumTransformation",
    L"historicMoment"};
const StringArray kQueryDomainsParameters = {L"layers", L"dynamicLayers"};
const StringArray kQueryLegendsParameters = {
    L"bbox", L"size", L"dpi", L"imageSR", L"bboxSR", L"format", L"layerDefs", L"layers", L"transparent", L"time",
    L"layerTimeOptions", L"dynamicLayers", L"gdbVersion", L"mapScale", L"datumTransformations", L"mapRangeValues",
    L"layerRangeValues", L"layerParameterValues", L"historicMoment", L"patchSize", L"returnVisibleOnly",
    L"clipping", L"spatialFilter", L"timeRelation"};
const StringArray kQueryDataElementsParameters = {L"layers"};
const StringArray kQueryAttachmentsParameters = {
    L"objectIds", L"globalIds", L"definitionExpression", L"attachmentsDefinitionExpression", L"attachmentTypes",
    L"size", L"keywords", L"resultOffset", L"resultRecordCount", L"returnUrl"};
const StringArray kDynamicQueryAttachmentsParameters = {
    L"objectIds", L"globalIds", L"definitionExpression", L"attachmentsDefinitionExpression", L"attachmentTypes",
    L"size", L"resultOffset", L"resultRecordCount", L"returnUrl"};
const StringArray kQueryAnalyticParameters = {
    L"where", L"analyticWhere", L"geometry", L"geometryType", L"inSR", L"outSR", L"spatialRel", L"outFields",
    L"returnGeometry", L"outAnalytics", L"orderByFields", L"resultOffset", L"resultRecordCount", L"sqlFormat"};

const StringArray kJson = {L"json"};
const StringArray kExportFormats = {L"image", L"json"};
const StringArray kQueryFormats = {L"json", L"kmz", L"geojson", L"pbf"};
const StringArray kAttachmentFormats = {L"html", L"json"};

// Adds `node` to each parent, in order.
void AddTo(RESTResource* node, std::initializer_list<RESTResource*> parents) {
  for (RESTResource* parent : parents) {
    if (!parent || !node) continue;
    if (node->Kind() == RESTSupport::RESTNodeKind::Operation)
      parent->AddOperation(node);
    else
      parent->AddResource(node);
  }
}

}  // namespace

void BuildRESTResourceTree(Osmirex* object) {
  if (!object || !object->restTreePending) return;
  object->restTreePending = false;
  RESTSupport::RESTDispatcher& d = object->Dispatcher();

  RESTResource* root = d.CreateRESTResource(L"", &Osmirex::HandleREST_RootResource, true);
  if (root) root->IsRootResource = true;
  // jobs/{id} answers like the root, for the job's map.
  RESTResource* jobs =
      d.CreateRESTCollectionResource(L"jobs", nullptr, &Osmirex::HandleREST_RootResource, L"map", false, true);
  AddTo(jobs, {root});

  AddTo(d.CreateRESTOperation(L"export", &Osmirex::HandleREST_ExportOperation, kExportParameters, kExportFormats,
                              L"map"),
        {root, jobs});
  AddTo(d.CreateRESTOperation(L"identify", &Osmirex::HandleREST_IdentifyOperation, kIdentifyParameters, kJson,
                              L"query"),
        {root, jobs});
  AddTo(d.CreateRESTOperation(L"find", &Osmirex::HandleREST_FindOperation, kFindParameters, kJson, L"data"),
        {root, jobs});
  RESTResource* layers = d.CreateRESTCollectionResource(L"layers", &Osmirex::HandleREST_LayersResource,
                                                        &Osmirex::HandleREST_LayerResource, L"map", true, true);
  AddTo(layers, {root, jobs});
  AddTo(d.CreateRESTOperation(L"query", &Osmirex::HandleREST_QueryOperation, kQueryParameters, kQueryFormats,
                              L"data"),
        {layers});
  AddTo(d.CreateRESTOperation(L"queryRelatedRecords", &Osmirex::HandleREST_QueryRelatedRecordsOperation,
                              kQueryRelatedParameters, kJson, L"data"),
        {layers});
  AddTo(d.CreateRESTOperation(L"generateRenderer", &Osmirex::HandleREST_GenerateRendererOperation,
                              kGenerateRendererParameters, kJson, L"map"),
        {layers});
  AddTo(d.CreateRESTResource(L"legend", &Osmirex::HandleREST_LegendResource, L"map", true), {root, jobs});
  RESTResource* features = d.CreateRESTCollectionResource(L"features", &Osmirex::HandleREST_FeaturesCollection,
                                                          &Osmirex::HandleREST_FeatureResource, L"data", true, true);
  AddTo(features, {layers});
  AddTo(d.CreateRESTCollectionResource(L"attachments", &Osmirex::HandleREST_AttachmentsResource,
                                       &Osmirex::HandleREST_AttachmentResource, L"query", true, true),
        {features});
  AddTo(d.CreateRESTResource(L"metadata", &Osmirex::HandleREST_MetadataResource, L"map", true), {layers});
  AddTo(d.CreateRESTResource(L"iteminfo", &Osmirex::HandleREST_ItemInfoResource, L"map", true), {layers});
  AddTo(d.CreateRESTResource(L"thumbnail", &Osmirex::HandleREST_ThumbnailResource, L"map", true), {layers});
  AddTo(d.CreateRESTResource(L"htmlPopup", &Osmirex::HandleREST_HtmlPopupResource, L"query", true), {features});
  AddTo(d.CreateRESTResource(L"tile", &Osmirex::HandleREST_TileResource, L"map", true), {root});
  RESTResource* dynamicLayer =
      d.CreateRESTResource(L"dynamicLayer", &Osmirex::HandleREST_DynamicLayerResource, L"map", true);
  AddTo(dynamicLayer, {root, jobs});
  AddTo(d.CreateRESTOperation(L"query", &Osmirex::HandleREST_DynamicLayerQueryOperation, kDynamicQueryParameters,
                              kQueryFormats, L"data"),
        {dynamicLayer});
  AddTo(d.CreateRESTOperation(L"generateRenderer", &Osmirex::HandleREST_DynamicLayerGenerateRendererOperation,
                              kDynamicGenerateRendererParameters, kJson, L"map"),
        {dynamicLayer});
  AddTo(features, {dynamicLayer});
  AddTo(d.CreateRESTOperation(L"queryRelatedRecords", &Osmirex::HandleREST_DynamicLayerQueryRelatedRecordsOperation,
                              kDynamicQueryRelatedParameters, kJson, L"data"),
        {dynamicLayer});
  AddTo(d.CreateRESTOperation(L"queryDomains", &Osmirex::HandleREST_QueryDomainsOperation, kQueryDomainsParameters,
                              kJson),
        {root, jobs});
  AddTo(d.CreateRESTOperation(L"queryLegends", &Osmirex::HandleREST_QueryLegendsOperation, kQueryLegendsParameters,
                              kJson, L"map"),
        {root, jobs});
  AddTo(d.CreateRESTOperation(L"queryDataElements", &Osmirex::HandleREST_QueryDataElements,
                              kQueryDataElementsParameters, kJson, L"map"),
        {root, jobs});
  AddTo(d.CreateRESTOperation(L"queryAttachments", &Osmirex::HandleREST_QueryAttachmentsOperation,
                              kQueryAttachmentsParameters, kAttachmentFormats, L"data"),
        {layers});
  AddTo(d.CreateRESTOperation(L"queryAttachments", &Osmirex::HandleREST_DynamicLayerQueryAttachmentsOperation,
                              kDynamicQueryAttachmentsParameters, kAttachmentFormats, L"data"),
        {dynamicLayer});
  AddTo(d.CreateRESTOperation(L"queryAnalytic", &Osmirex::HandleREST_QueryAnalytic, kQueryAnalyticParameters,
                              kJson),
        {layers});

  d.Init(object, root, &CheckRESTCapability);
}

}  // namespace ovra
