// The serve command's settings: the "server" member of a host configuration and each
// service's pool size ("instances"), read beside the platform's own members.
#pragma once

#include <chrono>
#include <map>
#include <string>

// The export object a service's map images are encoded with: a format keyword ("jpg",
// "png", ...) and the quality of its encoder (1..100).
struct ImageExportSetting {
  std::wstring format;
  int quality = 0;
};

struct ServeSettings {
  std::string address = "127.0.0.1";
  int port = 8080;                 // 0: any free port
  int threads = 0;                 // 0: the number of cores
  size_t maxHeaderBytes = 16 * 1024;         // request line and headers
  size_t maxBodyBytes = 10 * 1024 * 1024;
  std::chrono::milliseconds requestTimeout{30000};  // to read one request
  std::chrono::milliseconds poolWait{10000};        // for a free service object
  std::chrono::seconds outputMaxAge{600};           // output files older than this are removed
  std::map<std::wstring, int> instances;            // service name to pool size (0: cores)
  std::map<std::wstring, ImageExportSetting> imageExports;  // service name to its "imageExport"
  // Service name to its "ownershipBasedAccessControl": whether its rows are each their
  // owner's (the host has no login: every caller is anonymous and owns no row).
  std::map<std::wstring, bool> ownershipControl;
  size_t maxUploadBytes = 4 * 1024 * 1024;          // one uploaded file of a multipart request
  std::string portal;  // the top-level "portal": the folder of portal items (empty: none)
};

// Reads the settings of the configuration file at `path`; members left out keep their
// defaults. False, with a message in `error`, for JSON that does not parse or a member of
// the wrong kind or out of range.
bool ReadServeSettings(const std::string& path, ServeSettings* settings, std::string* error);

// 0 ("cores") resolved to the number of cores, at least 1.
int ResolveCount(int configured);
