// Whether a local path holds one of the module's tile caches, known by their own files rather than by
// their names: a cache folder with a readable tiling scheme, or a tile package archive holding one.
#pragma once

#include <string>

namespace Kesh {

// A real folder (not a link) whose "conf.xml", or else "root.json", reads as a valid tiling scheme.
bool IsOVRACacheDataset(const std::wstring& path);

// A regular file that is a zip archive holding a "conf.xml" or "root.json" (at any depth, the first
// one met) that reads as a valid tiling scheme.
bool IsOVRATPK(const std::wstring& path);

}  // namespace Kesh
