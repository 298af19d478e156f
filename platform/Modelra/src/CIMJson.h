// CIM JSON: every object is a JSON object with its "type" first and one member per set
// property; an array object is a JSON array of its elements.
#pragma once

#include <string>

#include <rapidjson/document.h>

#include "CIMObject.h"

namespace Modelra {

HRESULT WriteCIMJson(CIMObject* object, bool pretty, std::string* out);
// Reads one object. `expected` (may be null) is the class the text must be of; errors
// name the JSON path ("/layerDefinitions/0/renderer").
HRESULT ReadCIMJson(const std::string& text, const ClassInfo* expected, ComPtr<ICIMObject>& out,
                    std::wstring* error);
// Reads a parsed value as an object answering `iid`, or as an array of class `arrayClass`.
bool ReadCIMValue(const rapidjson::Value& json, REFIID iid, const ClassInfo* arrayClass, const std::string& path,
                  ComPtr<ICIMObject>& out, std::string* error);
// Compact form of a JSON text; false when it is not JSON.
bool CanonicalJson(const std::string& text, std::string* out);
// Fills a JSON object of the platform's JSON component with the object's CIM JSON.
HRESULT WriteCIMJsonToObject(CIMObject* object, IUnknown* options, IUnknown* target);

}  // namespace Modelra
