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
inline constexpr IID IID_FontManager = OLE_GUID("{B0FDFEB3-E998-4384-881C-7DF9B8AC67D8}");

// The repository object of the folder dynamic layer provider.
inline constexpr CLSID CLSID_CIMRepository = OLE_GUID("{D7169EC1-27E4-4274-966D-CA45544E8825}");

// The map document interface (the source of file errors raised on opening a document).
inline constexpr IID IID_MapDocument = OLE_GUID("{F543891F-8C43-487D-839E-83D1CD4AF33C}");
// The error-records collection a pending error info may be.
inline constexpr IID IID_ErrorRecords = OLE_GUID("{0C733A67-2A1C-11CE-ADE5-00AA0044773D}");

// Image exporters, one class per format, and their configuration interfaces.
inline constexpr CLSID CLSID_BmpExporter = OLE_GUID("{058D2242-918D-4941-A048-8B259AAA1AA7}");
inline constexpr CLSID CLSID_JpegExporter = OLE_GUID("{8E29F55C-F8D2-48B3-8227-34B279DE8358}");
inline constexpr CLSID CLSID_TiffExporter = OLE_GUID("{77C648D5-C2E1-4EC5-8764-9034181F9858}");
inline constexpr CLSID CLSID_PngExporter = OLE_GUID("{69FA668C-58D9-4FD4-805C-964B5C383C8B}");
inline constexpr CLSID CLSID_EmfExporter = OLE_GUID("{B4D7AE22-1D09-4B5B-8D37-4FF7D5F9233A}");
inline constexpr CLSID CLSID_PostScriptExporter = OLE_GUID("{1918F0E0-69FF-4D19-B06D-4C2F8C6067A3}");
inline constexpr CLSID CLSID_PdfExporter = OLE_GUID("{A0D673EF-BCB9-4C6D-9226-214E4142FBC7}");
inline constexpr CLSID CLSID_AiExporter = OLE_GUID("{C5F4E89D-20FC-4C43-922C-B165D09C12AA}");
inline constexpr CLSID CLSID_GifExporter = OLE_GUID("{167D909E-2528-4E5D-B5EE-C2E4B553B224}");
inline constexpr CLSID CLSID_SvgExporter = OLE_GUID("{637180AF-72CF-4E99-AFCE-887B9A1091C3}");
// Colour depth (png, gif).
inline constexpr IID IID_ExporterColorDepth = OLE_GUID("{4BF7D12A-5C15-4671-A9E2-11FCE89F0873}");
inline constexpr IID IID_JpegExporterSettings = OLE_GUID("{8746BB14-4C79-42F0-B0F1-3327651EB378}");
inline constexpr IID IID_TiffExporterSettings = OLE_GUID("{B13D58C7-603F-4610-8538-5B501908EE26}");
inline constexpr IID IID_PostScriptExporterSettings = OLE_GUID("{EFCD8D47-8D2A-47A4-B35B-15CA74BCE73C}");
inline constexpr IID IID_PostScriptExporterQuality = OLE_GUID("{36CE3F37-30C9-4544-AFA6-89A7315ABCE7}");
inline constexpr IID IID_PdfExporterSettings = OLE_GUID("{6A2A0820-E1B6-4EB0-AF9B-6449DAE7A952}");
inline constexpr IID IID_PdfExporterQuality = OLE_GUID("{083BC81C-E835-4103-AAD6-454AA037966B}");
inline constexpr IID IID_AiExporterSettings = OLE_GUID("{69822E67-C74B-4138-AB20-AA4E00CB87DD}");
inline constexpr IID IID_GifExporterSettings = OLE_GUID("{6C43EC0F-352C-42EF-9BD6-83D37529E3E5}");
inline constexpr IID IID_SvgExporterSettings = OLE_GUID("{0A149C8E-5D95-4A5C-9F48-5D30B3F12FA2}");
// The step every vector exporter takes last.
inline constexpr IID IID_ExporterFinalStep = OLE_GUID("{1C16BCAC-81DD-4662-A6AB-810A205FC645}");
}  // namespace ovra
