// Scene layer connections by URI: a service URL or a local scene package (".slpk") on disk.
#pragma once

#include <string>

namespace Kesh::SceneDataConnectionUtil {

// True for a URI that names a local scene package: no "http:" or "https:" URL, and a path component
// ending in ".slpk" (any case), optionally behind "file:" and followed by a path inside the package.
bool IsURILocalScenePackagePath(const wchar_t* uri);

// Splits a local scene package URI into its "file:" prefix (as written, empty without one), the
// package's path (through ".slpk") and the rest (the path inside it, empty or starting with '/' or
// '\\'). False, all three emptied, when the URI names no local scene package.
bool GetScenePackagePathParts(const wchar_t* uri, std::wstring* prefix, std::wstring* packagePath,
                              std::wstring* inner);

}  // namespace Kesh::SceneDataConnectionUtil
