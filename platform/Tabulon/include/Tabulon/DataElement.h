// Data elements: the description of the dataset behind a table or feature class (or a
// utility network or parcel fabric), written as JSON through ICIMJSONSerializable. A
// table or feature class hands its data element out through IDatasetComponent.
//
// The options of WriteJSON (an IPropertySet, may be null):
//   "serializationObjective"  text; "fsRestAPI" writes the dataset's unqualified name
//   "featureclassNameServiceLayerIdMap"  IPropertySet of unqualified class name -> service
//                             layer id; the dataset's own entry is written as "layerId"
//   "fieldNames"              IPropertySet whose property names are the fields written
//                             (all fields without it)
#pragma once

#include <Modelra/CIMObject.h>
#include <Qzbase/ValueArrays.h>

#include "Tabulon/Table.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IDataElement : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_DatasetType(LONG* type) = 0;  // tabulon::DatasetType

 protected:
  ~IDataElement() = default;
};
OLE_DECLARE_IID(IDataElement, "{E2C87DF0-33D9-4A47-9B67-FA54B2FD7966}");

struct IDatasetComponent : IUnknown {
  // A new data element describing the dataset as it is now.
  virtual HRESULT get_DataElement(IDataElement** element) = 0;

 protected:
  ~IDatasetComponent() = default;
};
OLE_DECLARE_IID(IDatasetComponent, "{0001DDE7-2E47-11D2-AA95-00C04FA37585}");

// A layer of a utility network: the network (which answers IDataElement), S_FALSE and
// null when it cannot be opened.
struct IUtilityNetworkLayer : IUnknown {
  virtual HRESULT get_UtilityNetwork(IUnknown** network) = 0;

 protected:
  ~IUtilityNetworkLayer() = default;
};
OLE_DECLARE_IID(IUtilityNetworkLayer, "{7265F033-6CD0-46D1-B80E-C1ECD4D75D36}");

// A layer of a parcel fabric: its dataset (answering IParcelFabricDataset and
// IDataElement), S_FALSE and null when it cannot be opened.
struct IParcelFabricLayer : IUnknown {
  virtual HRESULT get_ParcelFabric(IUnknown** dataset) = 0;

 protected:
  ~IParcelFabricLayer() = default;
};
OLE_DECLARE_IID(IParcelFabricLayer, "{197C23AD-6616-4B03-B8A5-5B41361F736C}");

struct IParcelFabricDataset : IUnknown {
  // Two parallel arrays: element i of each is one of the two class ids of parcel type i.
  virtual HRESULT GetParcelTypes(ILongArray** firstClassIds, ILongArray** secondClassIds) = 0;
  virtual HRESULT GetLargeParcelTypes(ILongArray** firstClassIds, ILongArray** secondClassIds) = 0;
  // Pairs (class id, service layer id or -1) of the classes of its parcel types.
  virtual HRESULT put_ParcelTypeLayerIds(ILongArray* pairs) = 0;

 protected:
  ~IParcelFabricDataset() = default;
};
OLE_DECLARE_IID(IParcelFabricDataset, "{82D5CD56-0450-4B82-8086-BB6A908E34ED}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tabulon {
// The data element of a table or feature class (`table` answers ITable and IDataset).
HRESULT CreateTableDataElement(IUnknown* table, IDataElement** element);
}  // namespace tabulon
