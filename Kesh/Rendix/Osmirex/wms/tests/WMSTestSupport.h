#pragma once
// Shared set-up of the WMS tests over a sample service: class registration, the host
// configuration, requests through the extension, golden texts and external tools.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerObjectHost.h>

#include <Osmirex/ClassIds.h>
#include "TestSupport.h"
#include "frame/ClassTable.h"
#include "wms/WMSServerX.h"

namespace ovra::wms_test {

namespace fs = std::filesystem;
using Properties = std::vector<std::pair<std::wstring, std::wstring>>;

inline fs::path Golden(const std::string& name) {
  return test::SourceDir() / "Kesh/Rendix/Osmirex/wms/tests/golden" / name;
}
inline fs::path Schemas() { return test::SourceDir() / "Kesh/Rendix/Osmirex/wms/schemas"; }

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The command's output (stderr included); its exit status in `status`, -1 when it did not start.
inline std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    *status = pclose(pipe);
  } else {
    *status = -1;
  }
  return out;
}

// Registers the map service and the WMS extension, once per process.
inline void RegisterServiceClasses() {
  static const bool registered = [] {
    for (const auto& [clsid, name] : {std::pair{CLSID_Osmirex, L"Osmirex"}, std::pair{CLSID_WMSServerX, L"WMSServerX"}}) {
      const CLSID id = clsid;
      QzRegisterClass(id, name, [id](IUnknown* outer, REFIID iid, void** out) {
        ComPtr<IClassFactory> factory;
        HRESULT hr = GetClassObject(id, IID_IClassFactory, factory.OutVoid());
        return FAILED(hr) ? hr : factory->CreateInstance(outer, iid, out);
      });
    }
    return true;
  }();
  (void)registered;
}

// Installs a host configuration with one service over `document` writing into `output`, and
// its WMS extension with InheritLayerNames and then `properties`.
inline void InstallService(const wchar_t* name, const fs::path& document, const fs::path& output,
                           const Properties& properties, bool requestContextURL) {
  auto configuration = std::make_shared<HostConfiguration>();
  if (requestContextURL)
    HostConfiguration::SetProperty(configuration->environmentProperties, L"RequestContextURL",
                                   Variant(L"http://example.test/rest"));
  HostServiceConfiguration service;
  service.name = name;
  service.properties = {{L"FilePath", Variant(document.wstring().c_str())},
                        {L"OutputDir", Variant(output.wstring().c_str())}};
  HostExtensionConfiguration wms;
  wms.name = L"WMSServer";
  wms.properties.push_back({L"InheritLayerNames", Variant(L"true")});
  for (const auto& [key, value] : properties) wms.properties.push_back({key, Variant(value.c_str())});
  service.extensions.push_back(wms);
  configuration->services.push_back(service);
  QzInstallHostConfiguration(configuration);
}

// Creates the installed service `name` in `host` with its WMS extension.
inline void StartService(ServerObjectHost& host, const wchar_t* name, ComPtr<IWMSServer>& wms) {
  ASSERT_EQ(S_OK, host.Create(CLSID_Osmirex, name, L"MapServer"));
  ASSERT_EQ(S_OK, host.AddExtension(CLSID_WMSServerX, L"WMSServer"));
  wms = ComPtr<IUnknown>(host.Extension(L"WMSServer")).As<IWMSServer>();
  ASSERT_TRUE(wms);
}

// The bytes of an answer's array, which is destroyed; empty without one.
inline std::string TakeBytes(SAFEARRAY* bytes) {
  std::string body;
  if (bytes) {
    LONG upper = -1;
    SafeArrayGetUBound(bytes, 1, &upper);
    void* data = nullptr;
    SafeArrayAccessData(bytes, &data);
    body.assign(static_cast<const char*>(data), static_cast<size_t>(upper + 1));
    SafeArrayUnaccessData(bytes);
    SafeArrayDestroy(bytes);
  }
  return body;
}

struct Answer {
  std::wstring contentType;
  std::string body;
};

// A key-value request through GetToPost and get_Data, both expected to succeed.
inline Answer Request(IWMSServer* wms, const std::wstring& query, const wchar_t* allowed = L"") {
  Answer answer;
  BString xml, type;
  EXPECT_EQ(S_OK, wms->GetToPost(BString(query), &xml));
  SAFEARRAY* bytes = nullptr;
  EXPECT_EQ(S_OK, wms->get_Data(BString(allowed), xml, &type, &bytes));
  answer.contentType = type.c_str() ? type.c_str() : L"";
  answer.body = TakeBytes(bytes);
  return answer;
}

}  // namespace ovra::wms_test
