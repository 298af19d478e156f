// Reading a SOAP request's elements in a handler's order and writing its one "Result"
// element. A required element that is absent is the missing-parameter fault; a getter's
// failure ends the handler with its HRESULT and the error info the getter raised.
#pragma once

#include <Qzbase/BString.h>
#include <Qzbase/SoapMessage.h>
#include <ole/comptr.h>

namespace ovra {

class Osmirex;

// "Missing parameter: <element>", logged at level 2 under `context` (code 10819) and
// raised as error info on the service. E_FAIL.
HRESULT ReportMissingParameter(Osmirex* service, const wchar_t* element, const wchar_t* context);

class SoapRequestReader {
 public:
  // `context`: the handler's log context ("Osmirex::Find").
  SoapRequestReader(Osmirex* service, ISoapMessage* request, const wchar_t* context);

  // Each returns S_OK with the value, S_FALSE (value untouched) for an absent optional
  // element, the missing-parameter fault for an absent required one, or the getter's failure.
  HRESULT String(const wchar_t* element, bool required, BString& value);
  HRESULT Integer(const wchar_t* element, bool required, LONG& value);
  HRESULT Boolean(const wchar_t* element, bool required, VARIANT_BOOL& value);
  // The element read as XML type `typeName`; the object as it came (queried by the caller).
  HRESULT Object(const wchar_t* element, const wchar_t* typeName, bool required, ComPtr<IUnknown>& value);
  template <class I>
  HRESULT ObjectAs(const wchar_t* element, const wchar_t* typeName, bool required, ComPtr<I>& value,
                   REFIID iid = ole::iid_of<I>()) {
    ComPtr<IUnknown> object;
    HRESULT hr = Object(element, typeName, required, object);
    if (hr == S_OK && object) {
      ComPtr<I> typed;
      // An object of another kind goes on as null; the method refuses it.
      if (SUCCEEDED(object->QueryInterface(iid, typed.OutVoid()))) value = typed;
    }
    return hr;
  }

 private:
  HRESULT Find(const wchar_t* element, bool required, LONG* index);

  Osmirex* service_;
  ComPtr<ISoapParameters> parameters_;
  const wchar_t* context_;
};

// Names the response "<operation>Response" and adds its "Result".
class SoapResultWriter {
 public:
  SoapResultWriter(ISoapMessage* response, const wchar_t* responseName);
  HRESULT String(BSTR value);
  HRESULT Integer(LONG value);
  HRESULT Boolean(VARIANT_BOOL value);
  HRESULT Double(double value);
  // Queried for IUnknown first; null goes in as a nil element.
  HRESULT Object(IUnknown* value);

 private:
  ComPtr<ISoapParameters> parameters_;
};

}  // namespace ovra
