#include "frame/TypedCreators.h"

#include <iterator>

#include <Carto/Colors.h>
#include <Carto/FillSymbol.h>
#include <Carto/RequestDescriptions.h>
#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/JSONConverterGeometry.h>
#include <Formix/SpatialReference.h>
#include <Krgapi/ImageFormats.h>
#include <Krgapi/KRGColor.h>
#include <Krgapi/KRGExport.h>
#include <Mervel/CIMJSONTranslator.h>
#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/IJSONReader.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/InvalidDataRecord.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/RequestStatistics.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/Streams.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/XMLElementReader.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/FIDSet.h>
#include <Tabulon/FieldChecker.h>
#include <Tabulon/Fields.h>
#include <Tabulon/JSONConverterGdb.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/SQLCheck.h>

#include "frame/CreatorClassIds.h"

namespace ovra {

HRESULT CreateByClassId(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IUnknown> unknown;
  HRESULT hr = QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.OutVoid());
  if (FAILED(hr)) return hr;
  if (!unknown) return E_NOINTERFACE;
  hr = unknown->QueryInterface(iid, out);
  if (FAILED(hr)) *out = nullptr;
  return hr;
}

HRESULT CopyByClone(IUnknown* source, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!source) return S_OK;
  ComPtr<IClone> clone;
  if (FAILED(source->QueryInterface(IID_IClone, clone.OutVoid())) || !clone) return E_NOINTERFACE;
  ComPtr<IClone> copy;
  HRESULT hr = clone->Clone(&copy);
  if (FAILED(hr)) return hr;
  if (!copy) return E_FAIL;
  return copy->QueryInterface(iid, out);
}

namespace {
const TypedCreatorInfo kCreators[] = {
    {"CreateProjectDocument", false, CLSID_ProjectDocument, IID_IProjectDocument},
    {"CreateMemoryBlobStream", false, CLSID_MemoryBlobStream, IID_IMemoryBlobStream},
    {"CreateServiceConfigurationConverter", false, CLSID_ServiceConfigurationConverter, IID_ServiceConfigurationConverter},
    {"CreateStringArray", false, CLSID_StringArray, IID_IStringArray},
    {"CreateJSONObject", false, CLSID_JSONObject, IID_IJSONObject},
    {"CreateGeometryJSONConverter", false, formix::CLSID_GeometryJSONConverter, IID_IJSONConverterGeometry},
    {"CreateTimeZoneInfo", false, CLSID_TimeZoneInfo, IID_ITimeZoneFactory},
    {"TryCreateTimeReference", true, CLSID_TimeReference, IID_ITimeReference},
    {"CreateTimeReference", false, CLSID_TimeReference, IID_ITimeReference},
    {"", false, CLSID_UID, IID_IUID},
    {"CreateLongArray", false, CLSID_LongArray, IID_ILongArray},
    {"CreateEnvelope", false, formix::CLSID_Envelope, IID_IEnvelope},
    {"CreateArray", false, CLSID_Array, IID_IArray},
    {"", true, CLSID_Unlisted6AF5F0E2, IID_UnlistedD59A82CB},
    {"TryCreateArray", true, CLSID_Array, IID_IArray},
    {"", false, CLSID_UnlistedAE5F7EA2, IID_UnlistedAE5F7EA1},
    {"", false, CLSID_UnlistedC3346D29, IID_UnlistedC3346D2A},
    {"TryCreateColor", true, carto::CLSID_RgbColor, IID_IColor},
    {"CreateColor", false, carto::CLSID_RgbColor, IID_IColor},
    {"", false, CLSID_Unlisted0ED217FE, IID_Unlisted5506B5F9},
    {"", false, CLSID_Unlisted33051880, IID_Unlisted711D6190},
    {"", false, CLSID_Unlisted2B43E5EF, IID_Unlisted83EE34C3},
    {"", false, CLSID_Unlisted6FB7B18B, IID_UnlistedDFCFDC82},
    {"CreateQueryResult", false, CLSID_QueryResult, IID_QueryResult},
    {"", true, carto::CLSID_ImageDisplay, IID_IImageDisplay},
    {"", false, CLSID_InvalidDataRecord, IID_IInvalidDataRecord},
    {"CreateExpressionValidator", false, tabulon::CLSID_QueryTextChecker, IID_ISQLCheck},
    {"TryCreateJSONObject", true, CLSID_JSONObject, IID_IJSONObject},
    {"", false, CLSID_PropertySet, IID_IPropertySet2},
    {"CreateJSONReader", false, CLSID_JSONReader, IID_IJSONReader},
    {"", false, CLSID_FileStream, IID_IFileStream},
    {"TryCreateStringArray", true, CLSID_StringArray, IID_IStringArray},
    {"", false, KRG::CLSID_ExportPNG, IID_Unlisted88E64A25},
    {"CreateJSONArray", false, CLSID_JSONArray, IID_IJSONArray},
    {"TryCreateJSONArray", true, CLSID_JSONArray, IID_IJSONArray},
    {"", false, CLSID_UnlistedBA88A995, IID_UnlistedF75663B7},
    {"", false, CLSID_Unlisted70473175, IID_Unlisted03408501},
    {"", false, CLSID_TimeZoneInfo, IID_ITimeZoneInfo},
    {"", false, KRG::CLSID_ExportJPEG, IID_UnlistedACEA7EB2},
    {"", false, CLSID_Unlisted51324035, IID_UnlistedDD0B4F21},
    {"", false, CLSID_CIMPolygonSymbol, IID_ICIMPolygonSymbol},
    {"", false, CLSID_UnlistedCBA35C3F, IID_Unlisted298CCE6A},
    {"", false, KRG::CLSID_KRGRGBColor, IID_IKRGRGBColor},
    {"", false, CLSID_UnlistedB54D5E59, IID_Unlisted1DB808E0},
    {"", false, CLSID_Unlisted0D9AD142, IID_Unlisted70AFC638},
    {"", false, tabulon::CLSID_JSONConverterGdb, IID_IJSONConverterGdb},
    {"", false, tabulon::CLSID_Field, IID_IFieldEdit},
    {"", false, tabulon::CLSID_FieldChecker, IID_IFieldChecker},
    {"", false, CLSID_CIMVectorMarker, IID_ICIMVectorMarker},
    {"", false, CLSID_Unlisted09692C1C, IID_Unlisted953DC994},
    {"", false, CLSID_UnlistedE45C3B0A, IID_UnlistedEC88FA64},
    {"", false, CLSID_DoubleArray, IID_IDoubleArray},
    {"", false, CLSID_TimeInstant, IID_ITimeInstant},
    {"", false, CLSID_ArrayOfCIMFieldDescription, IID_IArrayOfCIMFieldDescription},
    {"", false, CLSID_Unlisted718E8ABA, IID_Unlisted8BF87DEC},
    {"", false, CLSID_Unlisted1B9A21FE, IID_Unlisted793BE7D0},
    {"", false, CLSID_Time, IID_ITime},
    {"CreateTimeValue", false, CLSID_TimeExtent, IID_ITimeExtent},
    {"CreateCIMDataConnection", false, CLSID_CIMStandardDataConnection, IID_ICIMDataConnection},
    {"", false, CLSID_Unlisted9B4E2885, IID_Unlisted82068F55},
    {"", false, CLSID_Unlisted9BBDB188, IID_UnlistedB240916C},
    {"CreateQueryFilter", false, tabulon::CLSID_QueryFilter, IID_IQueryFilter},
    {"CreateLayerDescriptionObject", false, carto::CLSID_LayerDescription, IID_ILayerDescription},
    {"", false, formix::CLSID_SpatialReferenceEnvironment, IID_ISpatialReferenceFactory},
    {"", false, CLSID_UnlistedD0684ED1, IID_Unlisted32064728},
    {"", false, formix::CLSID_Polygon, IID_ISegmentCollection},
    {"", false, CLSID_CIMSerializer, IID_ICIMSerializer},
    {"", false, CLSID_Unlisted6C22971C, IID_Unlisted436BD37C},
    {"", false, CLSID_UnlistedC5BF4A90, IID_Unlisted441838D4},
    {"", true, CLSID_UnlistedCC86A2EB, IID_UnlistedA4A7B95F},
    {"", true, CLSID_CIMMapDocument, IID_ICIMMapDocument},
    {"CreateJSONWriter", false, CLSID_JSONWriter, IID_IJSONWriter},
    {"", false, formix::CLSID_SpatialReferenceEnvironment, IID_ISpatialReferenceFactory2},
    {"CreateCIMMapDefinition", false, CLSID_CIMMap, IID_ICIMMapDefinition},
    {"", false, formix::CLSID_Point, IID_IPoint},
    {"", false, CLSID_CIMValueRange, IID_ICIMValueRange},
    {"", false, CLSID_UnlistedEA0B6C14, IID_Unlisted9F922751},
    {"CreateCIMSymbolReference", false, CLSID_CIMSymbolReference, IID_ICIMSymbolReference},
    {"CreateFIDSet", false, tabulon::CLSID_FIDSet, IID_IFIDSet},
    {"TryCreateArrayOfCIMFieldDescription", true, CLSID_ArrayOfCIMFieldDescription, IID_IArrayOfCIMFieldDescription},
    {"", true, CLSID_CIMSerializer, IID_ICIMSerializer},
    {"TryCreateLongArray", true, CLSID_LongArray, IID_ILongArray},
    {"", false, CLSID_Unlisted18A3AE3A, IID_Unlisted0AC34DFD},
    {"", false, formix::CLSID_SpatialReferenceEnvironment, formix::IID_SpatialReferenceFromWkid},
    {"", true, CLSID_UnlistedC73FA35D, IID_Unlisted0DE4A03E},
    {"", false, CLSID_UnlistedC73FA35D, IID_Unlisted0DE4A03E},
    {"", false, CLSID_UnlistedF7DAD4BD, IID_Unlisted91113501},
    {"", false, CLSID_CIMMultipartColorRamp, IID_ICIMMultipartColorRamp},
    {"CreateArrayOfCIMSymbolLayer", false, CLSID_ArrayOfCIMSymbolLayer, IID_IArrayOfCIMSymbolLayer},
    {"", true, CLSID_CIMJSONTranslator, IID_ICIMJSONTranslator},
    {"", false, CLSID_JSONObject, IID_IJSONObjectInt64},
    {"", false, CLSID_Unlisted8672ECF8, IID_UnlistedB1A583F1},
    {"CreateJSONLayerHelper", false, CLSID_Unlisted3E4E803E, IID_UnlistedF9B2B885},
    {"", false, KRG::CLSID_ExportEMF, IID_UnlistedFF6A95E9},
    {"", false, CLSID_Unlisted7914E5F9, IID_UnlistedA9360291},
    {"", false, carto::CLSID_SimpleFillSymbol, IID_ISimpleFillSymbol},
    {"", false, CLSID_Unlisted7914E5FE, IID_UnlistedA9360290},
    {"", false, CLSID_Unlisted7914E602, IID_Unlisted7914E5E9},
    {"", false, carto::CLSID_SimpleFillSymbol, IID_IFillSymbol},
    {"", false, CLSID_UnlistedF3435801, IID_UnlistedF3435800},
    {"", false, carto::CLSID_RgbColor, IID_IRgbColor},
    {"", false, carto::CLSID_MapDescription, IID_IMapDescription},
    {"", false, carto::CLSID_LayerDescription, IID_ILayerDescription},
    {"", false, CLSID_XMLElementReader, IID_IXMLElementReader},
    {"CreateRequestStatisticsSource", false, CLSID_RequestStatistics, IID_IRequestStatistics},
    {"", false, CLSID_UnlistedF9A34180, IID_UnlistedE28E0E4D},
    {"", false, CLSID_Unlisted9B4E4D0C, IID_UnlistedB3949D86},
    {"", false, CLSID_Unlisted2FC5C57B, IID_Unlisted9AAE7F41},
    {"", false, CLSID_Unlisted17729200, IID_Unlisted8AB8C4FC},
    {"", true, CLSID_Unlisted31201693, IID_Unlisted54624289},
    {"", false, KRG::CLSID_ExportGIF, IID_UnlistedFE3026D1},
    {"", false, KRG::CLSID_ExportTIFF, IID_UnlistedF1A50026},
    {"", false, carto::CLSID_StandaloneTableDescription, IID_IStandaloneTableDescription},
    {"", false, CLSID_UnlistedF94F7535, IID_Unlisted6B2072E4},
    {"", false, CLSID_Unlisted560EBF7E, IID_Unlisted7AD6940C},
    {"", false, CLSID_JSONObject, IID_IJSONObjectEx},
    {"", false, CLSID_MemoryBlobStream, IID_IByteStream},
    {"", false, CLSID_Unlisted5CDB8B58, IID_UnlistedE8807B4F},
    {"", false, carto::CLSID_ImageType, IID_IImageType},
    {"", false, CLSID_CIMJSONTranslator, IID_ICIMJSONTranslator},
    {"", false, carto::CLSID_QueryResultOptionsAlias, carto::IID_QueryResultOptionsAlias},
    {"", true, CLSID_ArrayOfCIMLayerRange, IID_IArrayOfCIMLayerRange},
};
}  // namespace

const TypedCreatorInfo* TypedCreatorTable(size_t* count) {
  *count = std::size(kCreators);
  return kCreators;
}

}  // namespace ovra
