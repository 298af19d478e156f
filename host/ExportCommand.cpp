#include "ExportCommand.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include <Carto/MapImage.h>
#include <Carto/RequestDescriptions.h>
#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerObjectHost.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

#include "service/MapServerInterfaces.h"

namespace {

constexpr CLSID kMapServiceClass = OLE_GUID("{84336D19-721E-44F6-8A6C-B8320C486679}");

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// Image format keywords of export requests and the engine's format codes.
struct FormatKeyword {
  const char* keyword;
  long code;
};
constexpr FormatKeyword kFormats[] = {{"bmp", 0},   {"jpg", 1},  {"tif", 3},   {"png", 4},   {"png8", 4},
                                      {"png24", 5}, {"emf", 6},  {"ps", 7},    {"pdf", 8},   {"ai", 9},
                                      {"gif", 10},  {"svg", 11}, {"svgz", 12}, {"png32", 13}};

bool FormatCode(const std::string& keyword, long* code) {
  for (const FormatKeyword& f : kFormats) {
    if (String::FromUtf8(keyword).EqualsNoCase(String::FromUtf8(f.keyword).c_str())) {
      *code = f.code;
      return true;
    }
  }
  return false;
}

std::string Utf8(const wchar_t* text) { return String(text).ToUtf8(); }

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// The thread's error info text, for a failure message.
std::string ErrorText() {
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, &info);
  BString description;
  if (info) info->GetDescription(description.Out());
  return description.ToUtf8();
}

int Fail(const std::string& what, HRESULT hr) {
  std::string detail = ErrorText();
  std::fprintf(stderr, "%s failed (%s)%s%s\n", what.c_str(), Hex(hr).c_str(), detail.empty() ? "" : ": ",
               detail.c_str());
  return 1;
}

bool ReadNumbers(const std::string& text, char separator, double* values, int count) {
  size_t start = 0;
  for (int i = 0; i < count; ++i) {
    size_t end = i + 1 < count ? text.find(separator, start) : text.size();
    if (end == std::string::npos) return false;
    const std::string part = text.substr(start, end - start);
    char* rest = nullptr;
    values[i] = std::strtod(part.c_str(), &rest);
    if (part.empty() || *rest) return false;
    start = end + 1;
  }
  return true;
}

// A count read as a double (a side, a factory code): finite and within 1 and the largest
// 32-bit value before it is converted, since converting one out of range is undefined.
bool ToCount(double value, long* count) {
  if (!std::isfinite(value) || value < 1 || value > static_cast<double>(std::numeric_limits<int32_t>::max()))
    return false;
  *count = static_cast<long>(value);
  return true;
}

// Relative document and output paths of the configuration are relative to its file.
void ResolvePaths(HostServiceConfiguration& service, const std::filesystem::path& base) {
  for (const wchar_t* key : {L"FilePath", L"OutputDir"}) {
    const Variant* value = HostConfiguration::FindProperty(service.properties, key);
    if (!value || value->vt != VT_BSTR) continue;
    std::filesystem::path path(value->bstrVal);
    if (path.is_relative()) path = (base / path).lexically_normal();
    HostConfiguration::SetProperty(service.properties, key, Variant(path.wstring().c_str()));
  }
}

template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid());
  return object;
}

// The request: the map area and spatial reference, and the image's format, return type
// and display.
HRESULT BuildRequest(const ExportOptions& options, long formatCode, IMapDescription** map, IImageDescription** image) {
  ComPtr<IMapDescription> description = Create<IMapDescription>(carto::CLSID_MapDescription);
  ComPtr<IImageType> type = Create<IImageType>(carto::CLSID_ImageType);
  ComPtr<IImageDisplay> display = Create<IImageDisplay>(carto::CLSID_ImageDisplay);
  ComPtr<IImageDescription> imageDescription = Create<IImageDescription>(carto::CLSID_ImageDescription);
  if (!description || !type || !display || !imageDescription) return E_NOINTERFACE;
  ComPtr<ISpatialReference> reference;
  if (options.spatialReference) {
    ComPtr<ISpatialReferenceFactory2> factory =
        Create<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
    HRESULT hr = factory ? factory->CreateSpatialReference(options.spatialReference, &reference) : E_NOINTERFACE;
    if (FAILED(hr)) return hr;
    description->put_SpatialReference(reference.As<IUnknown>());
  }
  if (options.hasExtent) {
    ComPtr<IEnvelope> envelope = Create<IEnvelope>(formix::CLSID_Envelope);
    ComPtr<IMapExtent> area = Create<IMapExtent>(carto::CLSID_MapExtent);
    if (!envelope || !area) return E_NOINTERFACE;
    envelope->PutCoords(options.extent[0], options.extent[1], options.extent[2], options.extent[3]);
    if (reference) envelope->putref_SpatialReference(reference);
    area->put_Extent(envelope.As<IUnknown>());
    description->put_MapArea(area);
  }
  type->put_Format(formatCode);
  type->put_ReturnType(options.outputPath.empty() ? 0 : 1);
  display->put_Width(options.width);
  display->put_Height(options.height);
  display->put_DPI(options.dpi);
  imageDescription->put_Type(type);
  imageDescription->put_Display(display);
  *map = description.Detach();
  *image = imageDescription.Detach();
  return S_OK;
}

HRESULT WriteBytes(SAFEARRAY* data, const std::string& path, size_t* written) {
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(data, 1, &lower);
  SafeArrayGetUBound(data, 1, &upper);
  void* bytes = nullptr;
  if (FAILED(SafeArrayAccessData(data, &bytes))) return E_FAIL;
  const size_t size = upper >= lower ? static_cast<size_t>(upper - lower + 1) : 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  SafeArrayUnaccessData(data);
  *written = size;
  return file ? S_OK : E_FAIL;
}

}  // namespace

bool ParseExportOptions(const std::vector<std::string>& arguments, ExportOptions* options, std::string* error) {
  if (arguments.empty()) {
    *error = "export needs a service configuration file";
    return false;
  }
  options->configurationPath = arguments[0];
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (i + 1 >= arguments.size()) {
      *error = name + " needs a value";
      return false;
    }
    const std::string& value = arguments[++i];
    double numbers[2] = {0, 0};
    bool ok = true;
    if (name == "--service") {
      options->serviceName = value;
    } else if (name == "--bbox") {
      ok = options->hasExtent = ReadNumbers(value, ',', options->extent, 4);
    } else if (name == "--size") {
      ok = ReadNumbers(value, 'x', numbers, 2) && ToCount(numbers[0], &options->width) &&
           ToCount(numbers[1], &options->height);
    } else if (name == "--dpi") {
      ok = ReadNumbers(value, ',', &options->dpi, 1) && options->dpi > 0;
    } else if (name == "--sr") {
      ok = ReadNumbers(value, ',', numbers, 1) && ToCount(numbers[0], &options->spatialReference);
    } else if (name == "--format") {
      long code = 0;
      ok = FormatCode(value, &code);
      options->format = value;
    } else if (name == "--out") {
      options->outputPath = value;
    } else {
      *error = "unknown option " + name;
      return false;
    }
    if (!ok) {
      *error = "cannot read " + name + " " + value;
      return false;
    }
  }
  return true;
}

int RunExport(void* module, const ExportOptions& options) {
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(module, "DllGetClassObject"));
  if (!getClassObject) {
    std::fprintf(stderr, "the module lacks its exports\n");
    return 1;
  }
  auto configuration = std::make_shared<HostConfiguration>();
  HRESULT hr = HostConfiguration::LoadFile(options.configurationPath, configuration.get());
  if (FAILED(hr)) return Fail("reading " + options.configurationPath, hr);
  if (configuration->services.empty()) {
    std::fprintf(stderr, "%s names no service\n", options.configurationPath.c_str());
    return 1;
  }
  HostServiceConfiguration* service = &configuration->services.front();
  if (!options.serviceName.empty()) {
    service = nullptr;
    for (HostServiceConfiguration& s : configuration->services)
      if (Utf8(s.name.c_str()) == options.serviceName) service = &s;
    if (!service) {
      std::fprintf(stderr, "%s does not configure %s\n", options.configurationPath.c_str(),
                   options.serviceName.c_str());
      return 1;
    }
  }
  ResolvePaths(*service, std::filesystem::absolute(options.configurationPath).parent_path());
  if (const Variant* output = HostConfiguration::FindProperty(service->properties, L"OutputDir");
      output && output->vt == VT_BSTR) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(output->bstrVal), ec);
  }
  const std::wstring serviceName = service->name, typeName = service->typeName;
  const std::wstring capabilities = service->capabilities;
  QzInstallHostConfiguration(configuration);

  // The service's class comes from the module: the host's registry hands its creation to
  // the module's class object.
  QzRegisterClass(kMapServiceClass, L"Osmirex", [getClassObject](IUnknown* outer, REFIID iid, void** out) {
    ComPtr<IClassFactory> factory;
    HRESULT result = getClassObject(kMapServiceClass, IID_IClassFactory, factory.OutVoid());
    return FAILED(result) ? result : factory->CreateInstance(outer, iid, out);
  });
  int exitCode = 1;
  {
    ServerObjectHost host;
    hr = host.Create(kMapServiceClass, serviceName.c_str(), typeName.c_str());
    if (FAILED(hr)) {
      exitCode = Fail("constructing the service " + Utf8(serviceName.c_str()), hr);
    } else if (!capabilities.empty() && !DelimitedList(capabilities.c_str()).ContainsNoCase(L"map")) {
      std::fprintf(stderr, "the service does not enable the map capability (%s)\n", Utf8(capabilities.c_str()).c_str());
    } else if (FAILED(hr = host.Activate())) {
      exitCode = Fail("activating the service", hr);
    } else {
      ComPtr<IMapServer> mapServer;
      ComPtr<IMapDescription> map;
      ComPtr<IImageDescription> image;
      ComPtr<IUnknown> answer;
      long formatCode = 4;
      FormatCode(options.format, &formatCode);
      BString mapName;
      if (FAILED(hr = mapServer.QueryFrom(host.Object())) ||
          FAILED(hr = mapServer->get_DefaultMapName(mapName.Out())) ||
          FAILED(hr = BuildRequest(options, formatCode, &map, &image))) {
        exitCode = Fail("preparing the export", hr);
      } else if (map->put_Name(mapName), FAILED(hr = mapServer->ExportMapImage(map, image, &answer))) {
        exitCode = Fail("ExportMapImage", hr);
      } else {
        ComPtr<IMapImage> result = answer.As<IMapImage>();
        long width = 0, height = 0;
        double dpi = 0, scale = 0;
        BString url;
        result->get_Width(&width);
        result->get_Height(&height);
        result->get_DPI(&dpi);
        result->get_MapScale(&scale);
        result->get_URL(url.Out());
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ComPtr<IUnknown> extent;
        result->get_Extent(&extent);
        if (ComPtr<IEnvelope> envelope = extent.As<IEnvelope>()) envelope->QueryCoords(&x0, &y0, &x1, &y1);
        std::printf(
            "service: %s (%s)\nmap: %s\nimage: %ld x %ld pixels, %g dpi, %s\nextent: %g %g %g %g\nscale: 1:%.0f\n",
            Utf8(serviceName.c_str()).c_str(), Utf8(capabilities.c_str()).c_str(), mapName.ToUtf8().c_str(), width,
            height, dpi, options.format.c_str(), x0, y0, x1, y1, scale);
        exitCode = 0;
        if (options.outputPath.empty()) {
          std::printf("file: %s\n", url.ToUtf8().c_str());
        } else {
          SAFEARRAY* data = nullptr;
          result->get_MimeData(&data);
          size_t written = 0;
          hr = data ? WriteBytes(data, options.outputPath, &written) : E_FAIL;
          if (data) SafeArrayDestroy(data);
          if (FAILED(hr)) {
            std::fprintf(stderr, "cannot write %s\n", options.outputPath.c_str());
            exitCode = 1;
          } else {
            std::printf("file: %s (%zu bytes)\n", std::filesystem::absolute(options.outputPath).string().c_str(),
                        written);
          }
        }
      }
      host.Deactivate();
    }
    host.Shutdown();
  }
  QzUnregisterClass(kMapServiceClass);
  QzInstallHostConfiguration(nullptr);
  return exitCode;
}
