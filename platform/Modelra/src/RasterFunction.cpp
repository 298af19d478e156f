// The raster function object: a function name, the template's arguments and those handed to it.
#include "RasterFunction.h"

#include <new>
#include <utility>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Qzbase/BString.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/QzObject.h>

#include "CIMObject.h"

namespace Modelra {
namespace {

// A JSON object of `text`, depth-limited; false for anything else.
bool ParseObject(const std::string& text, rapidjson::Document* doc) {
  // Both tests matter: well-formed text such as [1,2] or 7 parses, but its root is no object and
  // is refused.
  return QzParseJSONDocument<rapidjson::kParseFullPrecisionFlag>(text, doc).Ok() && doc->IsObject();
}

std::string ToText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  // The writer escapes control characters, so no zero byte inside the buffer can cut this C string
  // short.
  return buffer.GetString();
}

}  // namespace

class RasterFunction final : public QzObject<IRasterFunction, IRasterFunctionArguments> {
 public:
  // A new rapidjson document holds null. Both must be objects before get_Arguments walks or
  // searches them, even when Init or PutArguments was not called.
  RasterFunction() {
    templateArguments_.SetObject();
    handed_.SetObject();
  }

  void Init(std::string name, const rapidjson::Value& arguments) {
    name_ = std::move(name);
    // A deep copy into this object's own allocator, because the caller's document is gone once
    // ReadRasterFunctionTemplate returns.
    templateArguments_.CopyFrom(arguments, templateArguments_.GetAllocator());
  }

  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = BString(ole::FromUtf8(name_)).Detach();
    // The text is handed out even when empty; S_FALSE marks that case, and
    // RasterFunctionJSONWriter refuses it.
    return name_.empty() ? S_FALSE : S_OK;
  }

  // Handed arguments win over the template's, member by member at the top level only. The template
  // {"a":1,"b":{"x":1}} with {"b":{"y":2},"c":3} handed in gives {"a":1,"b":{"y":2},"c":3}: "b" is
  // replaced whole, not merged.
  HRESULT get_Arguments(BSTR* json) override {
    if (!json) return E_POINTER;
    *json = nullptr;
    rapidjson::Document merged;
    merged.CopyFrom(templateArguments_, merged.GetAllocator());
    for (auto& member : handed_.GetObject()) {
      // Copied into the allocator of `merged`, so that handed_ stays intact for the next call.
      rapidjson::Value value(member.value, merged.GetAllocator());
      auto found = merged.FindMember(member.name);
      if (found != merged.MemberEnd()) {
        found->value.Swap(value);
      } else {
        rapidjson::Value name(member.name, merged.GetAllocator());
        merged.AddMember(name, value, merged.GetAllocator());
      }
    }
    *json = BString(ole::FromUtf8(ToText(merged))).Detach();
    return S_OK;
  }

  HRESULT PutArguments(const wchar_t* json) override {
    // Parsed into a local document first, so refused text leaves the earlier arguments in place.
    // Null or empty text clears them.
    rapidjson::Document handed;
    handed.SetObject();
    if (json && *json && !ParseObject(ole::ToUtf8(std::wstring(json)), &handed))
      return CIMError(E_INVALIDARG, L"Raster function arguments are a JSON object.");
    handed_.Swap(handed);
    return S_OK;
  }

 private:
  std::string name_;
  rapidjson::Document templateArguments_;
  rapidjson::Document handed_;
};

QZ_REGISTER_CLASS(RasterFunction, "{6E1B7C42-9A35-4F08-B2D7-3C84E5A901F6}");

HRESULT ReadRasterFunctionTemplate(const std::string& text, ComPtr<IRasterFunction>& function, std::wstring* error) {
  function = nullptr;
  rapidjson::Document doc;
  if (!ParseObject(text, &doc)) return *error = L"A raster function template is a JSON object.", E_INVALIDARG;
  auto name = doc.FindMember("rasterFunction");
  if (name == doc.MemberEnd() || !name->value.IsString() || name->value.GetStringLength() == 0)
    return *error = L"A raster function template names its \"rasterFunction\".", E_INVALIDARG;
  rapidjson::Value none(rapidjson::kObjectType);
  // Points at `none` or into `doc`; both live until Init has copied the value.
  const rapidjson::Value* arguments = &none;
  auto found = doc.FindMember("rasterFunctionArguments");
  if (found != doc.MemberEnd()) {
    // A JSON null is refused here too; only a missing member means no arguments.
    if (!found->value.IsObject())
      return *error = L"The \"rasterFunctionArguments\" of a raster function template are an object.", E_INVALIDARG;
    arguments = &found->value;
  }
  RasterFunction* made = new (std::nothrow) RasterFunction();
  if (!made) return E_OUTOFMEMORY;
  made->Init(std::string(name->value.GetString(), name->value.GetStringLength()), *arguments);
  function.Attach(made);
  return S_OK;
}

}  // namespace Modelra
