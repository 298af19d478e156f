// ConvertLayerJSONToCIM (slot 6): return ConvertLayerJSONToCIMImpl(*this, layer, document);
// ConvertBaseMapLayersToCIM (slot 8): return ConvertBaseMapLayersToCIMImpl(*this, baseMap, definitions, layerList);
// ConvertSymbolJSONToCIM (slot 10): return ConvertSymbolJSONToCIMImpl(*this, symbol, reference);
// ConvertColorJSONToCIM (slot 11): return ConvertColorJSONToCIMImpl(*this, color, cimColor);
// ConvertLayerJSONToCIMInRepository (slot 21): return ConvertLayerJSONToCIMInRepositoryImpl(*this, layerJSON, repository, layer, binaryReferencePaths);
// ConvertStyleToWebStyleItems (slot 27): return ConvertStyleToWebStyleItemsImpl(*this, stylePath, secondText, outputText, firstFlag, secondFlag);
// CreateLegendPatchImage (slot 30): return CreateLegendPatchImageImpl(*this, symbol, patchMode, size, ignored, image);
// ConvertTableJSONToCIM (slot 35): return ConvertTableJSONToCIMImpl(*this, tableJSON, table);
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>
#include <ole/stream.h>

#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/ValueArrays.h>

#include "webmap/OperationalLayerDispatcher.h"

namespace ovra {

class JSONWebConverter;

// Returned when the style file to convert does not exist.
inline constexpr HRESULT kStyleFileNotFound = static_cast<HRESULT>(0x8004035E);

// One operational layer to a layer document. The binary references its readers leave pending go into
// this document, also when a map or layout document of an earlier conversion is still current.
HRESULT ConvertLayerJSONToCIMImpl(JSONWebConverter& converter, IJSONObject* layer, ICIMLayerDocument** document,
                                  const LayerReaderTable& readers = DefaultLayerReaders());

// The basemap's "baseMapLayers" made, appended and listed as in a web map; S_OK also without the key.
HRESULT ConvertBaseMapLayersToCIMImpl(JSONWebConverter& converter, IJSONObject* baseMap,
                                      IArrayOfCIMDefinition* definitions, IStringArray* layerList,
                                      const LayerReaderTable& readers = DefaultLayerReaders());

HRESULT ConvertSymbolJSONToCIMImpl(JSONWebConverter& converter, IJSONObject* symbol, ICIMSymbolReference** reference);
HRESULT ConvertColorJSONToCIMImpl(JSONWebConverter& converter, IJSONArray* color, ICIMColor** cimColor);

// The common layer keys onto a layer of a repository. With a repository and a paths array, the converter's
// pending binary references the layer names move into the repository, and the CIM paths of the binary
// references the layer uses are added to `binaryReferencePaths` (each once).
HRESULT ConvertLayerJSONToCIMInRepositoryImpl(JSONWebConverter& converter, IJSONObject* layerJSON,
                                              ICIMRepository* repository, ICIMLayerDefinition* layer,
                                              IStringArray* binaryReferencePaths);

// The items of a style file written as web style items below `outputText`; a ".style" file (exact case)
// is first converted to a ".stylx" file beside it.
HRESULT ConvertStyleToWebStyleItemsImpl(JSONWebConverter& converter, BSTR stylePath, BSTR secondText,
                                        BSTR outputText, VARIANT_BOOL firstFlag, VARIANT_BOOL secondFlag);

// The symbol drawn as a PNG legend patch: mode 1 at the symbol's patch size, at least 24 x 24; any other
// mode 24 x 24 with a square patch of `size` pixels.
HRESULT CreateLegendPatchImageImpl(JSONWebConverter& converter, ICIMSymbolReference* symbol, LONG patchMode,
                                   LONG size, IUnknown* ignored, IStream** image);

// The table keys of a "tables" entry and its service item's table entry onto a standalone table.
HRESULT ConvertTableJSONToCIMImpl(JSONWebConverter& converter, IJSONObject* tableJSON,
                                  ICIMStandaloneTableDefinition* table);

}  // namespace ovra
