// ovra-host webresources: a document's scene and voxel layers, and a style file's items, written as
// web item resources through the module's WebResourceWrapper.
#pragma once

#include <string>

struct WebResourcesOptions {
  std::string documentPath;  // a map document (.msd)
  std::string stylePath;     // a style file (the style gallery's format)
  std::string outFolder;     // an existing folder: the archives and layers.json go there
};

// Exit code 0 when the archives were written; their paths and that of layers.json (each scene
// layer's JSON with its resource URLs, by layer URI) are printed on stdout, one a line.
int RunWebResources(void* module, const WebResourcesOptions& options);
