// XML types of what the map service answers for legends, scale bars, SQL syntax and
// subtypes.
#include "Carto/SQLSyntaxInfo.h"
#include "CartoXmlTypeBuilder.h"

namespace {

using namespace carto::xmltypes;

#define X_IMAGE_RESULT(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IImageResult, Name, Type)
#define X_LEGEND_CLASS(Kind, Name, Type) CARTO_XML_FIELD_##Kind(ILegendClass, Name, Type)
#define X_LEGEND_GROUP(Kind, Name, Type) CARTO_XML_FIELD_##Kind(ILegendGroup, Name, Type)
#define X_LAYER_LEGEND(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IMapServerLegendInfo, Name, Type)
#define X_SUBTYPE(Kind, Name, Type) CARTO_XML_FIELD_##Kind(ISubtypeInfo, Name, Type)
#define X_TABLE_SUBTYPE(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IMapTableSubtypeInfo, Name, Type)

// A legend patch or scale bar image: size, resolution, URL and, for a MIME-data return,
// the image bytes.
QzXmlType ImageResultType() {
  Builder b(L"ImageResult", ole::iid_of<IImageResult>(), carto::CLSID_ImageResult);
  CARTO_IMAGE_RESULT_PROPERTIES(X_IMAGE_RESULT)
  b.add(MimeDataField<IImageResult>());
  return b.type;
}

QzXmlType LegendClassType() {
  Builder b(L"LegendClass", ole::iid_of<ILegendClass>(), carto::CLSID_LegendClass);
  CARTO_LEGEND_CLASS_PROPERTIES(X_LEGEND_CLASS)
  return b.type;
}

QzXmlType LegendGroupType() {
  Builder b(L"LegendGroup", ole::iid_of<ILegendGroup>(), carto::CLSID_LegendGroup);
  CARTO_LEGEND_GROUP_PROPERTIES(X_LEGEND_GROUP)
  return b.type;
}

QzXmlType MapServerLegendInfoType() {
  Builder b(L"MapServerLegendInfo", ole::iid_of<IMapServerLegendInfo>(), carto::CLSID_MapServerLegendInfo);
  CARTO_LAYER_LEGEND_PROPERTIES(X_LAYER_LEGEND)
  return b.type;
}

// Written only: the texts come from the data source's SQL syntax.
QzXmlField SyntaxText(const wchar_t* name, HRESULT (ISQLSyntaxInfo::*get)(BSTR*)) {
  QzXmlField f;
  f.name = name;
  f.kind = QzXmlKind::String;
  f.get = QzXmlStringGetter(get);
  return f;
}

QzXmlType SQLSyntaxInfoType() {
  Builder b(L"SQLSyntaxInfo", ole::iid_of<ISQLSyntaxInfo>(), carto::CLSID_SQLSyntaxInfo);
  b.add(SyntaxText(L"DelimitedIdentifierPrefix", &ISQLSyntaxInfo::get_DelimitedIdentifierPrefix));
  b.add(SyntaxText(L"DelimitedIdentifierSuffix", &ISQLSyntaxInfo::get_DelimitedIdentifierSuffix));
  b.add(SyntaxText(L"StringQuote", &ISQLSyntaxInfo::get_StringQuote));
  return b.type;
}

QzXmlType SubtypeInfoType() {
  Builder b(L"SubtypeInfo", ole::iid_of<ISubtypeInfo>(), carto::CLSID_SubtypeInfo);
  CARTO_SUBTYPE_INFO_PROPERTIES(X_SUBTYPE)
  return b.type;
}

QzXmlType MapTableSubtypeInfoType() {
  Builder b(L"MapTableSubtypeInfo", ole::iid_of<IMapTableSubtypeInfo>(), carto::CLSID_MapTableSubtypeInfo);
  CARTO_TABLE_SUBTYPE_INFO_PROPERTIES(X_TABLE_SUBTYPE)
  return b.type;
}

// The subtype infos of a service's tables come as a plain object array; it is of this type
// when every element is a table's subtype info.
QzXmlType ArrayOfMapTableSubtypeInfoType() {
  QzXmlType t;
  t.name = L"ArrayOfMapTableSubtypeInfo";
  t.iid = ole::iid_of<IArray>();
  t.clsid = CLSID_Array;
  t.accepts = [](IUnknown* object) {
    ComPtr<IArray> array;
    LONG count = 0;
    if (FAILED(array.QueryFrom(object)) || FAILED(array->get_Count(&count))) return false;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IUnknown> element;
      ComPtr<IMapTableSubtypeInfo> info;
      if (FAILED(array->get_Element(i, element.GetAddressOf())) || !element || FAILED(info.QueryFrom(element.get())))
        return false;
    }
    return true;
  };
  QzXmlList l = QzXmlObjectList<IArray, IUnknown>(L"MapTableSubtypeInfo", &IArray::get_Count, &IArray::get_Element);
  l.add = QzXmlListAddOrNull<IArray, IMapTableSubtypeInfo, IUnknown>(&IArray::Add);
  t.list = std::move(l);
  return t;
}

const QzXmlTypeRegistrar kTypes[] = {
    QzXmlTypeRegistrar(ImageResultType()),
    QzXmlTypeRegistrar(LegendClassType()),
    QzXmlTypeRegistrar(ListType<ILegendClasses, ILegendClass>(L"ArrayOfLegendClass", L"LegendClass",
                                                               carto::CLSID_LegendClasses)),
    QzXmlTypeRegistrar(LegendGroupType()),
    QzXmlTypeRegistrar(ListType<ILegendGroups, ILegendGroup>(L"ArrayOfLegendGroup", L"LegendGroup",
                                                              carto::CLSID_LegendGroups)),
    QzXmlTypeRegistrar(MapServerLegendInfoType()),
    QzXmlTypeRegistrar(ListType<IMapServerLegendInfos, IMapServerLegendInfo>(
        L"ArrayOfMapServerLegendInfo", L"MapServerLegendInfo", carto::CLSID_MapServerLegendInfos)),
    QzXmlTypeRegistrar(SQLSyntaxInfoType()),
    QzXmlTypeRegistrar(SubtypeInfoType()),
    QzXmlTypeRegistrar(ListType<ISubtypeInfos, ISubtypeInfo>(L"ArrayOfSubtypeInfo", L"SubtypeInfo",
                                                              carto::CLSID_SubtypeInfos)),
    QzXmlTypeRegistrar(MapTableSubtypeInfoType()),
    QzXmlTypeRegistrar(ArrayOfMapTableSubtypeInfoType()),
};

}  // namespace
