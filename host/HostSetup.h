// What the host's commands share when they stand up services: paths of a configuration
// resolved against its file, the host log, and the module's service class in the
// platform's class registry.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerLogger.h>
#include <ole/oleauto.h>

#include <Osmirex/ModuleEntries.h>

// Relative "FilePath" and "OutputDir" of the service are made relative to `base`.
void ResolveServicePaths(HostServiceConfiguration& service, const std::filesystem::path& base);

// Warnings and errors of the service log (levels 1 and 2) go to stderr; every record
// within the configured level goes on to the configured sink.
class StderrLogSink : public QzLogSink {
 public:
  StderrLogSink(std::shared_ptr<QzLogSink> next, int nextLevel) : next_(std::move(next)), nextLevel_(nextLevel) {}
  void Write(const QzLogRecord& record) override;
  static constexpr int kStderrLevel = 2;

 private:
  std::mutex lock_;
  std::shared_ptr<QzLogSink> next_;
  int nextLevel_;
};

// Installs the configuration and the host log (the configuration gains the extension types
// the module has classes for when it does not list them): the configured sink keeps the configured
// level, warnings and errors are printed whatever it is.
void InstallHostConfiguration(std::shared_ptr<HostConfiguration> configuration);
// Uninstalls both.
void UninstallHostConfiguration();

// The module's map service class, created through the module's class object.
void RegisterServiceClass(ovra::GetClassObjectFn getClassObject);
// The enabled extensions of a service the module has classes for ("WMSServer"), by name.
std::vector<std::pair<std::wstring, CLSID>> ServiceExtensionClasses(const HostServiceConfiguration& service);
void UnregisterServiceClass();
// The module's class of a service type ("MapServer", "SymbolServer"); false for another.
bool ServiceClassOf(const std::wstring& typeName, CLSID* clsid);

// The thread's error info text, for a failure message; empty without one.
std::string ErrorInfoText();
