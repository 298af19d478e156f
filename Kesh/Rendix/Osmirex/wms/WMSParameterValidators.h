// Checks of the key-value parameters shared by the WMS operations. A check never stops the
// request: it adds a code and a message to the request's error list and hands back a usable
// fallback value, so that one exception report can list every problem.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <ole/comptr.h>

#include "wms/WMSExceptionReport.h"
#include "wms/WMSLayerTable.h"

struct ISQLCheck;
struct ITable;

namespace ovra {

class WMSServerX;

struct WMSBBox {
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
};

// What the layerDefs check needs of the extension: its layer table, the where-clause
// checker and each layer's table (null for a layer without one).
struct WMSLayerDefsContext {
  const WMSLayerTable* table = nullptr;
  bool inheritNames = false;
  ISQLCheck* checker = nullptr;
  std::function<ComPtr<ITable>(LONG layerId)> dataTable;
};

std::wstring ValidateFormat(const std::wstring& format, WMSErrorList& errors);
// Appends to `layerIds` and `whereClauses` in step.
void ValidateLayerDefs(const WMSLayerDefsContext& context, const std::wstring& layerDefs,
                       std::vector<LONG>* layerIds, std::vector<std::wstring>* whereClauses, WMSErrorList& errors);
void ValidateLayerDefs(WMSServerX& server, const std::wstring& layerDefs, std::vector<LONG>* layerIds,
                       std::vector<std::wstring>* whereClauses, WMSErrorList& errors);
WMSBBox ValidateBBox(const std::wstring& bbox, WMSErrorList& errors);
LONG ValidateWidth(const std::wstring& width, LONG limit, WMSErrorList& errors);
LONG ValidateHeight(const std::wstring& height, LONG limit, WMSErrorList& errors);
bool ValidateTransparent(const std::wstring& transparent, WMSErrorList& errors);
std::wstring ValidateExceptions(const std::wstring& exceptions, int version, WMSErrorList& errors);
// One style name per requested layer into `styleNames`; true when all of them are empty or
// "default".
bool ValidateStyles(const std::wstring& styles, size_t layerCount, std::vector<std::wstring>* styleNames,
                    WMSErrorList& errors);

// Shrinks the width or the height so that the image has the box's aspect; the pixel column
// or row (may be null) follows. True when a side changed by at least one pixel.
bool ReaspectImageSize(const WMSBBox& bbox, LONG* width, LONG* height, LONG* column = nullptr, LONG* row = nullptr);

}  // namespace ovra
