// The labeling round trip of the built-in suite: web label-class JSON read into a CIM
// label class, written back by the label-class writer and compared as canonical text
// (keys sorted, single quotes, no blanks, numbers in their shortest default form).
#pragma once

#include <cstdint>
#include <string>

#include <Qzbase/IJSONObject.h>

namespace ovra {

enum class LabelEngine : int32_t { Standard = 1, Corvane = 2 };
enum class LabelGeometry : int32_t { Point = 0, Line = 1, Polygon = 2 };

struct LabelingPropsRow {
  int32_t line;
  std::wstring description;
  int32_t engines;  // bits of LabelEngine
  LabelGeometry geometry;
  bool returnExtendedLabelingProperties;
  std::wstring inputJson;
  std::wstring expectedJson;  // canonical text of the first round trip, or "Fail!"
};

// The canonical text of `object`; empty for a null object or one without members.
std::wstring JSONObjectToSortedString(IJSONObject* object);

// The canonical text of the label class that `json` (single-quoted dialect) reads to and
// the writer writes for `engine`; "Empty!" for a text under two characters, "Fail!" when
// parsing, reading or writing fails.
std::wstring RoundTripLabelClassJSON(LabelGeometry geometry, const std::wstring& json, LabelEngine engine,
                                     bool returnExtendedLabelingProperties);

// "file(line): TAG Expected<tail>\n != Actual<tail>", both tails from the first differing
// code unit, narrowed to their low bytes.
std::string LabelingMismatchMessage(const char* file, int32_t line, const char* tag, const std::wstring& expected,
                                    const std::wstring& actual);

}  // namespace ovra
