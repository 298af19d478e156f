// What a WMTS service's capabilities tell of one of its layers, for the live WMTS layer of a map.
#pragma once

#include <string>

#include <Modelra/CIM.h>
#include <ole/reserved.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A live WMTS layer. Slot 10: the capabilities' description of the layer (IWMTSServiceLayerInfo).
struct IWMTSLayer : ole::ReservedSlots<9> {
  virtual HRESULT get_ServiceLayerInfo(IUnknown** info) = 0;

 protected:
  ~IWMTSLayer() = default;
};
OLE_DECLARE_IID(IWMTSLayer, "{A618BE5D-38AA-46ED-B45A-579A28C50CBB}");

// A layer of a WMTS capabilities document. Slot 15: the URL template of its tiles (the first
// "ResourceURL" of resource type "tile"); empty when the service gives none.
struct IWMTSServiceLayerInfo : ole::ReservedSlots<14> {
  virtual HRESULT get_TileURLTemplate(BSTR* url) = 0;

 protected:
  ~IWMTSServiceLayerInfo() = default;
};
OLE_DECLARE_IID(IWMTSServiceLayerInfo, "{1C2420A4-4CA8-4EF6-A4C8-D428D1139EAD}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace Kesh {

// The capabilities request of a WMTS service URL: a URL naming an ".xml" document is that
// document, any other gets the key-value request appended.
std::wstring WMTSCapabilitiesURL(const std::wstring& serviceURL);

// The layer of that identifier in a capabilities document. E_INVALIDARG (with error info) for a
// document that is not well-formed WMTS capabilities or that has no such layer.
HRESULT ReadWMTSServiceLayerInfo(const std::string& capabilities, const std::wstring& layerIdentifier,
                                 IWMTSServiceLayerInfo** info);

// The same, fetched from the connection's server through the host's allowed fetch hosts.
HRESULT FetchWMTSServiceLayerInfo(ICIMWMTSServiceConnection* connection, IWMTSServiceLayerInfo** info);

}  // namespace Kesh
