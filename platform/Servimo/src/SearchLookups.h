// The engine's lookups that find and identify share with the id-driven queries: pixels of
// raster layers, related rows and HTML popups.
#pragma once

#include <string>
#include <vector>

#include <Formix/Geometry.h>
#include <Qzbase/PropertySet.h>
#include <Servimo/MapLayerIDs.h>
#include <Tabulon/Row.h>

namespace servimo {

// The pixel of the raster layer at (x, y) in `sr` (null: the raster's): its column, row,
// centre and band values. S_FALSE when the point lies outside the raster.
HRESULT ReadPixelAt(IMELayer* layer, double x, double y, ISpatialReference* sr, const std::wstring& bands,
                    ComPtr<IPropertySet>& values, ComPtr<IGeometry>& centre);

// The object ids of the rows of map id `toId` related to `source` (a row of `fromId`)
// through `info`, that also pass `where` (may be empty).
HRESULT RelatedObjectIds(const MapLayerIDs& ids, const CRelationshipInfo& info, long fromId, IRow* source,
                         const std::wstring& where, std::vector<LONGLONG>* oids);

// Whether the layer shows popups.
bool HasPopups(IMELayer* layer);
// The popup of a row of layer or table `id`: its title and a table of the popup's fields
// (every field when it names none), each name and value escaped.
std::wstring PopupHtml(const MapLayerIDs& ids, long id, IRow* row);
std::wstring EscapeHtml(const std::wstring& text);

}  // namespace servimo
