/*
 * Finds the value ranges declared on a layer or table and turns requested ranges into an SQL
 * condition. A requested range carries a layer key, a name and limits, while the fields to compare
 * come from the declared range of the same name. The ranges returned by the lookup can therefore
 * serve as the declared side when the clause is built. Keys and names are matched without regard
 * to case.
 */
#include "Mervel/LayerRanges.h"

#include <cmath>
#include <cwctype>
#include <string>

#include <ole/comptr.h>
#include <ole/numbers.h>

#include "Mervel/CIMValues.h"

namespace Kesh {
namespace {

// Null equals empty text, so a range without a layer key matches a null key. The final test
// refuses a text that is only a prefix of the other.
bool EqualsNoCase(const wchar_t* a, const wchar_t* b) {
  if (!a) a = L"";
  if (!b) b = L"";
  for (; *a && *b; ++a, ++b)
    if (std::towlower(*a) != std::towlower(*b)) return false;
  return !*a && !*b;
}

// Names of ASCII letters, digits and underscores that don't start with a digit go in bare. Others
// are quoted with inner quotes doubled: a"b becomes "a""b".
std::wstring FieldSql(const std::wstring& name) {
  bool plain = !name.empty() && (std::iswalpha(name[0]) || name[0] == L'_');
  for (wchar_t c : name) plain = plain && c < 0x80 && (std::iswalnum(c) || c == L'_');
  if (plain) return name;
  std::wstring quoted = L"\"";
  for (wchar_t c : name) quoted += c == L'"' ? std::wstring(L"\"\"") : std::wstring(1, c);
  return quoted + L"\"";
}

// Seventeen significant digits are enough to tell any two doubles apart, so a limit doesn't shift
// when it is written as text.
std::wstring NumberSql(double value) { return ole::FormatDoubleW(value, 'g', 17); }

BString Text(ICIMLayerRange* range, HRESULT (ICIMLayerRange::*get)(BSTR*)) {
  BString text;
  (range->*get)(text.Out());
  return text;
}

// The declared range of `name`: its field and end field.
bool FindDeclared(IArrayOfCIMLayerRange* declared, const wchar_t* name, BString& field, BString& endField) {
  LONG count = 0;
  if (!declared || FAILED(declared->get_Count(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMLayerRange> range;
    if (FAILED(declared->get_Item(i, &range)) || !range) continue;
    // The first declared range with the name wins; later duplicates are not looked at.
    if (!EqualsNoCase(Text(range, &ICIMLayerRange::get_Name).c_str(), name)) continue;
    field = Text(range, &ICIMLayerRange::get_FieldName);
    endField = Text(range, &ICIMLayerRange::get_EndFieldName);
    return true;
  }
  return false;
}

ComPtr<IArrayOfCIMLayerRange> NonEmpty(ComPtr<IArrayOfCIMLayerRange> ranges) {
  LONG count = 0;
  if (ranges && SUCCEEDED(ranges->get_Count(&count)) && count > 0) return ranges;
  return {};
}

}  // namespace

// Ranges on the table come first: the definition itself if it is a table, else the table of a
// feature or image service layer. Only when that yields no entries are the layer's own ranges
// used. Null means there are none, so callers get no empty array.
ComPtr<IArrayOfCIMLayerRange> GetLayerRanges(IUnknown* definition) {
  if (!definition) return {};
  ComPtr<ICIMDisplayTableDefinition> table = As<ICIMDisplayTableDefinition>(definition);
  if (!table) {
    if (auto feature = As<ICIMFeatureLayerDefinition>(definition)) {
      if (feature->get_FeatureTable(&table) != S_OK) table.Reset();
    } else if (auto image = As<ICIMImageServiceLayerDefinition>(definition)) {
      if (image->get_AttributeTable(&table) != S_OK) table.Reset();
    }
  }
  ComPtr<IArrayOfCIMLayerRange> ranges;
  if (table && table->get_LayerRanges(&ranges) == S_OK)
    if (auto found = NonEmpty(ranges)) return found;
  ranges.Reset();
  auto layer = As<ICIMLayerDefinition>(definition);
  if (layer && layer->get_LayerRanges(&ranges) == S_OK) return NonEmpty(ranges);
  return {};
}

// Joins one condition per matching request with AND. Limits 2 to 5 on field Floor give (Floor >= 2
// AND Floor <= 5), with NOT in front for an exclusion. Empty text with S_OK means no filter, and
// on E_INVALIDARG the clause stays empty as well.
HRESULT CreateWhereClauseForRanges(IArrayOfCIMLayerRange* declared, IArrayOfCIMLayerRange* requested,
                                   const wchar_t* layerKey, BString& clause) {
  clause = BString(L"");
  LONG count = 0;
  if (!requested || FAILED(requested->get_Count(&count))) return S_OK;
  std::wstring text;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMLayerRange> range;
    if (FAILED(requested->get_Item(i, &range)) || !range) continue;
    if (!EqualsNoCase(Text(range, &ICIMLayerRange::get_LayerKey).c_str(), layerKey)) continue;
    BString field, endField;
    if (!FindDeclared(declared, Text(range, &ICIMLayerRange::get_Name).c_str(), field, endField)) continue;
    if (field.IsEmpty()) return E_INVALIDARG;
    ComPtr<ICIMValueRange> values;
    // NaN marks an open side, so a limit that isn't supplied adds no comparison. Infinite limits
    // are refused below, before they could be written as SQL numbers.
    double minimum = std::nan(""), maximum = std::nan("");
    if (range->get_Range(&values) == S_OK && values) {
      values->get_Min(&minimum);
      values->get_Max(&maximum);
    }
    if (std::isinf(minimum) || std::isinf(maximum)) return E_INVALIDARG;
    const std::wstring start = FieldSql(field.str());
    // With an end field a row covers a span, and the test is for overlap: the row's end must reach
    // the minimum and its start must not pass the maximum. Without one, both sides test the same
    // field.
    const std::wstring end = endField.IsEmpty() ? start : FieldSql(endField.str());
    std::wstring condition;
    if (!std::isnan(minimum)) condition = end + L" >= " + NumberSql(minimum);
    if (!std::isnan(maximum))
      condition += (condition.empty() ? L"" : L" AND ") + start + L" <= " + NumberSql(maximum);
    if (condition.empty()) continue;
    VARIANT_BOOL exclusion = VARIANT_FALSE;
    range->get_IsExclusion(&exclusion);
    condition = exclusion ? L"NOT (" + condition + L")" : L"(" + condition + L")";
    text += (text.empty() ? L"" : L" AND ") + condition;
  }
  clause = BString(text.c_str());
  return S_OK;
}

}  // namespace Kesh
