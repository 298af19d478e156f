// What the REST tests share: a service object without a map, requests through its
// dispatcher and reading the error answer.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/Variant.h>

#include "frame/ClassFactory.h"
#include "frame/TypedCreators.h"
#include "service/Osmirex.h"

namespace ovra {

// Creates the service through its class factory, as a COM client would. The check is not a fatal
// one, because a fatal assertion cannot be used in a function that returns a value, so callers
// have to test what they get.
inline ComPtr<IUnknown> NewServiceObject() {
  ComPtr<IClassFactory> factory;
  // Attach takes over the reference that the new factory starts with. Plain assignment would add a
  // second one and leak the factory.
  factory.Attach(new ClassFactory<Osmirex>());
  ComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()));
  return object;
}

// Returns a borrowed pointer: the reference taken for the query is released on return, so the
// caller must keep `object` alive. The cast starts from the queried IMapServer pointer, because an
// IUnknown pointer may belong to another base of the class.
inline Osmirex* ServiceOf(IUnknown* object) {
  ComPtr<IMapServer> map = ComPtr<IUnknown>(object).As<IMapServer>();
  return static_cast<Osmirex*>(map.get());
}

// The answer of one request through the object's dispatcher.
struct RESTAnswer {
  // Starts as a failure, so an answer that was never filled in does not pass for a success.
  HRESULT hr = E_FAIL;
  Variant response;
  ComPtr<IJSONObject> properties;

  RESTAnswer() = default;
  // Moves the variant by hand, its type and its eight bytes of value. The source is then marked
  // empty, or both destructors would release the same object or array.
  RESTAnswer(RESTAnswer&& other) noexcept : hr(other.hr), properties(std::move(other.properties)) {
    response.vt = other.response.vt;
    response.llVal = other.response.llVal;
    other.response.vt = VT_EMPTY;
  }
  // A body of type 27 (JSON or file bytes) is no array tag; its array is freed here.
  ~RESTAnswer() {
    // The array is freed and the type reset before the Variant member's own destructor runs, so
    // that destructor finds nothing left to clear.
    if (response.vt == 27 && response.parray) SafeArrayDestroy(response.parray);
    if (response.vt == 27) response.vt = VT_EMPTY;
  }

  // Borrowed pointer without a new reference, valid only while this answer lives. Object() asks
  // for the interface instead and returns a reference of its own.
  IJSONObject* Json() const {
    return response.vt == VT_UNKNOWN ? static_cast<IJSONObject*>(static_cast<IUnknown*>(response.punkVal)) : nullptr;
  }
  ComPtr<IJSONObject> Object() const {
    ComPtr<IJSONObject> object;
    if (response.vt == VT_UNKNOWN && response.punkVal) object.QueryFrom(response.punkVal);
    return object;
  }
  // "error"."code" and "error"."message", or 0 and empty.
  LONG ErrorCode() const { return ErrorMember<LONG>(); }
  std::wstring ErrorMessage() const {
    ComPtr<IJSONObject> error = Error();
    BString message;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (error) error->GetString(BString(L"message"), message.Out(), &found);
    return message.str();
  }
  std::wstring ContentType() const {
    BString type;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (properties) properties->GetString(BString(L"Content-Type"), type.Out(), &found);
    return type.str();
  }

 private:
  // Gives an empty pointer when the response is no object or has no "error" member, which is how
  // the readers above come to return zero or an empty text.
  ComPtr<IJSONObject> Error() const {
    ComPtr<IJSONObject> object = Object(), error;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (object) object->GetChild(BString(L"error"), &error, &found);
    return error;
  }
  template <class T>
  T ErrorMember() const {
    ComPtr<IJSONObject> error = Error();
    LONG code = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (error) error->GetLong(BString(L"code"), &code, &found);
    return code;
  }
};

inline RESTAnswer Dispatch(Osmirex* object, const wchar_t* capabilities, const wchar_t* path,
                           const wchar_t* operation = L"", const wchar_t* input = L"", const wchar_t* format = L"",
                           IJSONObject* requestProperties = nullptr) {
  RESTAnswer answer;
  IJSONObject* properties = nullptr;
  answer.hr = object->Dispatcher().HandleRequest(capabilities, path, operation, input, format, requestProperties,
                                                 &properties, &answer.response);
  // Attach takes the reference the dispatcher handed out without adding another. It runs after the
  // call because only then is the raw pointer set.
  answer.properties.Attach(properties);
  return answer;
}

// Null or empty text gives an empty object without parsing, so a test can ask for "no input"
// without writing braces.
inline ComPtr<IJSONObject> JsonOf(const wchar_t* text) {
  ComPtr<IJSONObject> object = CreateJSONObject();
  if (object && text && *text) {
    EXPECT_EQ(S_OK, object->FromJSONString(BString(text)));
  }
  return object;
}

// The bytes of a type-27 answer, or empty.
inline std::string BytesOf(const VARIANT& response) {
  if (response.vt != 27 || !response.parray) return {};
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(response.parray, &data))) return {};
  // Copies by length and not up to a terminator, so zero bytes inside a file survive. The copy has
  // to be made before the array is unlocked.
  std::string bytes(static_cast<const char*>(data), response.parray->rgsabound[0].cElements);
  SafeArrayUnaccessData(response.parray);
  return bytes;
}

// The object as JSON text (UTF-8), or empty.
inline std::string TextOf(IJSONObject* object) {
  BString text;
  if (!object || FAILED(object->ToJSONString(text.Out()))) return {};
  return text.ToUtf8();
}

}  // namespace ovra
