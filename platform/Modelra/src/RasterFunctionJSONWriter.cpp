// The web JSON of a raster function: its name, its arguments and the variable it is bound to.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Modelra/RasterFunction.h>
#include <Qzbase/BString.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/QzObject.h>

#include "CIMObject.h"

namespace Modelra {

class RasterFunctionJSONWriter final : public QzObject<IRasterFunctionJSONWriter> {
 public:
  // Builds text such as
  // {"rasterFunction":"F","rasterFunctionArguments":{"a":1},"variableName":"v"} and has a JSON
  // object read it. The output stays null until that reading has succeeded.
  HRESULT WriteFunction(IUnknown* function, const wchar_t* variableName, IJSONObject** json) override {
    if (!json) return E_POINTER;
    *json = nullptr;
    ComPtr<IRasterFunction> raster;
    if (!function || FAILED(raster.QueryFrom(function)) || !raster)
      return CIMError(E_INVALIDARG, L"Only a raster function is written as raster function JSON.");
    BString name, arguments;
    // Compared with S_OK rather than tested with FAILED, because a raster function answers S_FALSE
    // for an empty name.
    if (raster->get_Name(name.Out()) != S_OK || name.IsEmpty())
      return CIMError(E_INVALIDARG, L"The raster function has no name.");
    HRESULT hr = raster->get_Arguments(arguments.Out());
    if (FAILED(hr)) return hr;

    rapidjson::Document values;
    // An empty arguments string counts as an object without members, so the key is still written.
    const std::string argumentsText = arguments.IsEmpty() ? std::string("{}") : ole::ToUtf8(arguments.str());
    // Parsed rather than pasted in as text, so a malformed or non-object value cannot spoil the
    // surrounding JSON. Full precision keeps the doubles from shifting on the way through.
    if (!QzParseJSONDocument<rapidjson::kParseFullPrecisionFlag>(argumentsText, &values).Ok() || !values.IsObject())
      return CIMError(E_FAIL, L"The raster function's arguments are no JSON object.");

    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    const std::string nameText = ole::ToUtf8(name.str());
    writer.StartObject();
    writer.Key("rasterFunction");
    // The length is passed along, so the writer does not stop at a zero character within the name.
    writer.String(nameText.c_str(), static_cast<rapidjson::SizeType>(nameText.size()));
    writer.Key("rasterFunctionArguments");
    values.Accept(writer);
    // A null or empty name leaves the key out altogether.
    if (variableName && *variableName) {
      const std::string variable = ole::ToUtf8(std::wstring(variableName));
      writer.Key("variableName");
      writer.String(variable.c_str(), static_cast<rapidjson::SizeType>(variable.size()));
    }
    writer.EndObject();
    if (!writer.IsComplete()) return CIMError(E_FAIL, L"The raster function could not be written as JSON.");

    ComPtr<IJSONObject> made;
    hr = QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, made.OutVoid());
    // A creation that reports success but gives no object must still return a failure, or the
    // caller would take the null output for a result.
    if (FAILED(hr) || !made) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    hr = made->FromJSONString(BString(ole::FromUtf8(buffer.GetString())));
    if (FAILED(hr)) return hr;
    *json = made.Detach();
    return S_OK;
  }
};

QZ_REGISTER_CLASS(RasterFunctionJSONWriter, "{B54D5E59-E188-4269-9CC8-CF1A2CB002C4}");

}  // namespace Modelra
