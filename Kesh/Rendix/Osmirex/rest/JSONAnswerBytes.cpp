/*
 * Writes a JSON object to a writer and passes the writer's bytes on to AnswerByteArray as the
 * response.
 */
#include "rest/JSONAnswerBytes.h"

#include <Qzbase/IJSONWriter.h>

#include "frame/TypedCreators.h"
#include "rest/RequestFrame.h"

namespace ovra {

HRESULT AnswerJSONObjectBytes(IJSONObject* object, VARIANT* response) {
  if (!object || !response) return E_POINTER;
  ComPtr<IJSONWriter> writer = CreateJSONWriter();
  if (!writer) return E_OUTOFMEMORY;
  HRESULT hr = object->ToJSONWriter(writer, 0);
  // Flushed before GetBytes, so that no buffered text is missing from the bytes.
  if (SUCCEEDED(hr)) hr = writer->Flush();
  VARIANT bytes;
  VariantInit(&bytes);
  if (SUCCEEDED(hr)) hr = writer->GetBytes(&bytes);
  if (FAILED(hr)) return hr;
  return AnswerByteArray(&bytes, response);
}

}  // namespace ovra
