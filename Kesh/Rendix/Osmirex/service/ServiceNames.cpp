/*
 * Defines the strings that the header only declares `extern`: SOAP type and element names, one log
 * source and one environment property name. The header has to be included here, because a
 * namespace-scope `const` object is private to its file unless an `extern` declaration comes
 * before it; without that, uses elsewhere would fail to link. Static initializers in other
 * translation units cannot count on these objects being built yet.
 */
#include "service/ServiceNames.h"

namespace ovra {

// Built at load in this order: type names, the drawing-description log source, then the
// shared element names with the environment property.
namespace soap::xmltype {
const BString ImageDescription{L"ImageDescription"};
const BString ImageDisplay{L"ImageDisplay"};
const BString MapDescription{L"MapDescription"};
const BString ImageType{L"ImageType"};
const BString MapServerLegendPatch{L"MapServerLegendPatch"};
const BString Geometry{L"Geometry"};
const BString ArrayOfInt{L"ArrayOfInt"};
const BString QueryFilter{L"QueryFilter"};
const BString Point{L"Point"};
const BString Color{L"Color"};
const BString MapTableDescription{L"MapTableDescription"};
const BString ServerSymbolOutputOptions{L"ServerSymbolOutputOptions"};
const BString ArrayOfLayerDescription{L"ArrayOfLayerDescription"};
const BString StatisticsRequest{L"StatisticsRequest"};
const BString DataClassificationDef{L"DataClassificationDef"};
const BString QueryResultOptions{L"QueryResultOptions"};
const BString FIDSet{L"FIDSet"};
const BString RelateDescription{L"RelateDescription"};
const BString ScaleBar{L"ScaleBar"};
}  // namespace soap::xmltype

const BString kDefaultLayerDrawingDescriptionsSource{L"MapServer.GetDefaultLayerDrawingDescriptions"};

namespace soap::element {
const BString Result{L"Result"};
const BString MapName{L"MapName"};
// Same text as `xmltype::MapDescription` but a separate object; the namespace tells whether the
// element or the type is meant.
const BString MapDescription{L"MapDescription"};
const BString MapImageDisplay{L"MapImageDisplay"};
const BString LayerDescription{L"LayerDescription"};
const BString QueryFilter{L"QueryFilter"};
const BString LayerID{L"LayerID"};
const BString LayerIDs{L"LayerIDs"};
const BString MapTableDescription{L"MapTableDescription"};
const BString FieldName{L"FieldName"};
const BString TableIDs{L"TableIDs"};
const BString SymbolOutputOptions{L"SymbolOutputOptions"};
}  // namespace soap::element

const BString kPushIdentityToDatabase{L"PushIdentityToDatabase"};

}  // namespace ovra
