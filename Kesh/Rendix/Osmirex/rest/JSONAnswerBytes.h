// A JSON object written by a JSON writer and handed out as the JSON body bytes of a
// response (a byte array tagged 27).
#pragma once

#include <Qzbase/IJSONObject.h>

namespace ovra {

HRESULT AnswerJSONObjectBytes(IJSONObject* object, VARIANT* response);

}  // namespace ovra
