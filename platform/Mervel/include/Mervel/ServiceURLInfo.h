// A service URL of the GIS server split into its parts:
//
//   https://host/server/rest/services/Folder/Name/MapServer/3?token=abc
//   whole URL      https://host/server/rest/services/Folder/Name/MapServer/3
//   service URL    https://host/server/rest/services/Folder/Name/MapServer
//   service type   MapServer          (as written; see ServiceTypes())
//   token          abc                (the query's "token", any case, percent-decoded)
//   layer part     3                  (the path after the service type, no outer "/")
//
// The whole URL is the URL without its query and fragment (empty for an empty URL or one
// without "scheme://host"). Without a service type element the service URL is the whole URL
// without a trailing "/" and the layer part is empty. With `strict`, a URL without a
// service type gives empty parts throughout.
#pragma once

#include <string>
#include <vector>

namespace Kesh {

class ServiceURLInfo {
 public:
  ServiceURLInfo(const wchar_t* url, bool strict);

  const std::wstring& GetWholeURL() const { return wholeURL_; }
  const std::wstring& GetServiceURL() const { return serviceURL_; }
  const std::wstring& GetServiceType() const { return serviceType_; }
  const std::wstring& GetToken() const { return token_; }
  const std::wstring& GetLayerPart() const { return layerPart_; }
  // The layer part split at "/" (empty elements dropped).
  const std::vector<std::wstring>& GetLayerPartElements() const { return layerPartElements_; }

  // The path elements read as a service type: "MapServer", "FeatureServer", "SceneServer",
  // "ImageServer", "StreamServer" and "VectorTileServer".
  static const std::vector<std::wstring>& ServiceTypes();

 private:
  std::wstring wholeURL_;
  std::wstring serviceURL_;
  std::wstring serviceType_;
  std::wstring token_;
  std::wstring layerPart_;
  std::vector<std::wstring> layerPartElements_;
};

// The layer id that ends a URL or URI path (query and fragment ignored, a trailing "/"
// allowed): its last element when that is all decimal digits and fits 32 bits, else -1.
long ExtractLayerResourceIDFromURI(const wchar_t* uri);

}  // namespace Kesh
