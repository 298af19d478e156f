// Text form of the object model on RapidJSON's writer.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "json/JSONNode.h"

namespace qzjson {

using TextWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Writes one value; false when the value nests past the depth limit.
bool WriteValue(TextWriter& writer, const Value& value, int depth);
// Doubles: exact (shortest round-trip form) or with `digits` significant digits; non-finite
// values as null.
void WriteDouble(TextWriter& writer, double value, int digits);

}  // namespace qzjson
