// Preset tree layers: feature layers drawn with the symbols of the built-in tree styles, their preset layer
// type, and the tree form of a simple renderer.
#pragma once

#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace Kesh {

// The built-in styles whose symbols make a layer a tree layer.
inline constexpr const wchar_t* c_realisticTreesStyle = L"OvraRealisticTreesStyle";
inline constexpr const wchar_t* c_thematicTreesStyle = L"OvraThematicTreesStyle";

// ovraPresetLayerType values. Thematic trees keep one size variable, their height.
inline constexpr LONG ovraPresetLayerTypeRealisticTrees = 1;
inline constexpr LONG ovraPresetLayerTypeThematicTrees = 2;
inline constexpr LONG ovraPresetLayerTypeNone = 4;

namespace LayerUtil {

// Whether a geo-feature layer's renderer draws a symbol of the realistic (thematic) tree style: the
// simple renderer's symbol, a unique-value renderer's default or class symbols, a class-breaks renderer's
// break symbols (style names compared ignoring case). False for other layers and a null layer.
bool IsRealisticTreeLayer(ICIMLayerDefinition* layer);
bool IsThematicTreeLayer(ICIMLayerDefinition* layer);

// ovraPresetLayerTypeRealisticTrees or ovraPresetLayerTypeThematicTrees for a tree layer (realistic first),
// ovraPresetLayerTypeNone otherwise.
LONG GetPresetLayerType(ICIMLayerDefinition* layer);

}  // namespace LayerUtil

namespace RendererUtil {

// The tree form of a simple renderer: a copy whose symbol names the realistic (or thematic) tree style and,
// when the symbol names none of that style, its symbol "default". The renderer itself when its symbol
// already names a symbol of that style; null without a simple renderer or when the copy cannot be made.
ComPtr<ICIMRenderer> ConvertToTreeRenderer(ICIMSimpleRenderer* renderer, bool realistic);

}  // namespace RendererUtil

}  // namespace Kesh
