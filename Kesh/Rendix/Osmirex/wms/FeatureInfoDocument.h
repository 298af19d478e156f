// The raw feature-info document of a GetFeatureInfo answer: the identify results of each
// layer, in the extension's own "ovra_wms" vocabulary, from which every info format is
// made by a template.
#pragma once

#include <string>

#include "wms/WMSLayerTable.h"

struct IIdentifyResult;

namespace ovra {

// The namespace of the raw document; the templates select in it.
extern const wchar_t* const kFeatureInfoNamespace;

// `results` (an identify result list) may be null. Results of layers the table does not
// hold are left out.
std::wstring WriteFeatureInfoDocument(IUnknown* results, const WMSLayerTable& table, long featureCount,
                                      const std::wstring& infoFormat);
// Appends the FeatureInfo element of one result; `shapeField` empty when the layer has none.
// Results whose attributes leave the shape field out get its element before attribute
// `shapePosition` (the field's place in the layer; -1: after the last).
void WriteFeatureInfoElement(IIdentifyResult* result, const std::wstring& shapeField, const std::wstring& infoFormat,
                             std::wstring& document, long shapePosition = -1);
// Text inside a CDATA section: "]]>" split across two sections and the characters XML 1.0
// does not allow dropped.
std::wstring CDataText(const std::wstring& text);
// &, ", <, > escaped for an attribute, in this order.
std::wstring EscapeLayerNameAttribute(const std::wstring& name);

}  // namespace ovra
