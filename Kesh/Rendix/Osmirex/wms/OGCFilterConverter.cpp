/*
 * Turns an OGC filter element into a where clause and an optional box. Convert takes a BBOX out at
 * the top level and gives every other part to Predicate, which calls itself for And, Or and Not.
 * Each comparison finds its column through Field and writes its value as a plain number or through
 * Quoted, so column names come from the field list and request text enters the clause only as a
 * checked number or a quoted literal. One part that cannot be converted fails the whole filter;
 * the extent may be set by then, so the outputs count only when Convert returns true.
 */
#include "wms/OGCFilterConverter.h"

#include <cmath>
#include <charconv>
#include <cwctype>

#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "wms/SLDNodeAccess.h"

namespace ovra {
namespace {

using sld::Select;
using sld::SelectAll;

// Bounds the recursion, so a deeply nested filter is refused instead of using up the stack.
constexpr int kMaxDepth = 32;

// The prefix is dropped, so "ogc:And" and "And" both give "And".
std::wstring LocalName(IXMLDOMNode* node) {
  BString name;
  if (!node || FAILED(node->get_nodeName(name.Out()))) return std::wstring();
  std::wstring text = name.str();
  const size_t colon = text.find(L':');
  return colon == std::wstring::npos ? text : text.substr(colon + 1);
}

std::wstring Trimmed(const std::wstring& text) {
  size_t a = 0, b = text.size();
  while (a < b && std::iswspace(text[a])) ++a;
  while (b > a && std::iswspace(text[b - 1])) --b;
  return text.substr(a, b - a);
}

// A plain decimal number: digits, one point, an optional sign; nothing else.
bool PlainNumber(const std::wstring& text) {
  size_t i = (!text.empty() && (text[0] == L'-' || text[0] == L'+')) ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (std::iswdigit(text[i])) digits = true;
    else if (text[i] == L'.' && !point) point = true;
    else return false;
  }
  // A sign or a point alone has no digit and fails: "-.5" passes, while "-", "1.2.3" and "1e5" do
  // not.
  return digits;
}

// Doubling the quotes keeps the text inside the literal: O'Neil becomes 'O''Neil'.
std::wstring Quoted(const std::wstring& text) {
  std::wstring out = L"'";
  for (wchar_t c : text) out += c == L'\'' ? std::wstring(L"''") : std::wstring(1, c);
  return out + L"'";
}

// A literal for the field: a number for a numeric field, else a quoted text. False for a
// numeric field given no plain number.
bool Literal(const OGCFilterField& field, const std::wstring& value, std::wstring* out) {
  // Only numbers use the trimmed form; in a text the outer spaces are part of the value.
  const std::wstring trimmed = Trimmed(value);
  if (field.numeric) {
    if (!PlainNumber(trimmed)) return false;
    *out = trimmed;
    return true;
  }
  *out = Quoted(value);
  return true;
}

std::wstring Attribute(IXMLDOMNode* node, const wchar_t* name) {
  BString value;
  // A missing attribute gives S_FALSE, which is a success code, so the test is for S_OK itself.
  if (!node || node->getAttribute(BString(name), value.Out()) != S_OK) return std::wstring();
  return value.str();
}

// Numbers separated by commas or white space, read whatever the process locale.
std::vector<double> Numbers(const std::wstring& text) {
  std::vector<double> values;
  std::string token;
  const auto flush = [&] {
    // An empty token is no error, so the comma and space in "1, 2" count as one separator.
    if (token.empty()) return true;
    double value = 0;
    // from_chars does not take a leading plus sign.
    const char* begin = token.c_str() + (token[0] == '+' ? 1 : 0);
    const auto result = std::from_chars(begin, token.c_str() + token.size(), value);
    // The whole token must be read, so "12abc" fails; the finite test stops "inf" and "nan", which
    // from_chars accepts.
    const bool ok = result.ec == std::errc() && result.ptr == token.c_str() + token.size() && std::isfinite(value);
    token.clear();
    if (ok) values.push_back(value);
    return ok;
  };
  for (wchar_t c : text) {
    if (c == L',' || std::iswspace(c)) {
      // One bad token empties the whole list, and the callers' count tests then refuse the box.
      if (!flush()) return {};
    } else {
      if (c > 127) return {};
      token += static_cast<char>(c);
    }
  }
  if (!flush()) return {};
  return values;
}

// The box of a BBOX: gml:Box/gml:coordinates or gml:Envelope corners; none when reversed.
std::optional<OGCFilterExtent> ReadBox(IXMLDOMNode* bbox) {
  std::vector<double> values;
  if (ComPtr<IXMLDOMNode> coordinates = Select(bbox, L"gml:Box/gml:coordinates")) {
    values = Numbers(sld::Text(coordinates.get()));
  } else {
    std::vector<double> lower = Numbers(sld::TextOr(bbox, L"gml:Envelope/gml:lowerCorner", L""));
    std::vector<double> upper = Numbers(sld::TextOr(bbox, L"gml:Envelope/gml:upperCorner", L""));
    // Each corner must have exactly two numbers; otherwise values stays empty and fails the count
    // test below.
    if (lower.size() == 2 && upper.size() == 2) values = {lower[0], lower[1], upper[0], upper[1]};
  }
  // "10,20 30,40" gives xmin 10, ymin 20, xmax 30 and ymax 40. Equal corners are allowed, so a box
  // may be a point or a line.
  if (values.size() != 4 || values[2] < values[0] || values[3] < values[1]) return std::nullopt;
  return OGCFilterExtent{values[0], values[1], values[2], values[3]};
}

}  // namespace

// Case is ignored in the match, but callers write the table's own spelling. The pointer goes into
// fields_ and is valid as long as the converter.
const OGCFilterField* OGCFilterConverter::Field(IXMLDOMNode* operation) const {
  const std::wstring name = Trimmed(sld::TextOr(operation, L"ogc:PropertyName", L""));
  for (const auto& field : fields_)
    if (String(field.name).EqualsNoCase(name.c_str())) return &field;
  return nullptr;
}

// Writes the clause only on success and without outer parentheses; whoever joins or negates it
// must add them.
bool OGCFilterConverter::Predicate(IXMLDOMNode* node, std::wstring* clause, int depth) const {
  if (!node || depth > kMaxDepth) return false;
  const std::wstring op = LocalName(node);
  static const struct {
    const wchar_t* name;
    const wchar_t* sql;
  } kComparisons[] = {{L"PropertyIsEqualTo", L" = "},           {L"PropertyIsNotEqualTo", L" <> "},
                      {L"PropertyIsLessThan", L" < "},          {L"PropertyIsGreaterThan", L" > "},
                      {L"PropertyIsLessThanOrEqualTo", L" <= "}, {L"PropertyIsGreaterThanOrEqualTo", L" >= "}};
  for (const auto& comparison : kComparisons) {
    if (op != comparison.name) continue;
    const OGCFilterField* field = Field(node);
    ComPtr<IXMLDOMNode> literal = Select(node, L"ogc:Literal");
    std::wstring value;
    // With a numeric field POP, a greater-than on " 500 " gives POP > 500; a text value would come
    // out in quotes.
    if (!field || !literal || !Literal(*field, sld::Text(literal.get()), &value)) return false;
    *clause = field->name + comparison.sql + value;
    return true;
  }
  if (op == L"PropertyIsNull") {
    const OGCFilterField* field = Field(node);
    if (!field) return false;
    *clause = field->name + L" IS NULL";
    return true;
  }
  if (op == L"PropertyIsBetween") {
    const OGCFilterField* field = Field(node);
    ComPtr<IXMLDOMNode> lower = Select(node, L"ogc:LowerBoundary/ogc:Literal");
    ComPtr<IXMLDOMNode> upper = Select(node, L"ogc:UpperBoundary/ogc:Literal");
    std::wstring low, high;
    if (!field || !lower || !upper || !Literal(*field, sld::Text(lower.get()), &low) ||
        !Literal(*field, sld::Text(upper.get()), &high))
      return false;
    *clause = field->name + L" BETWEEN " + low + L" AND " + high;
    return true;
  }
  if (op == L"PropertyIsLike") {
    const OGCFilterField* field = Field(node);
    ComPtr<IXMLDOMNode> literal = Select(node, L"ogc:Literal");
    if (!field || field->numeric || !literal) return false;
    const std::wstring wild = Attribute(node, L"wildCard"), single = Attribute(node, L"singleChar"),
                       escape = Attribute(node, L"escapeChar");
    // The escape character may be left out, but the two wild cards must each be exactly one
    // character.
    if (wild.size() != 1 || single.size() != 1 || escape.size() > 1) return false;
    // The pattern in SQL's own wild cards; SQL's wild cards in the text are escaped by "\".
    std::wstring pattern;
    const std::wstring text = sld::Text(literal.get());
    // With wild card *, single character ? and escape !, the text 5%*!? becomes 5\%%?: the percent
    // sign is escaped, the star becomes SQL's wild card and the escaped question mark stays a
    // plain character.
    for (size_t i = 0; i < text.size(); ++i) {
      const wchar_t c = text[i];
      // Tested before the wild cards so that an escaped one is taken literally. An escape
      // character at the very end has nothing to escape and is handled by the branches below.
      if (!escape.empty() && c == escape[0] && i + 1 < text.size()) {
        const wchar_t next = text[++i];
        if (next == L'%' || next == L'_' || next == L'\\') pattern += L'\\';
        pattern += next;
      } else if (c == wild[0]) {
        pattern += L'%';
      } else if (c == single[0]) {
        pattern += L'_';
      } else {
        if (c == L'%' || c == L'_' || c == L'\\') pattern += L'\\';
        pattern += c;
      }
    }
    *clause = field->name + L" LIKE " + Quoted(pattern) + L" ESCAPE '\\'";
    return true;
  }
  if (op == L"And" || op == L"Or") {
    // Selects child elements only, so white space and comments between the operands do not count.
    auto parts = SelectAll(node, L"*");
    if (parts.size() < 2) return false;
    std::wstring joined;
    for (const auto& part : parts) {
      std::wstring inner;
      if (!Predicate(part.get(), &inner, depth + 1)) return false;
      // The parentheses keep the filter's grouping, since SQL binds AND tighter than OR: an Or
      // inside an And gives (A = 1) AND ((B = 2) OR (C = 3)).
      joined += (joined.empty() ? L"(" : (op == L"And" ? L" AND (" : L" OR (")) + inner + L")";
    }
    *clause = joined;
    return true;
  }
  if (op == L"Not") {
    auto parts = SelectAll(node, L"*");
    std::wstring inner;
    if (parts.size() != 1 || !Predicate(parts.front().get(), &inner, depth + 1)) return false;
    *clause = L"NOT (" + inner + L")";
    return true;
  }
  // A BBOX below the top level also ends here: the extent is kept beside the clause and so cannot
  // express a box under Or or Not.
  return false;
}

bool OGCFilterConverter::Convert(IXMLDOMNode* filter, std::wstring* where,
                                 std::optional<OGCFilterExtent>* extent) const {
  if (!filter || !where || !extent) return false;
  where->clear();
  extent->reset();
  auto top = SelectAll(filter, L"*");
  if (top.size() != 1) return false;
  // A BBOX alone, or one BBOX among the parts of a top-level And.
  std::vector<ComPtr<IXMLDOMNode>> parts;
  // A top-level And is opened here and not in Predicate, so that its BBOX can be taken out of the
  // clause.
  if (LocalName(top.front().get()) == L"And") {
    parts = SelectAll(top.front().get(), L"*");
    if (parts.size() < 2) return false;  // an And joins two or more
  } else {
    parts = top;
  }
  std::vector<std::wstring> clauses;
  for (const auto& part : parts) {
    if (LocalName(part.get()) == L"BBOX") {
      // There is one extent to fill, so a second BBOX is refused.
      if (extent->has_value()) return false;
      std::optional<OGCFilterExtent> box = ReadBox(part.get());
      if (!box) return false;
      *extent = box;
      continue;
    }
    std::wstring clause;
    if (!Predicate(part.get(), &clause, 1)) return false;
    clauses.push_back(clause);
  }
  // A single clause needs no parentheses: And over a BBOX and POP > 500 gives just POP > 500. A
  // BBOX alone leaves the clause empty, which is still a success.
  if (parts.size() == 1 || clauses.size() <= 1) {
    if (!clauses.empty()) *where = clauses.front();
    return true;
  }
  for (const auto& clause : clauses) *where += (where->empty() ? L"(" : L" AND (") + clause + L")";
  return true;
}

}  // namespace ovra
