/*
 * Checks a statistics request against a table, reads the matching rows once and groups and
 * aggregates them in memory. Prepare turns the request into keys_ and parts_, Open searches with
 * only the needed fields and binds their positions, Add feeds each row to its group's
 * accumulators, and Finish builds, filters and orders the answer. The steps must run in that
 * order, because the accumulators of a group are matched to parts_ by index. QueryFilterScope
 * lends the caller's filter to the search and puts its clauses back afterwards.
 */
#include "StatisticsPlan.h"

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/StatisticsSession.h>

#include <cwctype>

#include "StatisticsText.h"

namespace servimo {
namespace {

// These words also serve as default output names in AddPart; nullptr marks a code that AddPart
// refuses.
const wchar_t* Keyword(int type) {
  switch (type) {
    case kStatCount: return L"count";
    case kStatSum: return L"sum";
    case kStatMin: return L"min";
    case kStatMax: return L"max";
    case kStatAvg: return L"avg";
    case kStatStddev: return L"stddev";
    case kStatVar: return L"var";
    case kStatPercentileCont: return L"percentile_cont";
    case kStatPercentileDisc: return L"percentile_disc";
    case kStatExceedsLimit: return L"exceedslimit";
    case kStatSlope: return L"Slope";
    case kStatIntercept: return L"Intercept";
    case kStatR2: return L"R2";
    default: return nullptr;
  }
}

// A missing or empty shape counts 0, as does one whose emptiness cannot be read. A shape that
// offers no point collection counts as 1.
long PointCount(IGeometry* shape) {
  if (!shape) return 0;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(shape->get_IsEmpty(&empty)) || empty) return 0;
  ComPtr<IPointCollection> points;
  shape->QueryInterface(IID_IPointCollection, points.OutVoid());
  LONG n = 1;
  if (points) points->get_PointCount(&n);
  return n;
}

}  // namespace

// Only a filter handed in by the caller is put back; one that Open created itself has nothing to
// restore.
QueryFilterScope::~QueryFilterScope() {
  if (restore_ && filter_) {
    filter_->put_WhereClause(where_);
    filter_->put_SubFields(subFields_);
    if (ComPtr<IQueryFilterDefinition> definition = filter_.As<IQueryFilterDefinition>())
      definition->put_PostfixClause(postfix_);
  }
}

HRESULT QueryFilterScope::Open(IQueryFilter* filter, const wchar_t* definitionExpression, const std::wstring& subFields) {
  std::wstring own;
  if (filter) {
    filter_ = filter;
    filter->get_WhereClause(&where_);
    filter->get_SubFields(&subFields_);
    // Set once the old clauses are read and before anything is written, so the destructor restores
    // them even if a later step fails.
    restore_ = true;
    own = Trim(where_.c_str());
    if (ComPtr<IQueryFilterDefinition> definition = filter_.As<IQueryFilterDefinition>()) {
      HRESULT hr = definition->get_PostfixClause(&postfix_);
      // The search runs without the caller's postfix clause; grouping and ordering happen later,
      // on the rows gathered in memory.
      if (SUCCEEDED(hr)) hr = definition->put_PostfixClause(BString());
      if (FAILED(hr)) return hr;
    }
  } else {
    HRESULT hr = QzCreateInstance(tabulon::CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, filter_.OutVoid());
    if (FAILED(hr) || !filter_) return FAILED(hr) ? hr : E_FAIL;
  }
  std::wstring definition = Trim(definitionExpression ? definitionExpression : L"");
  // The parentheses keep an OR inside its own clause: "A = 1 OR B = 2" with "C = 3" becomes "(A =
  // 1 OR B = 2) AND (C = 3)". Without them the AND would bind to B = 2 alone and let through rows
  // that fail C = 3.
  std::wstring where = definition.empty() ? own : own.empty() ? definition : L"(" + definition + L") AND (" + own + L")";
  HRESULT hr = filter_->put_WhereClause(BString(where));
  if (SUCCEEDED(hr)) hr = filter_->put_SubFields(BString(subFields));
  return hr;
}

HRESULT TableOf(ITable* table, long id, QueryResult& result) {
  if (table) return S_OK;
  return Refuse(result, E_INVALIDARG, L"No layer or table has the id " + std::to_wstring(id) + L".");
}

// Compares field by field, and the first difference decides. Two nulls are equal under LessValue,
// so rows with a null in a group field fall into the same group.
bool StatisticsPlan::KeyLess::operator()(const std::vector<Variant>& a, const std::vector<Variant>& b) const {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (LessValue(a[i], b[i])) return true;
    if (LessValue(b[i], a[i])) return false;
  }
  return a.size() < b.size();
}

// Validates one statistic, resolves its fields to the table's own spelling and settles its output
// type and name before adding it to parts_. Hidden parts from the having clause pass the same
// checks. A refused part leaves parts_ as it was.
HRESULT StatisticsPlan::AddPart(ITable* table, const StatisticsRequestPart& request, bool hidden, QueryResult& result) {
  Part part;
  part.type = request.type;
  part.hidden = hidden;
  part.percentile = request.percentile;
  const wchar_t* keyword = Keyword(part.type);
  if (part.type >= 10 && part.type <= 19)
    return Refuse(result, E_INVALIDARG,
                  L"The statistic type " + std::to_wstring(part.type) + L" is a window function; ask for it as an analytic.");
  if (!keyword) return Refuse(result, E_INVALIDARG, L"Unknown statistic type " + std::to_wstring(part.type) + L".");
  std::wstring field = Trim(request.field.c_str());
  bool regression = part.type == kStatSlope || part.type == kStatIntercept || part.type == kStatR2;
  std::vector<std::wstring> names;
  // COUNT without a field counts rows, whereas COUNT of a named field goes through the
  // accumulator's Add, which skips nulls. Such parts keep an empty field name, so nothing is
  // looked up or read for them.
  if (part.type == kStatExceedsLimit || (part.type == kStatCount && (field == L"*" || field.empty()))) {
    part.countRows = true;
  } else if (!SplitNames(field, &names) || names.size() != (regression ? 2u : 1u)) {
    return Refuse(result, E_INVALIDARG,
                  regression ? L"The regression statistic needs two fields, \"y,x\", not \"" + field + L"\"."
                             : L"The statistic field \"" + field + L"\" is not a field name.");
  }
  long index = -1, type = tabulon::kFieldDouble;
  if (!part.countRows) {
    for (size_t i = 0; i < names.size(); ++i) {
      std::wstring real;
      if (!FindTableField(table, names[i], &index, &type, &real))
        return Refuse(result, E_INVALIDARG, L"Unknown statistics field \"" + names[i] + L"\".");
      // These statistics only count, compare or pick values, so they also take texts. A continuous
      // percentile is not among them because it interpolates between two values.
      bool needsNumber = part.type != kStatCount && part.type != kStatMin && part.type != kStatMax && part.type != kStatPercentileDisc;
      if (type == tabulon::kFieldGeometry || type == tabulon::kFieldBlob || (needsNumber && !Numeric(type)))
        return Refuse(result, E_INVALIDARG, L"The statistics field \"" + real + L"\" is not numeric.");
      (i == 0 ? part.field : part.xField) = real;
    }
  }
  if (part.type == kStatPercentileCont || part.type == kStatPercentileDisc) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(part.percentile >= 0.0 && part.percentile <= 1.0))
      return Refuse(result, E_INVALIDARG, L"The percentile of \"" + part.field + L"\" must lie between 0 and 1.");
    std::wstring order = Upper(Trim(request.order.c_str()));
    if (!order.empty() && order != L"ASC" && order != L"DESC")
      return Refuse(result, E_INVALIDARG, L"The percentile order \"" + order + L"\" is neither ASC nor DESC.");
    part.descending = order == L"DESC";
  }
  switch (part.type) {
    case kStatCount:
    case kStatExceedsLimit: part.outType = tabulon::kFieldInteger; break;
    case kStatMin:
    case kStatMax:
    // The result is one of the field's own values and so keeps its type, except that an object id
    // is answered as a plain integer.
    case kStatPercentileDisc: part.outType = type == tabulon::kFieldOID ? long(tabulon::kFieldInteger) : type; break;
    default: part.outType = tabulon::kFieldDouble; break;
  }
  part.outName = Trim(request.outName.c_str());
  if (part.outName.empty()) {
    part.outName = keyword;
    // An unnamed sum of POP becomes "sum_POP", while an unnamed row count is just "count".
    // Regressions get the bare keyword, so two unnamed slopes in one request collide and the
    // second is refused below.
    if (!part.field.empty() && !regression) part.outName += L"_" + part.field;
  }
  for (const auto& other : parts_) {
    if (Upper(other.outName) == Upper(part.outName))
      return Refuse(result, E_INVALIDARG, L"The output field \"" + part.outName + L"\" is asked for twice.");
  }
  for (const auto& key : keys_) {
    if (Upper(key.name) == Upper(part.outName))
      return Refuse(result, E_INVALIDARG, L"The output field \"" + part.outName + L"\" is also a group field.");
  }
  parts_.push_back(part);
  return S_OK;
}

// Aggregates in the having clause become hidden statistics; what is left goes through
// the geodatabase's where-clause checks over the output columns.
HRESULT StatisticsPlan::RewriteHaving(ITable* table, const std::wstring& having, QueryResult& result) {
  static const std::pair<const wchar_t*, int> kAggregates[] = {{L"COUNT", kStatCount}, {L"SUM", kStatSum},   {L"MIN", kStatMin},
                                                               {L"MAX", kStatMax},     {L"AVG", kStatAvg},   {L"STDDEV", kStatStddev},
                                                               {L"VAR", kStatVar}};
  // Copies the clause while replacing each aggregate with the name of a hidden column. With one
  // part already present, "SUM(POP) > 100" turns into "SERVIMO_HAVING_1_  > 100", and a sum over
  // POP is added as the second part. Numbering by parts_.size() keeps these names apart, since
  // each replacement adds one part.
  std::wstring out;
  size_t i = 0;
  while (i < having.size()) {
    wchar_t c = having[i];
    // Quoted stretches are copied unread, so a literal such as 'SUM(A)' is not taken for an
    // aggregate. A doubled quote, as in 'O''Neil', passes as two adjacent quoted stretches.
    if (c == L'\'' || c == L'"') {
      size_t end = i + 1;
      while (end < having.size() && having[end] != c) ++end;
      if (end >= having.size()) return Refuse(result, E_INVALIDARG, L"The having clause has an unclosed quote.");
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
    std::wstring word = having.substr(i, end - i);
    size_t open = end;
    while (open < having.size() && std::iswspace(having[open])) ++open;
    int type = -1;
    for (const auto& [name, code] : kAggregates) {
      if (Upper(word) == name) type = code;
    }
    // An aggregate's name without a parenthesis after it is an ordinary word, such as an output
    // column called count, and is copied as it stands.
    if (type < 0 || open >= having.size() || having[open] != L'(') {
      out += word;
      i = end;
      continue;
    }
    // Counting the depth finds the parenthesis that closes the aggregate itself: in
    // MAX(ST_NUMPOINTS(SHAPE)) the first closing one only brings the depth from 2 to 1.
    int depth = 0;
    size_t close = open;
    for (; close < having.size(); ++close) {
      if (having[close] == L'(') ++depth;
      if (having[close] == L')' && --depth == 0) break;
    }
    if (close >= having.size()) return Refuse(result, E_INVALIDARG, L"The having clause has an unclosed parenthesis.");
    std::wstring argument = Trim(having.substr(open + 1, close - open - 1));
    StatisticsRequestPart hidden;
    hidden.type = type;
    hidden.outName = String((L"SERVIMO_HAVING_" + std::to_wstring(parts_.size()) + L"_").c_str());
    bool points = false;
    std::wstring upper = Upper(argument);
    if (upper.rfind(L"ST_NUMPOINTS", 0) == 0) {
      // 12 is the length of "ST_NUMPOINTS"; what remains must be the shape field's name in
      // parentheses.
      std::wstring inner = Trim(argument.substr(12));
      std::vector<std::wstring> names;
      if (inner.size() < 2 || inner.front() != L'(' || inner.back() != L')' || !SplitNames(inner.substr(1, inner.size() - 2), &names) ||
          names.size() != 1 || shapeField_.empty() || Upper(names[0]) != Upper(shapeField_) || type == kStatCount)
        return Refuse(result, E_INVALIDARG, L"The having clause's aggregate " + word + L"(" + argument + L") is not supported.");
      points = true;
      hidden.field = String(L"*");
    } else if (argument == L"*") {
      if (type != kStatCount) return Refuse(result, E_INVALIDARG, L"Only COUNT takes * in the having clause.");
      hidden.field = String(L"*");
    } else {
      hidden.field = String(argument.c_str());
    }
    if (points) {
      // Sums of vertex counts: the part reads the shape.
      Part part;
      // Built here because AddPart refuses geometry fields. The part's field stays empty;
      // needsShape_ makes SubFields request the shape and Bind find its position.
      part.type = type;
      part.outName = hidden.outName.c_str();
      part.hidden = true;
      part.pointCount = true;
      part.outType = tabulon::kFieldDouble;
      parts_.push_back(part);
      needsShape_ = true;
    } else {
      HRESULT hr = AddPart(table, hidden, true, result);
      if (FAILED(hr)) return hr;
    }
    // The spaces keep the name from running into a neighbouring word.
    out += L" " + std::wstring(hidden.outName.c_str()) + L" ";
    i = close + 1;
  }
  having_ = Trim(out);
  return S_OK;
}

// The order of steps matters: keys come first because AddPart compares output names with them, the
// having clause follows the requested parts so that its columns come last, and the order-by check
// needs both lists complete.
HRESULT StatisticsPlan::Prepare(ITable* table, const StatisticsRequest& request, const ResultColumn* keyColumn, QueryResult& result) {
  parts_.clear();
  keys_.clear();
  groups_.clear();
  ComPtr<IFeatureClass> featureClass;
  table->QueryInterface(IID_IFeatureClass, featureClass.OutVoid());
  BString shapeName;
  if (featureClass && SUCCEEDED(featureClass->get_ShapeFieldName(&shapeName))) shapeField_ = shapeName.c_str();
  if (keyColumn) {
    if (!Trim(request.groupBy.c_str()).empty())
      return Refuse(result, E_INVALIDARG, L"Cells cannot be grouped by fields as well.");
    // The key is a computed column rather than a table field. The caller must therefore pass its
    // value to Add with each row, and field grouping is ruled out.
    keys_.push_back(*keyColumn);
    cellKey_ = true;
  } else {
    std::vector<std::wstring> names;
    if (!SplitNames(request.groupBy.c_str(), &names))
      return Refuse(result, E_INVALIDARG, L"The group-by fields \"" + std::wstring(request.groupBy.c_str()) + L"\" are not a list of field names.");
    for (const auto& name : names) {
      long index, type;
      std::wstring real;
      if (!FindTableField(table, name, &index, &type, &real)) return Refuse(result, E_INVALIDARG, L"Unknown group-by field \"" + name + L"\".");
      if (type == tabulon::kFieldGeometry || type == tabulon::kFieldBlob)
        return Refuse(result, E_INVALIDARG, L"The field \"" + real + L"\" cannot group rows.");
      for (const auto& key : keys_) {
        if (Upper(key.name) == Upper(real)) return Refuse(result, E_INVALIDARG, L"The group-by field \"" + real + L"\" is named twice.");
      }
      ComPtr<IFields> fields;
      ComPtr<IField> field;
      LONG length = 0;
      if (SUCCEEDED(table->get_Fields(&fields)) && SUCCEEDED(fields->get_Field(index, &field))) field->get_Length(&length);
      keys_.push_back({real, type == tabulon::kFieldOID ? long(tabulon::kFieldInteger) : type, length});
    }
  }
  for (const auto& part : request.parts) {
    HRESULT hr = AddPart(table, part, false, result);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = RewriteHaving(table, request.having.c_str(), result);
  if (FAILED(hr)) return hr;
  orderBy_ = request.orderBy.c_str();
  return CheckOrderByNames(&orderBy_, [&](std::wstring& name) {
    if (name.size() > 2 && name.front() == L'"') name = name.substr(1, name.size() - 2);
    bool known = false;
    for (const auto& key : keys_) known = known || Upper(key.name) == Upper(name);
    // Hidden columns do not count as known names, so a request cannot order by them.
    for (const auto& part : parts_) known = known || (!part.hidden && Upper(part.outName) == Upper(name));
    return known;
  }, result);
}

// Lists each needed field once, comparing names without regard to case. Grouping by STATE with a
// sum and an average of POP gives "STATE","POP". A cell key is no table field, so the shape is
// requested in its place.
std::wstring StatisticsPlan::SubFields() const {
  std::vector<std::wstring> names;
  auto add = [&](const std::wstring& name) {
    if (name.empty()) return;
    for (const auto& n : names) {
      if (Upper(n) == Upper(name)) return;
    }
    names.push_back(name);
  };
  if (!cellKey_) {
    for (const auto& key : keys_) add(key.name);
  }
  for (const auto& part : parts_) {
    add(part.field);
    add(part.xField);
  }
  if (needsShape_ || cellKey_) add(shapeField_);
  std::wstring text;
  for (const auto& n : names) text += (text.empty() ? L"" : L",") + (L"\"" + n + L"\"");
  if (text.empty()) {
    // Rows are only counted: read the object id.
    return L"*";
  }
  return text;
}

HRESULT StatisticsPlan::Open(ITable* table, IQueryFilter* filter, const wchar_t* whereClause, QueryFilterScope& scope,
                             ComPtr<ICursor>& cursor, QueryResult& result) {
  HRESULT hr = scope.Open(filter, whereClause, SubFields());
  if (FAILED(hr)) return Failed(result, hr);
  if (FAILED(hr = table->Search(scope.get(), VARIANT_TRUE, &cursor))) return Failed(result, hr);
  // The positions found here belong to this cursor, so the rows passed to Add must come from it.
  return Bind(cursor, result);
}

HRESULT StatisticsPlan::Run(ITable* table, IQueryFilter* filter, const wchar_t* whereClause, ResultRows* rows,
                            QueryResult& result) {
  // Declared before the cursor and so destroyed after it: the filter gets its old clauses back
  // only once this function's cursor reference is gone.
  QueryFilterScope scope;
  ComPtr<ICursor> cursor;
  HRESULT hr = Open(table, filter, whereClause, scope, cursor, result);
  if (FAILED(hr)) return hr;
  ComPtr<IRow> row;
  while ((hr = cursor->NextRow(&row)) == S_OK && row) Add(row);
  // The loop also stops on a success code other than S_OK or on a null row, which is the normal
  // end; only a failure code is reported.
  if (FAILED(hr)) return Failed(result, hr);
  return Finish(rows, result);
}

// Looks fields up in the cursor, whose columns follow the requested list and need not match the
// table's positions. A name that the cursor lacks ends the query with an error.
HRESULT StatisticsPlan::Bind(ICursor* cursor, QueryResult& result) {
  auto find = [&](const std::wstring& name, long* index) -> HRESULT {
    LONG i = -1;
    if (FAILED(cursor->FindField(BString(name), &i)) || i < 0)
      return Refuse(result, E_FAIL, L"The query gave no field \"" + name + L"\".");
    *index = i;
    return S_OK;
  };
  HRESULT hr = S_OK;
  keyIndex_.clear();
  if (!cellKey_) {
    for (const auto& key : keys_) {
      long i = -1;
      if (FAILED(hr = find(key.name, &i))) return hr;
      keyIndex_.push_back(i);
    }
  }
  for (auto& part : parts_) {
    if (!part.field.empty() && FAILED(hr = find(part.field, &part.valueIndex))) return hr;
    if (!part.xField.empty() && FAILED(hr = find(part.xField, &part.xIndex))) return hr;
  }
  if ((needsShape_ || cellKey_) && !shapeField_.empty() && FAILED(hr = find(shapeField_, &shapeIndex_))) return hr;
  return S_OK;
}

// Takes the group key from the caller or reads it from the row, creates the group on first sight,
// then feeds each part's accumulator.
void StatisticsPlan::Add(IRow* row, const Variant* key, IGeometry* keyShape) {
  std::vector<Variant> values;
  if (key) {
    values.push_back(*key);
  } else {
    for (long i : keyIndex_) {
      Variant v;
      row->get_Value(i, &v);
      values.push_back(v);
    }
  }
  auto found = groups_.find(values);
  if (found == groups_.end()) {
    Group group;
    // One accumulator per part, in the order of parts_; the loop below and Finish pair them by
    // index, so parts_ must not change once rows have been added.
    for (const auto& part : parts_) group.values.emplace_back(part.type, part.percentile, part.descending);
    // The group keeps the shape passed with its first row; shapes passed with later rows of the
    // same key are ignored.
    group.shape = keyShape;
    found = groups_.emplace(std::move(values), std::move(group)).first;
  }
  long points = -1;
  for (size_t p = 0; p < parts_.size(); ++p) {
    const Part& part = parts_[p];
    StatisticAccumulator& acc = found->second.values[p];
    if (part.pointCount) {
      // The vertices are counted once per row, however many parts use them; -1 means not counted
      // yet, since 0 is a valid count.
      if (points < 0) {
        Variant shape;
        row->get_Value(shapeIndex_, &shape);
        ComPtr<IGeometry> g;
        if (shape.vt == VT_UNKNOWN && shape.punkVal) shape.punkVal->QueryInterface(IID_IGeometry, g.OutVoid());
        points = PointCount(g);
      }
      acc.Add(Variant(static_cast<LONG>(points)));
      continue;
    }
    if (part.countRows) {
      acc.AddRow();
      continue;
    }
    Variant v, x;
    row->get_Value(part.valueIndex, &v);
    if (part.xIndex >= 0) row->get_Value(part.xIndex, &x);
    acc.Add(v, x);
  }
}

// Lays the columns out as keys followed by parts, hidden ones included, because Select needs them
// to evaluate the having clause.
HRESULT StatisticsPlan::Finish(ResultRows* rows, QueryResult& result) {
  rows->columns = keys_;
  for (const auto& part : parts_) rows->columns.push_back({part.outName, part.outType, 0});
  rows->rows.clear();
  rows->shapes.clear();
  if (groups_.empty() && keys_.empty()) {
    // No rows and no groups: one row of empty statistics.
    Group group;
    // Without grouping, an empty input still answers one row, with a count of 0 and a null sum.
    // With group fields it answers no rows.
    for (const auto& part : parts_) group.values.emplace_back(part.type, part.percentile, part.descending);
    groups_.emplace(std::vector<Variant>(), std::move(group));
  }
  for (const auto& [key, group] : groups_) {
    std::vector<Variant> row = key;
    for (const auto& value : group.values) row.push_back(value.Value());
    rows->rows.push_back(std::move(row));
    // Kept in step with the rows: the shape at an index belongs to the row just added at that
    // index.
    if (cellKey_) rows->shapes.push_back(group.shape);
  }
  // Must run before the hidden columns are removed, as having_ refers to them by name.
  HRESULT hr = rows->Select(having_, orderBy_);
  if (FAILED(hr)) return Failed(result, hr);
  // The having clause's own statistics are not answered.
  for (size_t c = rows->columns.size(); c-- > keys_.size();) {
    // Going from the last column to the first keeps the remaining indexes valid after an erase.
    // With two keys, column 3 is parts_[1]; key columns are never reached.
    if (!parts_[c - keys_.size()].hidden) continue;
    rows->columns.erase(rows->columns.begin() + static_cast<long>(c));
    for (auto& row : rows->rows) row.erase(row.begin() + static_cast<long>(c));
  }
  return S_OK;
}

}  // namespace servimo
