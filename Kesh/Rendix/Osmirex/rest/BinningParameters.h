// The level-of-detail parameters of a binning query ("lod", "lodType", "lodSR") checked
// against the bin schemas of the layer's feature reduction.
#pragma once

#include <cstdint>
#include <optional>

#include <Qzbase/IJSONObject.h>
#include <Qzbase/RESTSupport.h>
#include <Servimo/BinningParameters.h>
#include <Tabulon/QueryFilter.h>

namespace ovra {

// The code of a bin type keyword (any case): geohash 1, flatHexagon 2, square 3,
// pointyHexagon 4; 0 for any other text.
int32_t BinTypeCode(const wchar_t* keyword);

// Reads "lod" (0 when absent; then nothing else is checked) and, for a layer answering
// the binning interface, the bin type and spatial reference. A refusal leaves a 400 error
// in `error` (none on success).
void ParseBinningParameters(IJSONObject* input, IUnknown* layer, IQueryFilter* filter, BinningParameters& binning,
                            std::optional<RESTSupport::RESTError>& error);

// The same with the output spatial reference as a well-known id (0 for none).
void ParseBinningParameters(IJSONObject* input, IUnknown* layer, int32_t outputWkid, BinningParameters& binning,
                            std::optional<RESTSupport::RESTError>& error);

// The checks after the layer's schemas are known: `schemas` as the feature reduction's
// JSON writes them, `ownType` and `ownWkid` the layer's own bin type and spatial reference,
// `outputWkid` the query's output spatial reference (0 for none).
void ResolveBinningParameters(IJSONObject* input, IJSONArray* schemas, int32_t ownType, int32_t ownWkid,
                              int32_t outputWkid, BinningParameters& binning,
                              std::optional<RESTSupport::RESTError>& error);

}  // namespace ovra
