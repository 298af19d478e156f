// Item resources of web scenes read by the mapping core's JSON reader.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <Mervel/JSONDeserializerRendix.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "InstanceCreation.h"

namespace Kesh {
namespace {

// The deepest nesting of arrays and objects in a JSON text (strings skipped).
int NestingDepth(const std::string& text) {
  // Counts brackets without checking that they match: [{"a":[1]}] gives 3. A stray closing bracket
  // can take the depth below 0, and judging the syntax is left to the parser.
  int depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Steps over the escaped character, so that the quote in \" does not end the string and let
      // brackets inside it be counted.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

}  // namespace

ComPtr<IJSONArray> JSONDeserializerRendix::GetModificationResource(const std::wstring& fullPath) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path path(fullPath);
  // The error_code overloads report a missing or unreadable path through their results, where the
  // plain ones would throw.
  if (fullPath.empty() || !fs::is_regular_file(path, error)) return nullptr;
  const auto size = fs::file_size(path, error);
  if (error || size > c_maxModificationResourceBytes) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The depth is measured before the text goes to the JSON reader, so one nested beyond the limit
  // is never parsed.
  if (in.bad() || NestingDepth(text) > c_maxModificationResourceDepth) return nullptr;
  size_t first = text.find_first_not_of(" \t\r\n");
  // The top level must be an array. A leading byte order mark is not among the skipped characters,
  // so such a file gives null.
  if (first == std::string::npos || text[first] != '[') return nullptr;
  ComPtr<IJSONArray> array = instance::Create<IJSONArray>(CLSID_JSONArray);
  if (!array || FAILED(array->FromJSONString(BString(String::FromUtf8(text))))) {
    // Clears the thread's COM error info, so that a failed parse leaves no stale message behind;
    // null is the caller's only sign.
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  return array;
}

}  // namespace Kesh
