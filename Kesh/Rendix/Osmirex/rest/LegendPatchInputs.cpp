#include "rest/LegendPatchInputs.h"

#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

#include <Qzbase/BString.h>

#include "operations/MapServerMethodFrame.h"
#include "rest/NumberParameters.h"
#include "rest/SearchOperationSupport.h"
#include "service/LogMessages.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

constexpr double kDefaultSide = 15.0;
constexpr double kDefaultDpi = 96.0;
constexpr double kPointsPerInch = 72.0;

// The leading decimal digits (with an optional sign) of `text`; 0 when there are none.
double LeadingInteger(const std::wstring& text) {
  const long value = std::wcstol(text.c_str(), nullptr, 10);
  return static_cast<double>(value);
}

// The items of `text` between its commas, empty ones left out unless they are kept.
std::vector<std::wstring> Items(const wchar_t* text, bool keepEmpty) {
  std::vector<std::wstring> items(1);
  for (const wchar_t* c = text; c && *c; ++c) {
    if (*c != L',') items.back() += *c;
    else if (keepEmpty || !items.back().empty()) items.emplace_back();
  }
  if (!keepEmpty && items.back().empty()) items.pop_back();
  return items;
}

long RoundAway(double value) {
  if (!std::isfinite(value) || value > 2147483647.0 || value < -2147483648.0) return value > 0 ? 2147483647L : 0L;
  return std::lround(value);
}

}  // namespace

RESTErrorPtr LegendPatchInputs::Read(IJSONObject* input, const wchar_t* sizeName, EmptyItems empty,
                                     const ServiceInstance& instance, const ServerLogger& logger) {
  width = height = kDefaultSide;
  dpi = kDefaultDpi;
  BString size;
  if (input && ReadTextOrInteger(input, sizeName, size) && !size.IsEmpty()) {
    const std::vector<std::wstring> items = Items(size.c_str(), empty == EmptyItems::Zero);
    if (items.size() > 0) width = LeadingInteger(items[0]);
    if (items.size() > 1) height = LeadingInteger(items[1]);
  }
  // A dpi that is no finite number ("NaN" as text) is refused like one not above 0.
  if (ReadFiniteNumber(input, L"dpi", &dpi) == NumberMember::Bad || !(dpi > 0.0))
    return std::make_unique<RESTSupport::RESTError>(400, L"Invalid argument 'dpi'.");
  if (dpi > instance.MaxDpi) {
    dpi = instance.MaxDpi;
    logger.LogMessage(2, L"Osmirex::HandleCommonLegendInputs", logmsg::kDpiReset.code,
                      L"dpi is too high and is reset back to the service max dpi value.");
  }
  Fit(instance.MaxImageWidth, instance.MaxImageHeight);
  return nullptr;
}

void LegendPatchInputs::Fit(long maxWidth, long maxHeight) {
  const long pixelWidth = RoundAway(width * dpi / kPointsPerInch);
  const long pixelHeight = RoundAway(height * dpi / kPointsPerInch);
  long fittedWidth = pixelWidth, fittedHeight = pixelHeight;
  // A side of 0 or less has no aspect to keep: the patch stays as asked.
  if (!FitImageSize(pixelWidth, pixelHeight, maxWidth, maxHeight, &fittedWidth, &fittedHeight)) return;
  width = BackToPoints(fittedWidth, maxWidth);
  height = BackToPoints(fittedHeight, maxHeight);
}

// The side in points, rounded; rounded down instead when the rounded side would be drawn
// wider than the service's limit.
double LegendPatchInputs::BackToPoints(long pixels, long maxPixels) const {
  double points = static_cast<double>(RoundAway(pixels * kPointsPerInch / dpi));
  if (maxPixels > 0 && points * dpi / kPointsPerInch > static_cast<double>(maxPixels))
    points = std::floor(maxPixels * kPointsPerInch / dpi);
  return points;
}

bool LegendPatchInputs::IsCustom() const {
  return width != kDefaultSide || height != kDefaultSide || std::fabs(kDefaultDpi - dpi) > 0.1;
}

}  // namespace ovra
