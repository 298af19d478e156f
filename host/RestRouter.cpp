/*
 * Turns an HTTP request into a call on a pooled service object, or into a file or an error answer.
 * Handle() splits and decodes the path, picks the service and passes the request to the REST,
 * SOAP, WMS or file method; a name that no configured service has may fall to the dynamic host.
 * The three service methods check the request first, then lease an object, select the dynamic
 * service if one is named, make the call and give the object back before they build the response.
 * Failures found here are answered as the JSON of Error(), and each request is logged in one
 * place.
 */
#include "RestRouter.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include <boost/beast/http/field.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Krgapi/ImageFormats.h>
#include <Qzbase/BString.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/ServerObjectInterfaces.h>
#include <Qzbase/String.h>
#include <Osmirex/MapServerWSDLSource.h>
#include <Osmirex/WMSServer.h>
#include <ole/comptr.h>
#include <ole/numbers.h>

#include "DynamicMapping.h"
#include "FormInput.h"
#include "MultipartUpload.h"

namespace http = boost::beast::http;

namespace {

constexpr const char kJsonType[] = "application/json; charset=utf-8";
// The host's own log records.
constexpr long kAccessLogCode = 10900;
// Built on first use, which the language makes thread-safe for a local static; handlers run on
// several threads.
const ServerLogger& HostLogger() {
  static const ServerLogger logger(L"ovra-host");
  return logger;
}

std::string Utf8(const std::wstring& text) { return String(text.c_str()).ToUtf8(); }

// Percent escapes of a path segment ('+' stays itself). False when malformed or holding
// a NUL.
bool DecodePathSegment(std::string_view text, std::string* out) {
  // The form decoder would read '+' as a blank, so it is escaped first: "a+b" goes in as "a%2Bb"
  // and comes out as "a+b".
  std::string escaped;
  for (char c : text) escaped += c == '+' ? std::string("%2B") : std::string(1, c);
  return DecodeFormComponent(escaped, out) && out->find('\0') == std::string::npos;
}

HttpResponse JsonResponse(unsigned status, std::string body) {
  // 11 means HTTP/1.1. The server replaces the version with that of the request before it sends
  // the answer.
  HttpResponse response(static_cast<http::status>(status), 11);
  response.set(http::field::content_type, kJsonType);
  response.body() = std::move(body);
  return response;
}

std::string WriteJSON(const rapidjson::Document& doc) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  doc.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string BytesOf(SAFEARRAY* array) {
  std::string bytes;
  // Only a one-dimensional array of single bytes is read; a null or other array gives an empty
  // text. The bytes are copied, so the caller can destroy the array afterwards.
  if (!array || array->cDims != 1 || array->cbElements != 1) return bytes;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return bytes;
  bytes.assign(static_cast<const char*>(data), array->rgsabound[0].cElements);
  SafeArrayUnaccessData(array);
  return bytes;
}

// The REST error code of an error answer ({"error": {"code": n}}), or 0.
unsigned ErrorStatus(const std::string& body) {
  // Error answers are written as {"error": ...}; other bodies are not parsed.
  if (body.rfind("{\"error\"", 0) != 0) return 0;
  rapidjson::Document doc;
  if (!QzParseJSONDocument(body, &doc).Ok() || !doc.IsObject()) return 0;
  auto error = doc.FindMember("error");
  if (error == doc.MemberEnd() || !error->value.IsObject()) return 0;
  auto code = error->value.FindMember("code");
  if (code == error->value.MemberEnd() || !code->value.IsInt()) return 0;
  const int status = code->value.GetInt();
  // A code that is no HTTP error becomes 500, while a code such as 498 is passed on as it is.
  return status >= 400 && status <= 599 ? static_cast<unsigned>(status) : 500;
}

std::string FileType(const std::filesystem::path& file, const std::string& bytes) {
  std::string extension = file.extension().string();
  // The extension comes with its dot, which the format table and the comparisons below do not
  // have.
  if (!extension.empty()) extension.erase(0, 1);
  // A mixed-format image is a PNG or a JPEG, as its bytes say.
  if (String::FromUtf8(extension).EqualsNoCase(L"mix") && bytes.size() > 3)
    return bytes.compare(0, 4, "\x89PNG") == 0 ? "image/png" : "image/jpeg";
  // Table rows without an extension or a MIME type are passed over; the names compare without
  // regard to case.
  for (const KRG::ImageFormatInfo& format : KRG::ImageFormatTable())
    if (format.extension && format.mimeType && String(format.extension).EqualsNoCase(String::FromUtf8(extension).c_str()))
      return String(format.mimeType).ToUtf8();
  if (String::FromUtf8(extension).EqualsNoCase(L"nmf")) return "application/xml";
  if (String::FromUtf8(extension).EqualsNoCase(L"lyr") || String::FromUtf8(extension).EqualsNoCase(L"json"))
    return kJsonType;
  return "application/octet-stream";
}

// A large attachment the service wrote as a file ({"outputPath", "name", "contentType"}):
// the client is sent to the file's URL in the output folder, which the host serves; the
// server's own path is not passed on. A path outside the folder is no answer.
HttpResponse OutputFileAnswer(const RoutedService& service, const std::string& body) {
  rapidjson::Document file;
  if (service.outputDirectory.empty() || !QzParseJSONDocument(body, &file).Ok() || !file.IsObject())
    return RestRouter::Error(500, "Unable to complete operation.", "the service's file answer cannot be read");
  // A member that is missing or no string reads as empty.
  auto text = [&](const char* name) -> std::string {
    auto it = file.FindMember(name);
    return it != file.MemberEnd() && it->value.IsString() ? it->value.GetString() : std::string();
  };
  std::error_code ec;
  // Both paths are resolved, links and ".." included, so the comparison below is between real
  // locations.
  const std::filesystem::path folder = std::filesystem::canonical(service.outputDirectory, ec);
  const std::filesystem::path path =
      ec ? std::filesystem::path() : std::filesystem::canonical(std::filesystem::path(text("outputPath")), ec);
  // The file must lie directly in the output folder; one in a subfolder is refused here.
  if (ec || path.parent_path() != folder || !std::filesystem::is_regular_file(path, ec))
    return RestRouter::Error(500, "Unable to complete operation.", "the service's file is not in its output folder");
  const std::string url = service.outputURL + "/" + path.filename().string();
  rapidjson::Document answer(rapidjson::kObjectType);
  auto& a = answer.GetAllocator();
  answer.AddMember("url", rapidjson::Value(url.c_str(), a), a);
  answer.AddMember("name", rapidjson::Value(text("name").c_str(), a), a);
  answer.AddMember("contentType", rapidjson::Value(text("contentType").c_str(), a), a);
  // The answer carries the URL twice: in the Location header for clients that follow redirects,
  // and in the JSON with the name and content type.
  HttpResponse response = JsonResponse(303, WriteJSON(answer));
  response.set(http::field::location, url);
  return response;
}

}  // namespace

std::string PrettyJSON(const std::string& json) {
  rapidjson::Document doc;
  // Text that does not parse is returned unchanged, so the caller needs no check of its own.
  if (!QzParseJSONDocument(json, &doc).Ok()) return json;
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  doc.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::wstring AccessLogLine(const HttpRequest& request, const HttpResponse& response, double milliseconds) {
  std::string path(request.target());
  // The query is cut off, so parameters do not reach the log. A line reads like "GET
  // /rest/services 200 512 3.4ms", with the body's size before the time.
  path = path.substr(0, path.find('?'));
  const std::string line = std::string(request.method_string()) + " " + path + " " +
                           std::to_string(response.result_int()) + " " + std::to_string(response.body().size()) +
                           " " + ole::FormatDouble(milliseconds, 'f', 1) + "ms";
  return String::FromUtf8(line).c_str();
}

HttpResponse RestRouter::Error(unsigned status, const std::string& message, const std::string& detail) {
  rapidjson::Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  // The result has the form {"error": {"code": 404, "message": "...", "details": ["..."]}};
  // without a detail the array is there but empty. The code in the body equals the HTTP status.
  rapidjson::Value error(rapidjson::kObjectType), details(rapidjson::kArrayType);
  if (!detail.empty()) details.PushBack(rapidjson::Value(detail.c_str(), a), a);
  error.AddMember("code", status, a);
  error.AddMember("message", rapidjson::Value(message.c_str(), a), a);
  error.AddMember("details", details, a);
  doc.AddMember("error", error, a);
  return JsonResponse(status, WriteJSON(doc));
}

void RestRouter::Add(RoutedService service) {
  // The name is copied out first because the service itself is moved into the map together with
  // it.
  std::wstring name = service.name;
  // The first service marked as a dynamic host keeps that role; later ones are ordinary entries.
  if (service.dynamicHost && dynamicHostName_.empty()) dynamicHostName_ = name;
  services_.emplace(std::move(name), std::move(service));
}

HttpResponse RestRouter::Handle(const HttpRequest& request) const {
  const auto start = std::chrono::steady_clock::now();
  const std::string target(request.target());
  const std::string path = target.substr(0, target.find('?'));
  // Requests are logged by the host until a configured service is matched, whose own logger then
  // takes over. Requests that the dynamic host answers for another name stay in the host's log.
  const ServerLogger* logger = &HostLogger();
  // The routing is a lambda so that each of its returns, errors included, still passes the log
  // call below.
  HttpResponse response = [&]() -> HttpResponse {
    std::vector<std::string> segments;
    // The path is split before it is decoded, so an encoded slash does not start a new segment.
    // Starting at 1 skips the leading slash.
    size_t begin = 1;
    if (path.empty() || path.front() != '/') return Error(400, "Bad request", "the path must start with '/'");
    while (begin <= path.size()) {
      size_t end = path.find('/', begin);
      if (end == std::string::npos) end = path.size();
      std::string segment;
      if (!DecodePathSegment(std::string_view(path).substr(begin, end - begin), &segment))
        return Error(400, "Bad request", "malformed percent-encoding in the path");
      // Tested after decoding, so the escaped forms of the dots are caught as well.
      if (segment == "." || segment == "..") return Error(404, "Not found", path);
      // Empty segments are dropped: "/rest//services/" gives the same two segments as
      // "/rest/services".
      if (!segment.empty()) segments.push_back(std::move(segment));
      begin = end + 1;
    }
    if (segments.size() >= 2 && segments[0] == "rest" && segments[1] == "services") {
      if (segments.size() == 2) {
        FormInput input;
        std::string error;
        const size_t query = target.find('?');
        // Only the format is taken from the listing's query, yet a malformed query is still
        // refused.
        if (query != std::string::npos && !ParseFormInput(std::string_view(target).substr(query + 1), &input, &error))
          return Error(400, "Bad request", error);
        return Listing(request, input.format);
      }
      // The type word may also be part of a folder's name or of a resource, so each place where it
      // occurs is tried until a service fits. For /rest/services/City/Roads/MapServer/0, k is 4,
      // the name "City/Roads" and the resource "0".
      for (size_t k = 3; k < segments.size(); ++k) {
        if (segments[k] != "MapServer" && segments[k] != "SymbolServer") continue;
        std::string name = segments[2];
        for (size_t i = 3; i < k; ++i) name += "/" + segments[i];
        auto found = services_.find(String::FromUtf8(name).c_str());
        if (found == services_.end()) continue;
        // A service found under the right name but of the other type does not end the search.
        if (found->second.restType != segments[k]) continue;
        std::string resource;
        for (size_t i = k + 1; i < segments.size(); ++i) resource += (resource.empty() ? "" : "/") + segments[i];
        logger = found->second.logger.get();
        // The WMS endpoint is reachable below the REST path too, and is not passed to the REST
        // handler as a resource.
        if (resource == "WMSServer" && segments[k] == "MapServer") return ServeWMS(found->second, request);
        return ServeRest(found->second, request, resource);
      }
      // Reached only when no configured service fits, so configured names take precedence over
      // dynamic ones.
      if (HttpResponse dynamic; ServeDynamic(segments, request, &dynamic)) return dynamic;
      return Error(404, "Not found", "no service at " + path);
    }
    if (segments.size() >= 4 && segments[0] == "services" && segments.back() == "WMSServer" &&
        segments[segments.size() - 2] == "MapServer") {
      std::string name = segments[1];
      // The loop stops before the last two segments: /services/City/Roads/MapServer/WMSServer
      // gives the name "City/Roads".
      for (size_t i = 2; i + 2 < segments.size(); ++i) name += "/" + segments[i];
      auto found = services_.find(String::FromUtf8(name).c_str());
      if (found == services_.end()) {
        std::string dynamicName;
        // The range ends before "MapServer", so it covers only the parts of the name.
        if (const RoutedService* host = DynamicHost(segments, 1, segments.size() - 2, &dynamicName))
          return ServeWMS(*host, request, dynamicName);
        return Error(404, "Not found", "no service at " + path);
      }
      logger = found->second.logger.get();
      return ServeWMS(found->second, request);
    }
    if (segments.size() >= 4 && segments[0] == "soap" && segments[1] == "services" && segments.back() == "MapServer") {
      std::string name = segments[2];
      // Here one segment follows the name, so the loop stops before the last.
      for (size_t i = 3; i + 1 < segments.size(); ++i) name += "/" + segments[i];
      auto found = services_.find(String::FromUtf8(name).c_str());
      if (found == services_.end()) {
        std::string dynamicName;
        if (const RoutedService* host = DynamicHost(segments, 2, segments.size() - 1, &dynamicName))
          return ServeSoap(*host, request, dynamicName);
        return Error(404, "Not found", "no service at " + path);
      }
      logger = found->second.logger.get();
      return ServeSoap(found->second, request);
    }
    // Output files come last, so a prefix cannot hide the service paths above.
    for (const auto& [name, service] : services_) {
      const std::string& prefix = service.outputPrefix;
      // The prefix must be followed by a slash and at least one character: with "/output", the
      // path "/output/a.png" fits and "/outputs/a.png" does not. The length test also keeps the
      // index in the next line within the path.
      if (service.outputDirectory.empty() || path.size() <= prefix.size() + 1 || path.compare(0, prefix.size(), prefix) ||
          path[prefix.size()] != '/')
        continue;
      logger = service.logger.get();
      std::string file;
      // The rest is decoded in one piece, so an encoded slash becomes a separator here; ServeFile
      // checks the decoded name.
      if (!DecodePathSegment(std::string_view(path).substr(prefix.size() + 1), &file))
        return Error(400, "Bad request", "malformed percent-encoding in the path");
      return ServeFile(service, request, file);
    }
    return Error(404, "Not found", path);
  }();
  // Covers routing and the service's work, including the wait for a service object, but not the
  // request's wait for a worker or the sending of the answer.
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The level is asked first, so the line is not built when nothing would record it. A service may
  // have no logger.
  if (logger && logger->WillLog(3))
    logger->LogMessage(3, L"HttpServer", kAccessLogCode, AccessLogLine(request, response, ms).c_str());
  return response;
}

HttpResponse RestRouter::Listing(const HttpRequest& request, const std::string& format) const {
  if (request.method() != http::verb::get) return Error(405, "Method not allowed", "the listing answers GET");
  rapidjson::Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  rapidjson::Value services(rapidjson::kArrayType);
  for (const auto& [name, service] : services_) {
    rapidjson::Value entry(rapidjson::kObjectType);
    // Services in a folder are listed by their full name, such as "City/Roads"; the "folders"
    // array below stays empty.
    entry.AddMember("name", rapidjson::Value(Utf8(name).c_str(), a), a);
    entry.AddMember("type", rapidjson::Value(Utf8(service.pool->TypeName()).c_str(), a), a);
    services.PushBack(entry, a);
  }
  doc.AddMember("currentVersion", RESTSupport::kQzRESTVersion, a);
  doc.AddMember("folders", rapidjson::Value(rapidjson::kArrayType), a);
  doc.AddMember("services", services, a);
  const std::string body = WriteJSON(doc);
  return JsonResponse(200, format == "pjson" ? PrettyJSON(body) : body);
}

// Gathers the parameters of the query and the body into one text, parses them, calls the service's
// REST handler and translates its properties into HTTP headers. The resource is what followed the
// service type in the path, empty for the service itself.
HttpResponse RestRouter::ServeRest(const RoutedService& service, const HttpRequest& request,
                                   const std::string& resource) const {
  const std::string target(request.target());
  const size_t mark = target.find('?');
  // A POST keeps the parameters of its URL; those of the body are appended after them.
  std::string parameters = mark == std::string::npos ? std::string() : target.substr(mark + 1);
  MultipartUpload upload;  // its files are removed once the request is answered
  if (request.method() == http::verb::post) {
    const std::string type(request[http::field::content_type]);
    const std::string boundary = MultipartUpload::Boundary(type);
    // A boundary marks a multipart body. A multipart type that names none falls through to the 415
    // below.
    if (!boundary.empty()) {
      if (service.uploadsDirectory.empty()) return Error(400, "Bad request", "the service takes no uploads");
      std::string why;
      switch (upload.Read(request.body(), boundary, service.uploadsDirectory, service.maxUploadBytes, &why)) {
        case MultipartUpload::Result::Ok:
          // From here on an upload looks like any form: a file is a parameter whose value is the
          // JSON with its stored path.
          if (!upload.FormText().empty()) parameters += (parameters.empty() ? "" : "&") + upload.FormText();
          break;
        case MultipartUpload::Result::TooLarge:
          return Error(413, "Request too large", why);
        case MultipartUpload::Result::StoreFailed:
          return Error(500, "Unable to complete operation.", why);
        default:
          return Error(400, "Bad request", why);
      }
    } else if (!type.empty() && type.rfind("application/x-www-form-urlencoded", 0) != 0)
      return Error(415, "Unsupported media type", "POST takes application/x-www-form-urlencoded parameters");
    // A POST without a content type is read as a urlencoded form.
    if (boundary.empty() && !request.body().empty()) parameters += (parameters.empty() ? "" : "&") + request.body();
  } else if (request.method() != http::verb::get) {
    return Error(405, "Method not allowed", "the REST API answers GET and POST");
  }
  FormInput input;
  std::string error;
  if (!ParseFormInput(parameters, &input, &error)) return Error(400, "Unable to parse the parameters", error);
  // The service is asked for plain "json" when the client wants "pjson"; the indenting is done
  // here at the end.
  const bool pretty = input.format == "pjson";
  const std::string format = pretty ? "json" : input.format;

  rapidjson::Document properties(rapidjson::kObjectType);
  auto& a = properties.GetAllocator();
  auto aggregate = input.values.find("aggregate");
  // Only the exact text "true" switches this on.
  properties.AddMember("Aggregate", aggregate != input.values.end() && aggregate->second == "true", a);
  // The client's tag is handed to the service, which decides whether its answer has changed and
  // reports that as "Not-Modified".
  const std::string tag(request[http::field::if_none_match]);
  if (!tag.empty()) properties.AddMember("ETAG", rapidjson::Value(tag.c_str(), a), a);

  HttpResponse refusal;
  // Leased only after the parameters have parsed, so a malformed request does not occupy a service
  // object.
  std::unique_ptr<ServicePool::Lease> lease = Lease(service, &refusal);
  if (!lease) return refusal;
  ComPtr<IRESTRequestHandler> handler;
  if (FAILED(handler.QueryFrom(lease->Object())))
    return Error(500, "Unable to complete operation.", "the service answers no REST requests");
  // The name comes from the NameScope that ServeDynamic opens around this call, not from an
  // argument; it is empty for a configured service.
  const std::string& dynamicName = DynamicSelection::RequestedName();
  DynamicSelection selection(dynamicName.empty() ? nullptr : lease->Object(), dynamicName);
  if (!dynamicName.empty() && !selection.Ok()) return Error(404, "Not found", "no service " + dynamicName);

  const std::wstring& capabilities = service.pool->Capabilities();
  BString caps = capabilities.empty() ? BString() : BString(capabilities.c_str());
  BString responseProperties;
  SAFEARRAY* body = nullptr;
  HRESULT hr = handler->HandleRESTRequest(caps, BString(String::FromUtf8(resource).c_str()), BString(L""),
                                          BString(String::FromUtf8(input.json).c_str()),
                                          BString(String::FromUtf8(format).c_str()),
                                          BString(String::FromUtf8(WriteJSON(properties)).c_str()),
                                          responseProperties.Out(), &body);
  // The bytes are copied out before the array is destroyed, and the array is destroyed whether or
  // not the call succeeded.
  std::string bytes = BytesOf(body);
  if (body) SafeArrayDestroy(body);
  // Clears the error info of this worker thread, so that it does not linger into the next request
  // the thread serves.
  SetErrorInfo(0, nullptr);
  // The selection is undone while the lease still holds the object; after the reset another
  // request may be using it.
  selection.Release();
  lease.reset();

  // An error body decides the status even if the call itself succeeded, and it is passed on with
  // the service's own message. Only a failed call without such a body gets the general answer
  // below.
  unsigned status = ErrorStatus(bytes);
  if (!status && FAILED(hr)) return Error(500, "Unable to complete operation.");
  HttpResponse response(static_cast<http::status>(status ? status : 200), 11);
  std::string contentType = "application/octet-stream";
  rapidjson::Document answer;
  const std::string answerText = responseProperties.ToUtf8();
  // The properties are optional: if they are empty or do not parse, the answer goes out as plain
  // bytes with the default type.
  if (!answerText.empty() && QzParseJSONDocument(answerText, &answer).Ok() && answer.IsObject()) {
    auto text = [&](const char* name) -> std::string {
      auto it = answer.FindMember(name);
      return it != answer.MemberEnd() && it->value.IsString() ? it->value.GetString() : std::string();
    };
    if (!text("Content-Type").empty()) contentType = text("Content-Type");
    if (!text("ETag").empty()) response.set(http::field::etag, text("ETag"));
    if (!text("Cache-Control").empty()) response.set(http::field::cache_control, text("Cache-Control"));
    // For such an answer the bytes are a description of the file and not its content. An error
    // keeps its body and does not come this way.
    if (text("returnType") == "file" && !status && SUCCEEDED(hr)) return OutputFileAnswer(service, bytes);
    // A 304 has no body, so it returns before the type and bytes are set, but keeps the ETag and
    // Cache-Control headers set above.
    auto notModified = answer.FindMember("Not-Modified");
    if (notModified != answer.MemberEnd() && notModified->value.IsBool() && notModified->value.GetBool()) {
      response.result(http::status::not_modified);
      return response;
    }
  }
  response.set(http::field::content_type, contentType);
  // Only a body that begins like JSON is indented, so images and other binary answers keep their
  // bytes.
  if (pretty && !bytes.empty() && (bytes.front() == '{' || bytes.front() == '[')) bytes = PrettyJSON(bytes);
  response.body() = std::move(bytes);
  return response;
}

// Gives the dynamic host's entry for the name in segments [begin, end), or null when there is no
// host or the range does not fit. The name may have one or two parts: "Roads", or "City/Roads"
// with a folder.
const RoutedService* RestRouter::DynamicHost(const std::vector<std::string>& segments, size_t begin, size_t end,
                                             std::string* name) const {
  if (dynamicHostName_.empty() || end <= begin || end - begin > 2 || end > segments.size()) return nullptr;
  auto host = services_.find(dynamicHostName_);
  if (host == services_.end()) return nullptr;
  *name = segments[begin];
  if (end - begin == 2) *name += "/" + segments[begin + 1];
  return &host->second;
}

// Returns false when the path is none for the dynamic host, and the caller then answers 404; true
// means `out` is filled, be it with an error.
bool RestRouter::ServeDynamic(const std::vector<std::string>& segments, const HttpRequest& request,
                              HttpResponse* out) const {
  // rest/services/[folder/]service/MapServer[/resource...]
  size_t k = 3;
  while (k < segments.size() && k <= 4 && segments[k] != "MapServer") ++k;
  // The type word must stand at index 3 or 4. rest/services/City/Roads/MapServer/3 gives k = 4,
  // the name "City/Roads" and the resource "3"; a deeper folder is not matched.
  if (k >= segments.size() || k > 4 || segments[k] != "MapServer") return false;
  std::string name;
  const RoutedService* host = DynamicHost(segments, 2, k, &name);
  if (!host) return false;
  std::string resource;
  for (size_t i = k + 1; i < segments.size(); ++i) resource += (resource.empty() ? "" : "/") + segments[i];
  if (resource == "WMSServer") {
    *out = ServeWMS(*host, request, name);
    return true;
  }
  // ServeRest picks up the name through this scope, so it has to stay open for the whole call. The
  // WMS branch passes the name as an argument instead.
  DynamicSelection::NameScope scope(name);
  *out = ServeRest(*host, request, resource);
  return true;
}

// Returns a lease, or null with `refusal` filled, which the callers send as it stands.
std::unique_ptr<ServicePool::Lease> RestRouter::Lease(const RoutedService& service, HttpResponse* refusal) const {
  HRESULT activation = S_OK;
  std::string failure;
  // The wait counts from when the request was read: its wait for a worker is part of it.
  std::unique_ptr<ServicePool::Lease> lease =
      service.pool->Acquire(HttpServer::RemainingWait(poolWait_), &activation, &failure);
  // Without a lease, a failed activation is a 500 and an exhausted wait is a 503, which tells the
  // client that a later try may succeed.
  if (!lease && FAILED(activation))
    *refusal = Error(500, "Unable to complete operation.",
                     "the service failed to activate" + (failure.empty() ? std::string() : ": " + failure));
  else if (!lease)
    *refusal = Error(503, "Service unavailable", "every service object is busy; try again later");
  return lease;
}

// Answers a SOAP envelope posted as the body, or the service's WSDL. An empty dynamicName means
// the service itself.
HttpResponse RestRouter::ServeSoap(const RoutedService& service, const HttpRequest& request,
                                   const std::string& dynamicName) const {
  const std::string target(request.target());
  const size_t mark = target.find('?');
  const std::string query = mark == std::string::npos ? std::string() : target.substr(mark + 1);
  // The whole query must be "wsdl" in one of these two spellings; with further parameters it is
  // not recognised.
  const bool wsdl = request.method() == http::verb::get && (query == "wsdl" || query == "WSDL");
  if (!wsdl && request.method() != http::verb::post)
    return Error(405, "Method not allowed", "the SOAP endpoint answers POST, and GET ?wsdl");
  if (!wsdl) {
    const std::string type(request[http::field::content_type]);
    // The first is the media type of SOAP 1.1, the second that of SOAP 1.2. Comparing only the
    // start lets a charset parameter follow.
    if (type.rfind("text/xml", 0) != 0 && type.rfind("application/soap+xml", 0) != 0)
      return Error(415, "Unsupported media type", "a SOAP request is text/xml");
  }

  HttpResponse refusal;
  std::unique_ptr<ServicePool::Lease> lease = Lease(service, &refusal);
  if (!lease) return refusal;
  DynamicSelection selection(dynamicName.empty() ? nullptr : lease->Object(), dynamicName);
  if (!dynamicName.empty() && !selection.Ok()) return Error(404, "Not found", "no service " + dynamicName);
  // A dynamic service's endpoint: the host's with the service's name in its place.
  const std::string address =
      dynamicName.empty() ? service.soapAddress
                          : service.soapAddress.substr(0, service.soapAddress.find("/soap/services/")) +
                                "/soap/services/" + dynamicName + "/MapServer";

  HttpResponse response(http::status::ok, 11);
  response.set(http::field::content_type, "text/xml; charset=utf-8");
  if (wsdl) {
    // The description comes from the service object, which is why a GET needs a lease as well. The
    // address passed in is the endpoint worked out above, so a dynamic service is described under
    // its own name.
    ComPtr<IMapServerWSDLSource> source;
    BString text;
    if (FAILED(source.QueryFrom(lease->Object())) ||
        FAILED(source->GetWSDL(BString(String::FromUtf8(address).c_str()), text.Out())))
      return Error(500, "Unable to complete operation.", "the service describes no SOAP interface");
    response.body() = text.ToUtf8();
    return response;
  }
  ComPtr<IRequestHandler> handler;
  if (FAILED(handler.QueryFrom(lease->Object())))
    return Error(500, "Unable to complete operation.", "the service answers no SOAP requests");
  const std::wstring& capabilities = service.pool->Capabilities();
  BString caps = capabilities.empty() ? BString() : BString(capabilities.c_str());
  BString answer;
  const HRESULT hr =
      handler->HandleStringRequest(caps, BString(String::FromUtf8(request.body()).c_str()), answer.Out());
  SetErrorInfo(0, nullptr);
  // As in ServeRest, the selection ends before the object returns to the pool.
  selection.Release();
  lease.reset();
  // A failure comes back as a SOAP fault envelope.
  if (FAILED(hr)) response.result(http::status::internal_server_error);
  // A fault envelope goes out with the 500 set above; without any text the client gets the JSON
  // error instead.
  if (answer.IsEmpty()) return Error(500, "Unable to complete operation.");
  response.body() = answer.ToUtf8();
  return response;
}

namespace {

// A key-value query with each name and value percent-decoded ('+' a blank). An '&' that an
// SLD body, SLD address or layer definition held encoded stays encoded ("%26"), so that it
// does not split the value.
bool DecodeWMSQuery(std::string_view query, std::string* out, std::string* error) {
  // "STYLES=x%26WIDTH=5" comes out as "STYLES=x&WIDTH=5", two parameters, while "SLD=p%26q" keeps
  // its escape and stays one.
  out->clear();
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view item = query.substr(start, end - start);
    start = end + 1;
    // Doubled or trailing ampersands leave no empty parameter: "a=1&&b=2" becomes "a=1&b=2".
    if (item.empty()) continue;
    // An item without '=' is a name alone and is written back without one. Later equals signs
    // belong to the value.
    const size_t equals = item.find('=');
    std::string name, value;
    if (!DecodeFormComponent(item.substr(0, equals), &name) ||
        (equals != std::string_view::npos && !DecodeFormComponent(item.substr(equals + 1), &value))) {
      *error = "malformed percent-encoding in the query";
      return false;
    }
    auto keep = [](const std::string& text) {
      std::string kept;
      for (char c : text) kept += c == '&' ? std::string("%26") : std::string(1, c);
      return kept;
    };
    // The service's advertised URLs (legends, styles, schema) write the ampersands of their
    // query as "%26", so a decoded '&' separates parameters too, except in the values that
    // carry a document, an address or clauses of their own.
    std::string lower = name;
    // WMS parameter names do not depend on case, so the comparison uses a lower-case copy while
    // the output keeps the client's spelling.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool ownText = lower == "sld_body" || lower == "sld" || lower == "layerdefs";
    if (!out->empty()) *out += '&';
    *out += keep(name);
    if (equals != std::string_view::npos) *out += "=" + (ownText ? keep(value) : value);
  }
  return true;
}

// The MIME type of a content type the WMS extension answers: its format names of the 1.0.0
// dialect and its PNG variants are no MIME types of their own.
std::string WMSMimeType(const std::string& contentType) {
  // Both sides are lowered before they are compared, so "IMAGE/PNG24" gives "image/png". A type
  // not in the table is returned as it came.
  static const std::pair<const char*, const char*> kTypes[] = {{"WMS_XML", "application/vnd.ogc.se_xml"},
                                                               {"XML", "text/xml"},
                                                               {"image/png8", "image/png"},
                                                               {"image/png24", "image/png"},
                                                               {"image/png32", "image/png"}};
  std::string lower = contentType;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, type] : kTypes) {
    std::string known = name;
    for (char& c : known) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == known) return type;
  }
  return contentType;
}

}  // namespace

// Brings a query, form or XML request into the XML form that the extension's get_Data takes, and
// sends back its bytes. An empty dynamicName means the service's own extension.
HttpResponse RestRouter::ServeWMS(const RoutedService& service, const HttpRequest& request,
                                  const std::string& dynamicName) const {
  const std::string target(request.target());
  const size_t mark = target.find('?');
  std::string query = mark == std::string::npos ? std::string() : target.substr(mark + 1);
  bool xmlBody = false;
  if (request.method() == http::verb::post) {
    const std::string type(request[http::field::content_type]);
    if (type.rfind("text/xml", 0) == 0 || type.rfind("application/xml", 0) == 0) {
      // An XML body is already in the form get_Data takes, so the query is neither decoded nor
      // converted.
      xmlBody = true;
    } else if (type.rfind("application/x-www-form-urlencoded", 0) == 0) {
      // The form replaces the URL's query here, whereas ServeRest joins the two.
      query = request.body();
    } else {
      return Error(415, "Unsupported media type", "a WMS request is a query, a urlencoded form or XML");
    }
  } else if (request.method() != http::verb::get) {
    return Error(405, "Method not allowed", "the WMS endpoint answers GET and POST");
  }
  std::string decoded, error;
  if (!xmlBody && !DecodeWMSQuery(query, &decoded, &error)) return Error(400, "Bad request", error);

  HttpResponse refusal;
  std::unique_ptr<ServicePool::Lease> lease = Lease(service, &refusal);
  if (!lease) return refusal;
  DynamicSelection selection(dynamicName.empty() ? nullptr : lease->Object(), dynamicName);
  if (!dynamicName.empty() && !selection.Ok()) return Error(404, "Not found", "no service " + dynamicName);
  std::unique_ptr<DynamicWMSExtension> own;
  ComPtr<IWMSServer> wms;
  std::wstring allowed = service.wmsAllowedRequests;
  if (!dynamicName.empty()) {
    // A dynamic service gets an extension made for this request on the leased object, with its own
    // list of allowed requests in place of the configured one.
    own = std::make_unique<DynamicWMSExtension>(lease->Object(), dynamicName);
    wms = own->Get();
    allowed = own->AllowedRequests();
  } else if (IUnknown* extension = lease->Extension(L"WMSServer")) {
    wms.QueryFrom(extension);
  }
  // Covers both a service without the extension and one whose extension lacks the interface.
  if (!wms) return Error(404, "Not found", "the service has no WMS extension");
  // One lease for both calls: the extension keeps the request's state between them.
  BString xml;
  if (xmlBody) {
    xml = BString(String::FromUtf8(request.body()).c_str());
  } else if (FAILED(wms->GetToPost(BString(String::FromUtf8(decoded).c_str()), xml.Out()))) {
    SetErrorInfo(0, nullptr);
    return Error(500, "Unable to complete operation.", "the WMS request cannot be read");
  }
  BString contentType;
  SAFEARRAY* bytes = nullptr;
  const HRESULT hr = wms->get_Data(BString(allowed.c_str()), xml, contentType.Out(), &bytes);
  SetErrorInfo(0, nullptr);
  // Taken down in reverse order of creation: the interface, the extension made for the request,
  // the selection and last the lease, since each was obtained from what is released after it.
  wms = nullptr;
  own.reset();
  selection.Release();
  lease.reset();
  std::string body = bytes ? BytesOf(bytes) : std::string();
  if (bytes) SafeArrayDestroy(bytes);
  // An empty body counts as a failure even when the call reports success.
  if (FAILED(hr) || body.empty()) return Error(500, "Unable to complete operation.", "the WMS request gave no answer");
  HttpResponse response(http::status::ok, 11);
  response.set(http::field::content_type, WMSMimeType(contentType.ToUtf8()));
  response.body() = std::move(body);
  return response;
}

// Sends one file of the service's output folder. A refused name and a missing file get the same
// 404.
HttpResponse RestRouter::ServeFile(const RoutedService& service, const HttpRequest& request,
                                   const std::string& name) const {
  if (request.method() != http::verb::get) return Error(405, "Method not allowed", "files answer GET");
  // Plain names inside the folder (a dynamic service's files lie in its subfolder): no
  // hidden or relative names, no backslashes; the file found must stay inside the folder.
  bool plain = !name.empty() && name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
  for (size_t begin = 0; plain && begin <= name.size();) {
    size_t end = name.find('/', begin);
    if (end == std::string::npos) end = name.size();
    // Each part must be non-empty and must not begin with a dot. That rules out "..", hidden
    // names, "a//b", a leading slash and a trailing one, while "Roads_MapServer/a.png" passes.
    plain = end > begin && name[begin] != '.';
    begin = end + 1;
  }
  if (!plain) return Error(404, "Not found", "no such file");
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::canonical(service.outputDirectory, ec);
  if (ec) return Error(404, "Not found", "no such file");
  // Resolves links, so a link that leads out of the folder shows its real target to the check
  // below. A missing file fails here.
  const std::filesystem::path file = std::filesystem::canonical(folder / name, ec);
  // For a file inside the folder the relative path starts with a plain name; for one outside it
  // starts with "..".
  const std::filesystem::path relative = ec ? std::filesystem::path() : file.lexically_relative(folder);
  if (ec || relative.empty() || *relative.begin() == ".." || !std::filesystem::is_regular_file(file, ec))
    return Error(404, "Not found", "no such file");
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Error(500, "Unable to complete operation.", "the file cannot be read");
  HttpResponse response(http::status::ok, 11);
  // Worked out after reading, because the type of a mixed-format image depends on its first bytes.
  response.set(http::field::content_type, FileType(file, bytes));
  response.body() = std::move(bytes);
  return response;
}
