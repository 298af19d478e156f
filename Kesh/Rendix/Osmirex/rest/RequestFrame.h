// What every REST handler of the map service shares: the service instance a request
// addresses, the metering name, typed reads of the request's JSON and clearing the
// thread's error info before the handler returns.
#pragma once

#include <functional>

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/Streams.h>
#include <ole/comptr.h>

struct IRecordSet;

namespace ovra {

class Osmirex;
struct ServiceInstance;

// The instance of the request: the job's map below jobs/{id}, else the default map.
// Null in dynamic-maps-only mode without a selected dynamic service. `mapName` receives
// the name looked up.
ServiceInstance* GetRequestServiceInstance(Osmirex* object, const RESTSupport::PathValues& pathValues,
                                           IJSONObject* input, BString& mapName);

// GetRequestServiceInstance for a handler that needs the instance's engine: null, with
// the map-not-found message logged under `method`, when there is none.
ServiceInstance* GetRequestEngineInstance(Osmirex* object, const RESTSupport::PathValues& pathValues,
                                          IJSONObject* input, BString& mapName, const wchar_t* method);

// The path value `name` as an optional minus and decimal digits that fit 32 bits; false
// when absent or anything else.
bool ParsePathId(const RESTSupport::PathValues& pathValues, const wchar_t* name, long* id);

// ParsePathId of "layers".
bool ParseLayerPathId(const RESTSupport::PathValues& pathValues, long* id);

// Releases and clears the response properties a handler was handed, if any.
void ReleaseResponseProperties(IJSONObject** responseProperties);

// The record set as record-set JSON in the response (a byte array tagged 27).
HRESULT AnswerRecordSetJSON(IRecordSet* records, VARIANT* response);

// The stream's bytes as the response (variant type 27); E_FAIL when they are not a byte array.
HRESULT AnswerStreamBytes(IByteStream* stream, VARIANT* response);

// The byte array in `bytes` as the response (variant type 27), which takes it over; E_FAIL,
// with `bytes` cleared, when it holds anything else.
HRESULT AnswerByteArray(VARIANT* bytes, VARIANT* response);

// The object as the response, which takes over the reference, with content type text/plain.
HRESULT AnswerPlainObject(IUnknown* answer, IJSONObject** responseProperties, VARIANT* response);

// Runs `answer` on the request's engine instance, leased for the call: E_INVALIDARG without
// an instance (the map-not-found message logged under `method`), E_ACCESSDENIED when the
// instance keeps its internal objects closed.
HRESULT AnswerOnInternalInstance(Osmirex* object, const RESTSupport::PathValues& pathValues, IJSONObject* input,
                                 const wchar_t* method, const std::function<HRESULT(ServiceInstance*)>& answer);

// AnswerOnInternalInstance for a layers/{id} route: `answer` gets the instance, the layer
// id and the operation input. The input's parse result when it does not parse, else
// E_INVALIDARG for a "layers" path value that is no id.
HRESULT AnswerOnInternalLayer(Osmirex* object, const RESTSupport::PathValues& pathValues,
                              const wchar_t* operationInput, const wchar_t* method,
                              const std::function<HRESULT(ServiceInstance*, long, IJSONObject*)>& answer);

// The conditional-request properties of `tag`: {"ETag", "Not-Modified"} in `properties`.
// S_OK when `requestedTag` matches, with "Content-Type": "text/plain" added and the
// properties handed out as the response properties; S_FALSE otherwise, E_OUTOFMEMORY when
// they cannot be made.
HRESULT EntityTagProperties(const wchar_t* tag, const BString& requestedTag, ComPtr<IJSONObject>& properties,
                            IJSONObject** responseProperties);

// Takes the calling thread's error info, if any, and releases it.
HRESULT ClearErrorInfo();

// Sets the metering name unless the request properties hold "disableMetering": true;
// without request properties the name is left as it is.
void SetMeteringName(Osmirex* object, IJSONObject* requestProperties, const wchar_t* name);

// The operation input as a JSON object with case-insensitive member lookup. False when
// the object cannot be made (E_FAIL in `hr`) or the text does not parse (E_INVALIDARG).
bool ParseOperationInput(const wchar_t* text, ComPtr<IJSONObject>& input, HRESULT* hr);

// ParseOperationInput for a handler that answers a text that does not parse with 400
// "Error parsing input.": false with the handler's result in `hr` (E_FAIL, unanswered,
// when the object cannot be made).
bool ReadOperationInput(const wchar_t* text, ComPtr<IJSONObject>& input, IJSONObject** responseProperties,
                        VARIANT* response, HRESULT* hr);

// Typed members; false (value untouched) when absent or of another kind.
bool ReadBoolean(IJSONObject* object, const wchar_t* name, bool* value);
bool ReadLong(IJSONObject* object, const wchar_t* name, LONG* value);
bool ReadText(IJSONObject* object, const wchar_t* name, BString& value);

// ReadBoolean with false for an absent or non-boolean member.
bool ReadFlag(IJSONObject* object, const wchar_t* name);

// {"Content-Type": type} handed out as the response properties.
void SetContentType(IJSONObject** responseProperties, const wchar_t* type);

// Clears the thread's error info when the handler returns, on every path.
class ErrorInfoGuard {
 public:
  ErrorInfoGuard() = default;
  ~ErrorInfoGuard() { ClearErrorInfo(); }
  ErrorInfoGuard(const ErrorInfoGuard&) = delete;
  ErrorInfoGuard& operator=(const ErrorInfoGuard&) = delete;
};

}  // namespace ovra
