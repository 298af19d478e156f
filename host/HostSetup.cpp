/*
 * Prepares the process for hosting a service: resolves its paths, installs the configuration with
 * logging to stderr, and ties class ids to the module's class objects. Installing and registering
 * change process-wide state, and each has a counterpart that takes it back.
 */
#include "HostSetup.h"

#include <algorithm>
#include <cstdio>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

#include <Osmirex/ClassIds.h>

namespace {
std::string Utf8(const std::wstring& text) { return String(text.c_str()).ToUtf8(); }
}  // namespace

// Rewrites the three paths in place: "../out" under the base /srv/cfg becomes /srv/out. Absolute
// paths keep their place, and properties that are absent or not text are passed over.
void ResolveServicePaths(HostServiceConfiguration& service, const std::filesystem::path& base) {
  for (const wchar_t* key : {L"FilePath", L"OutputDir", L"CacheDir"}) {
    const Variant* value = HostConfiguration::FindProperty(service.properties, key);
    if (!value || value->vt != VT_BSTR) continue;
    std::filesystem::path path(value->bstrVal);
    if (path.is_relative()) path = (base / path).lexically_normal();
    HostConfiguration::SetProperty(service.properties, key, Variant(path.wstring().c_str()));
  }
}

// Each destination applies its own level, because the global one is set to the larger of the two.
// The lock covers only the stderr line; the next sink is called outside it.
void StderrLogSink::Write(const QzLogRecord& record) {
  if (record.kind == QzLogKind::Message && record.level <= kStderrLevel) {
    std::lock_guard guard(lock_);
    std::fprintf(stderr, "%s: %s (%s, code %ld)\n", record.level <= 1 ? "error" : "warning",
                 Utf8(record.text).c_str(), Utf8(record.method).c_str(), record.code);
  }
  if (next_ && record.level <= nextLevel_) next_->Write(record);
}

void InstallHostConfiguration(std::shared_ptr<HostConfiguration> configuration) {
  // The extension types the module has classes for are the server's own, listed or not.
  const bool listed = std::any_of(configuration->extensionTypes.begin(), configuration->extensionTypes.end(),
                                  [](const HostExtensionType& t) {
                                    return String(t.serviceType.c_str()).EqualsNoCase(L"MapServer") &&
                                           t.name == L"WMSServer";
                                  });
  // Added before the configuration is installed, so that it is installed with the entry in place.
  if (!listed) configuration->extensionTypes.push_back({L"MapServer", L"WMSServer", L"WMS"});
  const int configuredLevel = configuration->logLevel;
  const std::string logFile = Utf8(configuration->logFile);
  QzInstallHostConfiguration(configuration);
  // Fetched after the installation, so the sink that is then in force gets wrapped and still
  // receives its records. For a sink that does not write to a file the cast gives null and no
  // warning is printed.
  std::shared_ptr<QzLogSink> configuredSink = QzGetLogSink();
  if (auto* file = dynamic_cast<QzFileLogSink*>(configuredSink.get()); file && !file->IsOpen())
    std::fprintf(stderr, "warning: cannot open the log file %s\n", logFile.c_str());
  QzSetLogSink(std::make_shared<StderrLogSink>(configuredSink, configuredLevel));
  QzSetLogLevel(std::max(configuredLevel, StderrLogSink::kStderrLevel));
}

void UninstallHostConfiguration() {
  QzInstallHostConfiguration(nullptr);
  QzSetLogSink(nullptr);
}

// The registrations call into the module whenever an object is created, so it must stay loaded
// until UnregisterServiceClass has run.
void RegisterServiceClass(ovra::GetClassObjectFn getClassObject) {
  for (const auto& [clsid, name] : {std::pair{&ovra::CLSID_Osmirex, L"Osmirex"}, std::pair{&ovra::CLSID_WMSServerX, L"WMSServerX"},
                                    std::pair{&ovra::CLSID_SymbolServer, L"SymbolServer"},
                                    std::pair{&ovra::CLSID_SDGenerator, L"SDGenerator"}}) {
    // Copied so that the lambda holds the id by value and does not depend on the loop's temporary
    // pairs.
    const CLSID id = *clsid;
    QzRegisterClass(id, name, [getClassObject, id](IUnknown* outer, REFIID iid, void** out) {
      ComPtr<IClassFactory> factory;
      HRESULT result = getClassObject(id, IID_IClassFactory, factory.OutVoid());
      return FAILED(result) ? result : factory->CreateInstance(outer, iid, out);
    });
  }
}

// Must name the same classes as RegisterServiceClass; one left out would stay registered with a
// pointer into the module.
void UnregisterServiceClass() {
  QzUnregisterClass(ovra::CLSID_Osmirex);
  QzUnregisterClass(ovra::CLSID_WMSServerX);
  QzUnregisterClass(ovra::CLSID_SymbolServer);
  QzUnregisterClass(ovra::CLSID_SDGenerator);
}

// Compares exactly, case included, and leaves `clsid` untouched for a type it does not know.
bool ServiceClassOf(const std::wstring& typeName, CLSID* clsid) {
  if (typeName == L"MapServer") *clsid = ovra::CLSID_Osmirex;
  else if (typeName == L"SymbolServer") *clsid = ovra::CLSID_SymbolServer;
  else return false;
  return true;
}

// Keeps the order of the configuration; disabled extensions and other names are left out, so the
// result may be empty.
std::vector<std::pair<std::wstring, CLSID>> ServiceExtensionClasses(const HostServiceConfiguration& service) {
  std::vector<std::pair<std::wstring, CLSID>> classes;
  for (const HostExtensionConfiguration& extension : service.extensions)
    if (extension.enabled && extension.name == L"WMSServer") classes.emplace_back(extension.name, ovra::CLSID_WMSServerX);
  return classes;
}

// In COM, GetErrorInfo also clears the thread's error object, so a text can be fetched only once.
// Without one the result is empty, and callers fall back to the code or a text of their own.
std::string ErrorInfoText() {
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, &info);
  BString description;
  if (info) info->GetDescription(description.Out());
  return description.ToUtf8();
}
