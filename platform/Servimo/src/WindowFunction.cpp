/*
 * Computes one SQL-style window function over rows already held in memory and appends its values
 * as a new column. Prepare must succeed first: it turns the request's texts and codes into column
 * indexes, sort keys, a frame and an output type. Apply then sorts row indexes by partition and
 * order, finds each partition and its peer groups, and writes each value back at its row's own
 * place, so the rows keep their sequence. Ranking functions work from positions alone, while
 * aggregates and first or last values go through Frame.
 */
#include "WindowFunction.h"

#include <Tabulon/GdbTypes.h>

#include <algorithm>
#include <cwctype>
#include <numeric>

#include "StatisticAccumulator.h"
#include "StatisticsText.h"

namespace servimo {
namespace {

// These codes share one number range with the kStat codes, so a single `type_` can be switched
// over both. They also index the names in Keyword, so a new or changed code needs its name at the
// same index.
enum WindowCode {
  kFirstValue = 10,
  kLastValue = 11,
  kLag = 12,
  kLead = 13,
  kPercentRank = 14,
  kRank = 15,
  kNtile = 16,
  kCumeDist = 17,
  kRowNumber = 18,
  kDenseRank = 19,
};

// Null for a code outside 0 to 19 and for 9, which Prepare refuses as an unknown type.
const wchar_t* Keyword(int type) {
  static const wchar_t* const kNames[] = {L"count",       L"sum",        L"min",          L"max",  L"avg",
                                          L"stddev",      L"var",        L"percentile_cont", L"percentile_disc", nullptr,
                                          L"first_value", L"last_value", L"lag",          L"lead", L"percent_rank",
                                          L"rank",        L"ntile",      L"cume_dist",    L"row_number", L"dense_rank"};
  return type >= 0 && type < 20 ? kNames[type] : nullptr;
}

}  // namespace

HRESULT WindowFunction::Prepare(const AnalyticRequestPart& part, const ResultRows& rows, QueryResult& result) {
  type_ = part.type;
  const wchar_t* keyword = Keyword(type_);
  if (!keyword) return Refuse(result, E_INVALIDARG, L"Unknown analytic type " + std::to_wstring(type_) + L".");
  std::wstring field = Trim(part.field.c_str());
  bool ranking = type_ == kPercentRank || type_ == kRank || type_ == kCumeDist || type_ == kRowNumber || type_ == kDenseRank;
  if (type_ == kNtile) {
    wchar_t* end = nullptr;
    long n = field.empty() ? 0 : std::wcstol(field.c_str(), &end, 10);
    // wcstol stops at the first character that is not part of the number, so the rest must be
    // blank: "4 " gives 4 tiles, while "4x" and "0" are refused.
    if (field.empty() || !end || Trim(end) != L"" || n < 1)
      return Refuse(result, E_INVALIDARG, L"NTILE needs a whole number of tiles above 0, not \"" + field + L"\".");
    tiles_ = n;
  } else if (!ranking && !(type_ == kStatCount && (field.empty() || field == L"*"))) {
    // A count of an empty field or of "*" does not come here; `value_` stays -1 and each row
    // counts as one.
    std::vector<std::wstring> names;
    if (!SplitNames(field, &names) || names.size() != 1)
      return Refuse(result, E_INVALIDARG, L"The analytic field \"" + field + L"\" is not a field name.");
    value_ = rows.Find(names[0]);
    if (value_ < 0) return Refuse(result, E_INVALIDARG, L"Unknown analytic field \"" + names[0] + L"\".");
    long t = rows.columns[size_t(value_)].type;
    bool needsNumber = type_ == kStatSum || type_ == kStatAvg || type_ == kStatStddev || type_ == kStatVar || type_ == kStatPercentileCont;
    if (needsNumber && !Numeric(t))
      return Refuse(result, E_INVALIDARG, L"The analytic field \"" + names[0] + L"\" is not numeric.");
  }
  std::vector<std::wstring> names;
  if (!SplitNames(part.partitionBy.c_str(), &names))
    return Refuse(result, E_INVALIDARG, L"The partition \"" + std::wstring(part.partitionBy.c_str()) + L"\" is not a list of field names.");
  // With no partition fields the list stays empty and all rows form one partition.
  for (const auto& name : names) {
    long c = rows.Find(name);
    if (c < 0) return Refuse(result, E_INVALIDARG, L"Unknown partition field \"" + name + L"\".");
    partition_.push_back(c);
  }
  std::wstring orderBy = Trim(part.orderBy.c_str());
  if (type_ == kStatPercentileCont || type_ == kStatPercentileDisc) {
    // A percentile orders its own values: the order is a direction.
    if (!(part.value >= 0.0 && part.value <= 1.0))
      return Refuse(result, E_INVALIDARG, L"The percentile must lie between 0 and 1.");
    percentile_ = part.value;
    std::wstring direction = Upper(orderBy);
    if (!direction.empty() && direction != L"ASC" && direction != L"DESC")
      return Refuse(result, E_INVALIDARG, L"The percentile order \"" + orderBy + L"\" is neither ASC nor DESC.");
    descending_ = direction == L"DESC";
    // Without this the loop below would look up "DESC" as a field name. It also leaves `order_`
    // empty, so the part's frame settings are not read.
    orderBy.clear();
  }
  size_t start = 0;
  // The <= lets a trailing comma produce one more, empty item, which is then refused instead of
  // being dropped.
  while (!orderBy.empty() && start <= orderBy.size()) {
    size_t comma = orderBy.find(L',', start);
    std::wstring item = Trim(orderBy.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    std::wstring name = item, direction;
    size_t space = item.find_last_of(L" \t");
    // The last blank splits the direction from the name: "pop_est DESC, fid" gives pop_est
    // descending and fid ascending. An item without a blank is all name.
    if (space != std::wstring::npos) {
      direction = Upper(Trim(item.substr(space + 1)));
      name = Trim(item.substr(0, space));
    }
    std::vector<std::wstring> one;
    if ((!direction.empty() && direction != L"ASC" && direction != L"DESC") || !SplitNames(name, &one) || one.size() != 1)
      return Refuse(result, E_INVALIDARG, L"The analytic order \"" + orderBy + L"\" is not a list of names with ASC or DESC.");
    long c = rows.Find(one[0]);
    if (c < 0) return Refuse(result, E_INVALIDARG, L"Unknown order field \"" + one[0] + L"\".");
    order_.push_back({c, direction == L"DESC"});
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  // A missing, zero or negative offset means the neighbouring row.
  if (type_ == kLag || type_ == kLead) offset_ = part.offset < 1 ? 1 : part.offset;
  // A frame needs an order; without one the frame is the whole partition.
  if (!order_.empty()) {
    frameType_ = part.frameType;
    if (frameType_ < 0 || frameType_ > 2) return Refuse(result, E_INVALIDARG, L"Unknown window frame type " + std::to_wstring(frameType_) + L".");
    if (frameType_ != 0) {
      startKind_ = part.startKind;
      // Start kinds are 0 for the partition's start, 1 for an offset before the row and 2 for the
      // current row. End kinds are 2 for the current row, 3 for the partition's end and 4 for an
      // offset after it. The form without a boundary gives a start alone, so its end is the
      // current row.
      endKind_ = part.boundaryForm ? part.endKind : 2;
      if (startKind_ < 0 || startKind_ > 2 || endKind_ < 2 || endKind_ > 4)
        return Refuse(result, E_INVALIDARG, L"The window frame's bounds are not known kinds.");
      startValue_ = part.startValue;
      endValue_ = part.endValue;
      // An offset is checked just where its kind uses it, so a placeholder such as -1 beside an
      // unbounded or current-row kind passes.
      if ((startKind_ == 1 && startValue_ < 0) || (endKind_ == 4 && endValue_ < 0))
        return Refuse(result, E_INVALIDARG, L"The window frame ends before it starts: its offsets must not be negative.");
      // Such a frame measures distances between keys by subtraction, which needs a single key that
      // is a number.
      if (frameType_ == 2 && (startKind_ == 1 || endKind_ == 4) &&
          (order_.size() != 1 || !Numeric(rows.columns[size_t(order_[0].column)].type)))
        return Refuse(result, E_INVALIDARG, L"A RANGE frame with offsets needs one numeric order field.");
    }
  }
  outName_ = Trim(part.outName.c_str());
  // A sum of pop_est becomes "sum_pop_est"; a count of rows, having no value column, is plain
  // "count".
  if (outName_.empty()) outName_ = value_ >= 0 ? std::wstring(keyword) + L"_" + rows.columns[size_t(value_)].name : keyword;
  if (rows.Find(outName_) >= 0) return Refuse(result, E_INVALIDARG, L"The output field \"" + outName_ + L"\" exists already.");
  long valueType = value_ >= 0 ? rows.columns[size_t(value_)].type : long(tabulon::kFieldInteger);
  // Functions that hand on a column's own values take over its type, but the added column must not
  // be declared as a second object ID.
  if (valueType == tabulon::kFieldOID) valueType = tabulon::kFieldInteger;
  switch (type_) {
    case kStatCount:
    case kRank:
    case kDenseRank:
    case kRowNumber:
    case kNtile: outType_ = tabulon::kFieldInteger; break;
    case kStatMin:
    case kStatMax:
    case kStatPercentileDisc:
    case kFirstValue:
    case kLastValue:
    case kLag:
    case kLead: outType_ = valueType; break;
    default: outType_ = tabulon::kFieldDouble; break;
  }
  return S_OK;
}

// Compares partition fields first, which makes each partition contiguous after sorting, then the
// order keys. Rows equal in all of them answer false both ways, as a strict weak ordering
// requires, and the stable sort then keeps their incoming sequence.
bool WindowFunction::Before(const ResultRows& rows, size_t a, size_t b) const {
  for (long c : partition_) {
    if (LessValue(rows.rows[a][size_t(c)], rows.rows[b][size_t(c)])) return true;
    if (LessValue(rows.rows[b][size_t(c)], rows.rows[a][size_t(c)])) return false;
  }
  for (const auto& key : order_) {
    const Variant& x = rows.rows[a][size_t(key.column)];
    const Variant& y = rows.rows[b][size_t(key.column)];
    if (key.descending ? LessValue(y, x) : LessValue(x, y)) return true;
    if (key.descending ? LessValue(x, y) : LessValue(y, x)) return false;
  }
  return false;
}

// Peers tie on the partition and on each order key; without order keys a whole partition is one
// peer group.
bool WindowFunction::Peers(const ResultRows& rows, size_t a, size_t b) const { return !Before(rows, a, b) && !Before(rows, b, a); }

// The first and last position (in `order`) of the frame of the row at `at`; first > last
// for an empty frame.
void WindowFunction::Frame(const ResultRows& rows, const std::vector<size_t>& order,
                           const std::vector<std::pair<size_t, size_t>>& peers, size_t begin, size_t end, size_t at, size_t* first,
                           size_t* last) const {
  if (order_.empty()) {
    *first = begin, *last = end - 1;
    return;
  }
  auto firstPeer = [&](size_t i) { return peers[i].first; };
  auto lastPeer = [&](size_t i) { return peers[i].second; };
  // The default frame runs from the partition's start through the row's last peer, so ties share
  // one result. With keys 1, 2, 2, 3 both rows of key 2 see positions 0 to 2.
  if (frameType_ == 0) {
    *first = begin, *last = lastPeer(at);
    return;
  }
  auto key = [&](size_t i, double* v) { return AsDouble(rows.rows[order[i]][size_t(order_[0].column)], v); };
  // RANGE offsets: the rows whose key lies within the offset of this row's key.
  bool descending = !order_.empty() && order_[0].descending;
  long long s = static_cast<long long>(at), e = static_cast<long long>(at);
  switch (startKind_) {
    case 0: s = static_cast<long long>(begin); break;
    case 1:
      if (frameType_ == 1) {
        // Signed arithmetic is needed here: row 1 with an offset of 3 gives -2, which max raises
        // to the partition's start, where an unsigned position would wrap to a huge number.
        s = std::max(static_cast<long long>(begin), static_cast<long long>(at) - startValue_);
      } else {
        double here = 0, v = 0;
        s = static_cast<long long>(at);
        if (key(at, &here)) {
          // The rows are sorted by the key, so the walk can stop at the first one too far away. A
          // descending order swaps the subtraction to keep the distance positive: for keys 5, 4, 2
          // and an offset of 1, the row of 4 reaches back to 5.
          while (s > static_cast<long long>(begin) && key(size_t(s - 1), &v) &&
                 (descending ? v - here <= startValue_ : here - v <= startValue_))
            --s;
        }
      }
      break;
    default: s = static_cast<long long>(frameType_ == 2 ? firstPeer(at) : at); break;
  }
  switch (endKind_) {
    case 3: e = static_cast<long long>(end) - 1; break;
    case 4:
      if (frameType_ == 1) {
        e = std::min(static_cast<long long>(end) - 1, static_cast<long long>(at) + endValue_);
      } else {
        double here = 0, v = 0;
        e = static_cast<long long>(at);
        if (key(at, &here)) {
          while (e + 1 < static_cast<long long>(end) && key(size_t(e + 1), &v) &&
                 (descending ? here - v <= endValue_ : v - here <= endValue_))
            ++e;
        }
      }
      break;
    default: e = static_cast<long long>(frameType_ == 2 ? lastPeer(at) : at); break;
  }
  if (s > e) {
    *first = 1, *last = 0;
    return;
  }
  *first = size_t(s), *last = size_t(e);
}

void WindowFunction::Apply(ResultRows& rows) const {
  size_t n = rows.rows.size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t(0));
  // Only indexes are sorted. From here on a position means a place in `order`, and
  // `order[position]` is the row it stands for.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return Before(rows, a, b); });
  std::vector<Variant> out(n);
  auto samePartition = [&](size_t a, size_t b) {
    for (long c : partition_) {
      const Variant& x = rows.rows[a][size_t(c)];
      const Variant& y = rows.rows[b][size_t(c)];
      if (LessValue(x, y) || LessValue(y, x)) return false;
    }
    return true;
  };
  // The constant 1 is a non-null value, so a count without a field counts each row.
  auto value = [&](size_t position) { return value_ >= 0 ? rows.rows[order[position]][size_t(value_)] : Variant(1L); };
  std::vector<std::pair<size_t, size_t>> peers(n);
  for (size_t begin = 0; begin < n;) {
    size_t end = begin + 1;
    while (end < n && samePartition(order[begin], order[end])) ++end;
    size_t count = end - begin;
    // The peer groups of the partition, found once.
    for (size_t i = begin; i < end;) {
      size_t j = i + 1;
      while (j < end && Peers(rows, order[i], order[j])) ++j;
      // Keys 1, 2, 2, 3 give the pairs {0,0}, {1,2}, {1,2}, {3,3}. Frame and the ranking functions
      // read these instead of comparing rows again.
      for (size_t k = i; k < j; ++k) peers[k] = {i, j - 1};
      i = j;
    }
    long rank = 0, dense = 0;
    // Aggregates grow with the frame while its start stays.
    size_t accFirst = 1, accLast = 0;
    bool accOpen = false;
    StatisticAccumulator acc(type_, percentile_, descending_);
    Variant partitionValue;
    // A percentile has no frame, so it is computed once for the partition and repeated on each of
    // its rows.
    if (type_ == kStatPercentileCont || type_ == kStatPercentileDisc) {
      StatisticAccumulator all(type_, percentile_, descending_);
      for (size_t i = begin; i < end; ++i) all.Add(value(i));
      partitionValue = all.Value();
    }
    for (size_t i = begin; i < end; ++i) {
      size_t row = order[i];
      bool newPeerGroup = peers[i].first == i;
      if (newPeerGroup) {
        // Rank jumps past ties and dense rank does not: keys 10, 20, 20, 30 give ranks 1, 2, 2, 4
        // and dense ranks 1, 2, 2, 3.
        rank = static_cast<long>(i - begin + 1);
        ++dense;
      }
      size_t r = i - begin;
      switch (type_) {
        case kRowNumber: out[row] = Variant(static_cast<LONG>(r + 1)); break;
        case kRank: out[row] = Variant(static_cast<LONG>(rank)); break;
        case kDenseRank: out[row] = Variant(static_cast<LONG>(dense)); break;
        // Those four rows give 0, 1/3, 1/3 and 1. A partition of one row would divide by zero, so
        // it answers 0.
        case kPercentRank: out[row] = Variant(count > 1 ? double(rank - 1) / double(count - 1) : 0.0); break;
        // Counts the rows up to the last peer: the same four rows give 0.25, 0.75, 0.75 and 1.
        case kCumeDist: out[row] = Variant(double(peers[i].second - begin + 1) / double(count)); break;
        case kNtile: {
          // The first `extra` tiles take one row more. Ten rows in 4 tiles have size 2 and extra
          // 2, hence tiles of 3, 3, 2 and 2 rows; row r = 6 gives 2 + 0 / 2, which is tile 3. With
          // fewer rows than tiles the size is 0, and each row gets its own tile without a division
          // by it.
          size_t k = size_t(tiles_), size = count / k, extra = count % k;
          size_t tile = size == 0 ? r : r < extra * (size + 1) ? r / (size + 1) : extra + (r - extra * (size + 1)) / size;
          out[row] = Variant(static_cast<LONG>(tile + 1));
          break;
        }
        // Comparing before subtracting keeps the unsigned position from wrapping. A neighbour
        // outside the partition gives an empty value.
        case kLag: out[row] = r >= size_t(offset_) ? value(i - size_t(offset_)) : Variant(); break;
        case kLead: out[row] = i + size_t(offset_) < end ? value(i + size_t(offset_)) : Variant(); break;
        case kStatPercentileCont:
        case kStatPercentileDisc: out[row] = partitionValue; break;
        default: {
          size_t first, last;
          Frame(rows, order, peers, begin, end, i, &first, &last);
          if (first > last) {
            out[row] = type_ == kStatCount ? Variant(0L) : Variant();
            break;
          }
          if (type_ == kFirstValue || type_ == kLastValue) {
            out[row] = value(type_ == kFirstValue ? first : last);
            break;
          }
          // Values are added and not taken out again, so a frame whose start moves or whose end
          // shrinks is summed afresh. A frame from the partition's start adds each row once, while
          // a sliding one costs about its width for each row.
          if (!accOpen || first != accFirst || last < accLast) {
            acc = StatisticAccumulator(type_, percentile_, descending_);
            accFirst = first, accLast = first;
            accOpen = true;
            acc.Add(value(first));
          }
          for (size_t j = accLast + 1; j <= last; ++j) acc.Add(value(j));
          accLast = last;
          out[row] = acc.Value();
          break;
        }
      }
    }
    begin = end;
  }
  // The cells are appended after all values are computed, and in the same place as the new column,
  // so that column indexes and cells stay aligned.
  rows.columns.push_back({outName_, outType_, 0});
  for (size_t r = 0; r < n; ++r) rows.rows[r].push_back(std::move(out[r]));
}

}  // namespace servimo
