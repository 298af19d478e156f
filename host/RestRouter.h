// The routes of the serve command: the folder listing of the services, each map service's
// REST API (through the service object's REST request handler), its SOAP endpoint and WSDL,
// and its output folder.
// Everything else is 404 in the REST error shape.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Qzbase/ServerLogger.h>

#include "HttpServer.h"
#include "ServicePool.h"

struct RoutedService {
  std::wstring name;
  std::shared_ptr<ServicePool> pool;
  std::string outputPrefix;                // URL path of its output folder ("/rest/directories/World")
  std::filesystem::path outputDirectory;   // empty: none served
  std::unique_ptr<ServerLogger> logger;    // its access log
  std::string soapAddress;                 // its SOAP endpoint URL, written into its WSDL
  std::string outputURL;                   // the absolute URL of its output folder
  std::wstring wmsAllowedRequests;         // its WMS extension's "AllowedRequests" (empty: all)
  std::string restType = "MapServer";      // the URL segment of its REST API ("SymbolServer")
  std::filesystem::path uploadsDirectory;  // where multipart uploads are stored (empty: refused)
  size_t maxUploadBytes = 0;               // the largest uploaded file
  bool dynamicHost = false;                // serves the MapServer names no service has
};

class RestRouter {
 public:
  explicit RestRouter(std::chrono::milliseconds poolWait) : poolWait_(poolWait) {}
  void Add(RoutedService service);
  HttpResponse Handle(const HttpRequest& request) const;

  // A REST error answer: {"error": {"code": status, "message", "details": [detail]}}.
  static HttpResponse Error(unsigned status, const std::string& message, const std::string& detail = {});

 private:
  HttpResponse Listing(const HttpRequest& request, const std::string& format) const;
  HttpResponse ServeRest(const RoutedService& service, const HttpRequest& request, const std::string& resource) const;
  HttpResponse ServeFile(const RoutedService& service, const HttpRequest& request, const std::string& name) const;
  // POST: a SOAP request to the object's string request handler; GET "?wsdl": its WSDL.
  // `dynamicName` ("folder/service"): the dynamic service of the host `service` to answer.
  HttpResponse ServeSoap(const RoutedService& service, const HttpRequest& request,
                         const std::string& dynamicName = {}) const;
  // A free object of the service; null with the answer to give (500, 503) when there is none.
  std::unique_ptr<ServicePool::Lease> Lease(const RoutedService& service, HttpResponse* refusal) const;
  // GET (a key-value query) or POST (urlencoded, or an XML request) to the WMS extension.
  // `dynamicName`: as for ServeSoap; its WMS extension is made for the request.
  HttpResponse ServeWMS(const RoutedService& service, const HttpRequest& request,
                        const std::string& dynamicName = {}) const;
  // The dynamic host and the name of a "[folder/]service" path part (segments [begin, end));
  // null when there is no host or the part is no such name.
  const RoutedService* DynamicHost(const std::vector<std::string>& segments, size_t begin, size_t end,
                                   std::string* name) const;

  // A MapServer request for a name no service has, to the dynamic mapping host; false
  // when there is none.
  bool ServeDynamic(const std::vector<std::string>& segments, const HttpRequest& request, HttpResponse* out) const;

  std::chrono::milliseconds poolWait_;
  std::map<std::wstring, RoutedService> services_;
  std::wstring dynamicHostName_;
};

// The access log line of a request: method, path, status, bytes and milliseconds.
std::wstring AccessLogLine(const HttpRequest& request, const HttpResponse& response, double milliseconds);

// JSON text indented for reading ("pjson"); the text itself when it does not parse.
std::string PrettyJSON(const std::string& json);
