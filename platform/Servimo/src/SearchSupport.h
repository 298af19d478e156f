// Shared pieces of the engine's searches and lookups: rows as property sets, texts of
// values, SQL literals, the tables and display fields of layers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Formix/Geometry.h>
#include <Qzbase/PropertySet.h>
#include <Servimo/CXMapView.h>
#include <Servimo/MapLayerIDs.h>
#include <Tabulon/Row.h>
#include <Tabulon/Table.h>
#include <ogr_spatialref.h>

namespace servimo {

// Posts `text` as the engine's error info and returns `hr`.
HRESULT EngineError(HRESULT hr, const std::wstring& text);

ComPtr<IPropertySet> NewPropertySet();
HRESULT SetProperty(IPropertySet* set, const std::wstring& name, const VARIANT& value);
// The value as text ("" for null; numbers in the "C" form).
std::wstring ValueText(const VARIANT& value);
// A value as an SQL literal: a number, or a quoted text with its quotes doubled.
std::wstring SqlLiteral(const VARIANT& value);

// The display field of the layer or table `id` (empty when not set).
std::wstring DisplayFieldOf(const MapLayerIDs& ids, long id);
// The layer's or table's own definition expression (empty when none).
std::wstring DefinitionExpressionOf(const MapLayerIDs& ids, long id);
// The aliases that the layer's or table's field descriptions give, by the field's name in
// upper case; none for names without a description or with an empty alias.
ComPtr<IPropertySet> FieldAliasesOf(const MapLayerIDs& ids, long id);

// The row's values by field (alias when `aliases`), without shapes and blobs, in field order.
ComPtr<IPropertySet> RowAttributes(IRow* row, bool aliases);
std::wstring RowText(IRow* row, const std::wstring& field);
std::wstring OidFieldOf(ITable* table);
// Two where clauses that must both hold (either alone when the other is empty).
std::wstring Joined(const std::wstring& a, const std::wstring& b);
// The rows of `table` where `where` holds (E_OUTOFMEMORY when no filter can be made).
HRESULT SearchWhere(ITable* table, const std::wstring& where, ComPtr<ICursor>& cursor);

// The OGR reference of a spatial reference object (null for none or unknown).
const OGRSpatialReference* OgrOf(IUnknown* sr);
// A copy of `geometry` in `target` (null target: unchanged); null when it cannot be made.
ComPtr<IGeometry> Projected(IGeometry* geometry, ISpatialReference* target);

// Whether the view shows the layer at `scale`: its description and every group above it
// visible and within the layers' scale ranges.
bool IsShown(const CXMapView& view, const CXViewLayer& layer, double scale);

}  // namespace servimo
