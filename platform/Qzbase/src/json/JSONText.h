// Text form of the object model on RapidJSON's writer.
#pragma once

#include <cstring>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "json/JSONNode.h"

namespace qzjson {

// RapidJSON's writer with its buffer reachable: whole values of the model are written
// straight into the buffer after the writer has placed their comma or colon.
class TextWriter : public rapidjson::Writer<rapidjson::StringBuffer> {
 public:
  using Writer::Writer;
  rapidjson::StringBuffer& Out() { return *os_; }
  // Text that is JSON already, copied as it is (rapidjson's RawValue copies byte by byte).
  bool RawBytes(const char* json, size_t length, rapidjson::Type type) {
    Prefix(type);
    std::memcpy(os_->Push(length), json, length);
    return EndValue(true);
  }
};

// Writes one value; false when the value nests past the depth limit.
bool WriteValue(TextWriter& writer, const Value& value, int depth);
// Doubles: exact (shortest round-trip form) or with `digits` significant digits; non-finite
// values as null.
void WriteDouble(TextWriter& writer, double value, int digits);

}  // namespace qzjson
