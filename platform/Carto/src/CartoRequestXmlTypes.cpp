// XML types of the objects clients send for related records, statistics, default drawing
// descriptions, legends and generated renderers.
#include "Carto/DataClassificationDefs.h"
#include "Carto/RelateDescription.h"
#include "Carto/ServerSymbolOutputOptions.h"
#include "CartoXmlTypeBuilder.h"

#include <Formix/ClassIds.h>
#include <Formix/GeometryTypes.h>
#include <Qzbase/ClassRegistry.h>

namespace {

using namespace carto::xmltypes;

#define X_RELATE(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IRelateDescription, Name, Type)
#define X_STATISTIC(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IStatisticDescription, Name, Type)
#define X_STATISTICS_REQUEST(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IStatisticsRequest, Name, Type)
#define X_SYMBOL_OUTPUT(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IServerSymbolOutputOptions, Name, Type)
#define X_LEGEND_PATCH(Kind, Name, Type) CARTO_XML_FIELD_##Kind(ILegendPatch, Name, Type)
#define X_CLASSIFICATION(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IDataClassificationDef, Name, Type)
#define X_UNIQUE_VALUES(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IUniqueValueDefinition, Name, Type)
#define X_CLASS_BREAKS(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IClassBreaksDefinition, Name, Type)

// The time zone is a time reference: the zone the related dates are stored in.
QzXmlType RelateDescriptionType() {
  Builder b(L"RelateDescription", ole::iid_of<IRelateDescription>(), carto::CLSID_RelateDescription);
  CARTO_RELATE_DESCRIPTION_PROPERTIES(X_RELATE)
  return b.type;
}

QzXmlType StatisticDescriptionType() {
  Builder b(L"StatisticDescription", ole::iid_of<IStatisticDescription>(), carto::CLSID_StatisticDescription);
  CARTO_STATISTIC_DESCRIPTION_PROPERTIES(X_STATISTIC)
  return b.type;
}

QzXmlType StatisticsRequestType() {
  Builder b(L"StatisticsRequest", ole::iid_of<IStatisticsRequest>(), carto::CLSID_StatisticsRequest);
  CARTO_STATISTICS_REQUEST_PROPERTIES(X_STATISTICS_REQUEST)
  return b.type;
}

QzXmlType ServerSymbolOutputOptionsType() {
  Builder b(L"ServerSymbolOutputOptions", ole::iid_of<IServerSymbolOutputOptions>(),
            carto::CLSID_ServerSymbolOutputOptions);
  CARTO_SYMBOL_OUTPUT_OPTIONS_PROPERTIES(X_SYMBOL_OUTPUT)
  return b.type;
}

// Size, resolution and the patch shapes: an empty "LinePatch" or "AreaPatch" element asks
// for the service's line across the patch or area filling it.
QzXmlType LegendPatchType() {
  Builder b(L"MapServerLegendPatch", ole::iid_of<ILegendPatch>(), carto::CLSID_LegendPatch);
  CARTO_LEGEND_PATCH_PROPERTIES(X_LEGEND_PATCH)
  b.add(QzXmlObjectField<ILegendPatch, ILegendPatchShape>(L"LinePatch", L"LinePatch", &ILegendPatch::get_LinePatch,
                                                          &ILegendPatch::put_LinePatch));
  b.add(QzXmlObjectField<ILegendPatch, ILegendPatchShape>(L"AreaPatch", L"AreaPatch", &ILegendPatch::get_AreaPatch,
                                                          &ILegendPatch::put_AreaPatch));
  return b.type;
}

// The geometry kind a patch shape makes in a unit square (the two shapes share their
// interface).
LONG PatchShapeKind(IUnknown* object) {
  ComPtr<ILegendPatchShape> shape;
  ComPtr<IEnvelope> bounds;
  ComPtr<IGeometry> geometry;
  LONG kind = formix::kGeometryNull;
  if (FAILED(shape.QueryFrom(object)) ||
      FAILED(QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, bounds.OutVoid())) ||
      FAILED(bounds->PutCoords(0, 0, 1, 1)) || FAILED(shape->ShapeWithin(bounds.get(), &geometry)) || !geometry ||
      FAILED(geometry->get_GeometryType(&kind)))
    return formix::kGeometryNull;
  return kind;
}

QzXmlType PatchShapeType(const wchar_t* name, const CLSID& clsid, LONG kind) {
  QzXmlType t;
  t.name = name;
  t.iid = ole::iid_of<ILegendPatchShape>();
  t.clsid = clsid;
  t.accepts = [kind](IUnknown* object) { return PatchShapeKind(object) == kind; };
  return t;
}

// The base symbol travels as a classic symbol; without a colour ramp the service makes
// its default one.
QzXmlType DataClassificationDefType() {
  Builder b(L"DataClassificationDef", ole::iid_of<IDataClassificationDef>(), CLSID{});
  b.type.isAbstract = true;
  CARTO_DATA_CLASSIFICATION_DEF_PROPERTIES(X_CLASSIFICATION)
  return b.type;
}

QzXmlType UniqueValueDefinitionType() {
  Builder b(L"UniqueValueDefinition", ole::iid_of<IUniqueValueDefinition>(), carto::CLSID_UniqueValueDefinition,
            L"DataClassificationDef");
  CARTO_UNIQUE_VALUE_DEF_PROPERTIES(X_UNIQUE_VALUES)
  return b.type;
}

QzXmlType ClassBreaksDefinitionType() {
  Builder b(L"ClassBreaksDefinition", ole::iid_of<IClassBreaksDefinition>(), carto::CLSID_ClassBreaksDefinition,
            L"DataClassificationDef");
  CARTO_CLASS_BREAKS_DEF_PROPERTIES(X_CLASS_BREAKS)
  return b.type;
}

const QzXmlTypeRegistrar kTypes[] = {
    QzXmlTypeRegistrar(RelateDescriptionType()),
    QzXmlTypeRegistrar(StatisticDescriptionType()),
    QzXmlTypeRegistrar(ListType<IStatisticDescriptions, IStatisticDescription>(
        L"ArrayOfStatisticDescription", L"StatisticDescription", carto::CLSID_StatisticDescriptions)),
    QzXmlTypeRegistrar(StatisticsRequestType()),
    QzXmlTypeRegistrar(ServerSymbolOutputOptionsType()),
    QzXmlTypeRegistrar(PatchShapeType(L"LinePatch", carto::CLSID_LinePatch, formix::kGeometryPolyline)),
    QzXmlTypeRegistrar(PatchShapeType(L"AreaPatch", carto::CLSID_AreaPatch, formix::kGeometryPolygon)),
    QzXmlTypeRegistrar(LegendPatchType()),
    QzXmlTypeRegistrar(DataClassificationDefType()),
    QzXmlTypeRegistrar(UniqueValueDefinitionType()),
    QzXmlTypeRegistrar(ClassBreaksDefinitionType()),
};

}  // namespace
