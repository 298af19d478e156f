// Whether a feature layer can be styled and described by SLD: an SLD names the attributes its rules
// classify by in ogc:PropertyName, which takes XML names only.
#pragma once

#include <string>

#include <Modelra/CIM.h>

namespace SLDUtil {

// An XML name without a colon (an NCName of XML 1.0, fifth edition): a letter, "_" or a name start
// character of the other scripts, then also digits, ".", "-" and combining characters.
bool IsSldIdentifier(const std::wstring& name);

// True when the layer's renderer classifies by a field whose name is no SLD identifier (the unique
// value renderer's fields, the class breaks or proportional renderer's field). False for a null
// layer or one without such a renderer.
bool CheckInvalidSldIdentifiersFeatureLayer(ICIMGeoFeatureLayerDefinition* layer);

}  // namespace SLDUtil
