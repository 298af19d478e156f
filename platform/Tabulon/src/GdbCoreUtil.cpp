/*
 * Checks and rewrites fragments of SQL text: where clauses, field lists, field names and the
 * generated length and area fields of a shape. Validation functions return an HRESULT and report
 * refusals through formix::ReportError, while the text builders return a String and treat null
 * input as empty. GetSpecialFields produces a two-slot vector that ReplaceSpecialFields can take
 * to swap real field names for placeholders and back. The one piece of mutable shared state is an
 * atomic flag, which ValidateWhereClauseEx doesn't read: its mode comes in as a parameter.
 */
#include "Tabulon/GdbCoreUtil.h"

#include <atomic>
#include <cwctype>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Formix/ErrorReport.h>

#include "Tabulon/Table.h"
#include "SqlText.h"
#include "WhereClauseParser.h"

namespace GdbCoreUtil {
namespace {

std::atomic<bool> g_enforceSQL92{false};

std::wstring Shorten(const std::wstring& s) { return s.size() > 200 ? s.substr(0, 200) + L"..." : s; }

}  // namespace

HRESULT EnforceSQL92Validation(bool* enforce) {
  if (enforce) *enforce = g_enforceSQL92.load();
  return S_OK;
}

void SetEnforceSQL92Validation(bool enforce) { g_enforceSQL92.store(enforce); }

// The checks run from cheap to costly: length, then the parser, then the optional checker, whose
// failure code is passed on unchanged. The result is cleared first and filled last, so after a
// failure the caller holds an empty string.
HRESULT ValidateWhereClauseEx(bool standardized, ISQLCheck* checker, ITable* table, const wchar_t* where, String& out) {
  out = String();
  std::wstring clause = where ? where : L"";
  if (clause.size() > kMaxWhereClauseLength) {
    return formix::ReportError(E_INVALIDARG, IID_ITable, L"The where clause is too long (" + std::to_wstring(clause.size()) + L" characters).",
                               L"Tabulon");
  }
  std::function<bool(const std::wstring&)> fieldExists;
  if (table) {
    // The lambda keeps a raw table pointer, which is enough because the parser using it doesn't
    // outlive this call. Without a table the function object stays empty.
    fieldExists = [table](const std::wstring& name) {
      LONG index = -1;
      BString b(name);
      return SUCCEEDED(table->FindField(b, &index)) && index >= 0;
    };
  }
  tabulon::WhereClauseParser parser(standardized, fieldExists);
  if (!parser.Check(clause)) {
    return formix::ReportError(E_INVALIDARG, IID_ITable,
                               L"Invalid where clause \"" + Shorten(clause) + L"\": " + parser.Error() + L".", L"Tabulon");
  }
  if (checker) {
    BString b(clause);
    HRESULT hr = checker->CheckWhereClause(b);
    if (FAILED(hr)) return hr;
  }
  out = String(clause);
  return S_OK;
}

// Blank clauses are dropped and a lone survivor is returned without parentheses. With more, each
// is wrapped so that an inner OR keeps its meaning: "a = 1 OR b = 2" and "c = 3" give "(a = 1 OR b
// = 2) AND (c = 3)".
String CombineWhereClausesByANDCondition(const std::vector<std::wstring>& clauses) {
  std::vector<std::wstring> kept;
  for (const auto& c : clauses) {
    if (!tabulon::TrimBlanks(c).empty()) kept.push_back(c);
  }
  if (kept.size() == 1) return String(kept[0]);
  std::wstring result;
  for (const auto& c : kept) {
    if (!result.empty()) result += L" AND ";
    result += L"(" + c + L")";
  }
  return String(result);
}

// A name that already holds a dot counts as qualified. If the table's name can't be obtained, the
// bare name is returned instead of an error.
String QualifyFieldName(ITable* table, const wchar_t* fieldName) {
  std::wstring name = fieldName ? fieldName : L"";
  if (!table || name.find(L'.') != std::wstring::npos) return String(name);
  ComPtr<IDataset> dataset;
  BString tableName;
  if (FAILED(table->QueryInterface(IID_IDataset, dataset.OutVoid())) || !dataset || FAILED(dataset->get_Name(&tableName)) ||
      tableName.IsEmpty()) {
    return String(name);
  }
  return String(tableName.str() + L"." + name);
}

HRESULT CheckFieldList(const wchar_t* fields) {
  std::wstring text = tabulon::TrimBlanks(fields ? fields : L"");
  auto refuse = [&](const wchar_t* why) {
    return formix::ReportError(E_INVALIDARG, IID_ISQLCheck, L"Invalid field list \"" + Shorten(text) + L"\": " + why + L".", L"Tabulon");
  };
  if (text.empty() || text == L"*") return S_OK;
  size_t start = 0;
  // The bound includes text.size() so that a trailing comma is caught: for "A," start becomes 2,
  // the remaining item is empty and the list is refused.
  while (start <= text.size()) {
    size_t comma = text.find(L',', start);
    std::wstring item = tabulon::TrimBlanks(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    if (item.empty()) return refuse(L"empty name");
    if (!tabulon::IsPlainName(item)) return refuse(L"only names are allowed");
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return S_OK;
}

// Slot 0 is the length field and slot 1 the area field; a slot stays empty if nothing matches.
std::vector<std::wstring> GetSpecialFields(IFeatureClass* featureClass) {
  std::vector<std::wstring> names(2);
  ComPtr<ITable> table;
  if (!featureClass || FAILED(featureClass->QueryInterface(IID_ITable, table.OutVoid()))) return names;
  BString shape;
  featureClass->get_ShapeFieldName(&shape);
  ComPtr<IFields> fields;
  table->get_Fields(&fields);
  LONG count = 0;
  if (fields) fields->get_FieldCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    fields->get_Field(i, &field);
    BString name;
    field->get_Name(&name);
    for (int k = 0; k < c_shapeAttributeExtensionCount; ++k) {
      std::wstring ext = c_shapeAttributeExtensions[k];
      bool area = ext.find(L"rea") != std::wstring::npos || ext.find(L"REA") != std::wstring::npos;
      std::wstring n = name.str();
      // The bool serves as the slot index, and the first match in field order wins. With shape
      // field "Shape", both "Shape_Area" and "_Area(Shape)" would fill slot 1.
      if (names[area].empty() && !shape.IsEmpty() &&
          (tabulon::SameText(n, shape.str() + ext) || tabulon::SameText(n, ext + L"(" + shape.str() + L")"))) {
        names[area] = n;
      }
    }
  }
  return names;
}

String ReplaceSpecialFields(const wchar_t* text, const std::vector<std::wstring>& names, bool toPlaceholders) {
  std::wstring s = text ? text : L"";
  auto isNameChar = [](wchar_t c) { return std::iswalnum(c) || c == L'_'; };
  for (size_t k = 0; k < names.size(); ++k) {
    std::wstring placeholder = L"SPECIAL_FIELD_" + std::to_wstring(k + 1);
    std::wstring from = toPlaceholders ? names[k] : placeholder, to = toPlaceholders ? placeholder : names[k];
    if (from.empty() || to.empty()) continue;
    for (size_t at = 0; at + from.size() <= s.size();) {
      // A match must not be part of a longer name, so "Shape_Length" is left alone inside
      // "MyShape_Length". The character after it doesn't matter when the searched name ends in a
      // non-name character, as "Shape.STArea()" does.
      bool whole = tabulon::SameText(s.substr(at, from.size()), from) && (at == 0 || !isNameChar(s[at - 1])) &&
                   (at + from.size() == s.size() || !isNameChar(s[at + from.size()]) || !isNameChar(from.back()));
      if (!whole) {
        ++at;
        continue;
      }
      s.replace(at, from.size(), to);
      // Continuing behind the inserted text keeps this pass from matching its own output.
      at += to.size();
    }
  }
  return String(s);
}

const wchar_t* const c_shapeAttributeExtensions[] = {L"_Length", L"_Area", L".STLength()", L".STArea()", L"_LEN", L"_AREA"};
const int c_shapeAttributeExtensionCount = static_cast<int>(sizeof(c_shapeAttributeExtensions) / sizeof(c_shapeAttributeExtensions[0]));

}  // namespace GdbCoreUtil
