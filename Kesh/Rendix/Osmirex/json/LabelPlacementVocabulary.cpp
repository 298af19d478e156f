// The placement vocabulary shared by both label engines.
#include <cmath>

#include "json/LabelPlacement.h"

namespace ovra {

const wchar_t* PointPlacementLiteral(int zone) {
  static const wchar_t* const kZones[] = {
      L"ovraServerPointLabelPlacementAboveCenter", L"ovraServerPointLabelPlacementAboveLeft",
      L"ovraServerPointLabelPlacementAboveRight",  L"ovraServerPointLabelPlacementBelowCenter",
      L"ovraServerPointLabelPlacementBelowLeft",   L"ovraServerPointLabelPlacementBelowRight",
      L"ovraServerPointLabelPlacementCenterCenter", L"ovraServerPointLabelPlacementCenterLeft",
      L"ovraServerPointLabelPlacementCenterRight"};
  return zone >= 0 && zone < 9 ? kZones[zone] : kZones[2];
}

const wchar_t* LinePlacementLiteral(int index) {
  static const wchar_t* const kIndexes[] = {
      L"ovraServerLinePlacementAboveAfter",  L"ovraServerLinePlacementAboveAlong",
      L"ovraServerLinePlacementAboveBefore", L"ovraServerLinePlacementAboveStart",
      L"ovraServerLinePlacementAboveEnd",    L"ovraServerLinePlacementBelowAfter",
      L"ovraServerLinePlacementBelowAlong",  L"ovraServerLinePlacementBelowBefore",
      L"ovraServerLinePlacementBelowStart",  L"ovraServerLinePlacementBelowEnd",
      L"ovraServerLinePlacementCenterAfter", L"ovraServerLinePlacementCenterAlong",
      L"ovraServerLinePlacementCenterBefore", L"ovraServerLinePlacementCenterStart",
      L"ovraServerLinePlacementCenterEnd"};
  return index >= 0 && index < 15 ? kIndexes[index] : kIndexes[1];
}

const wchar_t* TextLayoutLiteral(int code) {
  static const wchar_t* const kLayouts[] = {L"horizontal", L"straight", L"followFeature", L"perpendicular"};
  return code >= 0 && code < 4 ? kLayouts[code] : kLayouts[0];
}

const wchar_t* LineOrientationLiteral(bool left, bool right, bool above, bool below) {
  if ((left && right) || (above && below)) return L"unconstrained";
  if (left || right) return L"direction";
  return L"page";
}

const wchar_t* DeconflictionLiteral(bool movable, bool kept) {
  if (movable) return kept ? L"dynamicNeverRemove" : L"dynamic";
  return kept ? L"none" : L"static";
}

const wchar_t* StandardFeatureWeightLiteral(LONG weight) {
  if (weight == 0 || weight == 1) return L"allow";
  return weight == 2 ? L"avoid" : L"exclude";
}

const wchar_t* StandardLabelWeightLiteral(LONG weight) {
  switch (weight) {
    case 0: return L"allow";
    case 1: return L"avoid";
    case 2: return nullptr;
    default: return L"exclude";
  }
}

const wchar_t* CorvaneWeightLiteral(LONG weight) {
  if (weight == 0) return L"allow";
  return weight < 1000 ? L"avoid" : L"exclude";
}

double ConvertDistanceToPoints(double value, int unitCode, double fallback) {
  // Not-a-number fails the comparison too.
  if (!(value > 0)) return 0;
  switch (unitCode) {
    case 3: return value;
    case 1: return value / 25.4 * 72.0;
    case 2: return value * 72.0;
    default: return fallback;
  }
}

}  // namespace ovra
