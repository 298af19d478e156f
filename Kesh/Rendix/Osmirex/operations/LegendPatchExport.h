// The legend of one layer with its patch images: each class's symbol drawn by the map
// engine into a file of the output directory (URL return) or into memory (MIME data).
#pragma once

#include <Carto/LegendInfo.h>
#include <Carto/RequestDescriptions.h>
#include <Krgapi/KRGColor.h>
#include <Servimo/EngineRecords.h>
#include <Servimo/MEMap.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

// The legend of `layer` (id `layerId`) into `legend`: its groups and classes, each class
// with its patch drawn at the map record's scale. `legendPatch` (may be null) gives the
// patch size in points, its dpi and its line or area shape; without it the engine draws at
// its own size and the record keeps its dpi. A class whose patch cannot be written is
// left out (and its file removed). False, with no legend, for a null layer or output, or a
// layer without legend classes.
bool ExportLegendPatch(Osmirex* service, long layerId, IMELayer* layer, ServiceInstance* instance,
                       const MapDescription& mapRecord, double viewLayerNumber, IImageType* imageType,
                       ILegendPatch* legendPatch, _ImageDescriptionDef& imageRecord, IMapServerLegendInfo** legend);

// The background legend patches are drawn on (RGB 254, 255, 255), made once per service object.
IKRGColor* GetLegendPatchBackgroundColor(Osmirex* service);

}  // namespace ovra
