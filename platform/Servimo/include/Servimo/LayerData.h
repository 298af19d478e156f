// What an engine layer offers of its data beside a feature class or a raster: a data
// object of its own, data objects one after another, or the mark of a layer that has no
// data of its own (a group layer), and the mark of a layer that reports no geometry type.
#pragma once

#include <ole/comptr.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A layer of a service or other source that the engine reads no features or pixels from
// (a WMS or map image layer): its data connection.
struct IMELayerDataObject : IUnknown {
  virtual HRESULT get_DataObject(IUnknown** object) = 0;

 protected:
  ~IMELayerDataObject() = default;
};
OLE_DECLARE_IID(IMELayerDataObject, "{9B9EA925-1E3F-4369-9295-144061065230}");

// A layer whose data are several objects, handed out in order.
struct IMEEnumLayerData : IUnknown {
  virtual HRESULT Reset() = 0;
  // S_FALSE and null after the last.
  virtual HRESULT Next(IUnknown** object) = 0;

 protected:
  ~IMEEnumLayerData() = default;
};
OLE_DECLARE_IID(IMEEnumLayerData, "{6D0F3B52-41C8-4E8A-9A77-2E5C1B0D94F3}");

// Answered by a layer that has no data of its own.
struct IMENoLayerData : IUnknown {
 protected:
  ~IMENoLayerData() = default;
};
OLE_DECLARE_IID(IMENoLayerData, "{3948215D-70AC-4725-AF8A-52861C585CF8}");

// Answered by a layer that reports no geometry type although it has a feature class: an
// annotation layer, whose polygons only outline its texts.
struct IMENoGeometryType : IUnknown {
 protected:
  ~IMENoGeometryType() = default;
};
OLE_DECLARE_IID(IMENoGeometryType, "{5D8ECE2A-2825-4BC8-8B3A-0A30B49555F9}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
