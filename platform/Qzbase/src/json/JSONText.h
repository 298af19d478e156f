// Text form of the object model on RapidJSON's writer.
#pragma once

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
};

// Writes one value; false when the value nests past the depth limit.
bool WriteValue(TextWriter& writer, const Value& value, int depth);
// Doubles: exact (shortest round-trip form) or with `digits` significant digits; non-finite
// values as null.
void WriteDouble(TextWriter& writer, double value, int digits);

}  // namespace qzjson
