/*
 * Folds a group's values into one statistic as rows arrive and works out the result on request.
 * Add picks its path by the type code: counts and extremes keep a running result, percentiles keep
 * the values themselves, and the numeric codes pass through AsDouble and share count_, mean_ and
 * m2_. Value only reads that state, so it can be asked at any point between rows.
 */
#include "StatisticAccumulator.h"

#include <algorithm>
#include <cmath>

namespace servimo {

bool AsDouble(const Variant& v, double* out) {
  // Text is refused before ChangeType could parse it, so "12" is ordered as a text and never
  // enters a sum.
  if (v.IsEmpty() || v.vt == VT_BSTR) return false;
  Variant d(v);
  if (!d.ChangeType(VT_R8)) return false;
  *out = d.dblVal;
  return true;
}

bool LessValue(const Variant& a, const Variant& b) {
  if (a.IsEmpty() != b.IsEmpty()) return a.IsEmpty();
  if (a.IsEmpty()) return false;
  double x, y;
  bool nx = AsDouble(a, &x), ny = AsDouble(b, &y);
  if (nx && ny) return x < y;
  // With one number and one non-number, the number comes first.
  if (nx != ny) return nx;
  return a.ToString() < b.ToString();
}

void StatisticAccumulator::Add(const Variant& value, const Variant& xValue) {
  if (value.IsEmpty()) return;
  switch (type_) {
    case kStatCount:
    case kStatExceedsLimit:
      ++count_;
      return;
    case kStatMin:
      ++count_;
      if (min_.IsEmpty() || LessValue(value, min_)) min_ = value;
      return;
    case kStatMax:
      ++count_;
      if (max_.IsEmpty() || LessValue(max_, value)) max_ = value;
      return;
    case kStatPercentileCont:
    case kStatPercentileDisc:
      ++count_;
      values_.push_back(value);
      return;
    default:
      break;
  }
  double y;
  if (!AsDouble(value, &y)) return;
  if (type_ == kStatSlope || type_ == kStatIntercept || type_ == kStatR2) {
    double x;
    if (!AsDouble(xValue, &x)) return;
    ++count_;
    double n = static_cast<double>(count_);
    double dx = x - meanX_, dy = y - mean_;
    meanX_ += dx / n;
    mean_ += dy / n;
    // Each product pairs a deviation from the old mean with one from the new mean, so the means
    // must be updated before these sums.
    sxx_ += dx * (x - meanX_);
    m2_ += dy * (y - mean_);
    sxy_ += dx * (y - mean_);
    return;
  }
  ++count_;
  sum_ += y;
  // For 2 then 4, the mean goes from 2 to 3 and m2_ becomes 2 * (4 - 3) = 2, giving a variance of
  // 2 / (2 - 1) = 2.
  double d = y - mean_;
  mean_ += d / static_cast<double>(count_);
  m2_ += d * (y - mean_);
}

Variant StatisticAccumulator::Value() const {
  if (type_ == kStatCount) return count_ <= 0x7fffffffLL ? Variant(static_cast<LONG>(count_)) : Variant(static_cast<LONGLONG>(count_));
  if (type_ == kStatExceedsLimit) return Variant(1L);
  if (count_ == 0) return Variant();
  switch (type_) {
    case kStatSum: return Variant(sum_);
    case kStatMin: return min_;
    case kStatMax: return max_;
    case kStatAvg: return Variant(mean_);
    case kStatVar: return Variant(count_ > 1 ? m2_ / static_cast<double>(count_ - 1) : 0.0);
    case kStatStddev: return Variant(count_ > 1 ? std::sqrt(m2_ / static_cast<double>(count_ - 1)) : 0.0);
    case kStatSlope:
      // Equal x values leave sxx_ at 0: no line can be fitted, and the answer is null.
      return sxx_ > 0 ? Variant(sxy_ / sxx_) : Variant();
    case kStatIntercept:
      return sxx_ > 0 ? Variant(mean_ - sxy_ / sxx_ * meanX_) : Variant();
    case kStatR2:
      return sxx_ > 0 && m2_ > 0 ? Variant(sxy_ * sxy_ / (sxx_ * m2_)) : Variant();
    case kStatPercentileCont:
    case kStatPercentileDisc: {
      std::vector<Variant> sorted = values_;
      std::stable_sort(sorted.begin(), sorted.end(), [&](const Variant& a, const Variant& b) {
        return descending_ ? LessValue(b, a) : LessValue(a, b);
      });
      size_t n = sorted.size();
      if (type_ == kStatPercentileDisc) {
        // For 0.5 of four values this is ceil(2) - 1 = 1, the second value; percentile 0 gives -1,
        // which is raised to 0.
        double position = std::ceil(percentile_ * static_cast<double>(n)) - 1.0;
        size_t i = position < 0 ? 0 : std::min(n - 1, static_cast<size_t>(position));
        return sorted[i];
      }
      // For 0.5 over 10, 20, 30, 40 the position is 1.5, so the result is 20 + 10 * 0.5 = 25.
      double position = percentile_ * static_cast<double>(n - 1);
      size_t low = static_cast<size_t>(std::floor(position));
      size_t high = std::min(n - 1, low + 1);
      double a, b;
      if (!AsDouble(sorted[low], &a) || !AsDouble(sorted[high], &b)) return Variant();
      return Variant(a + (b - a) * (position - static_cast<double>(low)));
    }
    default:
      return Variant();
  }
}

}  // namespace servimo
