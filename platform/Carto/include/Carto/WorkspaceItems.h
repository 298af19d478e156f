// What a map draws from one data workspace: the workspace item (the layer and dataset
// names, the layers' numbers and a record per layer with its definition text, dataset
// and fields) and the list of the layers themselves.
#pragma once

#include "Carto/CartoProperties.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The layer names of a workspace item, each with its dataset's name, in the order added.
struct IWorkspaceItemLayerNames : IUnknown {
  virtual HRESULT AddLayerName(BSTR layerName, BSTR datasetName) = 0;
  virtual HRESULT get_LayerNameCount(LONG* count) = 0;
  virtual HRESULT GetLayerName(LONG index, BSTR* layerName, BSTR* datasetName) = 0;

 protected:
  ~IWorkspaceItemLayerNames() = default;
};
OLE_DECLARE_IID(IWorkspaceItemLayerNames, "{8C04673D-D1B0-4C5A-A263-571C038AA985}");

// The layer numbers of a workspace item, each with its dataset's name.
struct IWorkspaceItemLayerNumbers : IUnknown {
  virtual HRESULT AddLayerNumber(LONG number, BSTR datasetName) = 0;
  virtual HRESULT get_LayerNumberCount(LONG* count) = 0;
  virtual HRESULT GetLayerNumber(LONG index, LONG* number, BSTR* datasetName) = 0;

 protected:
  ~IWorkspaceItemLayerNumbers() = default;
};
OLE_DECLARE_IID(IWorkspaceItemLayerNumbers, "{EFDA8BB9-048E-4CDD-A9AA-2BB684A8EDD3}");

// A layer record per layer name; attaching under a name again replaces its record.
struct IWorkspaceItemLayerRecords : IUnknown {
  virtual HRESULT AttachLayerRecord(BSTR layerName, IUnknown* record) = 0;
  virtual HRESULT get_LayerRecordCount(LONG* count) = 0;
  // S_FALSE and null for a name without a record.
  virtual HRESULT GetLayerRecord(BSTR layerName, IUnknown** record) = 0;

 protected:
  ~IWorkspaceItemLayerRecords() = default;
};
OLE_DECLARE_IID(IWorkspaceItemLayerRecords, "{706EB3CE-4512-4501-B62C-AA01D891F1FA}");

// The layers (any objects) a workspace serves.
CARTO_DECLARE_LIST(IWorkspaceLayerList, IUnknown)
OLE_DECLARE_IID(IWorkspaceLayerList, "{33848E02-983B-11D1-8463-0000F875B9C6}");

// One layer of a workspace item: its definition text, its dataset (IDataset) and its
// fields (IFieldRecordList).
#define CARTO_LAYER_RECORD_PROPERTIES(X) \
  X(BSTR, DefinitionText, BSTR)          \
  X(OBJ, Dataset, IUnknown)              \
  X(OBJ, Fields, IUnknown)

struct ILayerRecord : IUnknown {
  CARTO_LAYER_RECORD_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ILayerRecord() = default;
};
OLE_DECLARE_IID(ILayerRecord, "{065F7E94-F79D-46E6-BF30-6A9421057FDB}");

// A field of a layer record: its name, alias and whether the layer shows it.
struct IFieldRecord : IUnknown {
  virtual HRESULT SetFieldInfo(BSTR name, BSTR alias, VARIANT_BOOL visible) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Alias(BSTR* alias) = 0;
  virtual HRESULT get_Visible(VARIANT_BOOL* visible) = 0;

 protected:
  ~IFieldRecord() = default;
};
OLE_DECLARE_IID(IFieldRecord, "{CC70F91A-BEAD-40F5-89AC-E7BE5CDF46A7}");

CARTO_DECLARE_LIST(IFieldRecordList, IFieldRecord)
OLE_DECLARE_IID(IFieldRecordList, "{B1F7BEC6-D34B-45E3-B605-D6CB1EC937FF}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_WorkspaceItem = OLE_GUID("{41BAC72F-8D40-4D71-870C-C9E9AE0DD77E}");
inline constexpr CLSID CLSID_WorkspaceLayerList = OLE_GUID("{33848E03-983B-11D1-8463-0000F875B9C6}");
inline constexpr CLSID CLSID_LayerRecord = OLE_GUID("{E1A2E3D3-0E54-4771-B776-00C523DF04ED}");
inline constexpr CLSID CLSID_FieldRecordList = OLE_GUID("{5653D7CA-09AF-4D68-9FE2-7F076C5D216A}");
inline constexpr CLSID CLSID_FieldRecord = OLE_GUID("{293EDAED-40A8-417A-AA4B-C4B791876068}");
}  // namespace carto
