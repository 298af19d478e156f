// Building the XML types of the carto objects from their property lists: one field per
// X(Kind, Name, Type) entry, objects typed by their interface (XmlTypeOf) or, for IUnknown
// properties, by the holder's entry in UnknownFieldType (left out without one).
#pragma once

#include <cstring>
#include <functional>

#include <ole/comptr.h>

#include <Qzbase/ValueArrays.h>
#include <Qzbase/XMLTypeFields.h>
#include <Qzbase/XMLTypeLists.h>
#include <Qzbase/XMLTypes.h>

#include "Carto/ClassicRenderers.h"
#include "Carto/ClassicSymbols.h"
#include "Carto/ColorRamps.h"
#include "Carto/LegendInfo.h"
#include "Carto/MapImage.h"
#include "Carto/QueryResult.h"
#include "Carto/RequestDescriptions.h"
#include "Carto/SearchResults.h"
#include "Carto/ServiceDescription.h"
#include "Carto/StatisticsDescriptions.h"
#include "Carto/SubtypeInfo.h"

namespace carto::xmltypes {

template <class T> inline const wchar_t* XmlTypeOf() { return nullptr; }
#define CARTO_XML_TYPE_OF(I, Name) \
  template <> inline const wchar_t* XmlTypeOf<I>() { return Name; }
CARTO_XML_TYPE_OF(IMapExtent, L"MapExtent")
CARTO_XML_TYPE_OF(ILayerDescriptions, L"ArrayOfLayerDescription")
CARTO_XML_TYPE_OF(IStandaloneTableDescriptions, L"ArrayOfStandaloneTableDescription")
CARTO_XML_TYPE_OF(IFillSymbol, L"FillSymbol")
CARTO_XML_TYPE_OF(IColor, L"Color")
CARTO_XML_TYPE_OF(IImageType, L"ImageType")
CARTO_XML_TYPE_OF(IImageDisplay, L"ImageDisplay")
CARTO_XML_TYPE_OF(IGeometryResultOptions, L"GeometryResultOptions")
CARTO_XML_TYPE_OF(IRelateInfos, L"ArrayOfRelateInfo")
CARTO_XML_TYPE_OF(IMapServerBookmarks, L"ArrayOfMapServerBookmark")
CARTO_XML_TYPE_OF(IMapLayerInfos, L"ArrayOfMapLayerInfo")
CARTO_XML_TYPE_OF(IMapTableInfos, L"ArrayOfMapTableInfo")
CARTO_XML_TYPE_OF(IMapDescription, L"MapDescription")
CARTO_XML_TYPE_OF(IIdentifyRelate, L"IdentifyRelate")
CARTO_XML_TYPE_OF(IRelatedRows, L"ArrayOfRelatedRow")
CARTO_XML_TYPE_OF(IRelatedRecordGroups, L"ArrayOfRelatedRecordGroup")
CARTO_XML_TYPE_OF(IStringArray, L"ArrayOfString")
CARTO_XML_TYPE_OF(IStatisticDescriptions, L"ArrayOfStatisticDescription")
CARTO_XML_TYPE_OF(IImageResult, L"ImageResult")
CARTO_XML_TYPE_OF(ILegendClasses, L"ArrayOfLegendClass")
CARTO_XML_TYPE_OF(ILegendGroups, L"ArrayOfLegendGroup")
CARTO_XML_TYPE_OF(ISubtypeInfos, L"ArrayOfSubtypeInfo")
CARTO_XML_TYPE_OF(ILabelingDescription, L"LabelingDescription")

// The XML types of properties declared as IUnknown; others of them are not written.
inline const wchar_t* UnknownFieldType(const wchar_t* holder, const wchar_t* field) {
  static const struct {
    const wchar_t *holder, *field, *type;
  } table[] = {
      {L"MapExtent", L"Extent", L"Envelope"},
      {L"MapDescription", L"SpatialReference", L"SpatialReference"},
      {L"LayerDescription", L"SelectionObject", L"FIDSet"},
      {L"LayerDescription", L"Symbol", L"Symbol"},
      {L"FillSymbol", L"Outline", L"LineSymbol"},
      {L"MapDescription", L"TimeValue", L"TimeValue"},
      {L"MapDescription", L"TimeReference", L"TimeReference"},
      {L"MapTableInfo", L"TimeExtent", L"TimeExtent"},
      {L"MapTableInfo", L"TimeReference", L"TimeReference"},
      {L"MapServerInfo", L"TimeExtent", L"TimeExtent"},
      {L"QueryResultOptions", L"GeoTransformation", L"GeoTransformation"},
      {L"MapTableInfo", L"Fields", L"Fields"},
      {L"MapLayerInfo", L"Extent", L"Envelope"},
      {L"MapLayerInfo", L"FieldAliases", L"ArrayOfString"},
      {L"MapLayerInfo", L"SubLayerIDs", L"ArrayOfInt"},
      {L"MapServerBookmark", L"Extent", L"Envelope"},
      {L"MapServerInfo", L"FullExtent", L"Envelope"},
      {L"MapServerInfo", L"Extent", L"Envelope"},
      {L"FindResult", L"Properties", L"PropertySet"},
      {L"FindResult", L"Shape", L"Geometry"},
      {L"RelatedRow", L"Properties", L"PropertySet"},
      {L"IdentifyResult", L"Properties", L"PropertySet"},
      {L"IdentifyResult", L"Shape", L"Geometry"},
      {L"MapImage", L"Extent", L"Envelope"},
      {L"MapImage", L"VisibleLayers", L"ArrayOfInt"},
      {L"RelateDescription", L"ResultOptions", L"QueryResultOptions"},
      {L"RelateDescription", L"OutputSpatialReference", L"SpatialReference"},
      {L"RelateDescription", L"GeoTransformation", L"GeoTransformation"},
      {L"RelateDescription", L"TimeZone", L"TimeReference"},
      {L"DataClassificationDef", L"BaseSymbol", L"Symbol"},
      {L"SubtypeInfo", L"DefaultValues", L"PropertySet"},
      {L"SubtypeInfo", L"Domains", L"PropertySet"},
      {L"MapTableSubtypeInfo", L"Fields", L"Fields"},
      {L"FeatureLayerDrawingDescription", L"FeatureRenderer", L"FeatureRenderer"},
  };
  for (const auto& e : table)
    if (!wcscmp(e.holder, holder) && !wcscmp(e.field, field)) return e.type;
  return nullptr;
}

// One field per property kind, through the interface's accessors.
#define CARTO_XML_FIELD_LONG(I, Name, Type) \
  b.add(QzXmlScalarField<I, LONG>(L## #Name, &I::get_##Name, &I::put_##Name));
#define CARTO_XML_FIELD_DOUBLE(I, Name, Type) \
  b.add(QzXmlScalarField<I, double>(L## #Name, &I::get_##Name, &I::put_##Name));
#define CARTO_XML_FIELD_BOOL(I, Name, Type) \
  b.add(QzXmlScalarField<I, VARIANT_BOOL>(L## #Name, &I::get_##Name, &I::put_##Name));
#define CARTO_XML_FIELD_BSTR(I, Name, Type) \
  b.add(QzXmlScalarField<I, BSTR>(L## #Name, &I::get_##Name, &I::put_##Name));
#define CARTO_XML_FIELD_OBJ(I, Name, Type)    \
  b.addObject(L## #Name, XmlTypeOf<Type>(), \
              QzXmlObjectField<I, Type>(L## #Name, L"", &I::get_##Name, &I::put_##Name));

// Builds one type's fields from property lists.
struct Builder {
  QzXmlType type;
  Builder(const wchar_t* name, const IID& iid, const CLSID& clsid, const wchar_t* base = L"") {
    type.name = name;
    type.iid = iid;
    type.clsid = clsid;
    type.base = base;
  }
  void add(QzXmlField f) { type.fields.push_back(std::move(f)); }
  void addObject(const wchar_t* name, const wchar_t* declared, QzXmlField f) {
    const wchar_t* t = declared ? declared : UnknownFieldType(type.name.c_str(), name);
    if (!t) return;
    f.type = t;
    add(std::move(f));
  }
};

template <class List, class Element>
inline QzXmlType ListType(const wchar_t* name, const wchar_t* item, const CLSID& clsid) {
  QzXmlType t;
  t.name = name;
  t.iid = ole::iid_of<List>();
  t.clsid = clsid;
  QzXmlList l = QzXmlObjectList<List, Element>(item, &List::get_Count, &List::get_Element);
  l.add = QzXmlListAddOrNull<List, Element>(&List::Add);
  t.list = std::move(l);
  return t;
}

// The image bytes of an image answer ("MimeData"); reading hands the array over.
template <class I>
QzXmlField MimeDataField() {
  QzXmlField data;
  data.name = L"MimeData";
  data.kind = QzXmlKind::Bytes;
  data.get = [](IUnknown* holder, VARIANT* v) {
    ComPtr<I> image;
    HRESULT hr = image.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    SAFEARRAY* a = nullptr;
    hr = image->get_MimeData(&a);
    if (SUCCEEDED(hr) && a) v->vt = VT_ARRAY | VT_UI1, v->parray = a;
    return hr;
  };
  data.put = [](IUnknown* holder, VARIANT* v) {
    ComPtr<I> image;
    HRESULT hr = image.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    hr = image->putref_MimeData(v->parray);
    if (SUCCEEDED(hr)) v->vt = VT_EMPTY;  // taken over
    return hr;
  };
  return data;
}

inline QzXmlType Abstract(const wchar_t* name, const IID& iid) {
  QzXmlType t;
  t.name = name;
  t.iid = iid;
  t.isAbstract = true;
  return t;
}

}  // namespace carto::xmltypes
