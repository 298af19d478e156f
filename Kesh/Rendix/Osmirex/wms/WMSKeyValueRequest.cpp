/*
 * Splits a query string at its separators, picks a request kind by the value of "request" and
 * writes the parameters as one XML document. The kind is a small table row that decides the root
 * element, which keys are kept out of the attributes and which become child elements. Attribute
 * values are escaped and child texts go into CDATA.
 */
#include "wms/WMSKeyValueRequest.h"

#include <utility>
#include <vector>

#include <Qzbase/String.h>

namespace ovra {
namespace {

struct Parameter {
  std::wstring key;  // lower case
  std::wstring value;
};

// Keys are matched by substring, so a key that merely contains a word, such as "xcrs" for "crs",
// is treated like the word itself.
bool Contains(const std::wstring& key, const wchar_t* word) { return key.find(word) != std::wstring::npos; }

struct RequestKind {
  const wchar_t* element;
  std::vector<const wchar_t*> excluded;  // keys containing one of these are no attribute
  std::vector<std::pair<const wchar_t*, const wchar_t*>> children;  // key word, element
};

// Names compare without case, and the short forms "capabilities" and "map" are accepted. The rows
// are static, so the returned reference stays valid. A word listed under children must also stand
// under excluded, or its parameter would be written twice.
const RequestKind& KindOf(const std::wstring& request) {
  static const RequestKind kCapabilities{L"GetCapabilities", {L"request", L"layerdefs"}, {}};
  static const RequestKind kMap{L"GetMap",
                                {L"request", L"sld_body", L"srs", L"crs", L"layerdefs"},
                                {{L"sld_body", L"SLD_BODY"}, {L"srs", L"SRS"}, {L"crs", L"CRS"}, {L"layerdefs", L"layerDefs"}}};
  static const RequestKind kFeatureInfo{L"GetFeatureInfo",
                                        {L"request", L"srs", L"crs", L"layerdefs"},
                                        {{L"srs", L"SRS"}, {L"crs", L"CRS"}, {L"layerdefs", L"layerDefs"}}};
  static const RequestKind kStyles{L"GetStyles", {L"request", L"layerdefs"}, {}};
  static const RequestKind kLegend{L"GetLegendGraphic", {L"request", L"sld_body", L"layerdefs"}, {{L"sld_body", L"SLD_BODY"}}};
  static const RequestKind kSchema{L"GetSchemaExtension", {}, {}};
  static const RequestKind kUnknown{L"UnknownRequest", {}, {}};
  const String name(request);
  if (name.EqualsNoCase(L"GetCapabilities") || name.EqualsNoCase(L"capabilities")) return kCapabilities;
  if (name.EqualsNoCase(L"GetMap") || name.EqualsNoCase(L"map")) return kMap;
  if (name.EqualsNoCase(L"GetFeatureInfo")) return kFeatureInfo;
  if (name.EqualsNoCase(L"GetStyles")) return kStyles;
  if (name.EqualsNoCase(L"GetLegendGraphic")) return kLegend;
  if (name.EqualsNoCase(L"GetSchemaExtension")) return kSchema;
  return kUnknown;
}

// Only the first equals sign splits an item: "a=b=c" gives key "a" and value "b=c". Items without
// one, or with an empty key, are dropped, which also covers doubled and trailing separators.
std::vector<Parameter> SplitQuery(const std::wstring& query) {
  std::vector<Parameter> parameters;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find(L'&', start);
    if (end == std::wstring::npos) end = query.size();
    const std::wstring item = query.substr(start, end - start);
    const size_t equals = item.find(L'=');
    if (equals != std::wstring::npos && equals > 0)
      parameters.push_back({String(item.substr(0, equals)).ToLower().str(), item.substr(equals + 1)});
    start = end + 1;
  }
  return parameters;
}

}  // namespace

// Works character by character, so the ampersand of an entity just written is not escaped again.
std::wstring EscapeXMLAttribute(const std::wstring& value) {
  std::wstring out;
  out.reserve(value.size());
  for (wchar_t c : value) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::wstring CDataSection(const std::wstring& value) {
  std::wstring out = L"<![CDATA[";
  size_t start = 0;
  // For "a]]>b" the match is at 1: "a]]" is copied, a new section opens and the search resumes at
  // 3, on the ">".
  for (size_t at; (at = value.find(L"]]>", start)) != std::wstring::npos; start = at + 2) {
    // "]]" closes this section, ">" opens the next one.
    out += value.substr(start, at + 2 - start);
    out += L"]]><![CDATA[";
  }
  out += value.substr(start);
  out += L"]]>";
  return out;
}

std::wstring WriteXMLRequest(const std::wstring& queryString) {
  const std::vector<Parameter> parameters = SplitQuery(queryString);
  std::wstring request;
  for (const Parameter& p : parameters) {
    // The first "request" key decides; without one the text is empty and the unknown kind is used.
    if (p.key == L"request") {
      request = p.value;
      break;
    }
  }
  const RequestKind& kind = KindOf(request);
  std::wstring xml = L"<?xml version=\"1.0\" ?>\n<";
  xml += kind.element;
  const bool schema = std::wstring(kind.element) == L"GetSchemaExtension";
  // The schema request carries no parameters at all.
  if (schema) return xml + L">\n</GetSchemaExtension>\n";
  for (const Parameter& p : parameters) {
    bool excluded = false;
    for (const wchar_t* word : kind.excluded) excluded = excluded || Contains(p.key, word);
    if (excluded) continue;
    xml += L" " + EscapeXMLAttribute(p.key) + L"=\"" + EscapeXMLAttribute(p.value) + L"\"";
  }
  if (kind.children.empty()) return xml + L"/>\n";
  xml += L">\n";
  // Children follow the order of the kind's table, not that of the query, and a parameter with an
  // empty value still gives an element.
  for (const auto& [word, element] : kind.children) {
    for (const Parameter& p : parameters) {
      if (!Contains(p.key, word)) continue;
      xml += std::wstring(L"<") + element + L">" + CDataSection(p.value) + L"</" + element + L">";
    }
  }
  xml += std::wstring(L"</") + kind.element + L">\n";
  return xml;
}

}  // namespace ovra
