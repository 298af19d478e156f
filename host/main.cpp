// A small host process: loads the module through its exports and drives its classes.
#include <dlfcn.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include <ole/comptr.h>
#include <ole/oleauto.h>

#include "ExportCommand.h"

namespace {

struct HostClass {
  const char* name;
  CLSID clsid;
};

const HostClass kClasses[] = {
    {"Osmirex", OLE_GUID("{84336D19-721E-44F6-8A6C-B8320C486679}")},
    {"MapCookerX", OLE_GUID("{20BAB064-0ACF-4DA2-89B7-A2980694AA04}")},
    {"TileDescription", OLE_GUID("{7272C82C-91E9-46F6-95CC-A5B10432D710}")},
    {"WMSServerX", OLE_GUID("{90414A88-129A-4244-87AD-B6BE9E2A43F4}")},
    {"MEFeatureLayerDrawingDescription", OLE_GUID("{25DE01E6-A449-45CA-894D-18983188890F}")},
    {"MapServerWorkspaceInfo", OLE_GUID("{29ED408D-27A0-41AF-9831-554476EBEADE}")},
    {"SDGenerator", OLE_GUID("{5A26678F-5307-4210-BE64-7F917E020825}")},
    {"JSONWebConverter", OLE_GUID("{0B457F85-B768-44D7-B4CB-8AAD540F6B99}")},
    {"JSONLayerHelper", OLE_GUID("{3E4E803E-A5D0-48B2-88CE-69943214324C}")},
    {"WebStyle", OLE_GUID("{E434B0A9-74F8-4AE7-A19B-3C275849D344}")},
    {"FolderDynamicLayerProvider", OLE_GUID("{49D76E4F-D638-42AD-8F8D-3D10188BD279}")},
    {"WebResourceWrapper", OLE_GUID("{17B9321D-E6D0-44D4-B6F8-B577676BD387}")},
    {"WebSceneLayerModificationResource", OLE_GUID("{38341684-9046-4B49-B930-A9BD9C00DC61}")},
    {"WebVoxelStaticSectionResource", OLE_GUID("{8FC7CB05-57D8-4417-A31E-D93A2301846C}")},
    {"SymbolServer", OLE_GUID("{45D05FEE-FE5E-466C-AC72-BAE5A5FE5610}")},
};

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadFn = HRESULT (*)();

int ListClasses(void* module) {
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(module, "DllGetClassObject"));
  auto canUnload = reinterpret_cast<CanUnloadFn>(dlsym(module, "DllCanUnloadNow"));
  if (!getClassObject || !canUnload) {
    std::fprintf(stderr, "error: the module lacks its exports\n");
    return 1;
  }
  int failures = 0;
  for (const HostClass& c : kClasses) {
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(c.clsid, IID_IClassFactory, factory.OutVoid());
    ComPtr<IUnknown> object;
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid());
    std::printf("%-36s %s  %s (0x%08X)\n", c.name, ole::GuidToStringA(c.clsid).c_str(),
                SUCCEEDED(hr) ? "created" : "FAILED", static_cast<unsigned>(hr));
    if (FAILED(hr)) ++failures;
  }
  std::printf("DllCanUnloadNow: %s\n", canUnload() == S_OK ? "S_OK" : "S_FALSE");
  return failures ? 1 : 0;
}

namespace po = boost::program_options;

void Usage(std::FILE* out, const char* self, const po::options_description& options) {
  std::ostringstream text;
  text << "usage: " << self << " [--module PATH] classes\n"
       << "       " << self << " [--module PATH] export SERVICE.json [options]\n\n"
       << "classes lists the module's classes and creates each one; export stands up the map service\n"
       << "of a service configuration and exports one map image.\n"
       << options;
  std::fputs(text.str().c_str(), out);
}

// A bad command line: the message and a pointer to --help, exit code 2.
int BadArguments(const char* self, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", self, message.c_str(), self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* self = argc > 0 ? argv[0] : "ovra-host";
  po::options_description general("options");
  general.add_options()("help,h", "print this text")(
      "module", po::value<std::string>()->value_name("PATH")->default_value("libOsmirex.so"),
      "the module to load");
  po::options_description exporting("export options");
  exporting.add_options()("service", po::value<std::string>()->value_name("NAME"),
                          "the configured service to stand up (default: the first)")(
      "bbox", po::value<std::string>()->value_name("XMIN,YMIN,XMAX,YMAX"),
      "the map area (default: the map's own extent)")(
      "sr", po::value<std::string>()->value_name("WKID"), "the spatial reference code of --bbox")(
      "size", po::value<std::string>()->value_name("WxH"), "the image size in pixels (default: 1024x512)")(
      "dpi", po::value<std::string>()->value_name("DPI"), "the image resolution (default: 96)")(
      "format", po::value<std::string>()->value_name("FORMAT"),
      ("the image format (default: png): " + ExportFormatList()).c_str())(
      "out", po::value<std::string>()->value_name("FILE"),
      "write the image to FILE (default: it stays in the service's output folder)");
  po::options_description hidden;
  hidden.add_options()("command", po::value<std::string>())("configuration", po::value<std::string>())(
      "extra", po::value<std::vector<std::string>>());
  po::options_description visible;
  visible.add(general).add(exporting);
  po::options_description all;
  all.add(visible).add(hidden);
  po::positional_options_description positional;
  positional.add("command", 1).add("configuration", 1).add("extra", -1);

  po::variables_map values;
  try {
    po::store(po::command_line_parser(argc, argv).options(all).positional(positional).run(), values);
    po::notify(values);
  } catch (const po::error& e) {
    return BadArguments(self, e.what());
  }
  if (values.count("help")) {
    Usage(stdout, self, visible);
    return 0;
  }
  if (!values.count("command")) {
    Usage(stderr, self, visible);
    return 2;
  }
  const std::string command = values["command"].as<std::string>();
  if (command != "classes" && command != "export") return BadArguments(self, "unknown command '" + command + "'");
  if (values.count("extra"))
    return BadArguments(self, "unexpected argument '" + values["extra"].as<std::vector<std::string>>().front() + "'");

  ExportOptions options;
  if (command == "classes") {
    if (values.count("configuration"))
      return BadArguments(self, "unexpected argument '" + values["configuration"].as<std::string>() + "'");
    for (const auto& option : exporting.options())
      if (values.count(option->long_name()))
        return BadArguments(self, "--" + option->long_name() + " applies only to export");
  } else {
    ExportArguments arguments;
    if (values.count("configuration")) arguments.configurationPath = values["configuration"].as<std::string>();
    auto take = [&values](const char* name, std::optional<std::string>& into) {
      if (values.count(name)) into = values[name].as<std::string>();
    };
    take("service", arguments.service);
    take("bbox", arguments.bbox);
    take("sr", arguments.sr);
    take("size", arguments.size);
    take("dpi", arguments.dpi);
    take("format", arguments.format);
    take("out", arguments.out);
    std::string error;
    if (!ReadExportOptions(arguments, &options, &error)) return BadArguments(self, error);
  }

  const std::string modulePath = values["module"].as<std::string>();
  void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "error: cannot load the module %s: %s\n", modulePath.c_str(), dlerror());
    return 1;
  }
  const int result = command == "classes" ? ListClasses(module) : RunExport(module, options);
  dlclose(module);
  return result;
}
