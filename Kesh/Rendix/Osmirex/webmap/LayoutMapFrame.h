// Joining a converted web map to a layout template: the map's content moves into the
// converter's current layout document, the template's map frame is chosen, the template's
// own map is merged below the new one and the frame is fitted to the map's extent, scale
// and rotation.
#pragma once

#include <vector>

#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace ovra {

class JSONWebConverter;

// The name a template's map frame gets when the print request names none.
inline constexpr const wchar_t* kWebMapMapFrameName = L"WEBMAP_MAP_FRAME";

// Appends the map document's layer and table definitions, binary references and map
// definition to the current layout document's.
void MoveMapContentToLayout(JSONWebConverter& converter, ICIMMapDocument* mapDocument);

// The layout's map frame named `name` (null or empty: the only frame, else the one of the
// default name); null, with message 7118 or 7117, when there is none. `others` receives the
// other frames that show the chosen frame's map (its URI ignoring case).
ComPtr<ICIMMapFrame> FindWebMapMapFrame(JSONWebConverter& converter, const wchar_t* name,
                                        std::vector<ComPtr<ICIMMapFrame>>* others);

// Puts the layers of the map the frame shows below the new map's, takes its label engine
// settings and removes it from the layout document.
void MergeTemplateMap(JSONWebConverter& converter, ICIMMapDefinition* newMap, ICIMMapFrame* frame);

// The frame's background from the map's, its view settings from the map's extent and scale
// and its camera fitted to the extent, turned by the rotation and at the map's scale.
void FitMapFrame(JSONWebConverter& converter, ICIMMapDefinition* map, ICIMMapFrame* frame);

}  // namespace ovra
