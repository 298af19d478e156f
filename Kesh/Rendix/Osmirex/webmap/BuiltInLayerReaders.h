// The layer readers of the dispatcher's own rows: vector tile layers, KML layers and local
// files (tile packages and scene layer packages).
#pragma once

#include <string>

#include "webmap/OperationalLayerDispatcher.h"

namespace ovra {

// "styleUrl" to a vector tile layer; null without one. The layer's token is registered first.
ComPtr<ICIMLayerDefinition> ReadVectorTileLayer(JSONWebConverter& converter, const JSONObj& layer,
                                                const LayerReaderTable& readers);

// "url" to a KML layer.
ComPtr<ICIMLayerDefinition> ReadKMLLayer(JSONWebConverter& converter, const JSONObj& layer);

// "path" ("file:" and a path relative to the converter's base URI) to a tile package layer
// ("ZintarTiledMapServiceLayer", ".tpk") or a scene layer ("ZintarSceneServiceLayer") through the
// layer factory. `quiet` is set when the path is refused outright: the dispatcher then skips the
// layer with its warning and looks for no portal item.
ComPtr<ICIMLayerDefinition> ReadFileLayer(JSONWebConverter& converter, const JSONObj& layer, bool& quiet);

// The file a "file:" layer path names below `baseUri`, or empty when it is refused: no base
// URI, a path that does not begin with "file:", an absolute path, a ".." step, or a result
// that does not lie inside the base folder (symbolic links resolved).
std::wstring ResolveLayerFilePath(const std::wstring& baseUri, const std::wstring& path);

}  // namespace ovra
