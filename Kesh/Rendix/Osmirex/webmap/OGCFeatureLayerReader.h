// WFS and OGC API - Features layers: feature layers whose data connection is a connection
// string for the OGC data source (workspace kind 18, dataset kind 5).
//
// The values go into the string as they are; one holding ";" would add keys of its own, so a
// layer with such a value (or a custom parameter name holding "=") is refused with
// E_INVALIDARG and no layer.
#pragma once

#include <string>

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// The WFS connection string of a layer JSON and its layer name (corrected by the field
// checker): "url=...;LAYERNAME=...;version=...;mode=...;swapXY=...;swapXYFilter=...;
// maxFeatures=...;wkid=...;stringlength=...;wfsNamespace=...". wfsInfo members given as numbers
// or booleans are written as their text (TRUE or FALSE for booleans); objects and arrays count
// as absent. E_INVALIDARG for a value that holds ";".
HRESULT BuildWFSConnectionString(const Kesh::JSONWrapper::JSONObj& layer, std::wstring& connectionString,
                                 std::wstring& layerName);

// The OGC API connection string: "URL=...;LAYERNAME=<collection id>;OGCAPI=TRUE" and
// ";name=value" per custom parameter (objects and arrays are skipped). E_INVALIDARG for a
// value that holds ";" or a parameter name that holds "=" or is empty.
HRESULT BuildOGCFeatureConnectionString(const Kesh::JSONWrapper::JSONObj& layer, std::wstring& connectionString);

HRESULT ReadWFSLayer(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                     ComPtr<ICIMLayerDefinition>& result);
HRESULT ReadOGCFeatureLayer(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                            ComPtr<ICIMLayerDefinition>& result);

}  // namespace ovra
