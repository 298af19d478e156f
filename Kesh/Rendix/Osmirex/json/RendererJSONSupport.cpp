/*
 * Turns numeric codes into the fixed names that web JSON uses and sends the shared symbol
 * downgrade message for the renderer writers. Both lookups return string literals, so a caller may
 * keep the pointer and has nothing to free.
 */
#include "json/RendererJSONSupport.h"

#include "operations/OperationMessages.h"

namespace ovra::renderjson {

void LogRendererSymbolDowngrade(const ServerLogger* logger, int level) {
  // Logging is optional: a null logger makes the call do nothing, so renderer writers pass theirs
  // on unchecked.
  if (!logger) return;
  LogModuleMessage(*logger, level, L"MapServer.GetDefaultLayerDrawingDescriptions", logmsg::kSymbolsDowngraded);
}

const wchar_t* UnitText(LONG units) {
  switch (units) {
    case 1: return L"inches";
    case 3: return L"feet";
    case 4: return L"yards";
    case 5: return L"miles";
    case 6: return L"nautical-miles";
    case 7: return L"millimeters";
    case 8: return L"centimeters";
    case 9: return L"meters";
    case 10: return L"kilometers";
    case 11: return L"decimal-degrees";
    case 12: return L"decimeters";
    // Gaps in the list, such as 2, end here too, so the result is never null.
    default: return L"unknown";
  }
}

const wchar_t* ClassificationText(LONG method) {
  switch (method) {
    case 0: return L"ovraClassifyDefinedInterval";
    case 1: return L"ovraClassifyEqualInterval";
    case 2: return L"ovraClassifyGeometricalInterval";
    case 4: return L"ovraClassifyNaturalBreaks";
    case 5: return L"ovraClassifyQuantile";
    case 6: return L"ovraClassifyStandardDeviation";
    default: return L"ovraClassifyManual";
  }
}

}  // namespace ovra::renderjson
