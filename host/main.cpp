// A small host process: loads the module through its exports and drives its classes.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
    std::fprintf(stderr, "the module lacks its exports\n");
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

void Usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s [--module PATH] classes\n"
               "       %s [--module PATH] export SERVICE.json [--service NAME] [--bbox XMIN,YMIN,XMAX,YMAX]\n"
               "           [--size WxH] [--dpi DPI] [--sr WKID] [--format png|jpg|...] [--out FILE]\n",
               self, self);
}

}  // namespace

int main(int argc, char** argv) {
  std::string modulePath = "libOsmirex.so";
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--module") == 0) {
    modulePath = argv[i + 1];
    i += 2;
  }
  if (i >= argc) {
    Usage(argv[0]);
    return 2;
  }
  void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", modulePath.c_str(), dlerror());
    return 1;
  }
  std::string command = argv[i];
  int result = 2;
  if (command == "classes") {
    result = ListClasses(module);
  } else if (command == "export") {
    ExportOptions options;
    std::string error;
    if (ParseExportOptions(std::vector<std::string>(argv + i + 1, argv + argc), &options, &error)) {
      result = RunExport(module, options);
    } else {
      std::fprintf(stderr, "%s\n", error.c_str());
      Usage(argv[0]);
    }
  } else {
    Usage(argv[0]);
  }
  dlclose(module);
  return result;
}
