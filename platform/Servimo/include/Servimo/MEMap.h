// The engine's map and its layers and standalone tables: a map of a document opened
// over the CIM and its data. A layer whose data cannot be opened is invalid (not an
// error); reconnecting tries again.
#pragma once

#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <Tabulon/Table.h>
#include <ole/comptr.h>

#include <filesystem>
#include <string>

namespace servimo {
// The workspace path of a connection string ("DATABASE=<path>" or a plain path); a
// relative one is taken from the folder.
std::wstring WorkspacePathOf(const wchar_t* connection, const std::filesystem::path& folder);
}  // namespace servimo

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IMELayer;
struct IMEStandaloneTable;

// Layer capability flags (IMELayer::get_Capabilities).
enum ovraMELayerCapability : LONG {
  ovraMELayerCanDraw = 1,
  ovraMELayerCanQuery = 2,
  ovraMELayerCanIdentify = 4,
  ovraMELayerHasLabels = 8,
};

struct IEnumMELayer : IUnknown {
  virtual HRESULT Reset() = 0;
  // S_FALSE and null after the last.
  virtual HRESULT Next(IMELayer** layer) = 0;

 protected:
  ~IEnumMELayer() = default;
};
OLE_DECLARE_IID(IEnumMELayer, "{1C292629-6E8B-440F-8A26-7DEBA72C676C}");

// The layers of a map or a group layer, top first.
struct IMELayerContainer : IUnknown {
  virtual HRESULT get_LayerCount(LONG* count) = 0;
  virtual HRESULT get_Layer(LONG index, IMELayer** layer) = 0;
  // Layers answering `filter` (all when null), nested ones too when `recursive`, depth
  // first in drawing-order listing (a group before its members).
  virtual HRESULT GetLayers(const IID* filter, VARIANT_BOOL recursive, IEnumMELayer** layers) = 0;

 protected:
  ~IMELayerContainer() = default;
};
OLE_DECLARE_IID(IMELayerContainer, "{DD9D66F4-7395-4ED8-976A-F8FEF0E48817}");

struct IMEStandaloneTableContainer : IUnknown {
  virtual HRESULT get_StandaloneTableCount(LONG* count) = 0;
  virtual HRESULT get_StandaloneTable(LONG index, IMEStandaloneTable** table) = 0;

 protected:
  ~IMEStandaloneTableContainer() = default;
};
OLE_DECLARE_IID(IMEStandaloneTableContainer, "{2FBF02AB-7A3F-4039-840D-D65C2C6DE989}");

// A map also answers IMELayerContainer, IMEStandaloneTableContainer and IDataset (its
// name).
struct IMEMap : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_MapDefinition(ICIMMapDefinition** definition) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
  // The definition's default extent, else the union of the valid layers' extents.
  virtual HRESULT get_DefaultExtent(IEnvelope** extent) = 0;
  virtual HRESULT get_FullExtent(IEnvelope** extent) = 0;
  virtual HRESULT get_TimeDimension(ICIMTimeDimension** time) = 0;  // S_FALSE when none
  virtual HRESULT get_Repository(ICIMRepository** repository) = 0;

 protected:
  ~IMEMap() = default;
};
OLE_DECLARE_IID(IMEMap, "{22CCF50A-9FE5-46D5-9836-CAD6605CDFDA}");

// A feature layer's geometry kinds (IMELayer::get_GeometryType): formix::GeometryType.
// A group layer also answers IMELayerContainer; every layer answers IDataset (its name).
struct IMELayer : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Valid(VARIANT_BOOL* valid) = 0;
  virtual HRESULT get_LayerDefinition(ICIMLayerDefinition** definition) = 0;
  // "Feature Layer", "Group Layer", "Raster Layer".
  virtual HRESULT get_TypeText(BSTR* text) = 0;
  virtual HRESULT get_Capabilities(LONG* flags) = 0;  // ovraMELayerCapability
  virtual HRESULT get_Extent(IEnvelope** extent) = 0;  // S_FALSE when unknown
  virtual HRESULT get_FeatureClass(IFeatureClass** featureClass) = 0;  // S_FALSE when none
  virtual HRESULT get_GeometryType(LONG* type) = 0;
  virtual HRESULT get_TimeDimension(ICIMTimeDimension** time) = 0;
  virtual HRESULT get_DataConnection(ICIMDataConnection** connection) = 0;  // S_FALSE when none
  // The last failure to open the data (empty when valid).
  virtual HRESULT get_ConnectionError(BSTR* text) = 0;

 protected:
  ~IMELayer() = default;
};
OLE_DECLARE_IID(IMELayer, "{5979B91D-9EBA-40AC-8E97-5E26BAEB4C40}");

// A raster layer answers this.
struct IMERasterLayer : IUnknown {
  // The GDAL name of the layer's raster (S_FALSE and null while it cannot be opened).
  virtual HRESULT get_RasterName(BSTR* name) = 0;

 protected:
  ~IMERasterLayer() = default;
};
OLE_DECLARE_IID(IMERasterLayer, "{C8C27A82-F3BE-4855-A181-75C0C2ABB2AC}");

// A layer made of two member layers, both children in its layer container, named here.
// The engine's own maps hold none; a provider's layer may answer it.
struct IMECompositeLayer : IUnknown {
  virtual HRESULT get_FirstMemberName(BSTR* name) = 0;
  virtual HRESULT get_SecondMemberName(BSTR* name) = 0;

 protected:
  ~IMECompositeLayer() = default;
};
OLE_DECLARE_IID(IMECompositeLayer, "{878B8E95-138D-4B14-A5F4-85C1AF90EF4D}");

// Layers and tables with a data connection answer this.
struct IMEDataReconnect : IUnknown {
  // Opens the data connection again; the failure (with error info) when it still fails.
  virtual HRESULT Reconnect() = 0;

 protected:
  ~IMEDataReconnect() = default;
};
OLE_DECLARE_IID(IMEDataReconnect, "{CECCA884-AB48-41AE-900C-2F4E16CA130C}");

struct IMEStandaloneTable : IUnknown {
  // The table read (S_FALSE and null while its data cannot be opened).
  virtual HRESULT get_DataSource(ITable** table) = 0;
  virtual HRESULT get_Definition(ICIMStandaloneTableDefinition** definition) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_TimeDimension(ICIMTimeDimension** time) = 0;
  virtual HRESULT Reconnect() = 0;

 protected:
  ~IMEStandaloneTable() = default;
};
OLE_DECLARE_IID(IMEStandaloneTable, "{005084AA-5C1D-4B53-9C69-64450F6E3865}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Opens the map of `definition` in the document `repository` (its layers' data paths are
// taken relative to the document's folder). Fails only when the definition is missing;
// layers whose data cannot be opened are invalid members of the map.
HRESULT CreateMEMap(ICIMMapDefinition* definition, ICIMRepository* repository, IMEMap** map);
// A layer of `definition` outside any map (a feature or raster layer), its data paths
// taken relative to `folder`; invalid, with its connection error, when its data cannot be
// opened.
HRESULT CreateMELayer(ICIMLayerDefinition* definition, const wchar_t* folder, IMELayer** layer);
