// The classic numeric format of labels and values: rounding (RoundingOption 0 to a number
// of decimal places, 1 to significant digits; RoundingValue the number), alignment
// (AlignmentOption 0 right, 1 left, in AlignmentWidth characters), thousands separators,
// zero padding and a plus sign. A property holder like the other carto objects.
#pragma once

#include "Carto/CartoProperties.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

#define CARTO_NUMBER_FORMAT_PROPERTIES(X) \
  X(LONG, RoundingOption, LONG)           \
  X(LONG, RoundingValue, LONG)            \
  X(LONG, AlignmentOption, LONG)          \
  X(LONG, AlignmentWidth, LONG)           \
  X(BOOL, UseSeparator, long)             \
  X(BOOL, ZeroPad, long)                  \
  X(BOOL, ShowPlusSign, long)

struct INumberFormat : IUnknown {
  CARTO_NUMBER_FORMAT_PROPERTIES(CARTO_DECLARE)

 protected:
  ~INumberFormat() = default;
};
OLE_DECLARE_IID(INumberFormat, "{D328F74C-CE7C-4384-BD5E-E1230C81DDFB}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_NumericFormat = OLE_GUID("{3DFF4788-A351-4CBA-82EE-6072AE8F3FD1}");
}  // namespace carto
