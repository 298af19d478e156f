// Class ids of the geodatabase library's classes (created through QzCreateInstance).
#pragma once

#include <ole/guid.h>

namespace tabulon {
inline constexpr CLSID CLSID_GeoPackageWorkspaceFactory = OLE_GUID("{293D55F8-D343-438C-816D-0409B89AC0AD}");
inline constexpr CLSID CLSID_ShapefileWorkspaceFactory = OLE_GUID("{96172472-92F2-4983-BF9D-D7D28C513330}");
// A folder of files opened as a workspace (the scratch folder of WMS requests).
inline constexpr CLSID CLSID_FolderWorkspaceFactory = OLE_GUID("{4C91D963-3390-11D2-8D25-0000F8780535}");
inline constexpr CLSID CLSID_InMemoryWorkspaceFactory = OLE_GUID("{7F2BC55C-B902-43D0-A566-AA47EA9FDA2C}");
inline constexpr CLSID CLSID_QueryFilter = OLE_GUID("{FDFEBD95-ED75-11D0-9A95-080009EC734B}");
// The query filter as the REST parameter readers create it.
inline constexpr CLSID CLSID_QueryFilterEx = OLE_GUID("{DE39B456-06F8-4EEC-9CAE-C6F430D8BDFF}");
inline constexpr CLSID CLSID_SpatialFilter = OLE_GUID("{FDFEBD96-ED75-11D0-9A95-080009EC734B}");
inline constexpr CLSID CLSID_Field = OLE_GUID("{F94F7534-9FDF-11D0-BEC7-00805F7C4268}");
inline constexpr CLSID CLSID_Fields = OLE_GUID("{4FF08DE5-26EE-44F6-B01C-8E3549CC75E8}");
// The geometry definition of a new geometry field (GeometryDef.h).
inline constexpr CLSID CLSID_GeometryDef = OLE_GUID("{CF23A53A-0E77-495E-8981-EBEC5A3AD70E}");
inline constexpr CLSID CLSID_FIDSet = OLE_GUID("{D79BDAF0-CAA8-11D2-B2BE-0000F878229E}");
inline constexpr CLSID CLSID_CodedValueDomain = OLE_GUID("{B9B0B1E8-3F1C-4C35-8A3E-5D6A7C8E9F01}");
inline constexpr CLSID CLSID_RangeDomain = OLE_GUID("{B9B0B1E8-3F1C-4C35-8A3E-5D6A7C8E9F02}");
inline constexpr CLSID CLSID_ObjectClassDescription = OLE_GUID("{B9B0B1E8-3F1C-4C35-8A3E-5D6A7C8E9F03}");
inline constexpr CLSID CLSID_FeatureClassDescription = OLE_GUID("{B9B0B1E8-3F1C-4C35-8A3E-5D6A7C8E9F04}");
inline constexpr CLSID CLSID_RecordSet = OLE_GUID("{B9B0B1E8-3F1C-4C35-8A3E-5D6A7C8E9F05}");
// The geometry and record set JSON writer (JSONConverterGdb.h).
inline constexpr CLSID CLSID_JSONConverterGdb = OLE_GUID("{69BFD577-1F8A-44AE-9EF0-FDD580C01A62}");
inline constexpr CLSID CLSID_FieldChecker = OLE_GUID("{84CF806B-3E95-11D2-AAE0-00C04FA33C20}");
// The 3D object utility (Object3DUtility.h).
inline constexpr CLSID CLSID_Object3DUtility = OLE_GUID("{C6F2A8D1-5B3E-4C97-A0D4-7E1B9F2C6A58}");
}  // namespace tabulon
