/*
 * Decodes form pairs and writes them out again as one JSON object. ParseFormInput splits the text,
 * has each name and value decoded and checked, and collects them in a map; only then does it write
 * the object from that map. Splitting comes before decoding, so an escaped & or = stays part of
 * its value.
 */
#include "FormInput.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Qzbase/JSONParse.h>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool IsUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned c = *p;
    int more = 0;
    unsigned min = 0, value = 0;
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1, min = 0x80, value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2, min = 0x800, value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3, min = 0x10000, value = c & 0x07;
    } else {
      return false;
    }
    // The first byte and its `more` followers must all lie before the end, so the loop below
    // cannot read past it.
    if (end - p <= more) return false;
    for (int i = 1; i <= more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    p += more + 1;
  }
  return true;
}

// True when the value reads as its own JSON (object, array, number, true, false); any
// other value, one that only begins like an object or an array among them, is a string.
bool ReadJSONValue(const std::string& value, rapidjson::Document* doc) {
  if (value.empty() || !QzParseJSONDocument(value, doc).Ok()) return false;
  // A null and a quoted text parse as well but are not taken: null becomes the string "null", and
  // a quoted text keeps its quotes.
  return doc->IsObject() || doc->IsArray() || doc->IsNumber() || doc->IsBool();
}

}  // namespace

bool DecodeFormComponent(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      *out += ' ';
    } else if (c == '%') {
      // Both digits must be there: "%41" gives 4 * 16 + 1 = 65, the letter A, while "%4" is
      // refused.
      if (i + 2 >= text.size()) return false;
      const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return false;
      *out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      *out += c;
    }
  }
  // Checked on the whole result, since one character may be spread over several escapes, as in
  // %C3%A9.
  return IsUtf8(*out);
}

bool ParseFormInput(std::string_view query, FormInput* input, std::string* error) {
  input->values.clear();
  input->format.clear();
  size_t start = 0;
  // With `end` at the end of the text, `start` becomes one past it and the loop ends. Empty pairs,
  // as in "a=1&&b=2", are skipped.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    // Only the first = separates, so "a=b=c" gives a the value "b=c". Without one, the whole pair
    // is the name and the value is empty.
    const size_t equals = pair.find('=');
    std::string name, value;
    if (!DecodeFormComponent(pair.substr(0, equals), &name) ||
        (equals != std::string_view::npos && !DecodeFormComponent(pair.substr(equals + 1), &value))) {
      *error = "malformed percent-encoding in the parameters";
      return false;
    }
    if (name.empty()) continue;
    // The service reads texts up to their first NUL: a value holding one would be cut.
    if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
      *error = "the parameter '" + name.substr(0, name.find('\0')) + "' holds a NUL character";
      return false;
    }
    input->values[name] = value;
  }

  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  // The map holds each name once and in sorted order, so the object has no duplicate members and
  // does not follow the order of the query.
  for (const auto& [name, value] : input->values) {
    if (name == "f") {
      input->format = value;
      continue;
    }
    if (name == "aggregate") continue;
    rapidjson::Document doc;
    const bool isJSON = ReadJSONValue(value, &doc);
    writer.Key(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
    if (isJSON)
      doc.Accept(writer);
    else
      writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
  }
  writer.EndObject();
  input->json.assign(buffer.GetString(), buffer.GetSize());
  return true;
}
