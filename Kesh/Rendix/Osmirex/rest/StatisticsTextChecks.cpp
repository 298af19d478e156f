/*
 * Checks the texts of a statistics or analytics request before they are used as field names or
 * clauses. The two public functions go through the request's parts, then its lists and clauses,
 * and stop at the first text that fails. Names go through PlainName for their form and IsField for
 * the table. Order-by texts are rewritten in place, so the request must be passed on after the
 * check, not a copy taken before it. Output names are gathered on the way, because later order-by
 * texts may refer to them.
 */
#include "rest/StatisticsTextChecks.h"

#include <cwctype>
#include <string>
#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/StatisticsSession.h>
#include <ole/errorinfo.h>

namespace ovra {
namespace {

constexpr int32_t kCount = 0;
constexpr int32_t kPercentileCont = 7;
constexpr int32_t kPercentileDisc = 8;
constexpr int32_t kExceedsLimit = 9;
constexpr int32_t kNtile = 16;

HRESULT Refuse(const std::wstring& message) {
  return ole::PostErrorInfo(GUID_NULL, L"MapServer", message.c_str(), E_INVALIDARG);
}

std::wstring Trim(const std::wstring& text) {
  size_t a = 0, b = text.size();
  while (a < b && std::iswspace(text[a])) ++a;
  while (b > a && std::iswspace(text[b - 1])) --b;
  return text.substr(a, b - a);
}

std::wstring Upper(std::wstring text) {
  for (auto& c : text) c = std::towupper(c);
  return text;
}

// A plain name: letters, digits and '_' (not starting with a digit), optionally
// "table.field", optionally double-quoted without quotes inside.
bool PlainName(std::wstring name, std::wstring* bare) {
  // Only a pair of quotes is taken off; a lone quote stays and fails the character test below.
  if (name.size() >= 2 && name.front() == L'"' && name.back() == L'"') name = name.substr(1, name.size() - 2);
  if (name.empty() || name.size() > 256) return false;
  // `start` is true at the beginning of each part between dots, which refuses an empty part or a
  // leading digit: "T1.F2" passes, while ".F", "T..F", "T." and "T.2F" do not.
  bool start = true;
  for (wchar_t c : name) {
    if (c == L'.') {
      if (start) return false;
      start = true;
      continue;
    }
    if (!(std::iswalnum(c) || c == L'_') || (start && std::iswdigit(c))) return false;
    start = false;
  }
  if (start) return false;
  *bare = name;
  return true;
}

bool IsField(ITable* table, const std::wstring& name) {
  if (!table) return true;
  LONG index = -1;
  return SUCCEEDED(table->FindField(BString(name.c_str()), &index)) && index >= 0;
}

// A comma-separated list of fields of the table (empty passes).
bool FieldList(ITable* table, const wchar_t* text, std::vector<std::wstring>* names) {
  std::wstring list = Trim(text ? text : L"");
  if (list.empty()) return true;
  size_t start = 0;
  // The `<=` lets a trailing comma yield one last empty item, which PlainName refuses: for "A,"
  // the second pass starts at 2, the size of the list, and reads "".
  while (start <= list.size()) {
    size_t comma = list.find(L',', start);
    std::wstring item = Trim(list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    std::wstring bare;
    if (!PlainName(item, &bare) || !IsField(table, bare)) return false;
    if (names) names->push_back(bare);
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return true;
}

// Unlike FieldList, an empty text fails here, and so does a list, since a comma is no name
// character.
bool OneField(ITable* table, const wchar_t* text) {
  std::wstring field = Trim(text ? text : L"");
  std::wstring bare;
  return !field.empty() && PlainName(field, &bare) && IsField(table, bare);
}

// An order-by list: refused unless it is plain; names neither of the table nor in `outNames`
// are dropped.
HRESULT CheckOrderBy(ITable* table, String& orderBy, const std::vector<std::wstring>& outNames, const wchar_t* what) {
  std::wstring clause = Trim(orderBy.c_str());
  if (clause.empty()) return S_OK;
  // The form is tested on the whole clause first, so a malformed list is refused with a message,
  // while a well-formed one only loses its unknown names.
  if (!StatisticsSession::IsPlainOrderByClause(clause.c_str()))
    return Refuse(std::wstring(L"The ") + what + L" \"" + clause + L"\" is not a list of names with ASC or DESC.");
  auto known = [&](const wchar_t* name) {
    std::wstring bare;
    if (!PlainName(name, &bare)) return false;
    // Output names are tried before the table, since a computed column is not found among its
    // fields.
    for (const auto& out : outNames) {
      if (Upper(out) == Upper(bare)) return true;
    }
    return IsField(table, bare);
  };
  orderBy = StatisticsSession::SanitizeOrderByClause(clause.c_str(), nullptr, false, known, nullptr, nullptr, nullptr);
  return S_OK;
}

HRESULT CheckWhere(const std::wstring& clause, const wchar_t* what) {
  if (Trim(clause).empty()) return S_OK;
  // The validator's output text is dropped; only its verdict counts, and the request's clause
  // stays as it was.
  String checked;
  if (FAILED(GdbCoreUtil::ValidateWhereClauseEx(false, nullptr, nullptr, clause.c_str(), checked)))
    return Refuse(std::wstring(L"The ") + what + L" \"" + clause + L"\" is not a valid clause.");
  return S_OK;
}

// The having clause: each aggregate call (COUNT, SUM, MIN, MAX, AVG, STDDEV, VAR) must take
// "*" (COUNT), a field of the table or ST_NumPoints of one; it stands as a name for the
// grammar check of the rest.
HRESULT CheckHaving(ITable* table, const std::wstring& having) {
  static const wchar_t* const kAggregates[] = {L"COUNT", L"SUM", L"MIN", L"MAX", L"AVG", L"STDDEV", L"VAR"};
  const std::wstring refusal = L"The having clause \"" + having + L"\" is not valid.";
  std::wstring out;
  size_t i = 0;
  while (i < having.size()) {
    wchar_t c = having[i];
    // Quoted text is copied whole, so a word such as SUM inside a literal is not taken for a call.
    // A doubled quote, as in 'O''Neil', is read as two adjacent literals and copied unchanged.
    if (c == L'\'' || c == L'"') {
      size_t end = having.find(c, i + 1);
      if (end == std::wstring::npos) return Refuse(refusal);
      out += having.substr(i, end - i + 1);
      i = end + 1;
      continue;
    }
    if (!(std::iswalpha(c) || c == L'_')) {
      out += c;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < having.size() && (std::iswalnum(having[end]) || having[end] == L'_')) ++end;
    // Upper case is for the comparison only; a word that is no aggregate call is copied in its own
    // spelling.
    std::wstring word = Upper(having.substr(i, end - i));
    size_t open = end;
    while (open < having.size() && std::iswspace(having[open])) ++open;
    bool aggregate = false;
    for (const wchar_t* name : kAggregates) aggregate = aggregate || word == name;
    // An aggregate's name without a parenthesis after it is treated as any other word, so a column
    // called COUNT can still be compared.
    if (!aggregate || open >= having.size() || having[open] != L'(') {
      out += having.substr(i, end - i);
      i = end;
      continue;
    }
    // Counting depth finds the parenthesis that closes the call itself: in
    // "SUM(ST_NumPoints(SHAPE))" the first ')' brings the depth from 2 to 1, the second to 0.
    int depth = 0;
    size_t close = open;
    for (; close < having.size(); ++close) {
      if (having[close] == L'(') ++depth;
      if (having[close] == L')' && --depth == 0) break;
    }
    if (close >= having.size()) return Refuse(refusal);
    std::wstring argument = Trim(having.substr(open + 1, close - open - 1));
    if (Upper(argument).rfind(L"ST_NUMPOINTS", 0) == 0) {
      // 12 is the length of "ST_NUMPOINTS"; what remains must be one field in parentheses, so
      // "(SHAPE)" is checked as "SHAPE".
      std::wstring inner = Trim(argument.substr(12));
      if (inner.size() < 2 || inner.front() != L'(' || inner.back() != L')' ||
          !OneField(table, inner.substr(1, inner.size() - 2).c_str()))
        return Refuse(refusal);
    } else if (argument == L"*") {
      if (word != L"COUNT") return Refuse(refusal);
    } else if (!OneField(table, argument.c_str())) {
      return Refuse(refusal);
    }
    // The blanks keep the substitute from running into a word directly before or after the call.
    out += L" HAVING_AGGREGATE ";
    i = close + 1;
  }
  return CheckWhere(out, L"having clause");
}

}  // namespace

HRESULT CheckStatisticsTexts(ITable* table, StatisticsRequest& request) {
  std::vector<std::wstring> outNames;
  for (const auto& part : request.parts) {
    std::wstring field = Trim(part.field.c_str());
    // These parts need no field, so their field text is not looked up.
    bool rows = part.type == kExceedsLimit || (part.type == kCount && field == L"*");
    if (!rows && !OneField(table, field.c_str()))
      return Refuse(L"The statistic field \"" + field + L"\" is not a field of the layer.");
    if (part.type == kPercentileCont || part.type == kPercentileDisc) {
      std::wstring order = Upper(Trim(part.order.c_str()));
      if (!order.empty() && order != L"ASC" && order != L"DESC")
        return Refuse(L"The percentile order \"" + std::wstring(part.order.c_str()) + L"\" is neither ASC nor DESC.");
    }
    if (!part.outName.IsEmpty()) outNames.push_back(Trim(part.outName.c_str()));
  }
  std::vector<std::wstring> groups;
  if (!FieldList(table, request.groupBy.c_str(), &groups))
    return Refuse(L"The group-by fields \"" + std::wstring(request.groupBy.c_str()) + L"\" are not fields of the layer.");
  HRESULT hr = CheckHaving(table, request.having.c_str());
  if (FAILED(hr)) return hr;
  return CheckOrderBy(table, request.orderBy, outNames, L"order-by list");
}

HRESULT CheckAnalyticTexts(ITable* table, AnalyticRequest& request, const StatisticsRequest* statistics) {
  std::vector<std::wstring> outNames;
  if (statistics) {
    for (const auto& part : statistics->parts) outNames.push_back(Trim(part.outName.c_str()));
  }
  for (auto& part : request.parts) {
    std::wstring field = Trim(part.field.c_str());
    // For this type the field text carries a number, so it is not looked up in the table.
    if (part.type == kNtile) {
      // The number of tiles: digits only.
      for (wchar_t c : field) {
        if (!std::iswdigit(c)) return Refuse(L"The tile count \"" + field + L"\" is not a whole number.");
      }
    } else if (!field.empty() && !(part.type == kCount && field == L"*") && !OneField(table, field.c_str())) {
      return Refuse(L"The analytic field \"" + field + L"\" is not a field of the layer.");
    }
    if (!FieldList(table, part.partitionBy.c_str(), nullptr))
      return Refuse(L"The partition \"" + std::wstring(part.partitionBy.c_str()) + L"\" is not a list of fields of the layer.");
    // The window order is checked before this part's own output name is added, so it can use names
    // from the statistics and from earlier parts only. With parts "r1" then "r2", the second may
    // order by "r1"; in the first, "r2" is dropped unless it is a table field.
    HRESULT hr = CheckOrderBy(table, part.orderBy, outNames, L"window order");
    if (FAILED(hr)) return hr;
    if (!part.outName.IsEmpty()) outNames.push_back(Trim(part.outName.c_str()));
  }
  // By now every part's output name is known, so the row order may use any of them.
  HRESULT hr = CheckOrderBy(table, request.orderByFields, outNames, L"order-by list");
  if (FAILED(hr)) return hr;
  return CheckWhere(request.analyticWhere.c_str(), L"analytic where clause");
}

}  // namespace ovra
