/*
 * Writes fields and envelopes into JSON objects that the caller supplies, and derives a count of
 * decimal digits from a tolerance. Members are added one after another, and an error stops the
 * writing with the earlier members left in place.
 */
#include "Tabulon/JSONSerializerGdbImpl.h"

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Variant.h>
#include <Formix/ClassIds.h>
#include <Formix/ErrorReport.h>
#include <Formix/JSONConverterGeometry.h>

#include "Tabulon/JSONHandlerHelpersGDB.h"

namespace JSONSerializerGdbImpl {

HRESULT QueryJSONField(IField* field, IJSONObject* json) {
  if (!field || !json) return E_POINTER;
  BString name, alias;
  // Blob is the fallback type: it is set again below if get_Type fails, in case the call changed
  // the variable.
  LONG type = tabulon::kFieldBlob, length = 0;
  field->get_Name(&name);
  field->get_AliasName(&alias);
  if (FAILED(field->get_Type(&type))) type = tabulon::kFieldBlob;
  field->get_Length(&length);
  HRESULT hr = json->AddString(BString(L"name"), name);
  if (SUCCEEDED(hr)) hr = json->AddString(BString(L"type"), BString(JSONHandlerHelpersGDB::FieldsTypeToString(type)));
  if (SUCCEEDED(hr)) hr = json->AddString(BString(L"alias"), alias);
  // Only these five types carry a length member; for the others the length is read but not
  // written.
  bool sized = type == tabulon::kFieldString || type == tabulon::kFieldDate || type == tabulon::kFieldGUID ||
               type == tabulon::kFieldGlobalID || type == tabulon::kFieldXML;
  if (SUCCEEDED(hr) && sized) hr = json->AddLong(BString(L"length"), length);
  return hr;
}

HRESULT QueryJSONEnvelope(IEnvelope* envelope, LONG flags, IJSONObject* json) {
  if (!envelope || !json) return E_POINTER;
  if (flags != 0) return formix::ReportError(E_INVALIDARG, IID_IJSONObject, L"Unknown envelope writing flags " + std::to_wstring(flags) + L".", L"Tabulon");
  // The converter makes an object of its own, so its members are copied one by one into the
  // caller's object.
  ComPtr<IJSONConverterGeometry> converter;
  QzCreateInstance(formix::CLSID_GeometryJSONConverter, nullptr, 23, IID_IJSONConverterGeometry, converter.OutVoid());
  ComPtr<IGeometry> geometry;
  envelope->QueryInterface(IID_IGeometry, geometry.OutVoid());
  ComPtr<IJSONObject> written;
  HRESULT hr = converter ? converter->QueryJSONGeometry(geometry, -1, &written) : E_FAIL;
  LONG count = 0;
  if (SUCCEEDED(hr)) written->GetMemberCount(&count);
  for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
    BString name;
    Variant value;
    written->GetMemberAt(i, &name, &value);
    hr = json->AddVariant(name, value);
  }
  return hr;
}

LONG GetPrecisionFromMaxAllowableOffset(double offset) {
  // Written as a negated comparison so that NaN, like zero and negative offsets, gives -1.
  if (!(offset > 0)) return -1;
  LONG digits = 0;
  // Counts the decimal places needed for a step no larger than the offset, up to 17. For 0.05 the
  // steps 1 and 0.1 are too large and 0.01 is not, which gives 2; an offset of 1 or more gives 0.
  for (double step = 1; step > offset && digits < 17; step /= 10) ++digits;
  return digits;
}

}  // namespace JSONSerializerGdbImpl
