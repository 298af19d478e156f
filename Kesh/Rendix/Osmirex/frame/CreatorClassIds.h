// Ids of the platform classes and interfaces the typed-creator family lists (TypedCreatorTable)
// that no platform library declares: named after their creator, or, for the members without
// a name, after their first group.
#pragma once

#include <ole/guid.h>

namespace ovra {
// Except for IID_JSONLayerHelper and IID_ExportEMF, the constants come in pairs: the class id an
// object is created from and the interface id the new object is then asked for. CLSID and IID are
// both plain GUIDs in COM, so the compiler does not notice a swapped pair and the mistake shows
// only at run time. Being inline constexpr, a constant is one object across all the sources that
// include it and has its value before any dynamic initialiser runs.
inline constexpr CLSID CLSID_ServiceConfigurationConverter = OLE_GUID("{7AE32797-706D-4697-B0D1-097B981954F7}");
inline constexpr IID IID_ServiceConfigurationConverter = OLE_GUID("{7C58FA81-D4DE-4738-B6C6-584C7010C879}");
// kCreators lists this pair once, without a name and with the flag set to true.
inline constexpr CLSID CLSID_ThumbnailSymbolPainter = OLE_GUID("{6AF5F0E2-2623-4F4B-B60F-C3927B919122}");
inline constexpr IID IID_ThumbnailSymbolPainter = OLE_GUID("{D59A82CB-D864-4ED5-9A12-AC53DA83552F}");
// Class and interface id differ in one digit: the first group ends in 2 for the class and in 1 for
// the interface.
inline constexpr CLSID CLSID_ClassicClassBreakRenderer = OLE_GUID("{AE5F7EA2-8B48-11D0-8356-080009B996CC}");
inline constexpr IID IID_ClassicClassBreakRenderer = OLE_GUID("{AE5F7EA1-8B48-11D0-8356-080009B996CC}");
// Here the interface has the higher number, 2A against 29 for the class, the reverse of the pair
// above. Which id is which cannot be worked out from the numbers.
inline constexpr CLSID CLSID_ClassicUniqueValueRenderer = OLE_GUID("{C3346D29-B2BC-11D1-8817-080009EC732A}");
inline constexpr IID IID_ClassicUniqueValueRenderer = OLE_GUID("{C3346D2A-B2BC-11D1-8817-080009EC732A}");
inline constexpr CLSID CLSID_ClassGenerator = OLE_GUID("{0ED217FE-09FF-4C4C-BF78-F89333D2592F}");
inline constexpr IID IID_ClassGenerator = OLE_GUID("{5506B5F9-D423-4046-B6E1-EE9620E9AE8E}");
inline constexpr CLSID CLSID_MapTableSubtypeInfos = OLE_GUID("{33051880-6AC7-44B3-9930-CB4A3480D7A9}");
inline constexpr IID IID_MapTableSubtypeInfos = OLE_GUID("{711D6190-4843-421E-96C0-E855E59850A1}");
inline constexpr CLSID CLSID_ScaleBarExportResult = OLE_GUID("{2B43E5EF-BFE4-490C-8A1E-D28FBD645BCD}");
inline constexpr IID IID_ScaleBarExportResult = OLE_GUID("{83EE34C3-C1F3-46BD-A612-075D84F274B8}");
inline constexpr CLSID CLSID_LegendInfoCollection = OLE_GUID("{6FB7B18B-E23E-4705-BAAE-56E559943ED8}");
inline constexpr IID IID_LegendInfoCollection = OLE_GUID("{DFCFDC82-AF78-49BF-9F48-272730AE82FF}");
inline constexpr CLSID CLSID_ExpressionInfo = OLE_GUID("{BA88A995-4D1E-41ED-889B-695707927E78}");
inline constexpr IID IID_ExpressionInfo = OLE_GUID("{F75663B7-8919-4DE5-BB15-5212E8D247F5}");
inline constexpr CLSID CLSID_TableMediaInfo = OLE_GUID("{70473175-BAC1-4248-9869-B3F12643546E}");
inline constexpr IID IID_TableMediaInfo = OLE_GUID("{03408501-7745-4EC4-BCF9-32604AC7E8D1}");
inline constexpr CLSID CLSID_FolderLocator = OLE_GUID("{51324035-E59B-4FD4-B809-A28F13BAE5CB}");
inline constexpr IID IID_FolderLocator = OLE_GUID("{DD0B4F21-4986-4579-B41A-E21E02ADF0A6}");
// The three WebMapConverterHelper pairs share neither a class id nor an interface id, so one
// cannot stand in for another. Each has its own unnamed row in kCreators.
inline constexpr CLSID CLSID_WebMapConverterHelper1 = OLE_GUID("{CBA35C3F-EDEF-408F-8B51-510784C78EB9}");
inline constexpr IID IID_WebMapConverterHelper1 = OLE_GUID("{298CCE6A-4D86-40EE-8F4A-BEBC419B9A4D}");
inline constexpr CLSID CLSID_RasterFunctionJSONConverter = OLE_GUID("{B54D5E59-E188-4269-9CC8-CF1A2CB002C4}");
inline constexpr IID IID_RasterFunctionJSONConverter = OLE_GUID("{1DB808E0-A7DD-4001-A509-3A1681EFF7FF}");
inline constexpr CLSID CLSID_WebMapConverterHelper2 = OLE_GUID("{0D9AD142-D4EC-4B05-8304-F0BFD3FBBA52}");
inline constexpr IID IID_WebMapConverterHelper2 = OLE_GUID("{70AFC638-E067-4DF5-9E22-64CCB2B8F7C4}");
// Used by an unnamed row. The row named CreateTimeDuration takes CLSID_TimeDurationObject and
// IID_ITimeDuration instead.
inline constexpr CLSID CLSID_TimeDuration = OLE_GUID("{09692C1C-21FA-4FE2-8EFA-6C4ACB59A323}");
inline constexpr IID IID_TimeDuration = OLE_GUID("{953DC994-AA0D-4193-9C1F-469B60D61711}");
// Used by an unnamed row. The row named CreateChartFillSymbolProperties creates
// CLSID_CIMChartFillSymbol instead, so a change here does not reach it.
inline constexpr CLSID CLSID_ChartFillSymbolProperties = OLE_GUID("{E45C3B0A-9848-482E-B2D6-C91D4EC1CF1D}");
inline constexpr IID IID_ChartFillSymbolProperties = OLE_GUID("{EC88FA64-0CF6-4804-86C3-B52B1309C7CE}");
// Two rows create this class: an unnamed one that asks for IID_CIMLayerFactory and
// CreateCIMLayerFactory, which asks for IID_ICIMLayerFactory. A change of the class id affects
// both.
inline constexpr CLSID CLSID_CIMLayerFactory = OLE_GUID("{718E8ABA-33EB-4ACC-8E48-EAA8528915D1}");
inline constexpr IID IID_CIMLayerFactory = OLE_GUID("{8BF87DEC-1089-4CF1-98D7-ACD8F3BE5290}");
inline constexpr CLSID CLSID_LayoutUtility = OLE_GUID("{1B9A21FE-7C94-459B-BBB6-24CB809E1D7C}");
inline constexpr IID IID_LayoutUtility = OLE_GUID("{793BE7D0-19A6-48CD-83D5-A98D45371E76}");
inline constexpr CLSID CLSID_SceneServiceInfo = OLE_GUID("{9B4E2885-D47C-428A-B574-DF42CC7B6AB7}");
inline constexpr IID IID_SceneServiceInfo = OLE_GUID("{82068F55-E551-4E38-805B-3AADDC43BA42}");
// Shared by two rows as well: an unnamed one with the interface id below, and
// CreateRemoteConnectionManager with IID_IRemoteConnectionManager.
inline constexpr CLSID CLSID_RemoteConnectionManager = OLE_GUID("{9BBDB188-9217-490E-A68B-507955DA6F0E}");
inline constexpr IID IID_RemoteConnectionManager = OLE_GUID("{B240916C-1089-4FD4-8896-5326C27A56C2}");
inline constexpr CLSID CLSID_StyleGallery = OLE_GUID("{D0684ED1-2D7D-4B1C-B92B-F61CF3FACAA7}");
inline constexpr IID IID_StyleGallery = OLE_GUID("{32064728-FB4D-4629-879A-B88EDA6A8F1A}");
inline constexpr CLSID CLSID_WebMapConverterHelper3 = OLE_GUID("{6C22971C-D450-4B4D-9422-EE96A40FACC5}");
inline constexpr IID IID_WebMapConverterHelper3 = OLE_GUID("{436BD37C-FE61-4A2E-9D74-1AE6FC8D654D}");
inline constexpr CLSID CLSID_CIMDefinitionArray = OLE_GUID("{C5BF4A90-E284-461B-85B8-E6DDDB190C23}");
inline constexpr IID IID_CIMDefinitionArray = OLE_GUID("{441838D4-575C-4CEA-80B9-849237B9B309}");
// Its single row in kCreators has the flag set to true, while the row of CLSID_CIMDefinitionArray
// just before it has false.
inline constexpr CLSID CLSID_CIMBinaryReferenceArray = OLE_GUID("{CC86A2EB-7FFE-48E6-8C90-DA6E751723DF}");
inline constexpr IID IID_CIMBinaryReferenceArray = OLE_GUID("{A4A7B95F-BDBC-473F-9BCD-60F980CD9676}");
inline constexpr CLSID CLSID_LayerTableDefinition = OLE_GUID("{EA0B6C14-FD5F-4F71-A018-0C8D981BFCB4}");
inline constexpr IID IID_LayerTableDefinition = OLE_GUID("{9F922751-70CB-4F9B-8646-62D05CB76908}");
inline constexpr CLSID CLSID_IdSet = OLE_GUID("{18A3AE3A-11A8-4C27-BAC9-7411312AD6E0}");
inline constexpr IID IID_IdSet = OLE_GUID("{0AC34DFD-1B24-4EC5-9B38-0E09444B33C4}");
// Two unnamed rows use this pair and differ only in their flag, so the two ids alone do not
// identify a row.
inline constexpr CLSID CLSID_ThreeDObjectTest = OLE_GUID("{C73FA35D-A6A1-4E5A-8438-3E3554A3C609}");
inline constexpr IID IID_ThreeDObjectTest = OLE_GUID("{0DE4A03E-C42A-4A26-8DC9-0A7EB03D84EB}");
inline constexpr CLSID CLSID_RuleConverter = OLE_GUID("{F7DAD4BD-1CEC-458F-95EE-4EEBA6FA8E4E}");
inline constexpr IID IID_RuleConverter = OLE_GUID("{91113501-829A-4194-8E2D-F18CEB53C312}");
inline constexpr CLSID CLSID_MetadataThumbnailReader = OLE_GUID("{8672ECF8-0AB3-4F5B-9003-23E569D491EA}");
inline constexpr IID IID_MetadataThumbnailReader = OLE_GUID("{B1A583F1-69B7-4AD7-9220-A2136FE9A0E4}");
// An interface id without a class id beside it: the row CreateJSONLayerHelper pairs it with a
// CLSID_JSONLayerHelper that comes from another header.
inline constexpr IID IID_JSONLayerHelper = OLE_GUID("{F9B2B885-2DEF-4C96-A472-46FAC8B82E31}");
// Also an interface id alone. Its class is KRG::CLSID_ExportEMF, which the row
// CreateEmfExportObject creates too but asks for IID_IKRGExportEMF.
inline constexpr IID IID_ExportEMF = OLE_GUID("{FF6A95E9-F503-4B3D-B462-7B5BF00ACA87}");
// The class ids of the three classic symbols (line, marker, picture marker) are the same after the
// first group; only 7914E5F9, 7914E5FE and 7914E602 tell them apart.
inline constexpr CLSID CLSID_ClassicSimpleLineSymbol = OLE_GUID("{7914E5F9-C892-11D0-8BB6-080009EE4E41}");
inline constexpr IID IID_ClassicSimpleLineSymbol = OLE_GUID("{A9360291-5828-11D0-98BF-00805F7CED21}");
inline constexpr CLSID CLSID_ClassicSimpleMarkerSymbol = OLE_GUID("{7914E5FE-C892-11D0-8BB6-080009EE4E41}");
inline constexpr IID IID_ClassicSimpleMarkerSymbol = OLE_GUID("{A9360290-5828-11D0-98BF-00805F7CED21}");
inline constexpr CLSID CLSID_ClassicPictureMarkerSymbol = OLE_GUID("{7914E602-C892-11D0-8BB6-080009EE4E41}");
// Unlike the line and marker interfaces, which share the ending of A9360291 and A9360290, this one
// has the ending of the class ids. Following the pattern of the two pairs above would give a wrong
// id.
inline constexpr IID IID_ClassicPictureMarkerSymbol = OLE_GUID("{7914E5E9-C892-11D0-8BB6-080009EE4E41}");
// One digit apart again: F3435801 is the class and F3435800 the interface.
inline constexpr CLSID CLSID_DrawingSymbolHelper = OLE_GUID("{F3435801-5779-11D0-98BF-00805F7CED21}");
inline constexpr IID IID_DrawingSymbolHelper = OLE_GUID("{F3435800-5779-11D0-98BF-00805F7CED21}");
inline constexpr CLSID CLSID_OperationsHelper = OLE_GUID("{F9A34180-DFCC-4068-BC71-15F388AD14E7}");
inline constexpr IID IID_OperationsHelper = OLE_GUID("{E28E0E4D-A302-4C3C-8341-0458FC2E03AC}");
// Not the pair behind CreateJoinFactory, which creates tabulon::CLSID_RelQueryTableFactory.
inline constexpr CLSID CLSID_JoinTableFactory = OLE_GUID("{9B4E4D0C-753A-43BB-83FB-BA16F6652E1C}");
inline constexpr IID IID_JoinTableFactory = OLE_GUID("{B3949D86-3078-4F3B-9DC8-651053366119}");
// Not the pair behind CreateRelationshipFactory, which creates
// tabulon::CLSID_MemoryRelationshipClassFactory.
inline constexpr CLSID CLSID_RelationshipFactory = OLE_GUID("{2FC5C57B-EB92-4A61-BBC5-434E388BF3B9}");
inline constexpr IID IID_RelationshipFactory = OLE_GUID("{9AAE7F41-E171-4BBA-9D77-AB6A02309116}");
inline constexpr CLSID CLSID_DrawingHelper = OLE_GUID("{17729200-D19F-437F-8607-4A7995BC0928}");
inline constexpr IID IID_DrawingHelper = OLE_GUID("{8AB8C4FC-1B4C-48F8-A03A-DE1F7E85EA30}");
// Not the pair behind CreateColorObject, which creates carto::CLSID_RgbColor and asks for
// IID_IColor. This one has an unnamed row with the flag set.
inline constexpr CLSID CLSID_ColorObject = OLE_GUID("{31201693-35F1-4516-B221-6E75D22FA686}");
inline constexpr IID IID_ColorObject = OLE_GUID("{54624289-E314-4D7F-85A3-53DDFC57CF55}");
inline constexpr CLSID CLSID_ServiceDefinitionHelper = OLE_GUID("{F94F7535-9FDF-11D0-BEC7-00805F7C4268}");
inline constexpr IID IID_ServiceDefinitionHelper = OLE_GUID("{6B2072E4-23F7-11D1-89D8-006097AFF44E}");
// Not the pair behind CreateLabelClassList, which creates CLSID_ArrayOfCIMLabelClass.
inline constexpr CLSID CLSID_LabelClassArray = OLE_GUID("{560EBF7E-FA37-4E6E-A5C6-9939E6B0DA71}");
inline constexpr IID IID_LabelClassArray = OLE_GUID("{7AD6940C-8063-4A30-B9D2-8B5A464B6553}");
inline constexpr CLSID CLSID_LegendPatchDescription = OLE_GUID("{5CDB8B58-B82B-4364-975A-6767F99859E1}");
inline constexpr IID IID_LegendPatchDescription = OLE_GUID("{E8807B4F-A2ED-43CB-954F-73B7ECD94422}");
}  // namespace ovra
