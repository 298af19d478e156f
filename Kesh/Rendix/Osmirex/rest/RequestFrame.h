// What every REST handler of the map service shares: the service instance a request
// addresses, the metering name, typed reads of the request's JSON and clearing the
// thread's error info before the handler returns.
#pragma once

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

// Takes the calling thread's error info, if any, and releases it.
HRESULT ClearErrorInfo();

// Sets the metering name unless the request properties hold "disableMetering": true;
// without request properties the name is left as it is.
void SetMeteringName(Osmirex* object, IJSONObject* requestProperties, const wchar_t* name);

// The operation input as a JSON object with case-insensitive member lookup. False when
// the object cannot be made (E_FAIL in `hr`) or the text does not parse (E_INVALIDARG).
bool ParseOperationInput(const wchar_t* text, ComPtr<IJSONObject>& input, HRESULT* hr);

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
