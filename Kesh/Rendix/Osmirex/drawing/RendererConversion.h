// CIM renderers to classic feature renderers: simple, unique value and class breaks, each
// symbol converted to a classic symbol with its swatch, plus the visual variables; and the
// fallback renderer with a random symbol for layers whose renderer cannot be converted.
#pragma once

#include <Carto/ClassicRenderers.h>
#include <Modelra/CIM.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/String.h>
#include <Tabulon/Table.h>

struct IMELayer;

namespace ovra {

// `display` gives the layer's table; a caller that holds the table already (the engine's
// feature class) passes it as `layerTable`, which then wins. `numberFormat` (may be null)
// becomes the class breaks' number format. In join mode (a joined table and
// `checkJoinedFields`) field names are unqualified and must exist in the innermost table.
// S_OK with the renderer (null for other renderer kinds); S_FALSE without a table, or
// when a field is missing in join mode (then `*gaveUp` is set). E_POINTER without
// `classic` or `gaveUp`.
HRESULT ConvertCIMRendererToClassic(ICIMDisplayTableDefinition* display, LONG geometryType,
                                    const ServerLogger& logger, ICIMRenderer* renderer, bool swatch,
                                    const String& physicalDirectory, const String& virtualDirectory,
                                    IUnknown* numberFormat, bool checkJoinedFields, IFeatureRenderer** classic,
                                    bool* gaveUp, ITable* layerTable = nullptr);

// Copies the CIM renderer's visual variables onto the classic renderer's rotation,
// transparency and size settings; S_FALSE when there is nothing to copy.
HRESULT ApplyVisualVariables(ICIMRenderer* renderer, IFeatureRenderer* classic);

// The innermost table of a chain of joins (the table itself when it is no join).
ComPtr<ITable> InnermostTable(ITable* table);

// True when `field`, unqualified against `layerTable`, is not a field of `innermost`
// (also without `innermost`).
bool IsUnqualifiedFieldMissing(ITable* layerTable, ITable* innermost, const String& field);
// When the unqualified `field` is a field of `innermost`: `unqualified` gets it, true.
// Else false, `unqualified` untouched.
bool FindUnqualifiedField(ITable* layerTable, ITable* innermost, const String& field, String& unqualified);

// A classic simple renderer with a random symbol of the layer's geometry type on a grey
// base colour. E_INVALIDARG without layer or feature class; E_FAIL when the renderer
// cannot be created or cannot draw the feature class.
HRESULT CreateRandomSymbolRenderer(IMELayer* layer, IFeatureRenderer** renderer);

}  // namespace ovra
