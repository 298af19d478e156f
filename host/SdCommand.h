// ovra-host sd json: the service JSON of a map document through the module's generator.
#pragma once

#include <optional>
#include <string>

struct SdJsonOptions {
  std::string type;                // "MapServer", "FeatureServer" or "SceneServer"
  std::optional<long> layer;       // a layer id: that layer's JSON instead of the root
  std::string documentPath;
};

// Exit code 0 when the JSON was written to stdout.
int RunSdJson(void* module, const SdJsonOptions& options);
