// Parsing outside JSON text on RapidJSON refusing nesting past kQzJSONMaxDepth (and by
// default without recursion), so that neither the parse nor code walking the parsed value
// recursively can run out of stack. Every RapidJSON parse in the platform goes through here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <ole/oleauto.h>

#include "Qzbase/IJSONObject.h"

struct QzJSONParseResult {
  rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
  size_t offset = 0;
  bool tooDeep = false;

  bool Ok() const { return code == rapidjson::kParseErrorNone; }
  // What is wrong, without the offset: "nesting deeper than 512 levels" or the reader's text.
  std::wstring Reason() const {
    if (tooDeep) return L"nesting deeper than " + std::to_wstring(kQzJSONMaxDepth) + L" levels";
    return ole::FromUtf8(rapidjson::GetParseError_En(code));
  }
};

// Forwards reader events to `inner`; stops the parse at an object or array that would open
// past the limit.
template <typename Handler>
class QzJSONDepthLimit {
 public:
  explicit QzJSONDepthLimit(Handler& inner) : inner_(inner) {}
  bool TooDeep() const { return tooDeep_; }

  bool Null() { return inner_.Null(); }
  bool Bool(bool b) { return inner_.Bool(b); }
  bool Int(int i) { return inner_.Int(i); }
  bool Uint(unsigned u) { return inner_.Uint(u); }
  bool Int64(int64_t i) { return inner_.Int64(i); }
  bool Uint64(uint64_t u) { return inner_.Uint64(u); }
  bool Double(double d) { return inner_.Double(d); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) { return inner_.RawNumber(text, length, copy); }
  bool String(const char* text, rapidjson::SizeType length, bool copy) { return inner_.String(text, length, copy); }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) { return inner_.Key(text, length, copy); }
  bool StartObject() { return Open() && inner_.StartObject(); }
  bool EndObject(rapidjson::SizeType count) { return --depth_, inner_.EndObject(count); }
  bool StartArray() { return Open() && inner_.StartArray(); }
  bool EndArray(rapidjson::SizeType count) { return --depth_, inner_.EndArray(count); }

 private:
  bool Open() {
    if (depth_ >= kQzJSONMaxDepth) return tooDeep_ = true, false;
    ++depth_;
    return true;
  }
  Handler& inner_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

// Reads `stream` into `handler` with the iterative reader (kParseIterativeFlag is added).
// kRecursive: with the recursive reader, faster; the depth limit stops it before it
// recurses past kQzJSONMaxDepth levels (a few hundred bytes of stack each).
template <unsigned kFlags = rapidjson::kParseDefaultFlags, bool kRecursive = false, typename Stream, typename Handler>
QzJSONParseResult QzParseJSON(Stream& stream, Handler& handler) {
  QzJSONDepthLimit<Handler> limited(handler);
  rapidjson::Reader reader;
  constexpr unsigned kReaderFlags = kRecursive ? kFlags & ~unsigned(rapidjson::kParseIterativeFlag) : kFlags | rapidjson::kParseIterativeFlag;
  rapidjson::ParseResult parsed = reader.Parse<kReaderFlags>(stream, limited);
  QzJSONParseResult result;
  if (parsed.IsError()) {
    result.code = parsed.Code();
    result.offset = parsed.Offset();
    result.tooDeep = limited.TooDeep();
  }
  return result;
}

// Parses UTF-8 text (a leading byte-order mark is skipped) into `doc`; on failure `doc` is
// left as it was. Check the result, not doc->HasParseError().
template <unsigned kFlags = rapidjson::kParseDefaultFlags>
QzJSONParseResult QzParseJSONDocument(std::string_view text, rapidjson::Document* doc) {
  rapidjson::MemoryStream memory(text.data(), text.size());
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
  QzJSONParseResult result;
  auto generate = [&](rapidjson::Document& handler) {
    result = QzParseJSON<kFlags>(stream, handler);
    return result.Ok();
  };
  doc->Populate(generate);
  return result;
}
