// The checks of GetFeatureInfo's own parameters: the pixel and the info format.
#pragma once

#include <string>

#include "wms/WMSExceptionReport.h"

namespace ovra {

// The leading-digits value from 0 to `limit`; outside, "InvalidPoint" and the nearer end.
LONG ValidatePixelPosition(const std::wstring& text, LONG limit, WMSErrorList& errors);
// The content type of an accepted info format (as the client wrote it; geo+json spelled
// "application/geo+json"); empty for any other.
std::wstring FeatureInfoContentType(const std::wstring& infoFormat);

}  // namespace ovra
