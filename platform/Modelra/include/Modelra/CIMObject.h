// Interfaces every CIM object answers, beside its typed views (Modelra/CIM.h) and
// IClone (deep copy, equality of class and property values).
#pragma once

#include <ole/oleauto.h>

#include "Modelra/CIM.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The generic side of a CIM object: its class and its CIM JSON text.
struct ICIMObject : IUnknown {
  virtual HRESULT get_ClassID(CLSID* clsid) = 0;
  // The CIM type, the "type" member of its JSON ("CIMFeatureLayer").
  virtual HRESULT get_TypeName(BSTR* typeName) = 0;
  // CIM JSON text of the object, "type" first.
  virtual HRESULT ToJSON(BSTR* json) = 0;
  // Replaces every property from CIM JSON text of the same type. On failure nothing
  // changes and the error info names the JSON path of the fault.
  virtual HRESULT FromJSON(const wchar_t* json) = 0;

 protected:
  ~ICIMObject() = default;
};
OLE_DECLARE_IID(ICIMObject, "{4B7D0C52-8E61-4F2B-9A3C-5D17E0B6A4F8}");

// Self-serialization into a JSON object of the platform's JSON component. `options`
// (an IPropertySet or null) is handed on untouched; `target` is the JSON object.
struct ICIMJSONSerializable : IUnknown {
  virtual HRESULT WriteJSON(IUnknown* options, IUnknown* target) = 0;

 protected:
  ~ICIMJSONSerializable() = default;
};
OLE_DECLARE_IID(ICIMJSONSerializable, "{6D7E3A0F-78EA-4859-AA1B-0D9245E9128C}");

// Run-time companions of a CIM object: objects of other libraries that answer an
// interface on the object's behalf (the map engine attaches a table definition's data
// source). A companion is reached by QueryInterface for its interface id only; it is not
// copied, saved or compared with the object.
struct ICIMCompanions : IUnknown {
  // Sets (null: removes) the companion answering `iid`; E_INVALIDARG for the interfaces
  // the object answers itself.
  virtual HRESULT SetCompanion(REFIID iid, IUnknown* companion) = 0;

 protected:
  ~ICIMCompanions() = default;
};
OLE_DECLARE_IID(ICIMCompanions, "{3E8B5D21-7C4A-4F06-9B2D-61A0C5E3F7B9}");

// The CIM serializer object: any CIM object to its text form and back.
struct ICIMSerializer : IUnknown {
  virtual HRESULT ToJSON(IUnknown* object, BSTR* json) = 0;
  // Reads a new object of the class named by the text's "type".
  virtual HRESULT FromJSON(const wchar_t* json, IUnknown** object) = 0;
  // Reads a rendering rule's function template text into a new raster function (IRasterFunction and
  // IRasterFunctionArguments, Modelra/RasterFunction.h). `options` and `context` must be null.
  // E_INVALIDARG with error info for a text that is no template.
  virtual HRESULT ReadFunctionTemplate(const wchar_t* text, IUnknown* options, IUnknown* context,
                                       IUnknown** function) = 0;

 protected:
  ~ICIMSerializer() = default;
};
OLE_DECLARE_IID(ICIMSerializer, "{DEA199D0-371C-4955-844C-B67705E1EDB2}");
inline constexpr CLSID CLSID_CIMSerializer = OLE_GUID("{4FE5C28E-35E6-403F-8431-E16B1F99AE4E}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
