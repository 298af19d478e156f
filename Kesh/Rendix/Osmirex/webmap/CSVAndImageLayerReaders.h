// CSV and image layers: layers whose data is one file named by "url" (or, for images, given
// as base64 "imageData"), and the download of that file.
//
// Downloads go through the converter's remote connection manager only, so the host's
// "AllowedFetchHosts" decide which URLs are fetched: any other URL ("file:" among them) is
// refused before a request and reported as message 7116.
#pragma once

#include <string>

#include <ole/comptr.h>
#include <Modelra/CIM.h>
#include <Qzbase/Variant.h>

#include "webmap/OperationalLayerDispatcher.h"

namespace ovra {

// The "url" of `layer` fetched. With `content` the bytes are handed out (VT_ARRAY | VT_UI1)
// and no file is written; without it they are saved to a new file of the converter's
// (LayerFileDownloads) whose path goes to `path`. False for an empty "url" (no message), a
// failed fetch (message 7116) or a failed save (no message).
bool DownloadLayerFile(JSONWebConverter& converter, const JSONObj& layer, std::wstring* path, Variant* content);

// A CSV layer: an XY event feature layer over the downloaded file, its points at
// "locationInfo.longitudeFieldName" and "latitudeFieldName" in WGS 84. Null (with message
// 7114 for a missing "locationInfo" or field name) when none is made.
ComPtr<ICIMLayerDefinition> ReadCSVLayer(JSONWebConverter& converter, const JSONObj& layer);

// An image layer: the picture of "url" (or of "imageData" when there is no url) as a raster
// layer placed on the layer's "extent". Null (message 7119 without "url" and "imageData")
// when none is made.
ComPtr<ICIMLayerDefinition> ReadImageLayer(JSONWebConverter& converter, const JSONObj& layer);

}  // namespace ovra
