// A request's parameters (a URL query or an application/x-www-form-urlencoded body) as
// the operation input of the REST dispatcher: one JSON object whose members are the
// parameters. A value that reads as a JSON object, array, number, true or false goes in
// as that JSON value, any other as a string. "f" (the output format) and "aggregate" (a
// request property) are the host's and stay out of the input.
#pragma once

#include <map>
#include <string>
#include <string_view>

struct FormInput {
  std::string json = "{}";  // the operation input (UTF-8 JSON text)
  std::string format;       // "f", empty when not given
  std::map<std::string, std::string> values;  // every decoded parameter, "f" included
};

// Decodes `%XX` escapes and '+' as a space. False for a malformed escape or for bytes
// that are not UTF-8.
bool DecodeFormComponent(std::string_view text, std::string* out);

// Reads `a=1&b=2` pairs into `input` (later pairs of a name win). False, with a message in
// `error`, for malformed escapes and for a value that opens a JSON object or array but
// does not parse.
bool ParseFormInput(std::string_view query, FormInput* input, std::string* error);
