// SLD filters: a rule's or a layer constraint's ogc:Filter and sld:Extent as a spatial query
// filter on the styled layer's table.
#include <cmath>
#include <optional>

#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Qzbase/String.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/SQLCheck.h>
#include <Tabulon/Table.h>

#include "wms/OGCFilterConverter.h"
#include "wms/SLDNodeAccess.h"
#include "wms/SLDocument.h"

namespace ovra {

using sld::Create;
using sld::Select;

namespace {

// Any failing step gives null, so callers need to check only the pointer. A null reference is
// allowed and leaves the output reference unset.
ComPtr<ISpatialFilter> NewFilter(ISpatialReference* reference, bool allFields) {
  ComPtr<ISpatialFilter> filter = Create<ISpatialFilter>(tabulon::CLSID_SpatialFilter);
  if (!filter || FAILED(filter->put_SpatialRel(1)) || FAILED(filter->put_GeometryField(BString(L"Shape"))) ||
      (allFields && FAILED(filter->put_SubFields(BString(L"*")))) ||
      (reference && FAILED(filter->putref_OutputSpatialReference(BString(L"Shape"), reference))))
    return nullptr;
  return filter;
}

// Layer id -1 stands for no layer. Null here makes parseFilter ignore the filter node, since there
// are then no fields to compare with.
ComPtr<IFeatureClass> LayerFeatureClass(IMapServer* mapServer, LONG layerId) {
  if (!mapServer || layerId == -1) return nullptr;
  ComPtr<IMapServerDataAccess> access;
  mapServer->QueryInterface(IID_IMapServerDataAccess, access.OutVoid());
  BString mapName;
  ComPtr<IUnknown> source;
  if (!access || FAILED(mapServer->get_DefaultMapName(mapName.Out())) ||
      FAILED(access->GetDataSource(mapName, layerId, &source)) || !source)
    return nullptr;
  ComPtr<IFeatureClass> featureClass;
  source->QueryInterface(IID_IFeatureClass, featureClass.OutVoid());
  return featureClass;
}

// The table's fields that a filter may compare: every field but geometry, blob and raster.
std::vector<OGCFilterField> FilterFields(IFeatureClass* featureClass) {
  std::vector<OGCFilterField> fields;
  ComPtr<ITable> table;
  ComPtr<IFields> all;
  LONG count = 0;
  if (!featureClass || FAILED(featureClass->QueryInterface(IID_ITable, table.OutVoid())) || !table ||
      FAILED(table->get_Fields(&all)) || !all || FAILED(all->get_FieldCount(&count)))
    return fields;
  // A field that cannot be read or has no name is left out, and the rest are still offered.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    BString name;
    LONG type = -1;
    if (FAILED(all->get_Field(i, &field)) || !field || FAILED(field->get_Name(name.Out())) ||
        FAILED(field->get_Type(&type)) || name.IsEmpty())
      continue;
    if (type == tabulon::kFieldGeometry || type == tabulon::kFieldBlob || type == tabulon::kFieldRaster) continue;
    // Object ids count as numbers too; every other type kept here, such as text or dates, is
    // marked as not numeric.
    const bool numeric = type == tabulon::kFieldSmallInteger || type == tabulon::kFieldInteger ||
                         type == tabulon::kFieldSingle || type == tabulon::kFieldDouble ||
                         type == tabulon::kFieldOID || type == tabulon::kFieldBigInteger;
    fields.push_back({name.str(), numeric});
  }
  return fields;
}

// Without a checker nothing passes. The error object is cleared because a refused clause is an
// ordinary result.
bool WherePasses(const std::wstring& where) {
  ComPtr<ISQLCheck> check = Create<ISQLCheck>(tabulon::CLSID_QueryTextChecker);
  const bool passes = check && SUCCEEDED(check->CheckWhereClause(BString(where)));
  SetErrorInfo(0, nullptr);
  return passes;
}

// Gives a complete envelope or null, never one with only part of its settings. A null reference is
// allowed.
ComPtr<IEnvelope> Envelope(ISpatialReference* reference, double xmin, double ymin, double xmax, double ymax) {
  ComPtr<IEnvelope> envelope = Create<IEnvelope>(formix::CLSID_Envelope);
  if (!envelope || (reference && FAILED(envelope->putref_SpatialReference(reference))) ||
      FAILED(envelope->PutCoords(xmin, ymin, xmax, ymax)))
    return nullptr;
  return envelope;
}

}  // namespace

// Works in two stages: the filter node sets a where clause, a box or both on `result`, then a
// usable extent swaps in a new filter that keeps the clause. `converted` records whether either
// stage contributed anything.
ComPtr<IUnknown> SLDocument::parseFilter(IXMLDOMNode* filterNode, IXMLDOMNode* extentNode, IMapServer* mapServer,
                                         LONG layerId) {
  ComPtr<ISpatialFilter> result = NewFilter(wgs84_.get(), true);
  if (!result) return nullptr;
  bool converted = false;
  std::optional<OGCFilterExtent> box;
  if (filterNode && mapServer) {
    // Only fields of the layer's table, literals quoted, and a clause the gate accepts.
    ComPtr<IFeatureClass> featureClass = LayerFeatureClass(mapServer, layerId);
    // An empty clause is valid, since a filter may consist of a box alone, and is then not sent to
    // the checker. A clause that is refused drops the box with it, so half a filter is not
    // applied.
    std::wstring where;
    if (featureClass && OGCFilterConverter(FilterFields(featureClass.get())).Convert(filterNode, &where, &box) &&
        (where.empty() || WherePasses(where))) {
      if (!where.empty() && SUCCEEDED(result->put_WhereClause(BString(where)))) converted = true;
      if (box) {
        ComPtr<IEnvelope> envelope = Envelope(wgs84_.get(), box->xmin, box->ymin, box->xmax, box->ymax);
        if (envelope && SUCCEEDED(result->putref_Geometry(envelope.get()))) converted = true;
      }
    }
  }
  if (extentNode) {
    const std::wstring value = sld::TextOr(extentNode, L"sld:Value", L"");
    std::vector<double> numbers;
    size_t at = 0;
    // Empty tokens are skipped, so "1,,2,3,4" still gives four numbers. After a trailing comma
    // `at` equals the length, where substr gives an empty string and does not throw.
    while (at <= value.size() && !value.empty()) {
      const size_t comma = value.find(L',', at);
      const std::wstring token = value.substr(at, comma == std::wstring::npos ? std::wstring::npos : comma - at);
      if (!token.empty()) numbers.push_back(toDouble(token));
      if (comma == std::wstring::npos) break;
      at = comma + 1;
    }
    // Fewer than four numbers, or numbers that are not finite, give no extent.
    bool usable = numbers.size() >= 4;
    for (size_t i = 0; usable && i < 4; ++i) usable = std::isfinite(numbers[i]);
    // The order is xmin, ymin, xmax, ymax: "-10,40,5,60" spans -10 to 5 and 40 to 60. Reversed
    // bounds give no extent, equal ones are accepted, and numbers after the fourth are ignored.
    if (usable && numbers[2] >= numbers[0] && numbers[3] >= numbers[1]) {
      // Built beside `result`, not in it, so a failure in the chain below leaves the first stage's
      // filter whole. Fields and clause are carried over but the geometry is not: the extent takes
      // the place of a box from the filter node.
      ComPtr<ISpatialFilter> spatial = NewFilter(wgs84_.get(), false);
      ComPtr<IEnvelope> envelope = Envelope(wgs84_.get(), numbers[0], numbers[1], numbers[2], numbers[3]);
      BString fields, where;
      if (spatial && envelope && SUCCEEDED(spatial->putref_Geometry(envelope.get())) &&
          SUCCEEDED(spatial->put_SubFields(BString(L"*"))) && SUCCEEDED(result->get_SubFields(fields.Out())) &&
          SUCCEEDED(spatial->put_SubFields(fields)) && SUCCEEDED(result->get_WhereClause(where.Out())) &&
          SUCCEEDED(spatial->put_WhereClause(where))) {
        result = spatial;
        converted = true;
      }
    }
  }
  // A filter that got neither clause nor geometry would restrict nothing, so the caller gets null
  // instead.
  if (!converted) return nullptr;
  return result.As<IUnknown>();
}

}  // namespace ovra
