// ovra-host webstyle: a style file's items written as a web style through the module's WebStyle class.
#pragma once

#include <string>

struct WebStyleOptions {
  std::string stylePath;   // the style file (the style gallery's format)
  std::string outFolder;   // an existing folder; the archives or resource folders go there
  std::string rulesPath;   // a dictionary style's rules (JSON), empty for a plain style
  bool web2D = false;      // take 2D symbols (a plain web style takes 3D symbols only)
  bool folders = false;    // resource folders instead of archives
  bool compress = false;   // gzip JSON resources (.json.gz)
  bool gltf = false;       // 3D symbols also as glTF symbols with their .glb models
  bool glbGz = false;      // the .glb models gzipped (.glb.gz); needs compress
};

// Exit code 0 when every item was written or skipped and the archives (or folders) were made;
// their paths are printed on stdout, one a line, and skipped items are named on stderr.
int RunWebStyle(void* module, const WebStyleOptions& options);
