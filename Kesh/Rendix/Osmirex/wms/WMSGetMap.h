// The rules of a GetMap request that GetMap and GetFeatureInfo share: the engine's image
// format code of a format, the background colour, the leading-digits numbers, the box's
// axis order, the map extent and the map's time extent.
#pragma once

#include <cstdint>
#include <string>

#include <ole/comptr.h>

#include <Carto/RequestDescriptions.h>
#include <Carto/ServiceDescription.h>

#include "wms/WMSParameterValidators.h"

struct ISpatialReference;
struct IXMLElement;

namespace ovra {

class WMSServerX;

// 0 BMP, 1 JPEG, 3 TIFF, 4 8-bit PNG, 5 24-bit PNG, 10 GIF, 11 SVG, 13 32-bit PNG.
LONG WMSImageFormatCode(const std::wstring& format);
// Whether a drawn image of that format may be resized to the requested size.
bool WMSFormatResamples(const std::wstring& format);
// The leading hexadecimal number (0x optional) as 0x00BBGGRR; empty: white. A text
// without a number is black.
uint32_t ParseBackgroundColor(const std::wstring& text);
// Optional sign and leading decimal digits; no digits give 0.
long long LeadingDigits(const std::wstring& text);
// The box as x-min, y-min, x-max, y-max: the 1.3.0 latitude-first systems of an "EPSG:"
// crs give y before x.
WMSBBox OrderBBoxAxes(const WMSBBox& box, int version, LONG code, const std::wstring& crs, bool doSwapAxis);
// A map area holding an envelope of the box in that spatial reference; null on failure.
ComPtr<IMapExtent> CreateMapExtent(const WMSBBox& box, ISpatialReference* spatialReference);
// The map's time extent (of its layers and tables); null when none has time.
ComPtr<IUnknown> QueryMapLayersTimeExtent(IMapServerInfo* info);
// Sets the map description's time in a UTC time reference: the extent from start to end,
// the given extent ("current"), or none at all when neither is given.
void SetMapDescriptionTime(IMapDescription* map, bool timeGiven, bool current, IUnknown* currentExtent,
                           IUnknown* start, IUnknown* end);

// The text of a request parameter; empty without one.
std::wstring RequestParameterText(IXMLElement* request, const wchar_t* name);
// The "version" parameter, "wmtver" when it is empty.
std::wstring RequestVersionText(IXMLElement* request);
// The srs (up to 1.1.1) or crs (1.3.0) resolved by the server's coordinate systems, an
// "InvalidSRS" or "InvalidCRS" error when it is not one of them, and the checked box in
// x/y order.
WMSBBox ResolveRequestBox(const WMSServerX& server, int version, const std::wstring& srs, const std::wstring& crs,
                          const std::wstring& bbox, LONG* wkid, ComPtr<ISpatialReference>& spatialReference,
                          bool* customized, WMSErrorList& errors);

}  // namespace ovra
