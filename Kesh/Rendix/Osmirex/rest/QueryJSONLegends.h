// The legend JSON of the legend resource and of queryLegends: for each legend info of a
// layer of the service its name, type, scale range, swatches and legend groups.
#pragma once

#include <map>

#include <Carto/LegendInfo.h>
#include <Qzbase/IJSONObject.h>
#include <Servimo/MEMap.h>

class CXMapView;
class DynamicMapService;

namespace ovra {

class Osmirex;
struct ServiceInstance;

// Fills `out` with "layers". A given "dynamicLayers" array with `dynamicLayerCount` 0 or
// less leaves it empty; infos whose id names no layer of `engine` and classes without
// image bytes are left out. A swatch's "url" is a content hash of its bytes for a MIME
// instance, or for a request without its own view and without a custom patch
// (service->request.customLegendPatch); otherwise the bytes go to a new "_qvs_legend_"
// file of the instance's output directory and the url names it. Nothing is written for a
// null collection, map or output.
void QueryJSONLegends(Osmirex* service, ServiceInstance* instance, IMapServerLegendInfos* legends, IMEMap* map,
                      long dynamicLayerCount, IJSONArray* dynamicLayers, DynamicMapService* engine,
                      const CXMapView* view, const std::map<long, long>& dynamicIds, IJSONObject* out);

// QueryJSONLegends of `engine`'s map as the text/plain response; without legend
// information the answer is an empty "layers" list, not an empty body.
HRESULT AnswerJSONLegends(Osmirex* service, ServiceInstance* instance, IMapServerLegendInfos* legends,
                          long dynamicLayerCount, IJSONArray* dynamicLayers, DynamicMapService* engine,
                          const CXMapView* view, const std::map<long, long>& dynamicIds,
                          IJSONObject** responseProperties, VARIANT* response);

}  // namespace ovra
