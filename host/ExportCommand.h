// The host's export command: stands up the map service of a service configuration from
// the loaded module, exports one map image and prints what came back.
#pragma once

#include <string>
#include <vector>

struct ExportOptions {
  std::string configurationPath;  // a host configuration file (JSON) naming the service
  std::string serviceName;        // empty: the configuration's first service
  bool hasExtent = false;         // without one the map's default extent is drawn
  double extent[4] = {0, 0, 0, 0};
  long width = 1024;
  long height = 512;
  double dpi = 96.0;
  long spatialReference = 0;  // a factory code; 0: the map's own
  std::string format = "png";
  std::string outputPath;  // empty: the image stays in the service's output directory
};

// Reads the arguments after "export". False (with a message in `error`) for an argument
// that cannot be read.
bool ParseExportOptions(const std::vector<std::string>& arguments, ExportOptions* options, std::string* error);

// Runs the export against the module `module` (a dlopen handle). The process's exit code.
int RunExport(void* module, const ExportOptions& options);
