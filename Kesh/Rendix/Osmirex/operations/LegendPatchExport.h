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
// With a scale transform (`transform`: six doubles, map units per point) and a layer that can
// limit its legend, the legend holds only the classes of what `area` shows (a clip shape when
// `clip`), met with `restriction` (the layer description's geometry, may be null), listing
// only classes of features inside when `visibleOnly`; false when the two do not meet.
bool ExportLegendPatch(Osmirex* service, long layerId, IMELayer* layer, ServiceInstance* instance,
                       const MapDescription& mapRecord, double viewLayerNumber, IImageType* imageType,
                       ILegendPatch* legendPatch, _ImageDescriptionDef& imageRecord, IMapServerLegendInfo** legend,
                       IGeometry* area = nullptr, VARIANT_BOOL clip = VARIANT_FALSE, const double* transform = nullptr,
                       VARIANT_BOOL visibleOnly = VARIANT_FALSE, IGeometry* restriction = nullptr);

// The background legend patches are drawn on (RGB 254, 255, 255), made once per service object.
IKRGColor* GetLegendPatchBackgroundColor(Osmirex* service);

}  // namespace ovra
