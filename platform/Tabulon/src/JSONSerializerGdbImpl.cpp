#include "Tabulon/JSONSerializerGdbImpl.h"

#include <Qzbase/BString.h>

#include "Tabulon/JSONHandlerHelpersGDB.h"

namespace JSONSerializerGdbImpl {

HRESULT QueryJSONField(IField* field, IJSONObject* json) {
  if (!field || !json) return E_POINTER;
  BString name, alias;
  LONG type = tabulon::kFieldBlob, length = 0;
  field->get_Name(&name);
  field->get_AliasName(&alias);
  if (FAILED(field->get_Type(&type))) type = tabulon::kFieldBlob;
  field->get_Length(&length);
  HRESULT hr = json->AddString(BString(L"name"), name);
  if (SUCCEEDED(hr)) hr = json->AddString(BString(L"type"), BString(JSONHandlerHelpersGDB::FieldsTypeToString(type)));
  if (SUCCEEDED(hr)) hr = json->AddString(BString(L"alias"), alias);
  bool sized = type == tabulon::kFieldString || type == tabulon::kFieldDate || type == tabulon::kFieldGUID ||
               type == tabulon::kFieldGlobalID || type == tabulon::kFieldXML;
  if (SUCCEEDED(hr) && sized) hr = json->AddLong(BString(L"length"), length);
  return hr;
}

LONG GetPrecisionFromMaxAllowableOffset(double offset) {
  if (!(offset > 0)) return -1;
  LONG digits = 0;
  for (double step = 1; step > offset && digits < 17; step /= 10) ++digits;
  return digits;
}

}  // namespace JSONSerializerGdbImpl
