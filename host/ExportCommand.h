// The host's export command: stands up the map service of a service configuration from
// the loaded module, exports one map image and prints what came back.
#pragma once

#include <optional>
#include <string>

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
  long formatCode = 4;
  std::string outputPath;  // empty: the image stays in the service's output directory
};

// The export command's arguments as given; unset ones keep their defaults.
struct ExportArguments {
  std::string configurationPath;
  std::optional<std::string> service, bbox, size, dpi, sr, format, out;
};

// Checks and reads the arguments. False, with a message in `error`, for a value the export
// cannot use.
bool ReadExportOptions(const ExportArguments& arguments, ExportOptions* options, std::string* error);

// The format keywords the export accepts, for a usage text.
std::string ExportFormatList();

// Runs the export against the module `module` (a dlopen handle). The process's exit code.
int RunExport(void* module, const ExportOptions& options);
