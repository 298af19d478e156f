#include "Carto/Classifiers.h"

#include <cmath>
#include <limits>

namespace carto {
namespace {

std::vector<double> Unique(const std::vector<double>& bounds, double last) {
  std::vector<double> out;
  for (double b : bounds) {
    if (!std::isfinite(b) || b > last) b = last;
    if (out.empty() || b > out.back()) out.push_back(b);
  }
  if (out.empty() || out.back() < last) out.push_back(last);
  return out;
}

}  // namespace

std::vector<double> EqualIntervalBreaks(const std::vector<double>& sorted, int count) {
  if (sorted.empty() || count < 1) return {};
  const double lo = sorted.front(), hi = sorted.back();
  std::vector<double> bounds;
  for (int i = 1; i < count; ++i) bounds.push_back(lo + (hi - lo) * i / count);
  return Unique(bounds, hi);
}

std::vector<double> QuantileBreaks(const std::vector<double>& sorted, int count) {
  if (sorted.empty() || count < 1) return {};
  const size_t n = sorted.size();
  std::vector<double> bounds;
  for (int i = 1; i < count; ++i) {
    size_t rank = (static_cast<size_t>(i) * n + static_cast<size_t>(count) - 1) / static_cast<size_t>(count);
    if (rank < 1) rank = 1;
    bounds.push_back(sorted[rank - 1]);
  }
  return Unique(bounds, sorted.back());
}

std::vector<double> NaturalBreaks(const std::vector<double>& sorted, int count) {
  if (sorted.empty() || count < 1) return {};
  const size_t n = sorted.size();
  const size_t k = std::min(static_cast<size_t>(count), n);
  if (k == 1) return {sorted.back()};
  // cost[j][i]: least squared deviation of the first i values in j + 1 classes;
  // start[j][i]: the first value's index of the last of those classes.
  std::vector<double> sum(n + 1, 0.0), squares(n + 1, 0.0);
  for (size_t i = 0; i < n; ++i) {
    sum[i + 1] = sum[i] + sorted[i];
    squares[i + 1] = squares[i] + sorted[i] * sorted[i];
  }
  auto deviation = [&](size_t from, size_t to) {  // values [from, to)
    const double s = sum[to] - sum[from], q = squares[to] - squares[from];
    return q - s * s / static_cast<double>(to - from);
  };
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> cost(k, std::vector<double>(n + 1, inf));
  std::vector<std::vector<size_t>> start(k, std::vector<size_t>(n + 1, 0));
  for (size_t i = 1; i <= n; ++i) cost[0][i] = deviation(0, i);
  for (size_t j = 1; j < k; ++j) {
    for (size_t i = j + 1; i <= n; ++i) {
      for (size_t m = j; m < i; ++m) {
        const double c = cost[j - 1][m] + deviation(m, i);
        if (c < cost[j][i]) cost[j][i] = c, start[j][i] = m;
      }
    }
  }
  std::vector<double> bounds(k);
  size_t end = n;
  for (size_t j = k; j-- > 0;) {
    bounds[j] = sorted[end - 1];
    end = j > 0 ? start[j][end] : 0;
  }
  return Unique(bounds, sorted.back());
}

std::vector<double> GeometricalIntervalBreaks(const std::vector<double>& sorted, int count) {
  if (sorted.empty() || count < 1) return {};
  const double lo = sorted.front(), hi = sorted.back();
  std::vector<double> bounds;
  for (int i = 1; i < count; ++i)
    bounds.push_back(lo - 1.0 + std::pow(hi - lo + 1.0, static_cast<double>(i) / count));
  return Unique(bounds, hi);
}

std::vector<double> StandardDeviationBreaks(const std::vector<double>& sorted, double interval, double* mean,
                                            double* deviation) {
  double m = 0.0, d = 0.0;
  for (double v : sorted) m += v;
  if (!sorted.empty()) m /= static_cast<double>(sorted.size());
  for (double v : sorted) d += (v - m) * (v - m);
  if (!sorted.empty()) d = std::sqrt(d / static_cast<double>(sorted.size()));
  if (mean) *mean = m;
  if (deviation) *deviation = d;
  if (sorted.empty() || !(interval > 0.0) || !std::isfinite(interval)) return {};
  const double lo = sorted.front(), hi = sorted.back(), step = interval * d;
  std::vector<double> bounds;
  if (step > 0.0) {
    const double first = std::ceil((lo - m) / step), last = std::floor((hi - m) / step);
    // A tiny interval against a wide spread would make millions of classes.
    if (last - first > 1000.0) return {};
    for (double k = first; k <= last; k += 1.0) {
      const double b = m + k * step;
      if (b > lo && b < hi) bounds.push_back(b);
    }
  }
  return Unique(bounds, hi);
}

}  // namespace carto
