// Legend classes beyond a renderer's own class list: those of the renderers drawn in a
// pass of their own (heat map, dot density, pie chart) and of the visual variables and
// proportional sizes, each patch drawn as the features are.
#pragma once

#include <vector>

#include <Modelra/CIM.h>
#include <Servimo/DynamicMapService.h>

namespace servimo {

// Appends the groups of `renderer` that its class list does not hold. `base` is the
// symbol the variables vary (the renderer's own, or its first class's). A simple or
// proportional renderer whose colour or size variables hold a group loses its one class:
// no feature is drawn with it as it is.
void AddRendererLegend(ICIMRenderer* renderer, ICIMSymbolReference* base, std::vector<LegendGroupInfo>* groups);

}  // namespace servimo
