// The "layoutOptions" of a print request on the filled layout: legend items, scale bar units
// and labels, custom texts, the layout's metadata and element visibility.
#pragma once

#include <string>

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <ole/oleauto.h>

namespace ovra {

class JSONWebConverter;

// Best effort on the converter's current layout document; adds no message. S_FALSE when the
// document has no layout, else S_OK.
HRESULT ApplyPrintLayoutOptions(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layoutOptions);

// The URI of a map service sublayer: the service layer's URI, "/" and the sublayer's id.
std::wstring CreateURIForSublayer(ICIMLayerDefinition* serviceLayer, const std::wstring& sublayerId);

// Unit keywords ("ovraMeters", "ovraMiles" ...) to unit codes; 0 for none.
LONG ConvertStringUnit(const wchar_t* keyword);

}  // namespace ovra
