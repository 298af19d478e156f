// Class ids of the geometry library's classes (created through QzCreateInstance).
#pragma once

#include <ole/guid.h>

namespace formix {
inline constexpr CLSID CLSID_Point = OLE_GUID("{00A5CB41-52DA-11D0-A8F2-00608C85EDE5}");
inline constexpr CLSID CLSID_Polygon = OLE_GUID("{00A5CB42-52DA-11D0-A8F2-00608C85EDE5}");
inline constexpr CLSID CLSID_Polyline = OLE_GUID("{B9D7ED4B-F53F-4FBC-91D3-4D4BC1EC76D5}");
inline constexpr CLSID CLSID_Multipoint = OLE_GUID("{5429B052-7F24-4B08-86FF-D13CC8DA4124}");
inline constexpr CLSID CLSID_Envelope = OLE_GUID("{30707212-52D5-11D0-A8F2-00608C85EDE5}");
// Answers ISpatialReferenceFactory and ISpatialReferenceFactory2; the latter also under
// IID_SpatialReferenceFromWkid, the id callers use for making a reference from a code.
inline constexpr CLSID CLSID_SpatialReferenceEnvironment = OLE_GUID("{7B5B7020-C4F6-11D1-BC92-0000F875BCCE}");
inline constexpr IID IID_SpatialReferenceFromWkid = OLE_GUID("{049CA1D5-CEE1-4C4D-B718-B465AA3A08F3}");
inline constexpr CLSID CLSID_GeometryJSONConverter = OLE_GUID("{AD041A31-21A7-4FB7-9309-3836A7333E6C}");
}  // namespace formix
