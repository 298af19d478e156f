// The host's serve command: stands up every service of a host configuration, each with a
// pool of service objects, and answers their REST API over HTTP until it is stopped.
#pragma once

#include <optional>
#include <string>

struct ServeOptions {
  std::string configurationPath;
  std::optional<int> port;  // overrides the configuration's
};

// Runs the server against the module `module` (a dlopen handle). The process's exit code:
// 0 after a clean stop (SIGINT or SIGTERM), 1 when a service cannot be stood up.
int RunServe(void* module, const ServeOptions& options);
