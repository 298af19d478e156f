/*
 * Checks and rewrites ORDER BY clauses, and computes grouped statistics over a table in one pass.
 * Both clause methods rest on SplitOrderBy, which marks each item as well formed or not: one
 * method refuses a clause with a bad item, the other drops such items. Compute resolves all fields
 * first, then feeds each row to the accumulators of its group, and last turns these into result
 * rows. Less decides both the grouping and the minimum and maximum.
 */
#include "Tabulon/StatisticsSession.h"

#include <ole/comptr.h>
#include <cmath>
#include <cwctype>
#include <limits>

#include <Qzbase/BString.h>
#include <Formix/ErrorReport.h>

#include "SqlText.h"

namespace {

using tabulon::IsPlainName;

std::wstring Upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

// When the last word is not a direction, the name keeps the whole item, so "a b" fails the plain
// name test.
struct OrderItem {
  std::wstring name;
  std::wstring direction;  // "", "ASC" or "DESC"
  bool wellFormed;
};

// Splits "[ORDER BY] a [ASC|DESC], ..." into items.
std::vector<OrderItem> SplitOrderBy(const std::wstring& clause, bool* prefixed) {
  std::wstring text = tabulon::TrimBlanks(clause);
  *prefixed = false;
  std::wstring upper = Upper(text);
  if (upper.rfind(L"ORDER", 0) == 0) {
    std::wstring rest = tabulon::TrimBlanks(text.substr(5));
    // BY must be followed by a blank. A field such as ORDER_ID leaves "_ID" here, so the text
    // stays whole and is read as a name.
    if (Upper(rest).rfind(L"BY", 0) == 0 && rest.size() > 2 && std::iswspace(rest[2])) {
      *prefixed = true;
      text = tabulon::TrimBlanks(rest.substr(2));
    }
  }
  std::vector<OrderItem> items;
  size_t start = 0;
  // The <= lets a trailing comma produce a last, empty item: "a," gives "a" and "". Empty text
  // gives one empty item too, so the list is never empty and the bad item is marked as not well
  // formed.
  while (start <= text.size()) {
    size_t comma = text.find(L',', start);
    std::wstring item = tabulon::TrimBlanks(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    OrderItem o{item, L"", false};
    size_t space = item.find_last_of(L" \t");
    if (space != std::wstring::npos) {
      std::wstring dir = Upper(tabulon::TrimBlanks(item.substr(space + 1)));
      if (dir == L"ASC" || dir == L"DESC") {
        o.direction = dir;
        o.name = tabulon::TrimBlanks(item.substr(0, space));
      }
    }
    o.wellFormed = IsPlainName(o.name);
    items.push_back(o);
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return items;
}

bool IsNumericType(LONG t) { return t == tabulon::kFieldSmallInteger || t == tabulon::kFieldInteger || t == tabulon::kFieldSingle ||
                                    t == tabulon::kFieldDouble || t == tabulon::kFieldOID || t == tabulon::kFieldBigInteger; }

// Orders variants: nulls first, numbers by value, texts by text.
bool Less(const Variant& a, const Variant& b) {
  // Two empty values count as equal, which puts all nulls of a group field into one group.
  if (a.IsEmpty() != b.IsEmpty()) return a.IsEmpty();
  if (a.IsEmpty()) return false;
  // ChangeType converts in place, so it works on copies. As numbers 9 comes before 10; if either
  // side is text, the texts are compared and "10" comes before "9".
  Variant da(a), db(b);
  if (a.vt != VT_BSTR && b.vt != VT_BSTR && da.ChangeType(VT_R8) && db.ChangeType(VT_R8)) return da.dblVal < db.dblVal;
  return a.ToString() < b.ToString();
}

// Running totals for one statistic in one group. Count, sum and sum of squares are enough for mean
// and variance, so no values have to be kept.
struct Accumulator {
  long long count = 0;
  double sum = 0, sumSquares = 0;
  Variant min, max;
};

}  // namespace

// Judges the form only, not whether the fields exist. A null or blank clause gives false.
bool StatisticsSession::IsPlainOrderByClause(const wchar_t* clause) {
  bool prefixed;
  std::vector<OrderItem> items = SplitOrderBy(clause ? clause : L"", &prefixed);
  for (const auto& i : items) {
    if (!i.wellFormed) return false;
  }
  return !items.empty();
}

// Rebuilds the clause from the items that pass and silently drops the rest. With the alias N for
// NAME and no means to check fields, "order by n desc, 1x" becomes "ORDER BY NAME DESC": the alias
// is replaced, the direction is put in capitals and "1x" is dropped.
String StatisticsSession::SanitizeOrderByClause(const wchar_t* clause, IWorkspace*, bool,
                                                const std::function<bool(const wchar_t*)>& fieldExists,
                                                const std::vector<Statistic>* statistics,
                                                const std::map<std::wstring, std::wstring>* aliasMap, ITable* table) {
  bool prefixed;
  std::vector<OrderItem> items = SplitOrderBy(clause ? clause : L"", &prefixed);
  std::wstring kept;
  for (auto& item : items) {
    if (!item.wellFormed) continue;
    std::wstring name = item.name;
    bool known = false;
    if (aliasMap) {
      for (const auto& [alias, field] : *aliasMap) {
        if (Upper(alias) == Upper(name)) {
          name = field;
          break;
        }
      }
    }
    if (statistics) {
      // An output name of a statistic is accepted without asking for a field, as it names a result
      // column.
      for (const auto& s : *statistics) known = known || Upper(s.outName) == Upper(name);
    }
    // The field lookup needs the name without its quotes; the clause keeps them.
    std::wstring bare = name.size() > 2 && name.front() == L'"' ? name.substr(1, name.size() - 2) : name;
    if (!known) {
      // The callback takes precedence over the table. With neither, a well-formed name is accepted
      // as it is.
      if (fieldExists) {
        known = fieldExists(bare.c_str());
      } else if (table) {
        LONG index = -1;
        known = SUCCEEDED(table->FindField(BString(bare), &index)) && index >= 0;
      } else {
        known = true;
      }
    }
    // The name is tested again because the alias map may have put in text that SplitOrderBy never
    // saw.
    if (!known || !IsPlainName(name)) continue;
    if (!kept.empty()) kept += L", ";
    kept += name;
    if (!item.direction.empty()) kept += L" " + item.direction;
  }
  // Without this, a prefixed clause that lost all its items would come back as a bare "ORDER BY ".
  if (kept.empty()) return String();
  return String(prefixed ? L"ORDER BY " + kept : kept);
}

// Columns are the group fields, then the statistics, both in the order given; rows come sorted by
// group key. Unless the call succeeds, result->rows stays empty, though names may already be
// filled.
HRESULT StatisticsSession::Compute(ITable* table, IQueryFilter* filter, const std::vector<Statistic>& statistics,
                                   const std::vector<std::wstring>& groupBy, Result* result) {
  if (!table || !result) return E_POINTER;
  result->names.clear();
  result->rows.clear();
  ComPtr<IFields> fields;
  HRESULT hr = table->get_Fields(&fields);
  if (FAILED(hr)) return hr;
  auto indexOf = [&](const std::wstring& name, LONG* index, LONG* type) -> HRESULT {
    if (FAILED(fields->FindField(BString(name), index)) || *index < 0) {
      return formix::ReportError(E_INVALIDARG, IID_ITable, L"Unknown statistics field \"" + name + L"\".", L"Tabulon");
    }
    ComPtr<IField> f;
    fields->get_Field(*index, &f);
    f->get_Type(type);
    return S_OK;
  };
  std::vector<LONG> groupIndex, statIndex;
  for (const auto& g : groupBy) {
    LONG i, t;
    if (FAILED(hr = indexOf(g, &i, &t))) return hr;
    groupIndex.push_back(i);
    result->names.push_back(g);
  }
  for (const auto& s : statistics) {
    LONG i = -1, t = tabulon::kFieldInteger;
    // COUNT(*) has no field, so its index stays -1, which the row loop takes as the sign to count
    // the row itself.
    if (!(s.type == kCount && s.field == L"*")) {
      if (FAILED(hr = indexOf(s.field, &i, &t))) return hr;
      // Count, minimum and maximum work on any type; the others need numbers and are refused
      // before a row is read.
      if (s.type != kCount && s.type != kMin && s.type != kMax && !IsNumericType(t)) {
        return formix::ReportError(E_INVALIDARG, IID_ITable, L"The statistics field \"" + s.field + L"\" is not numeric.", L"Tabulon");
      }
    }
    statIndex.push_back(i);
    result->names.push_back(s.outName);
  }
  ComPtr<ICursor> cursor;
  if (FAILED(hr = table->Search(filter, VARIANT_TRUE, &cursor))) return hr;
  // Compares keys field by field, the first difference deciding. All keys have the length of
  // groupBy; without group fields they are empty and equal, so all rows fall into one group.
  auto lessKey = [](const std::vector<Variant>& a, const std::vector<Variant>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (Less(a[i], b[i])) return true;
      if (Less(b[i], a[i])) return false;
    }
    return false;
  };
  std::map<std::vector<Variant>, std::vector<Accumulator>, decltype(lessKey)> groups(lessKey);
  ComPtr<IRow> row;
  while ((hr = cursor->NextRow(&row)) == S_OK && row) {
    std::vector<Variant> key;
    for (LONG i : groupIndex) {
      Variant v;
      row->get_Value(i, &v);
      key.push_back(v);
    }
    // A new key gets one zeroed accumulator per statistic; a known key keeps its totals.
    auto& acc = groups.try_emplace(key, statistics.size()).first->second;
    for (size_t s = 0; s < statistics.size(); ++s) {
      if (statIndex[s] < 0) {
        ++acc[s].count;
        continue;
      }
      Variant v;
      row->get_Value(statIndex[s], &v);
      // Nulls count for nothing, so COUNT of a field can be lower than COUNT(*) in the same group.
      if (v.IsEmpty()) continue;
      ++acc[s].count;
      if (acc[s].min.IsEmpty() || Less(v, acc[s].min)) acc[s].min = v;
      if (acc[s].max.IsEmpty() || Less(acc[s].max, v)) acc[s].max = v;
      // Converts a copy, so that min and max keep the field's own type.
      Variant d(v);
      if (d.ChangeType(VT_R8)) {
        acc[s].sum += d.dblVal;
        acc[s].sumSquares += d.dblVal * d.dblVal;
      }
    }
  }
  if (FAILED(hr)) return hr;
  for (auto& [key, accs] : groups) {
    std::vector<Variant> out = key;
    for (size_t s = 0; s < statistics.size(); ++s) {
      const Accumulator& a = accs[s];
      double n = static_cast<double>(a.count), mean = n > 0 ? a.sum / n : 0;
      // Sample variance. For 2, 4 and 6 the sum is 12, the squares add up to 56 and the mean is 4,
      // so (56 - 3 * 16) / 2 = 4 and the deviation is 2. A single value gives 0. Rounding can push
      // the difference just below zero, where sqrt would return NaN, hence the max.
      double var = a.count > 1 ? std::max(0.0, (a.sumSquares - n * mean * mean) / (n - 1)) : 0.0;
      switch (statistics[s].type) {
        case kCount: out.emplace_back(static_cast<LONGLONG>(a.count)); break;
        // A group holding only nulls gives an empty value here, not 0; only the count reports 0.
        case kSum: out.push_back(a.count ? Variant(a.sum) : Variant()); break;
        case kMin: out.push_back(a.min); break;
        case kMax: out.push_back(a.max); break;
        case kAvg: out.push_back(a.count ? Variant(mean) : Variant()); break;
        case kStddev: out.push_back(a.count ? Variant(std::sqrt(var)) : Variant()); break;
        case kVar: out.push_back(a.count ? Variant(var) : Variant()); break;
      }
    }
    result->rows.push_back(std::move(out));
  }
  // With group fields, no input rows means no groups and so no result rows.
  if (groupBy.empty() && result->rows.empty()) {
    // No rows: one row of empty statistics (count 0).
    std::vector<Variant> out;
    for (const auto& s : statistics) out.push_back(s.type == kCount ? Variant(static_cast<LONGLONG>(0)) : Variant());
    result->rows.push_back(std::move(out));
  }
  return S_OK;
}
