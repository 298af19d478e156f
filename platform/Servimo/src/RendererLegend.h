// Legend classes beyond a renderer's own class list: those of the renderers drawn in a
// pass of their own (heat map, dot density, pie chart, dictionary) and of the visual variables and
// proportional sizes, each patch drawn as the features are.
#pragma once

#include <vector>

#include <Modelra/CIM.h>
#include <Tabulon/Table.h>
#include <Servimo/CXMapView.h>
#include <Servimo/DynamicMapService.h>

namespace servimo {

// Appends the groups of `renderer` that its class list does not hold. `base` is the
// symbol the variables vary (the renderer's own, or its first class's). A simple or
// proportional renderer whose colour or size variables hold a group loses its one class:
// no feature is drawn with it as it is. A dictionary lists the symbols it builds of the
// features of `features`. Answers how many leading groups are still the class list's.
size_t AddRendererLegend(ICIMRenderer* renderer, ICIMSymbolReference* base, IFeatureClass* features,
                         std::vector<LegendGroupInfo>* groups);

// The renderer a layer is drawn with: its view description's, else its definition's.
ComPtr<ICIMRenderer> DrawnRenderer(IMELayer* layer, const CXViewLayer* current);

// The legend of `layer` drawn with `renderer`: the renderer's class list (rules as they
// draw) and then the groups above; `own` (may be null) gets the number of leading groups
// that are the class list's.
bool LegendGroups(IMELayer* layer, ICIMRenderer* renderer, std::vector<LegendGroupInfo>* groups, size_t* own);

}  // namespace servimo
