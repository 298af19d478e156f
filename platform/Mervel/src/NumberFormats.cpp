#include "Mervel/NumberFormats.h"

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include "Mervel/FieldNames.h"

namespace Kesh {
namespace {

BString Unqualified(ITable* table, const wchar_t* name) {
  BString out;
  if (FAILED(UnqualifyFieldName(table, name, out.Out()))) return BString(name);
  return out;
}

ComPtr<ICIMNumericFormat> NumericFormatOf(ICIMDisplayTableDefinition* display, ITable* table, const wchar_t* field) {
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  LONG count = 0;
  if (!display || FAILED(display->get_FieldDescriptions(&descriptions)) || !descriptions ||
      FAILED(descriptions->get_Count(&count)))
    return nullptr;
  const BString wanted = Unqualified(table, field);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> description;
    BString name;
    if (FAILED(descriptions->get_Item(i, &description)) || !description || FAILED(description->get_FieldName(name.Out())))
      continue;
    if (QzCompareNoCase(Unqualified(table, name.c_str()).c_str(), wanted.c_str()) != 0) continue;
    ComPtr<ICIMNumberFormat> format;
    ComPtr<ICIMNumericFormat> numeric;
    if (SUCCEEDED(description->get_NumberFormat(&format)) && format) numeric = format.As<ICIMNumericFormat>();
    return numeric;
  }
  return nullptr;
}

}  // namespace

HRESULT Get9xNumberFormat(ICIMDisplayTableDefinition* display, ITable* table, const wchar_t* field,
                          INumberFormat** format) {
  if (!format) return E_POINTER;
  *format = nullptr;
  ComPtr<ICIMNumericFormat> numeric = NumericFormatOf(display, table, field);
  if (!numeric) return S_FALSE;
  ComPtr<INumberFormat> classic;
  HRESULT hr = QzCreateInstance(carto::CLSID_NumericFormat, nullptr, CLSCTX_ALL, IID_INumberFormat, classic.OutVoid());
  if (FAILED(hr)) return hr;
  if (!classic) return E_FAIL;
  LONG option = 0, value = 6;
  VARIANT_BOOL separator = VARIANT_FALSE, pad = VARIANT_FALSE;
  numeric->get_RoundingOption(&option);
  numeric->get_RoundingValue(&value);
  numeric->get_UseSeparator(&separator);
  numeric->get_ZeroPad(&pad);
  classic->put_RoundingOption(option);
  classic->put_RoundingValue(value);
  classic->put_UseSeparator(separator);
  classic->put_ZeroPad(pad);
  *format = classic.Detach();
  return S_OK;
}

}  // namespace Kesh
