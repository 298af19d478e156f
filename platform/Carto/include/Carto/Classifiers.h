// The classification methods of the class generator, on values sorted ascending. Each
// gives the upper bounds of its classes, ascending and without repeats (so there may be
// fewer classes than asked for); the last bound is the largest value. Empty for no values
// or a count below 1.
#pragma once

#include <vector>

#include <ole/guid.h>

namespace carto {

// Classes of equal width between the smallest and the largest value.
std::vector<double> EqualIntervalBreaks(const std::vector<double>& sorted, int count);
// Classes of equal numbers of values: bound i (1..count) is the value at rank
// ceil(i * n / count) (1-based).
std::vector<double> QuantileBreaks(const std::vector<double>& sorted, int count);
// Jenks' optimal classes: the least sum of squared deviations from the class means.
std::vector<double> NaturalBreaks(const std::vector<double>& sorted, int count);
// Classes whose widths grow by one factor: bound i is min - 1 + (max - min + 1)^(i / count).
std::vector<double> GeometricalIntervalBreaks(const std::vector<double>& sorted, int count);
// Bounds at mean + k * interval * deviation (k whole) strictly between the smallest and
// the largest value, then the largest; `mean` and `deviation` (population) are given out.
// Empty for an interval that is not above 0, or one so small that it would make more
// than a thousand classes.
std::vector<double> StandardDeviationBreaks(const std::vector<double>& sorted, double interval, double* mean,
                                            double* deviation);

}  // namespace carto
