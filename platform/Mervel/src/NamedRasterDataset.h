// The IDataset side of a raster read from a file, as Tabulon's raster datasets answer it.
#pragma once

#include <Tabulon/NamedRasterDataset.h>

namespace Kesh {

template <class... Interfaces>
using NamedRasterDataset = tabulon::NamedRasterDataset<Interfaces...>;

}  // namespace Kesh
