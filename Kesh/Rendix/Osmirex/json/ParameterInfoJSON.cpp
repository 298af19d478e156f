// One "parameterInfos" entry: a query parameter's name, title, data type, the defaults that
// match its data type and whether it takes several values.
#include <Qzbase/TimeConversion.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"

namespace ovra {
namespace {

const wchar_t* DataTypeName(LONG type) {
  switch (type) {
    case 0: return L"string";
    case 1: return L"integer";
    case 2: return L"double";
    case 3: return L"dateTime";
    default: return nullptr;
  }
}

// Appends one default when its kind fits the data type; a value of another kind is skipped.
void AppendDefault(IJSONArray* values, LONG type, const VARIANT& value) {
  switch (type) {
    case 1:
      if (value.vt == VT_I2) values->AddLong(value.iVal);
      else if (value.vt == VT_I4) values->AddLong(value.lVal);
      return;
    case 2:
      if (value.vt == VT_R4) values->AddDouble(static_cast<double>(value.fltVal));
      else if (value.vt == VT_R8) values->AddDouble(value.dblVal);
      return;
    case 3:
      if (value.vt == VT_DATE) values->AddDouble(ConvertToJStime(value.date));
      return;
    default:
      // Strings for type 0 and for codes without a name alike.
      if (value.vt == VT_BSTR) values->AddString(value.bstrVal);
      return;
  }
}

}  // namespace

ComPtr<IJSONObject> JSONSerializerRendix::QueryJSONParameterInfo(ICIMQueryParameter* parameter) {
  if (!parameter) return nullptr;
  ComPtr<ICIMQueryParameter> held(parameter);
  ComPtr<IJSONObject> entry = CreateJSONObject();
  if (!entry) return nullptr;
  BString name, title;
  parameter->get_Name(name.Out());
  parameter->get_Alias(title.Out());
  entry->AddString(LiteralBSTR(L"name"), BString(name.c_str()));
  entry->AddString(LiteralBSTR(L"title"), BString(title.c_str()));
  LONG type = -1;
  parameter->get_DataType(&type);
  if (const wchar_t* typeName = DataTypeName(type)) entry->AddString(LiteralBSTR(L"dataType"), BString(typeName));

  // A parameter without a default list writes no "defaultValue", as with an empty one.
  SAFEARRAY* defaults = nullptr;
  LONG lower = 0, upper = -1;
  if (parameter->get_DefaultValues(&defaults) == S_OK && defaults && SafeArrayGetDim(defaults) == 1 &&
      SUCCEEDED(SafeArrayGetLBound(defaults, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(defaults, 1, &upper)) &&
      upper >= lower) {
    VARTYPE vt = VT_EMPTY;
    ComPtr<IJSONArray> values;
    if (SUCCEEDED(SafeArrayGetVartype(defaults, &vt)) && vt == VT_VARIANT &&
        SUCCEEDED(entry->CreateMemberArray(LiteralBSTR(L"defaultValue"), &values)) && values)
      for (LONG i = lower; i <= upper; ++i) {
        Variant value;
        if (SUCCEEDED(SafeArrayGetElement(defaults, &i, &value))) AppendDefault(values, type, value);
      }
  }
  if (defaults) SafeArrayDestroy(defaults);

  VARIANT_BOOL multiple = VARIANT_FALSE;
  parameter->get_MultipleValues(&multiple);
  entry->AddBoolean(LiteralBSTR(L"allowsMultipleValues"), multiple ? VARIANT_TRUE : VARIANT_FALSE);
  return entry;
}

}  // namespace ovra
