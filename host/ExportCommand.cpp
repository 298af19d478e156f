/*
 * Turns the text arguments of an export into checked options, then carries out one run with them.
 * ReadExportOptions refuses unusable values up front, so RunExport can rely on the sizes, codes
 * and paths it is handed. RunExport sets up process-wide state (output folder, host configuration,
 * class registrations, then the service object) and undoes it in the reverse order. Between the
 * two, ExportImage has BuildRequest assemble the request objects and reads the answer back.
 * Failures are told on stderr and end in exit code 1; the summary goes to stdout only after the
 * image is in place.
 */
#include "ExportCommand.h"

#include <dlfcn.h>

#include <algorithm>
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
#include <Krgapi/ImageFormats.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/ServerObjectHost.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Osmirex/ModuleEntries.h>

#include "HostSetup.h"

namespace {

using ovra::GetClassObjectFn;

// The service's image format keywords that the graphics library can encode.
bool Exportable(const KRG::ImageFormatInfo& format) {
  return format.keyword && format.format != KRG::ImageFormat::Unknown;
}

// Leaves `code` untouched when it returns false, so the default format code survives a refused
// keyword.
bool FormatCode(const std::string& keyword, long* code) {
  const KRG::ImageFormatInfo* format = KRG::ImageFormatByKeyword(String::FromUtf8(keyword).c_str());
  if (!format || !Exportable(*format)) return false;
  *code = format->code;
  return true;
}

std::string Utf8(const wchar_t* text) { return String(text).ToUtf8(); }

// The buffer fits the ten characters of a code such as 0x80004002 and the closing NUL.
std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// The failure with the error info's text when there is one, else only its code.
int Fail(const std::string& what, HRESULT hr) {
  // Read once and kept, because fetching the error info also takes it off the thread.
  const std::string detail = ErrorInfoText();
  if (detail.empty())
    std::fprintf(stderr, "error: %s failed (%s)\n", what.c_str(), Hex(hr).c_str());
  else
    std::fprintf(stderr, "error: %s failed: %s (%s)\n", what.c_str(), detail.c_str(), Hex(hr).c_str());
  return 1;
}

// Forgets the thread's error info so that a later failure is not told with a stale text.
void ClearErrorInfo() { SetErrorInfo(0, nullptr); }

// Splits `text` into exactly `count` numbers. The last part runs to the end of the text, so a
// surplus separator lands inside it and fails: "1,2,3,4,5" read as four numbers leaves "4,5",
// where strtod stops at the comma. Infinities and NaN are numbers to strtod, so the callers test
// for finite values themselves. On false, `values` may already hold the parts read before the bad
// one.
bool ReadNumbers(const std::string& text, char separator, double* values, int count) {
  size_t start = 0;
  for (int i = 0; i < count; ++i) {
    size_t end = i + 1 < count ? text.find(separator, start) : text.size();
    if (end == std::string::npos) return false;
    // A copy of its own gives strtod a terminated text, so it cannot read on into the next number.
    const std::string part = text.substr(start, end - start);
    char* rest = nullptr;
    values[i] = std::strtod(part.c_str(), &rest);
    // An empty part needs its own test: strtod consumes nothing there and `rest` already points at
    // the terminator, which would pass as the number 0.
    if (part.empty() || *rest) return false;
    start = end + 1;
  }
  return true;
}

// A count read as a double (a side, a factory code): finite and within 1 and the largest
// 32-bit value before it is converted, since converting one out of range is undefined.
bool ToCount(double value, long* count) {
  // NaN is caught by the first test; the two comparisons alone would let it through, since both
  // are false for it.
  if (!std::isfinite(value) || value < 1 || value > static_cast<double>(std::numeric_limits<int32_t>::max()))
    return false;
  *count = static_cast<long>(value);
  return true;
}

// 640 passes and 640.5 does not, as its truncation is 640. NaN fails the comparison; an infinity
// equals its own truncation and is left for ToCount to refuse.
bool ToWholeCount(double value, long* count) { return value == std::trunc(value) && ToCount(value, count); }

// The top folder that creating `path` makes, or empty when it exists already.
std::filesystem::path FirstMissingFolder(const std::filesystem::path& path) {
  // Walks upwards and remembers the last folder that was missing. With /srv present and /srv/a/b/c
  // asked for, it passes c, b and a, stops at /srv and returns /srv/a. Removing that one folder
  // undoes the whole creation.
  std::filesystem::path missing;
  std::error_code ec;
  for (std::filesystem::path p = path; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
    missing = p;
    // The root is its own parent, so without this stop a missing root would loop forever.
    if (p == p.parent_path()) break;
  }
  return missing;
}

// The creation result is not handed on; callers tell a failure by testing the returned pointer.
template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid());
  return object;
}

// The request: the map area and spatial reference, and the image's format, return type
// and display.
HRESULT BuildRequest(const ExportOptions& options, long formatCode, IMapDescription** map, IImageDescription** image) {
  // The outputs are set only at the very end. On an early return the smart pointers release what
  // was made and `map` and `image` stay as the caller had them.
  ComPtr<IMapDescription> description = Create<IMapDescription>(carto::CLSID_MapDescription);
  ComPtr<IImageType> type = Create<IImageType>(carto::CLSID_ImageType);
  ComPtr<IImageDisplay> display = Create<IImageDisplay>(carto::CLSID_ImageDisplay);
  ComPtr<IImageDescription> imageDescription = Create<IImageDescription>(carto::CLSID_ImageDescription);
  if (!description || !type || !display || !imageDescription) return E_NOINTERFACE;
  // Made before the envelope because one reference serves both the map description and the extent.
  // Code 0 leaves it null, and then neither is given one.
  ComPtr<ISpatialReference> reference;
  if (options.spatialReference) {
    ComPtr<ISpatialReferenceFactory2> factory =
        Create<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
    HRESULT hr = factory ? factory->CreateSpatialReference(options.spatialReference, &reference) : E_NOINTERFACE;
    if (FAILED(hr)) return hr;
    description->put_SpatialReference(reference.As<IUnknown>());
  }
  // Without an extent no map area is put at all, which is how the request says that the map's
  // default extent is wanted.
  if (options.hasExtent) {
    ComPtr<IEnvelope> envelope = Create<IEnvelope>(formix::CLSID_Envelope);
    ComPtr<IMapExtent> area = Create<IMapExtent>(carto::CLSID_MapExtent);
    if (!envelope || !area) return E_NOINTERFACE;
    envelope->PutCoords(options.extent[0], options.extent[1], options.extent[2], options.extent[3]);
    if (reference) envelope->putref_SpatialReference(reference);
    area->put_Extent(envelope.As<IUnknown>());
    description->put_MapArea(area);
  }
  // The request holds 32-bit values; larger ones are refused.
  constexpr long kMin = std::numeric_limits<LONG>::min(), kMax = std::numeric_limits<LONG>::max();
  // `long` has 64 bits on common Linux targets while LONG has 32, so the test must come before the
  // casts below, which would otherwise cut a large value silently.
  for (long value : {formatCode, options.width, options.height})
    if (value < kMin || value > kMax) return E_INVALIDARG;
  type->put_Format(static_cast<LONG>(formatCode));
  // Asks for the image's bytes in the answer only when there is a file to write them to;
  // ExportImage reads them with get_MimeData under the same condition.
  type->put_ReturnType(options.outputPath.empty() ? 0 : 1);
  display->put_Width(static_cast<LONG>(options.width));
  display->put_Height(static_cast<LONG>(options.height));
  display->put_DPI(options.dpi);
  imageDescription->put_Type(type);
  imageDescription->put_Display(display);
  *map = description.Detach();
  *image = imageDescription.Detach();
  return S_OK;
}

// Expects a one-dimensional array of bytes, since the element count is used as the byte count. The
// caller keeps ownership of `data`.
HRESULT WriteBytes(SAFEARRAY* data, const std::string& path, size_t* written) {
  // These starting values describe an empty array, so a bound that cannot be read does not leave a
  // random size.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(data, 1, &lower);
  SafeArrayGetUBound(data, 1, &upper);
  void* bytes = nullptr;
  if (FAILED(SafeArrayAccessData(data, &bytes))) return E_FAIL;
  // Both bounds are inclusive: 0 and 9 make 10 bytes, while 0 and -1 make none.
  const size_t size = upper >= lower ? static_cast<size_t>(upper - lower + 1) : 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  SafeArrayUnaccessData(data);
  // Closed before the stream is tested, because buffered bytes may only reach the disk here and a
  // full disk would show up no earlier. A file that could not be opened fails the same test.
  file.close();
  *written = size;
  if (file) return S_OK;
  // No partial image is left behind (only a plain file: the path may be a device).
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
  return E_FAIL;
}

}  // namespace

// Uses the same test as FormatCode, so each keyword listed here is one that --format can name.
std::string ExportFormatList() {
  std::string list;
  for (const KRG::ImageFormatInfo& f : KRG::ImageFormatTable())
    if (Exportable(f)) list += (list.empty() ? "" : ", ") + String(f.keyword).ToUtf8();
  return list;
}

// Stops at the first bad value. By then the earlier options have been written, so after false
// `options` is partly filled and not meant for use.
bool ReadExportOptions(const ExportArguments& arguments, ExportOptions* options, std::string* error) {
  auto refuse = [error](const char* name, const std::string& value, const std::string& why) {
    *error = std::string("cannot read ") + name + " " + value + ": " + why;
    return false;
  };
  std::error_code ec;
  options->configurationPath = arguments.configurationPath;
  if (arguments.configurationPath.empty()) {
    *error = "export needs a service configuration file";
    return false;
  }
  if (!std::filesystem::is_regular_file(arguments.configurationPath, ec)) {
    *error = "cannot read the service configuration " + arguments.configurationPath + ": no such file";
    return false;
  }
  if (arguments.service) {
    if (arguments.service->empty()) return refuse("--service", "''", "a service name expected");
    options->serviceName = *arguments.service;
  }
  // The numbers go straight into options->extent, but hasExtent is set only once they have passed,
  // and BuildRequest looks at that flag first.
  if (const auto& v = arguments.bbox) {
    double* e = options->extent;
    if (!ReadNumbers(*v, ',', e, 4)) return refuse("--bbox", *v, "four numbers XMIN,YMIN,XMAX,YMAX expected");
    for (int i = 0; i < 4; ++i)
      if (!std::isfinite(e[i])) return refuse("--bbox", *v, "the numbers must be finite");
    // Equal sides are refused too, so the area has a width and a height: 0,0,10,5 passes, 10,0,0,5
    // and 0,0,0,5 do not.
    if (!(e[0] < e[2]) || !(e[1] < e[3]))
      return refuse("--bbox", *v, "XMIN must be less than XMAX and YMIN less than YMAX");
    options->hasExtent = true;
  }
  if (const auto& v = arguments.size) {
    // "1024x512" splits at the x into 1024 and 512. A third part, as in "10x20x30", stays in the
    // second number and makes it unreadable.
    double numbers[2] = {0, 0};
    if (!ReadNumbers(*v, 'x', numbers, 2) || !ToWholeCount(numbers[0], &options->width) ||
        !ToWholeCount(numbers[1], &options->height))
      return refuse("--size", *v, "WIDTHxHEIGHT in whole pixels from 1 to 2147483647 expected");
  }
  if (const auto& v = arguments.dpi) {
    // With a count of one the separator is not searched for, so "96,5" is refused as a whole.
    if (!ReadNumbers(*v, ',', &options->dpi, 1) || !std::isfinite(options->dpi) || options->dpi <= 0)
      return refuse("--dpi", *v, "a number above 0 expected");
  }
  if (const auto& v = arguments.sr) {
    double code = 0;
    if (!ReadNumbers(*v, ',', &code, 1) || !ToWholeCount(code, &options->spatialReference))
      return refuse("--sr", *v, "a spatial reference code (a whole number above 0) expected");
    if (!arguments.bbox) {
      *error = "--sr names the spatial reference of --bbox; give --bbox too";
      return false;
    }
    // The reference is created here only as a trial and dropped again; an unknown code is thus
    // refused before any service is constructed. BuildRequest creates the one that is used.
    ComPtr<ISpatialReferenceFactory2> factory =
        Create<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
    ComPtr<ISpatialReference> reference;
    ClearErrorInfo();
    if (!factory || FAILED(factory->CreateSpatialReference(options->spatialReference, &reference))) {
      const std::string detail = ErrorInfoText();
      return refuse("--sr", *v, detail.empty() ? "not a known spatial reference" : detail);
    }
  }
  if (const auto& v = arguments.format) {
    if (!FormatCode(*v, &options->formatCode))
      return refuse("--format", *v, "the formats are " + ExportFormatList());
    options->format = *v;
  }
  if (const auto& v = arguments.out) {
    if (v->empty()) return refuse("--out", "''", "a file name expected");
    const std::filesystem::path out(*v);
    if (std::filesystem::is_directory(out, ec)) return refuse("--out", *v, "it is a folder");
    // Made absolute first, since a bare name such as map.png has an empty parent path; this way
    // its folder is the current directory. An existing file is accepted and overwritten by
    // WriteBytes.
    const std::filesystem::path folder = std::filesystem::absolute(out, ec).parent_path();
    if (!std::filesystem::is_directory(folder, ec))
      return refuse("--out", *v, "the folder " + folder.string() + " does not exist");
    options->outputPath = *v;
  }
  return true;
}

namespace {

// Exports the map of the activated service and writes or names the image. The exit code.
int ExportImage(IUnknown* serviceObject, const ExportOptions& options, const std::wstring& serviceName,
                const std::wstring& capabilities, const std::filesystem::path& outputFolder) {
  // Expects an activated service. The conditions below chain their calls, so the first failure
  // stops the rest and its code is the one reported.
  ComPtr<IMapServer> mapServer;
  ComPtr<IMapDescription> map;
  ComPtr<IImageDescription> image;
  ComPtr<IUnknown> answer;
  BString mapName;
  HRESULT hr = S_OK;
  ClearErrorInfo();
  if (FAILED(hr = mapServer.QueryFrom(serviceObject)) || FAILED(hr = mapServer->get_DefaultMapName(mapName.Out())) ||
      FAILED(hr = BuildRequest(options, options.formatCode, &map, &image)))
    return Fail("preparing the export", hr);
  map->put_Name(mapName);
  // Cleared again so that a text left by the preparation cannot be told as the reason of a failed
  // export.
  ClearErrorInfo();
  if (FAILED(hr = mapServer->ExportMapImage(map, image, &answer))) return Fail("exporting the map image", hr);
  ComPtr<IMapImage> result = answer.As<IMapImage>();
  if (!result) return Fail("exporting the map image", E_NOINTERFACE);
  LONG width = 0, height = 0;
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
  // An answer without an extent leaves the four zeros to be printed.
  if (ComPtr<IEnvelope> envelope = extent.As<IEnvelope>()) envelope->QueryCoords(&x0, &y0, &x1, &y1);

  // The image is written before anything is reported as done.
  // The image's file in the output folder; its URL names it under the virtual folder (with
  // an output store, under the service id), which need not be a path here.
  std::string file = url.ToUtf8();
  // Only the last part of the URL counts: /images/map1.png with the output folder /srv/out gives
  // /srv/out/map1.png. When no such file is there, the URL itself is printed.
  if (!outputFolder.empty() && !file.empty())
    if (const std::filesystem::path local = outputFolder / std::filesystem::path(file).filename();
        std::filesystem::is_regular_file(local))
      file = local.string();
  if (!options.outputPath.empty()) {
    SAFEARRAY* data = nullptr;
    result->get_MimeData(&data);
    size_t written = 0;
    // An answer without data counts as a failed write. The array belongs to this function and is
    // destroyed whether or not the write worked.
    hr = data ? WriteBytes(data, options.outputPath, &written) : E_FAIL;
    if (data) SafeArrayDestroy(data);
    if (FAILED(hr)) {
      std::fprintf(stderr, "error: cannot write %s\n", options.outputPath.c_str());
      return 1;
    }
    file = std::filesystem::absolute(options.outputPath).string() + " (" + std::to_string(written) + " bytes)";
  }
  std::printf("service: %s (%s)\nmap: %s\nimage: %d x %d pixels, %g dpi, %s\nextent: %g %g %g %g\nscale: 1:%.0f\n"
              "file: %s\n",
              Utf8(serviceName.c_str()).c_str(), Utf8(capabilities.c_str()).c_str(), mapName.ToUtf8().c_str(), width,
              height, dpi, options.format.c_str(), x0, y0, x1, y1, scale, file.c_str());
  return 0;
}

}  // namespace

// `module` must stay loaded for the whole call: the registered classes and the service object run
// its code.
int RunExport(void* module, const ExportOptions& options) {
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry));
  if (!getClassObject) {
    std::fprintf(stderr, "error: the module lacks its exports\n");
    return 1;
  }
  // Shared, because the installed host configuration takes its own share and `service` below
  // points into its list.
  auto configuration = std::make_shared<HostConfiguration>();
  ClearErrorInfo();
  HRESULT hr = HostConfiguration::LoadFile(options.configurationPath, configuration.get());
  if (FAILED(hr)) return Fail("reading " + options.configurationPath, hr);
  if (configuration->services.empty()) {
    std::fprintf(stderr, "error: %s names no service\n", options.configurationPath.c_str());
    return 1;
  }
  HostServiceConfiguration* service = &configuration->services.front();
  if (!options.serviceName.empty()) {
    service = nullptr;
    // Names are compared exactly, case included. The loop runs to the end, so of several services
    // with one name the last is taken.
    for (HostServiceConfiguration& s : configuration->services)
      if (Utf8(s.name.c_str()) == options.serviceName) service = &s;
    if (!service) {
      std::fprintf(stderr, "error: %s does not configure the service %s\n", options.configurationPath.c_str(),
                   options.serviceName.c_str());
      return 1;
    }
  }
  // Must come before OutputDir is read below, or a relative folder would be created under the
  // current directory instead of beside the configuration file.
  ResolveServicePaths(*service, std::filesystem::absolute(options.configurationPath).parent_path());
  // The output folder is made for the run, and taken away again when the run fails.
  std::filesystem::path createdFolder, outputFolder;
  // Without a textual OutputDir both paths stay empty: nothing is created or removed, and
  // ExportImage reports the image by its URL.
  if (const Variant* output = HostConfiguration::FindProperty(service->properties, L"OutputDir");
      output && output->vt == VT_BSTR) {
    const std::filesystem::path folder(output->bstrVal);
    outputFolder = folder;
    // Has to be found before create_directories runs; afterwards no folder is missing and nothing
    // would be recorded for removal.
    createdFolder = FirstMissingFolder(folder);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      std::fprintf(stderr, "error: cannot create the output folder %s: %s\n", folder.string().c_str(),
                   ec.message().c_str());
      return 1;
    }
  }
  const std::wstring serviceName = service->name, typeName = service->typeName;
  const std::wstring capabilities = service->capabilities;
  InstallHostConfiguration(configuration);
  // The service's class comes from the module: the host's registry hands its creation to
  // the module's class object.
  RegisterServiceClass(getClassObject);
  // Starts as failure, so a branch that only prints its message, as the one for capabilities does,
  // still ends with 1.
  int exitCode = 1;
  {
    // The inner block destroys the host before the classes are unregistered and the configuration
    // is uninstalled.
    ServerObjectHost host;
    ClearErrorInfo();
    // An empty capabilities text passes the check that follows; only a list that lacks "map", in
    // whatever case, is turned down.
    hr = host.Create(ovra::CLSID_Osmirex, serviceName.c_str(), typeName.c_str());
    if (FAILED(hr)) {
      exitCode = Fail("constructing the service " + Utf8(serviceName.c_str()), hr);
    } else if (!capabilities.empty() && !DelimitedList(capabilities.c_str()).ContainsNoCase(L"map")) {
      std::fprintf(stderr, "error: the service does not enable the map capability (%s)\n",
                   Utf8(capabilities.c_str()).c_str());
    } else if (ClearErrorInfo(), FAILED(hr = host.Activate())) {
      exitCode = Fail("activating the service", hr);
    } else {
      exitCode = ExportImage(host.Object(), options, serviceName, capabilities, outputFolder);
      host.Deactivate();
    }
    // Reached from each branch, also after a failed Create or Activate, while Deactivate follows
    // only a successful Activate.
    host.Shutdown();
  }
  UnregisterServiceClass();
  UninstallHostConfiguration();
  // Takes away only what this run created. An output folder that existed before has an empty
  // createdFolder and keeps its content.
  if (exitCode != 0 && !createdFolder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(createdFolder, ec);
  }
  return exitCode;
}
