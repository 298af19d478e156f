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
#include <Servimo/MEMap.h>

#include <Osmirex/ClassIds.h>
#include "TestSupport.h"
#include "frame/ClassTable.h"
#include "service/OsmirexInterfaces.h"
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

// The first layer of the map `map` in `host` and its data connection; "no layer" or "no
// connection" for what the service does not hold, an empty text with both.
inline std::wstring LayerConnection(ServerObjectHost& host, const wchar_t* map, ComPtr<IUnknown>& layer,
                                    ComPtr<ICIMDataConnection>& connection) {
  ComPtr<IOsmirexObjects> objects = ComPtr<IUnknown>(host.Object()).As<IOsmirexObjects>();
  if (!objects || FAILED(objects->GetLayer(BString(map), 0, &layer)) || !layer) return L"no layer";
  ComPtr<IMELayer> meLayer = layer.As<IMELayer>();
  if (!meLayer || meLayer->get_DataConnection(&connection) != S_OK) return L"no connection";
  return L"";
}

// Checks a capabilities document with xmllint: by its DTD, or for 1.3.0 by the schema
// extension the service answers; the files go into `dir`.
inline void ExpectValidCapabilities(IWMSServer* wms, const fs::path& dir, const std::string& version,
                                    const std::string& text) {
  const fs::path file = dir / "check.xml";
  std::ofstream(file, std::ios::binary) << text;
  std::string options = "--valid";
  if (version == "1.3.0") {
    const fs::path extension = dir / "extension.xsd";
    std::ofstream(extension, std::ios::binary) << Request(wms, L"request=GetSchemaExtension").body;
    options = "--schema '" + extension.string() + "'";
  }
  int status = 0;
  const std::string out = RunCommand("XML_CATALOG_FILES='" + (Schemas() / "catalog.xml").string() +
                                         "' /usr/bin/xmllint --nonet --noout " + options + " '" + file.string() + "'",
                                     &status);
  EXPECT_EQ(0, status) << version << "\n" << out;
}

}  // namespace ovra::wms_test
