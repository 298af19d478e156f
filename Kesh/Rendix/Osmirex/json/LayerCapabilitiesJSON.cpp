// The closing members of the layer document: permissions, capabilities, record limits,
// query, level-of-detail and analytic support, time references, geometry properties,
// metadata and archiving.
#include <cfloat>

#include <Carto/ServiceDescription.h>
#include <Qzbase/String.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/LayerLegend.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LayerSchema.h"
#include "json/LiteralNames.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

VARIANT_BOOL Flag(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

const wchar_t* const kSpatialRelationships[] = {
    L"ovraSpatialRelIntersects",        L"ovraSpatialRelContains",        L"ovraSpatialRelCrosses",
    L"ovraSpatialRelEnvelopeIntersects", L"ovraSpatialRelIndexIntersects", L"ovraSpatialRelOverlaps",
    L"ovraSpatialRelTouches",           L"ovraSpatialRelWithin",          L"ovraSpatialRelRelation",
};

ComPtr<IMapLayerInfo> LayerInfoOf(const LayerSchemaFacts& facts) {
  if (!facts.layerInfos) return nullptr;
  auto found = facts.layerInfos->find(facts.descriptionId);
  if (found == facts.layerInfos->end() || !found->second) return nullptr;
  return found->second.As<IMapLayerInfo>();
}

}  // namespace

// The capability list without its "Data" items (any letter case); `hasData` tells whether
// there was one.
std::wstring LayerCapabilityList(const wchar_t* capabilities, bool* hasData) {
  *hasData = false;
  std::wstring kept;
  const DelimitedList items(capabilities ? capabilities : L"");
  for (size_t i = 0; i < items.Count(); ++i) {
    if (QzCompareNoCase(items[i].c_str(), L"Data") == 0) {
      *hasData = true;
      continue;
    }
    if (!kept.empty()) kept += L',';
    kept += items[i];
  }
  return kept;
}

void WriteLayerCapabilities(LayerSchemaFacts& facts, IJSONObject* out) {
  ServiceInstance* instance = facts.instance;
  const DynamicMapService* engine = instance->engine.get();
  const long id = facts.layerId;

  ComPtr<IMapLayerInfo> info = LayerInfoOf(facts);
  VARIANT_BOOL modify = VARIANT_TRUE, scaleSymbols = Flag(facts.descriptionScaleSymbols), labels = VARIANT_FALSE;
  if (ComPtr<IMapLayerInfoFlags> flags = info.As<IMapLayerInfoFlags>()) {
    flags->get_CanModifyLayer(&modify);
    flags->get_CanScaleSymbols(&scaleSymbols);
    flags->get_HasLabels(&labels);
  }
  out->AddBoolean(LiteralBSTR(L"canModifyLayer"), Flag(modify != 0));
  out->AddBoolean(LiteralBSTR(L"canScaleSymbols"), Flag(facts.referenceScale != 0 && scaleSymbols));
  out->AddBoolean(LiteralBSTR(L"hasLabels"), Flag(labels != 0));

  bool hasData = false;
  const std::wstring kept = LayerCapabilityList(facts.capabilities, &hasData);
  // A feature layer's table takes the whole list; a raster's attribute table, as any other layer, the
  // list without "Data".
  const wchar_t* capabilities =
      facts.tableDefinition && !facts.rasterTable ? (facts.capabilities ? facts.capabilities : L"") : kept.c_str();
  out->AddString(LiteralBSTR(L"capabilities"), BString(capabilities));

  if (facts.featureClass) out->AddLong(LiteralBSTR(L"maxRecordCount"), engine->GetMaxRecordCount());
  const VARIANT_BOOL statistics = Flag(engine->SupportsStatistics(id) != 0);
  out->AddBoolean(LiteralBSTR(L"supportsStatistics"), statistics);
  out->AddBoolean(LiteralBSTR(L"supportsExceedsLimitStatistics"), statistics);
  out->AddBoolean(LiteralBSTR(L"supportsAdvancedQueries"), Flag(engine->SupportsAdvancedQueries(id) != 0));
  if (facts.hasZ) out->AddBoolean(LiteralBSTR(L"hasZ"), VARIANT_TRUE);
  if (facts.hasM) out->AddBoolean(LiteralBSTR(L"hasM"), VARIANT_TRUE);
  const bool multipatch = facts.shapeType == 9;
  out->AddString(LiteralBSTR(L"supportedQueryFormats"),
                 BString(multipatch ? L"JSON, geoJSON" : L"JSON, geoJSON, PBF"));
  if (facts.options.returnPbfFeatureEncodings)
    out->AddString(LiteralBSTR(L"supportedPbfFeatureEncodings"),
                   BString(multipatch ? L"ovraCompressedShapeBuffer" : L"ovraDefault,ovraCompressedShapeBuffer"));

  ITable* virtualTable = facts.featureClass ? engine->GetVirtualTable(facts.layer) : nullptr;
  out->AddBoolean(LiteralBSTR(L"isDataVersioned"), Flag(engine->IsDataVersioned(virtualTable)));

  // Effective scales only from an info that has them: without it there is nothing to
  // tell apart from the layer's own scales.
  if (info) {
    double effectiveMin = 0, effectiveMax = 0;
    const bool hasMin = SUCCEEDED(info->get_EffectiveMinScale(&effectiveMin));
    const bool hasMax = SUCCEEDED(info->get_EffectiveMaxScale(&effectiveMax));
    if (hasMin && effectiveMin != facts.minScale && effectiveMin != DBL_MAX)
      out->AddDouble(LiteralBSTR(L"effectiveMinScale"), effectiveMin);
    if (hasMax && effectiveMax != facts.maxScale && effectiveMax != -1.0)
      out->AddDouble(LiteralBSTR(L"effectiveMaxScale"), effectiveMax);
  }

  ComPtr<IJSONObject> ownership;
  if (SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"ownershipBasedAccessControlForFeatures"), &ownership)) &&
      ownership)
    ownership->AddBoolean(LiteralBSTR(L"allowOthersToQuery"), Flag(!instance->ownershipBasedAccessControl));
  const bool standardized = instance->StandardizedQueries;
  if (standardized) out->AddBoolean(LiteralBSTR(L"useStandardizedQueries"), VARIANT_TRUE);

  if (facts.featureDefinition) {
    if (ComPtr<IJSONArray> relations = CreateJSONArray()) {
      for (const wchar_t* relation : kSpatialRelationships) relations->AddString(BString(relation));
      out->AddArray(LiteralBSTR(L"supportedSpatialRelationships"), relations);
    }
  }

  VARIANT_BOOL lod = VARIANT_FALSE;
  if (ComPtr<IJSONArray> lodInfos = CreateJSONArray()) {
    LONG count = 0;
    if (SUCCEEDED(JSONSerializerRendix::QueryJSONBinningReduction(facts.layer, &lod, lodInfos)) &&
        SUCCEEDED(lodInfos->GetCount(&count)) && count > 0)
      out->AddArray(LiteralBSTR(L"lodInfos"), lodInfos);
  }

  VARIANT_BOOL analytic = VARIANT_FALSE, percentile = VARIANT_FALSE;
  ComPtr<IJSONObject> advanced;
  if (SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"advancedQueryCapabilities"), &advanced)) && advanced) {
    advanced->AddBoolean(LiteralBSTR(L"useStandardizedQueries"), Flag(standardized));
    for (const wchar_t* member : {L"supportsStatistics", L"supportsPercentileStatistics", L"supportsHavingClause",
                                  L"supportsOrderBy", L"supportsDistinct", L"supportsCountDistinct"})
      advanced->AddBoolean(BString(member), statistics);
    advanced->AddBoolean(LiteralBSTR(L"supportsPagination"), Flag(engine->SupportsPagination(id) != 0));
    advanced->AddBoolean(LiteralBSTR(L"supportsLod"), Flag(lod != 0));
    advanced->AddBoolean(LiteralBSTR(L"supportsQueryWithLodSR"), Flag(lod != 0));
    advanced->AddBoolean(LiteralBSTR(L"supportsTrueCurve"), Flag(hasData));
    if (hasData) {
      out->AddBoolean(LiteralBSTR(L"supportsDatumTransformation"), VARIANT_TRUE);
      advanced->AddBoolean(LiteralBSTR(L"supportsQueryWithDatumTransformation"), VARIANT_TRUE);
    }
    advanced->AddBoolean(LiteralBSTR(L"supportsReturningQueryExtent"), VARIANT_TRUE);
    advanced->AddBoolean(LiteralBSTR(L"supportsQueryWithDistance"), VARIANT_TRUE);
    advanced->AddBoolean(LiteralBSTR(L"supportsSqlExpression"), Flag(engine->SupportsSqlExpression(id) != 0));
    advanced->AddBoolean(LiteralBSTR(L"supportsTimeRelation"), VARIANT_TRUE);
    advanced->AddBoolean(LiteralBSTR(L"supportsSqlFormat"), Flag(!standardized));
    if (facts.hasAttachments) {
      advanced->AddBoolean(LiteralBSTR(L"supportsQueryAttachments"), VARIANT_TRUE);
      advanced->AddBoolean(LiteralBSTR(L"supportsQueryAttachmentsWithReturnUrl"), VARIANT_TRUE);
    }
    engine->SupportsAnalyticAndPercentileAnalytic(id, &analytic, &percentile);
    advanced->AddBoolean(LiteralBSTR(L"supportsQueryAnalytic"), Flag(analytic != 0));
  }
  ComPtr<IJSONObject> analytics;
  if (analytic && SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"advancedQueryAnalyticCapabilities"), &analytics)) &&
      analytics) {
    analytics->AddBoolean(LiteralBSTR(L"supportsLinearRegression"), VARIANT_TRUE);
    analytics->AddBoolean(LiteralBSTR(L"supportsAsync"), VARIANT_FALSE);
    analytics->AddBoolean(LiteralBSTR(L"supportsPercentileAnalytic"), Flag(percentile != 0));
  }

  JSONSerializerRendix::QueryJSONDateFieldsTimeReference(out, instance, false, false);
  JSONSerializerRendix::QueryJSONDateFieldsTimeReference(out, instance, true, facts.timeReferenceMissing);
  out->AddBoolean(LiteralBSTR(L"datesInUnknownTimezone"), Flag(instance->DatesInUnknownTimezone));

  if (facts.featureClass && !facts.lengthFieldName.IsEmpty()) {
    out->AddBoolean(LiteralBSTR(L"hasGeometryProperties"), VARIANT_TRUE);
    ComPtr<IJSONObject> properties;
    if (SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"geometryProperties"), &properties)) && properties) {
      if (!facts.areaFieldName.IsEmpty())
        properties->AddString(LiteralBSTR(L"shapeAreaFieldName"), BString(facts.areaFieldName.c_str()));
      properties->AddString(LiteralBSTR(L"shapeLengthFieldName"), BString(facts.lengthFieldName.c_str()));
      properties->AddString(LiteralBSTR(L"units"), BString(facts.unitsText.c_str()));
      ComPtr<IJSONObject> units;
      if (facts.unit && facts.serializer &&
          SUCCEEDED(properties->CreateMemberObject(LiteralBSTR(L"mapUnits"), &units)) && units)
        facts.serializer->WriteUnit(facts.unit, units);
    }
  }

  VARIANT_BOOL metadata = VARIANT_TRUE;
  engine->DocumentSupportsMetadata(&metadata);
  out->AddBoolean(LiteralBSTR(L"hasMetadata"), Flag(instance->EnableLayerMetadata != 0 && metadata != 0));
  const bool archived = engine->IsDataArchived(virtualTable);
  out->AddBoolean(LiteralBSTR(L"isDataArchived"), Flag(archived));
  ComPtr<IJSONObject> archiving;
  if (SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"archivingInfo"), &archiving)) && archiving) {
    archiving->AddBoolean(LiteralBSTR(L"supportsQueryWithHistoricMoment"), Flag(archived));
    const LONGLONG moment = engine->GetStartArchivingMoment(virtualTable);
    if (ComPtr<IJSONObjectEx> extended = archiving.As<IJSONObjectEx>())
      extended->AddInt64(LiteralBSTR(L"startArchivingMoment"), moment);
    else
      archiving->AddDouble(LiteralBSTR(L"startArchivingMoment"), static_cast<double>(moment));
  }
  out->AddBoolean(LiteralBSTR(L"supportsCoordinatesQuantization"), Flag(!instance->DisableCoordinateQuantization));
  out->AddBoolean(LiteralBSTR(L"supportsDynamicLegends"), LayerSupportsDynamicLegends(facts.layer));
}

}  // namespace ovra
