// Ids of the classes and interfaces the service reaches by id that no platform library
// declares or implements.
#pragma once

#include <ole/guid.h>

namespace ovra {
// The class id the map service object reports (its factory is registered under CLSID_Osmirex).
inline constexpr CLSID CLSID_OsmirexObject = OLE_GUID("{43E4F6B6-7B17-4536-B7CF-C0454EBB0F5A}");

// In-house objects the map service creates at construction.
inline constexpr CLSID CLSID_LevelOfDetailConverter = OLE_GUID("{DCB0F748-2D17-40B5-90C2-7D0B39660405}");
inline constexpr IID IID_LevelOfDetailConverter = OLE_GUID("{65F683F5-9D6F-4AE6-A597-3CF1247CBD2F}");
inline constexpr CLSID CLSID_ServiceHelper = OLE_GUID("{A2E96EFD-D501-433B-941F-83447916B8F6}");
inline constexpr IID IID_ServiceHelper = OLE_GUID("{57A048C7-DFB1-4BC7-B6DF-24EF539373EA}");

// In-house objects of a service instance.
inline constexpr CLSID CLSID_CacheControlInfo = OLE_GUID("{7E2C75DE-7E34-4FAA-90ED-9800B8FB4AB6}");
inline constexpr IID IID_CacheControlInfo = OLE_GUID("{095F6F1B-178F-49AE-9B05-DE919B2C7E59}");
inline constexpr CLSID CLSID_FontManager = OLE_GUID("{3FB7EB93-4BD9-45AE-84F8-4F67EE47B1E1}");

// The repository object of the folder dynamic layer provider.
inline constexpr CLSID CLSID_CIMRepository = OLE_GUID("{D7169EC1-27E4-4274-966D-CA45544E8825}");

// The map document interface (the source of file errors raised on opening a document).
inline constexpr IID IID_MapDocument = OLE_GUID("{F543891F-8C43-487D-839E-83D1CD4AF33C}");
// The error-records collection a pending error info may be.
inline constexpr IID IID_ErrorRecords = OLE_GUID("{0C733A67-2A1C-11CE-ADE5-00AA0044773D}");
}  // namespace ovra
