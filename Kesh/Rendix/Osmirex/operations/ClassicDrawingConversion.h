// A request's classic drawing description (renderer and label classes of the classic
// symbol model) turned into the CIM renderer and label classes the engine draws with.
#pragma once

#include <Carto/ClassicRenderers.h>
#include <Modelra/CIM.h>
#include <Mervel/ClassicToCIMConverter.h>
#include <Servimo/EngineRecords.h>

namespace ovra {

// The classic-to-CIM converter, or null when it cannot be created.
ComPtr<IClassicToCIMConverter> CreateClassicToCIMConverter();

// E_POINTER for a null description; the converter's failure for a simple, unique value
// or class breaks renderer it cannot convert (the record's renderer is then left alone);
// otherwise S_OK with the record's renderer (those kinds only), transparency,
// scale-symbols flag and label classes (when the description has any) replaced.
HRESULT ConvertClassicDrawingInfo(IFeatureLayerDrawingDescription* drawing, LayerDescription& record);

// The CIM label classes of the owner's classic label classes, in order (the list also
// when there are none): both engines' placements, the expression in the engine of its
// parser code (the simple script checked and rewritten, left unset when it is none), the
// coded-value flag, the text symbol, the scale range, name and priority. Nothing when an
// argument is null.
void ConvertClassicLabelClasses(IClassicToCIMConverter* converter, ILabelingDescription* owner,
                                IArrayOfCIMLabelClass** classes);

// The classic placement as the standard engine's placement properties (`first`) and the
// Corvane engine's (`second`); nothing when an argument is null or the object is no
// placement.
void ConvertClassicPlacement(IUnknown* placement, ICIMStandardLabelPlacementProperties** first,
                             ICIMCorvaneLabelPlacementProperties** second);

}  // namespace ovra
