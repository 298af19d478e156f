/*
 * Turns one classic label placement into two CIM property objects, one standard and one Corvane.
 * ConvertClassicPlacement opens a writer for each and picks a branch by the interface the
 * placement answers to; PointPlacement and LinePlacement then fill both writers from the same
 * classic code, while polygons are written in place. Read finally has the CIM serializer build a
 * typed object from each writer's JSON, and the caller gets both objects or neither.
 */
#include "Mervel/ClassicPlacementConversion.h"

#include <array>

#include <Carto/ClassicRenderers.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>

#include "ClassicCIMWriter.h"
#include "Mervel/CIMValues.h"

namespace Kesh {
namespace {

// The order matters: kStandardZone holds indexes into this table. Code 3, for example, has index
// 6, which is belowCenter.
constexpr const char* kZones[8] = {"aboveLeft",   "aboveCenter", "aboveRight", "centerLeft",
                                   "centerRight", "belowLeft",   "belowCenter", "belowRight"};
// The Corvane zones in their ranking order, clockwise from above left.
constexpr const char* kZonesClockwise[8] = {"aboveLeft",   "aboveCenter", "aboveRight", "centerRight",
                                            "belowRight",  "belowCenter", "belowLeft",  "centerLeft"};

// The standard position (zone index) each point code marks; -1: the code places on the
// point itself.
constexpr int kStandardZone[9] = {1, 0, 2, 6, 5, 7, -1, 3, 4};

// The Corvane zone ranks of each point code, clockwise (code 6: none).
constexpr std::array<std::array<LONG, 8>, 9> kCorvaneRanks = {{
    {2, 1, 3, 5, 7, 8, 6, 4},
    {1, 3, 5, 7, 8, 6, 4, 2},
    {4, 2, 1, 3, 5, 7, 8, 6},
    {7, 8, 6, 4, 2, 1, 3, 5},
    {5, 7, 8, 6, 4, 2, 1, 3},
    {8, 6, 4, 2, 1, 3, 5, 7},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {3, 5, 7, 8, 6, 4, 2, 1},
    {6, 4, 2, 1, 3, 5, 7, 8},
}};

// The Corvane point placement method that stands for each code without zones.
constexpr LONG kCorvaneMethod[9] = {2, 9, 3, 6, 7, 5, 1, 8, 4};

// Builds the object through the serializer and hands one reference to the caller. *out is written
// on success only, and a success code that comes without an object becomes E_FAIL, so S_OK from
// here means there is a pointer.
template <class I>
HRESULT Read(const ClassicCIMWriter& w, I** out) {
  ComPtr<ICIMSerializer> serializer;
  HRESULT hr = QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid());
  if (FAILED(hr) || !serializer) return FAILED(hr) ? hr : E_FAIL;
  ComPtr<IUnknown> object;
  if (FAILED(hr = serializer->FromJSON(w.Json().c_str(), &object)) || !object) return FAILED(hr) ? hr : E_FAIL;
  ComPtr<I> typed = As<I>(object);
  if (!typed) return E_NOINTERFACE;
  *out = typed.Detach();
  return S_OK;
}

// values[i] belongs to zones[i], so the numbers must be in the order of the table passed with
// them: kZones for the standard ranks, kZonesClockwise for the Corvane ones.
void Priorities(ClassicCIMWriter& w, const char* type, const std::array<LONG, 8>& values,
                const char* const (&zones)[8]) {
  w.StartObject(type);
  for (int i = 0; i < 8; ++i) {
    w.Key(zones[i]);
    w.Integer(values[i]);
  }
  w.EndObject();
}

// Code 0 traced: positions[1] becomes 1, so aboveCenter gets 1 and the other seven standard zones
// stay at 2. The Corvane row gives aboveCenter rank 1 and belowCenter, opposite it, rank 8. An
// unknown code leaves all standard zones at 2.
void PointPlacement(LONG code, ClassicCIMWriter& standard, ClassicCIMWriter& corvane) {
  const bool known = code >= 0 && code <= 8;
  std::array<LONG, 8> positions;
  positions.fill(2);
  if (known && kStandardZone[code] >= 0) positions[kStandardZone[code]] = 1;
  standard.Key("featureType");
  standard.Integer(0);
  standard.Key("pointPlacementMethod");
  standard.Integer(code == 6 ? 1 : 0);
  standard.Key("pointPriorities");
  Priorities(standard, "CIMStandardPointPlacementPriorities", positions, kZones);

  corvane.Key("featureType");
  corvane.Integer(0);
  // The Corvane tables have nine entries, so an unknown code must leave before they are indexed;
  // its Corvane object holds just the feature type.
  if (!known) return;
  corvane.Key("pointPlacementMethod");
  corvane.Integer(kCorvaneMethod[code]);
  corvane.Key("enablePointPlacementPriorities");
  corvane.Bool(code != 6);
  if (code != 6) {
    corvane.Key("pointPriorities");
    Priorities(corvane, "CIMCorvanePointPlacementPriorities", kCorvaneRanks[code], kZonesClockwise);
  }
}

// Line codes: side by fives (above, below, on the line), then the place along the line:
// 0 end (preferred), 1 anywhere, 2 start (preferred), 3 start, 4 end.
void LinePlacement(LONG code, ClassicCIMWriter& standard, ClassicCIMWriter& corvane) {
  const bool known = code >= 0 && code <= 14;
  // Code 7 gives side 1 and place 2: below and atStart are set, belowStart gets priority 1, and
  // Corvane gets side 2 with position 1. Without the range test, code -1 would give place -1 and
  // index outside the tables.
  const int side = known ? code / 5 : -1, place = known ? code % 5 : -1;
  static constexpr const char* kSides[3] = {"above", "below", "onLine"};
  static constexpr const char* kGroups[3] = {"above", "below", "center"};
  standard.Key("featureType");
  standard.Integer(1);
  standard.Key("linePosition");
  standard.StartObject("CIMStandardLineLabelPosition");
  if (known) {
    standard.Key(kSides[side]);
    standard.Bool(true);
    standard.Key(place == 1 ? "anywhereAlong" : place == 2 || place == 3 ? "atStart" : "atEnd");
    standard.Bool(true);
  }
  standard.Key("parallel");
  standard.Bool(true);
  standard.EndObject();
  standard.Key("linePriorities");
  standard.StartObject("CIMStandardLineLabelPriorities");
  // The preferred places, 0 and 2, also get a priority. Code 4 (above, end) sets atEnd but leaves
  // this object empty.
  if (known && (place == 0 || place == 2)) {
    const std::string key = std::string(kGroups[side]) + (place == 2 ? "Start" : "End");
    standard.Key(key.c_str());
    standard.Integer(1);
  }
  standard.EndObject();

  // The Corvane side: 1 above, 2 below, 0 on the line; its position 4 end, 0 anywhere,
  // 1 preferred start, 2 start, 3 end.
  static constexpr LONG kCorvaneSide[3] = {1, 2, 0};
  static constexpr LONG kCorvanePosition[5] = {4, 0, 1, 2, 3};
  corvane.Key("featureType");
  corvane.Integer(1);
  corvane.Key("linePlacementMethod");
  corvane.Integer(known ? kCorvaneSide[side] : 0);
  corvane.Key("alongLinePosition");
  corvane.StartObject("CIMCorvaneAlongLinePosition");
  corvane.Key("position");
  corvane.Integer(known ? kCorvanePosition[place] : 0);
  corvane.EndObject();
  // An unknown code has side -1 and so skips this too.
  if (side == 2) {
    corvane.Key("lineOffsetSide");
    corvane.Integer(1);
  }
}

}  // namespace

HRESULT ConvertClassicPlacement(IUnknown* placement, ICIMStandardLabelPlacementProperties** standard,
                                ICIMCorvaneLabelPlacementProperties** corvane) {
  if (!standard || !corvane) return E_POINTER;
  ClassicCIMWriter a, b;
  a.StartObject("CIMStandardLabelPlacementProperties");
  b.StartObject("CIMCorvaneLabelPlacementProperties");
  LONG code = 0;
  if (auto point = As<IPointPlacement>(placement)) {
    point->get_PlacementCode(&code);
    PointPlacement(code, a, b);
  } else if (auto line = As<ILinePlacement>(placement)) {
    line->get_PositionCode(&code);
    LinePlacement(code, a, b);
  } else if (auto polygon = As<IPolygonPlacement>(placement)) {
    // The placement code is not carried over; the inside flag is.
    VARIANT_BOOL inside = VARIANT_FALSE;
    polygon->get_InsidePolygon(&inside);
    for (ClassicCIMWriter* w : {&a, &b}) {
      w->Key("featureType");
      w->Integer(2);
      w->Key("polygonPlacementMethod");
      w->Integer(0);
    }
    // The two flags have opposite senses: an inside flag that is set writes true for the standard
    // object and false for the Corvane one.
    a.Key("labelsInsidePolygon");
    a.Bool(inside != VARIANT_FALSE);
    b.Key("canPlaceLabelOutsidePolygon");
    b.Bool(inside == VARIANT_FALSE);
  } else {
    return E_INVALIDARG;
  }
  a.EndObject();
  b.EndObject();
  ComPtr<ICIMStandardLabelPlacementProperties> first;
  ComPtr<ICIMCorvaneLabelPlacementProperties> second;
  // Both results stay in local pointers until both reads succeed. If the second read fails, the
  // first object is released and the caller's pointers are left untouched.
  HRESULT hr = Read(a, first.GetAddressOf());
  if (SUCCEEDED(hr)) hr = Read(b, second.GetAddressOf());
  if (FAILED(hr)) return hr;
  *standard = first.Detach();
  *corvane = second.Detach();
  return S_OK;
}

}  // namespace Kesh
