// The two operations of the symbol service: "generateImage" and "generateSymbol".
#include <filesystem>

#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "operations/ImageFormats.h"
#include "webresources/SvgSymbolJSON.h"
#include "webresources/SymbolServer.h"

namespace ovra {
namespace {

const wchar_t kImageMethod[] = L"HandleREST_GenerateImage";
const wchar_t kSymbolMethod[] = L"HandleREST_GenerateSymbol";

std::wstring Message(UINT id) { return String(id, ResourceModule()).str(); }

// The request parameters; null when the input is not a JSON object.
ComPtr<IJSONObject> ReadInput(const wchar_t* input) {
  ComPtr<IJSONObject> parameters = CreateJSONObject();
  if (!parameters) return nullptr;
  // Member names match in any case, so "webStyle" is found as "webstyle".
  parameters->SetCaseSensitive(VARIANT_FALSE);
  // Null or empty input is no error here: it yields an empty object, and the operation then
  // reports the parameter it misses instead of malformed input.
  if (input && *input && FAILED(parameters->FromJSONString(BString(input)))) return nullptr;
  return parameters;
}

// A text member; a whole number is taken as its digits (an item id may be all digits).
std::wstring TextMember(IJSONObject* json, const wchar_t* name) {
  // The type stays ovraJSONNone for a missing member. That, like an object, an array or a
  // fraction, ends in empty text, so callers need to test only for empty.
  ovraJSONType type = ovraJSONNone;
  json->GetMemberType(BString(name), &type);
  BString text;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (type == ovraJSONString && SUCCEEDED(json->GetString(BString(name), text.Out(), &found)) && found)
    return text.str();
  if (type == ovraJSONInteger) {
    Variant value;
    if (SUCCEEDED(json->GetValue(BString(name), &value, &found)) && found &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR)) && value.vt == VT_BSTR)
      return value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) : std::wstring();
  }
  return L"";
}

// The uploads folder of the host, resolved; empty outside a server host or without one.
std::filesystem::path UploadsFolder() {
  auto configuration = QzGetHostConfiguration();
  if (!configuration || configuration->platform.uploadsDirectory.empty()) return {};
  std::error_code ec;
  // Resolved the same way as the file in AcceptableUpload, since the two paths are compared as
  // they stand. A folder that cannot be resolved comes back empty, which that check refuses.
  std::filesystem::path folder = std::filesystem::canonical(configuration->platform.uploadsDirectory, ec);
  return ec ? std::filesystem::path() : folder;
}

// An uploaded SVG: a regular file (no link) named *.svg; inside a server host it must be
// directly inside the uploads folder, outside one a local caller may name any such file.
bool AcceptableUpload(const std::wstring& path) {
  // File calls stop at a null character but the extension test sees the whole text: "a.txt", a
  // null and ".svg" would pass as SVG while a.txt is opened.
  if (path.empty() || path.find(L'\0') != std::wstring::npos) return false;
  const std::filesystem::path file(path);
  if (!String(file.extension().wstring().c_str()).EqualsNoCase(L".svg")) return false;
  std::error_code ec;
  // symlink_status looks at the link itself, where status would follow it and report the target as
  // regular. A missing file fails here too.
  if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::regular) return false;
  if (!ServerEnvHelpers::IsRunningInServer()) return true;
  const std::filesystem::path folder = UploadsFolder();
  if (folder.empty()) return false;
  // Resolving removes ".." and linked folders before the comparison. With uploads in /up,
  // /up/a.svg passes, while /up/sub/a.svg has the parent /up/sub and is refused.
  const std::filesystem::path resolved = std::filesystem::canonical(file, ec);
  return !ec && resolved.parent_path() == folder;
}

// Serves any content type, image types included. It replaces the response properties, and leaves
// them null when no object can be created; the answer still goes out. The handlers check
// responseProperties for null beforehand.
void AnswerJSONType(IJSONObject** responseProperties, const wchar_t* type) {
  ComPtr<IJSONObject> properties = CreateJSONObject();
  if (properties) properties->AddString(BString(L"Content-Type"), BString(type));
  if (*responseProperties) (*responseProperties)->Release();
  *responseProperties = properties.Detach();
}

}  // namespace

HRESULT SymbolServer::HandleREST_GenerateImage(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                               const RESTSupport::PathValues&, const wchar_t* operationInput,
                                               const wchar_t*, IJSONObject*, IJSONObject** responseProperties,
                                               VARIANT* response) {
  // A cast from void* adjusts no address, so the context must have been stored as a SymbolServer
  // pointer, not as one of its interfaces.
  auto* self = static_cast<SymbolServer*>(context);
  if (!self || !responseProperties || !response) return E_POINTER;
  ComPtr<IJSONObject> parameters = ReadInput(operationInput);
  // The temporary string from Message lives until the whole return expression ends, so its c_str()
  // stays valid throughout Fail.
  if (!parameters) return self->Fail(kImageMethod, 9003, Message(5092).c_str(), responseProperties, response);
  const std::wstring webStyle = TextMember(parameters, L"webstyle");
  if (webStyle.empty()) return self->Fail(kImageMethod, 9003, Message(5093).c_str(), responseProperties, response);

  BString error;
  // The shared pointer keeps the container object alive for this request even if another thread's
  // Put drops it from the cache meanwhile.
  std::shared_ptr<DictionaryContainer> container = self->Cache().Find(webStyle);
  HRESULT hr = S_OK;
  if (container) {
    // A known style is refreshed rather than registered again. If the refresh fails, the request
    // is answered with an error but the entry stays cached, so the next request tries the refresh
    // again.
    hr = RefreshDictionaryContainer(*container, webStyle.c_str(), error.Out());
  } else {
    auto made = std::make_shared<DictionaryContainer>();
    made->runningInServer = ServerEnvHelpers::IsRunningInServer();
    hr = InitDictionaryContainer(*made, webStyle.c_str(), error.Out());
    if (SUCCEEDED(hr)) {
      // Only a container that initialized successfully enters the cache. A failed one never gets
      // there, so Trim would not clean up after it; the other branch deletes its file instead.
      self->Cache().Put(webStyle, made);
      container = made;
    } else {
      DeleteRegisteredFile(*made);
    }
  }
  if (FAILED(hr))
    return self->Fail(kImageMethod, 9003, error.IsEmpty() ? Message(5094).c_str() : error.c_str(), responseProperties,
                      response);

  SAFEARRAY* image = nullptr;
  hr = GenerateSymbolImage(*container, parameters, self->Limits(), &image, error.Out());
  // Success without an image counts as a failure. The array belongs to this method until the
  // response takes it, so it is destroyed on this path.
  if (FAILED(hr) || !image) {
    if (image) SafeArrayDestroy(image);
    return self->Fail(kImageMethod, 9003, error.IsEmpty() ? Message(5097).c_str() : error.c_str(), responseProperties,
                      response);
  }
  BString format, mime;
  VARIANT_BOOL found = VARIANT_FALSE;
  // Read after the drawing, because parsing the image parameters puts "png32" into `parameters`
  // for an unknown format; an earlier read could give a type that does not fit the bytes.
  parameters->GetString(BString(L"imageformat"), format.Out(), &found);
  GetImageMimeType(found ? format : BString(L"png32"), image, mime);
  VariantClear(response);
  response->vt = VT_ARRAY;  // the array flag alone: the bytes go out as they are
  // From here the response owns the array, and it must not be destroyed in this method.
  response->parray = image;
  AnswerJSONType(responseProperties, mime.IsEmpty() ? L"image/png" : mime.c_str());
  SetErrorInfo(0, nullptr);
  return S_OK;
}

HRESULT SymbolServer::HandleREST_GenerateSymbol(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                                const RESTSupport::PathValues&, const wchar_t* operationInput,
                                                const wchar_t*, IJSONObject*, IJSONObject** responseProperties,
                                                VARIANT* response) {
  auto* self = static_cast<SymbolServer*>(context);
  if (!self || !responseProperties || !response) return E_POINTER;
  ComPtr<IJSONObject> parameters = ReadInput(operationInput);
  if (!parameters) return self->Fail(kSymbolMethod, 9004, Message(5092).c_str(), responseProperties, response);
  ComPtr<IJSONObject> svg;
  VARIANT_BOOL found = VARIANT_FALSE;
  ovraJSONType type = ovraJSONNone;
  parameters->GetMemberType(BString(L"svgImage"), &type);
  // The type test refuses an svgImage sent as text, even if that text is itself JSON.
  if (type != ovraJSONObject || FAILED(parameters->GetChild(BString(L"svgImage"), svg.GetAddressOf(), &found)) ||
      !found || !svg)
    return self->Fail(kSymbolMethod, 9004, Message(5101).c_str(), responseProperties, response);
  svg->SetCaseSensitive(VARIANT_FALSE);
  const std::wstring path = TextMember(svg, L"uploadedFilePath");
  // Must come before the conversion, which is handed this same path.
  if (!AcceptableUpload(path))
    return self->Fail(kSymbolMethod, 9004, Message(5102).c_str(), responseProperties, response);
  ComPtr<IJSONObject> symbol;
  // The converter's own failure code is dropped; the caller sees message 5103, also when it
  // succeeds without a symbol.
  if (FAILED(ConvertSvgToSymbolJSON(path.c_str(), symbol.GetAddressOf())) || !symbol)
    return self->Fail(kSymbolMethod, 9004, Message(5103).c_str(), responseProperties, response);
  VariantClear(response);
  response->vt = VT_UNKNOWN;
  response->punkVal = symbol.Detach();
  AnswerJSONType(responseProperties, L"application/json");
  SetErrorInfo(0, nullptr);
  return S_OK;
}

}  // namespace ovra
