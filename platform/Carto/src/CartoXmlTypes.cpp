// XML types of the carto server objects, made from the holders' property lists (see
// CartoXmlTypeBuilder.h).
#include "CartoXmlTypeBuilder.h"

namespace {

using namespace carto::xmltypes;

#define X_LAYER(Kind, Name, Type) CARTO_XML_FIELD_##Kind(ILayerDescription, Name, Type)
#define X_LAYER_RESULT(Kind, Name, Type) CARTO_XML_FIELD_##Kind(ILayerResultOptions, Name, Type)
#define X_GEOMETRY_RESULT(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IGeometryResultOptions, Name, Type)
#define X_QUERY_RESULT(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IQueryResultOptions, Name, Type)
#define X_TABLE(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IStandaloneTableDescription, Name, Type)
#define X_MAP(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IMapDescription, Name, Type)
#define X_IMAGE_TYPE(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IImageType, Name, Type)
#define X_IMAGE_DISPLAY(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IImageDisplay, Name, Type)
#define X_IMAGE_DESCRIPTION(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IImageDescription, Name, Type)
#define X_RELATE_INFO(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IRelateInfo, Name, Type)
#define X_TABLE_INFO(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IMapTableInfo, Name, Type)
#define X_LAYER_INFO(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IMapLayerInfo, Name, Type)
#define X_BOOKMARK(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IMapServerBookmark, Name, Type)
#define X_SERVER_INFO(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IMapServerInfo, Name, Type)
#define X_FIND(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IFindResult, Name, Type)
#define X_RELATED_ROW(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IRelatedRow, Name, Type)
#define X_RECORD_GROUP(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IRelatedRecordGroup, Name, Type)
#define X_IDENTIFY(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IIdentifyResult, Name, Type)
#define X_MAP_IMAGE(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IMapImage, Name, Type)
#define X_FILL(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IFillSymbol, Name, Type)
#define X_LINE(Kind, Name, Type) CARTO_XML_FIELD_##Kind(ILineSymbol, Name, Type)
#define X_MARKER(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IMarkerSymbol, Name, Type)
#define X_SIMPLE_MARKER(Kind, Name, Type) CARTO_XML_FIELD_##Kind(ISimpleMarkerSymbol, Name, Type)

QzXmlType ColorType() {
  Builder b(L"Color", ole::iid_of<IColor>(), carto::CLSID_RgbColor);
  CARTO_XML_FIELD_LONG(IColor, RGB, LONG)
  CARTO_XML_FIELD_BOOL(IColor, NullColor, long)
  return b.type;
}

#define CARTO_XML_BUILD(Name, I, Clsid, LIST, X)   \
  QzXmlType Name##Type() {                         \
    Builder b(L## #Name, ole::iid_of<I>(), Clsid); \
    LIST(X)                                        \
    return b.type;                                 \
  }
// The classic symbols: Symbol is the abstract base of the fill, line and marker symbols;
// line and marker symbols travel as their simple kinds.
QzXmlType FillSymbolType() {
  Builder b(L"FillSymbol", ole::iid_of<IFillSymbol>(), carto::CLSID_SimpleFillSymbol, L"Symbol");
  CARTO_FILL_SYMBOL_PROPERTIES(X_FILL)
  return b.type;
}

QzXmlType LineSymbolType() {
  Builder b(L"LineSymbol", ole::iid_of<ILineSymbol>(), CLSID{}, L"Symbol");
  b.type.isAbstract = true;
  CARTO_LINE_SYMBOL_PROPERTIES(X_LINE)
  return b.type;
}

QzXmlType SimpleLineSymbolType() {
  Builder b(L"SimpleLineSymbol", ole::iid_of<ISimpleLineSymbol>(), carto::CLSID_SimpleLineSymbol, L"LineSymbol");
  CARTO_XML_FIELD_LONG(ISimpleLineSymbol, Style, LONG)
  return b.type;
}

QzXmlType MarkerSymbolType() {
  Builder b(L"MarkerSymbol", ole::iid_of<IMarkerSymbol>(), CLSID{}, L"Symbol");
  b.type.isAbstract = true;
  CARTO_MARKER_SYMBOL_PROPERTIES(X_MARKER)
  return b.type;
}

QzXmlType SimpleMarkerSymbolType() {
  Builder b(L"SimpleMarkerSymbol", ole::iid_of<ISimpleMarkerSymbol>(), carto::CLSID_SimpleMarkerSymbol, L"MarkerSymbol");
  CARTO_SIMPLE_MARKER_PROPERTIES(X_SIMPLE_MARKER)
  return b.type;
}

CARTO_XML_BUILD(GeometryResultOptions, IGeometryResultOptions, carto::CLSID_GeometryResultOptions,
                CARTO_GEOMETRY_RESULT_OPTION_PROPERTIES, X_GEOMETRY_RESULT)
CARTO_XML_BUILD(QueryResultOptions, IQueryResultOptions, carto::CLSID_QueryResultOptions,
                CARTO_QUERY_RESULT_OPTION_PROPERTIES, X_QUERY_RESULT)
CARTO_XML_BUILD(ImageType, IImageType, carto::CLSID_ImageType, CARTO_IMAGE_TYPE_PROPERTIES, X_IMAGE_TYPE)
CARTO_XML_BUILD(ImageDisplay, IImageDisplay, carto::CLSID_ImageDisplay, CARTO_IMAGE_DISPLAY_PROPERTIES, X_IMAGE_DISPLAY)
CARTO_XML_BUILD(ImageDescription, IImageDescription, carto::CLSID_ImageDescription, CARTO_IMAGE_DESCRIPTION_PROPERTIES,
                X_IMAGE_DESCRIPTION)
CARTO_XML_BUILD(RelateInfo, IRelateInfo, carto::CLSID_RelateInfo, CARTO_RELATE_INFO_PROPERTIES, X_RELATE_INFO)
CARTO_XML_BUILD(MapTableInfo, IMapTableInfo, carto::CLSID_MapTableInfo, CARTO_MAP_TABLE_INFO_PROPERTIES, X_TABLE_INFO)
CARTO_XML_BUILD(MapServerBookmark, IMapServerBookmark, carto::CLSID_MapServerBookmark, CARTO_BOOKMARK_PROPERTIES,
                X_BOOKMARK)
CARTO_XML_BUILD(MapServerInfo, IMapServerInfo, carto::CLSID_MapServerInfo, CARTO_MAP_SERVER_INFO_PROPERTIES,
                X_SERVER_INFO)
CARTO_XML_BUILD(FindResult, IFindResult, carto::CLSID_FindResult, CARTO_FIND_RESULT_PROPERTIES, X_FIND)
CARTO_XML_BUILD(RelatedRow, IRelatedRow, carto::CLSID_RelatedRow, CARTO_RELATED_ROW_PROPERTIES, X_RELATED_ROW)
CARTO_XML_BUILD(RelatedRecordGroup, IRelatedRecordGroup, carto::CLSID_RelatedRecordGroup,
                CARTO_RELATED_RECORD_GROUP_PROPERTIES, X_RECORD_GROUP)
CARTO_XML_BUILD(IdentifyResult, IIdentifyResult, carto::CLSID_IdentifyResult, CARTO_IDENTIFY_RESULT_PROPERTIES,
                X_IDENTIFY)

QzXmlType MapExtentType() {
  Builder b(L"MapExtent", ole::iid_of<IMapExtent>(), carto::CLSID_MapExtent);
  CARTO_XML_FIELD_OBJ(IMapExtent, Extent, IUnknown)
  return b.type;
}

QzXmlType IdentifyRelateType() {
  Builder b(L"IdentifyRelate", ole::iid_of<IIdentifyRelate>(), carto::CLSID_IdentifyRelate);
  return b.type;
}

// The map description with its dynamic-layer flag.
QzXmlType MapDescriptionType() {
  Builder b(L"MapDescription", ole::iid_of<IMapDescription>(), carto::CLSID_MapDescription);
  CARTO_MAP_DESCRIPTION_PROPERTIES(X_MAP)
  CARTO_XML_FIELD_BOOL(IDynamicMapDescription, DynamicLayers, long)
  return b.type;
}

// A layer description is the kind of map table description requests send; its result
// options are its own properties.
QzXmlType LayerDescriptionType() {
  Builder b(L"LayerDescription", ole::iid_of<ILayerDescription>(), carto::CLSID_LayerDescription,
            L"MapTableDescription");
  CARTO_LAYER_DESCRIPTION_PROPERTIES(X_LAYER)
  CARTO_LAYER_RESULT_OPTION_PROPERTIES(X_LAYER_RESULT)
  return b.type;
}

// A standalone table description is the other kind of map table description.
QzXmlType StandaloneTableDescriptionType() {
  Builder b(L"StandaloneTableDescription", ole::iid_of<IStandaloneTableDescription>(),
            carto::CLSID_StandaloneTableDescription, L"MapTableDescription");
  CARTO_TABLE_DESCRIPTION_PROPERTIES(X_TABLE)
  return b.type;
}

// A map layer info is a kind of map table info (its own fields after the table's).
QzXmlType MapLayerInfoType() {
  Builder b(L"MapLayerInfo", ole::iid_of<IMapLayerInfo>(), carto::CLSID_MapLayerInfo, L"MapTableInfo");
  CARTO_MAP_LAYER_INFO_PROPERTIES(X_LAYER_INFO)
  return b.type;
}

QzXmlType MapImageType() {
  Builder b(L"MapImage", ole::iid_of<IMapImage>(), carto::CLSID_MapImage);
  CARTO_MAP_IMAGE_PROPERTIES(X_MAP_IMAGE)
  b.add(MimeDataField<IMapImage>());
  return b.type;
}

// The query result: the engine's result object (a record set) and the answer's text.
QzXmlType QueryResultType() {
  QzXmlType t;
  t.name = L"QueryResult";
  t.iid = ole::iid_of<IQueryResult>();
  t.clsid = carto::CLSID_QueryResult;
  QzXmlField object;
  object.name = L"Object";
  object.kind = QzXmlKind::Object;
  object.type = L"RecordSet";
  object.get = QzXmlObjectGetter(&IQueryResult::get_Object);
  object.put = [](IUnknown* holder, VARIANT* v) {
    ComPtr<IQueryResultSetter> r;
    HRESULT hr = r.QueryFrom(holder);
    return FAILED(hr) ? hr : r->putref_Object(v->vt == VT_UNKNOWN ? v->punkVal : nullptr);
  };
  QzXmlField text;
  text.name = L"Text";
  text.kind = QzXmlKind::String;
  text.get = QzXmlStringGetter(&IQueryResult::get_Text);
  text.put = [](IUnknown* holder, VARIANT* v) {
    ComPtr<IQueryResultSetter> r;
    HRESULT hr = r.QueryFrom(holder);
    return FAILED(hr) ? hr : r->put_Text(v->bstrVal);
  };
  t.fields = {object, text};
  return t;
}

const QzXmlTypeRegistrar kTypes[] = {
    QzXmlTypeRegistrar(ColorType()),
    QzXmlTypeRegistrar(Abstract(L"Symbol", ole::iid_of<IUnknown>())),
    QzXmlTypeRegistrar(FillSymbolType()),
    QzXmlTypeRegistrar(LineSymbolType()),
    QzXmlTypeRegistrar(SimpleLineSymbolType()),
    QzXmlTypeRegistrar(MarkerSymbolType()),
    QzXmlTypeRegistrar(SimpleMarkerSymbolType()),
    QzXmlTypeRegistrar(MapExtentType()),
    QzXmlTypeRegistrar(Abstract(L"MapTableDescription", carto::IID_MapTableDescription)),
    QzXmlTypeRegistrar(LayerDescriptionType()),
    QzXmlTypeRegistrar(ListType<ILayerDescriptions, ILayerDescription>(L"ArrayOfLayerDescription", L"LayerDescription",
                                                                        carto::CLSID_LayerDescriptions)),
    QzXmlTypeRegistrar(StandaloneTableDescriptionType()),
    QzXmlTypeRegistrar(ListType<IStandaloneTableDescriptions, IStandaloneTableDescription>(
        L"ArrayOfStandaloneTableDescription", L"StandaloneTableDescription", carto::CLSID_StandaloneTableDescriptions)),
    QzXmlTypeRegistrar(GeometryResultOptionsType()),
    QzXmlTypeRegistrar(QueryResultOptionsType()),
    QzXmlTypeRegistrar(MapDescriptionType()),
    QzXmlTypeRegistrar(ImageTypeType()),
    QzXmlTypeRegistrar(ImageDisplayType()),
    QzXmlTypeRegistrar(ImageDescriptionType()),
    QzXmlTypeRegistrar(RelateInfoType()),
    QzXmlTypeRegistrar(ListType<IRelateInfos, IRelateInfo>(L"ArrayOfRelateInfo", L"RelateInfo", carto::CLSID_RelateInfos)),
    QzXmlTypeRegistrar(MapTableInfoType()),
    QzXmlTypeRegistrar(MapLayerInfoType()),
    QzXmlTypeRegistrar(ListType<IMapTableInfos, IMapTableInfo>(L"ArrayOfMapTableInfo", L"MapTableInfo",
                                                                carto::CLSID_MapTableInfos)),
    QzXmlTypeRegistrar(ListType<IMapLayerInfos, IMapLayerInfo>(L"ArrayOfMapLayerInfo", L"MapLayerInfo",
                                                                carto::CLSID_MapLayerInfos)),
    QzXmlTypeRegistrar(MapServerBookmarkType()),
    QzXmlTypeRegistrar(ListType<IMapServerBookmarks, IMapServerBookmark>(L"ArrayOfMapServerBookmark", L"MapServerBookmark",
                                                                          carto::CLSID_MapServerBookmarks)),
    QzXmlTypeRegistrar(MapServerInfoType()),
    QzXmlTypeRegistrar(MapImageType()),
    QzXmlTypeRegistrar(FindResultType()),
    QzXmlTypeRegistrar(ListType<IFindResults, IFindResult>(L"ArrayOfFindResult", L"FindResult", carto::CLSID_FindResults)),
    QzXmlTypeRegistrar(IdentifyRelateType()),
    QzXmlTypeRegistrar(RelatedRowType()),
    QzXmlTypeRegistrar(ListType<IRelatedRows, IRelatedRow>(L"ArrayOfRelatedRow", L"RelatedRow", carto::CLSID_RelatedRows)),
    QzXmlTypeRegistrar(RelatedRecordGroupType()),
    QzXmlTypeRegistrar(ListType<IRelatedRecordGroups, IRelatedRecordGroup>(L"ArrayOfRelatedRecordGroup",
                                                                            L"RelatedRecordGroup",
                                                                            carto::CLSID_RelatedRecordGroups)),
    QzXmlTypeRegistrar(IdentifyResultType()),
    QzXmlTypeRegistrar(ListType<IIdentifyResults, IIdentifyResult>(L"ArrayOfIdentifyResult", L"IdentifyResult",
                                                                    carto::CLSID_IdentifyResults)),
    QzXmlTypeRegistrar(QueryResultType()),
};

}  // namespace
