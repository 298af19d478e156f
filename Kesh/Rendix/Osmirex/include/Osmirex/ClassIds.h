// Class ids of the module's classes: the one definition, used by the module's class table
// and by hosts, which create the classes through DllGetClassObject.
#pragma once

#include <ole/guid.h>

namespace ovra {
inline constexpr CLSID CLSID_Osmirex = OLE_GUID("{84336D19-721E-44F6-8A6C-B8320C486679}");
inline constexpr CLSID CLSID_MapCookerX = OLE_GUID("{20BAB064-0ACF-4DA2-89B7-A2980694AA04}");
inline constexpr CLSID CLSID_TileDescription = OLE_GUID("{7272C82C-91E9-46F6-95CC-A5B10432D710}");
inline constexpr CLSID CLSID_WMSServerX = OLE_GUID("{90414A88-129A-4244-87AD-B6BE9E2A43F4}");
inline constexpr CLSID CLSID_MEFeatureLayerDrawingDescription = OLE_GUID("{25DE01E6-A449-45CA-894D-18983188890F}");
inline constexpr CLSID CLSID_MapServerWorkspaceInfo = OLE_GUID("{29ED408D-27A0-41AF-9831-554476EBEADE}");
inline constexpr CLSID CLSID_SDGenerator = OLE_GUID("{5A26678F-5307-4210-BE64-7F917E020825}");
inline constexpr CLSID CLSID_JSONWebConverter = OLE_GUID("{0B457F85-B768-44D7-B4CB-8AAD540F6B99}");
inline constexpr CLSID CLSID_JSONLayerHelper = OLE_GUID("{3E4E803E-A5D0-48B2-88CE-69943214324C}");
inline constexpr CLSID CLSID_WebStyle = OLE_GUID("{E434B0A9-74F8-4AE7-A19B-3C275849D344}");
inline constexpr CLSID CLSID_FolderDynamicLayerProvider = OLE_GUID("{49D76E4F-D638-42AD-8F8D-3D10188BD279}");
inline constexpr CLSID CLSID_WebResourceWrapper = OLE_GUID("{17B9321D-E6D0-44D4-B6F8-B577676BD387}");
inline constexpr CLSID CLSID_WebSceneLayerModificationResource = OLE_GUID("{38341684-9046-4B49-B930-A9BD9C00DC61}");
inline constexpr CLSID CLSID_WebVoxelStaticSectionResource = OLE_GUID("{8FC7CB05-57D8-4417-A31E-D93A2301846C}");
inline constexpr CLSID CLSID_SymbolServer = OLE_GUID("{45D05FEE-FE5E-466C-AC72-BAE5A5FE5610}");
inline constexpr CLSID CLSID_DocumentMapResolverFactory = OLE_GUID("{E8B1F3A4-2C6D-4F7E-9A05-C3D2B8E41F60}");

// The type library the classes register under.
inline constexpr GUID LIBID_Osmirex = OLE_GUID("{D2C98952-3BA0-493B-924C-10C0CFC0ED6D}");

// The module's classes by name, in the order the module registers them.
struct ModuleClass {
  const char* name;
  const CLSID* clsid;
};
inline constexpr ModuleClass kModuleClasses[] = {
    {"Osmirex", &CLSID_Osmirex},
    {"MapCookerX", &CLSID_MapCookerX},
    {"TileDescription", &CLSID_TileDescription},
    {"WMSServerX", &CLSID_WMSServerX},
    {"MEFeatureLayerDrawingDescription", &CLSID_MEFeatureLayerDrawingDescription},
    {"MapServerWorkspaceInfo", &CLSID_MapServerWorkspaceInfo},
    {"SDGenerator", &CLSID_SDGenerator},
    {"JSONWebConverter", &CLSID_JSONWebConverter},
    {"JSONLayerHelper", &CLSID_JSONLayerHelper},
    {"WebStyle", &CLSID_WebStyle},
    {"FolderDynamicLayerProvider", &CLSID_FolderDynamicLayerProvider},
    {"WebResourceWrapper", &CLSID_WebResourceWrapper},
    {"WebSceneLayerModificationResource", &CLSID_WebSceneLayerModificationResource},
    {"WebVoxelStaticSectionResource", &CLSID_WebVoxelStaticSectionResource},
    {"SymbolServer", &CLSID_SymbolServer},
    {"DocumentMapResolverFactory", &CLSID_DocumentMapResolverFactory},
};
}  // namespace ovra
