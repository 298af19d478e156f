// How a requested dimension value is checked against the values a source declares for the
// dimension, and snapped to the nearest of them; and how an elevation's where clause joins
// a layer's definition expression.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <ole/comptr.h>

#include <Carto/RequestDescriptions.h>

namespace ovra {

// A source's dimension: numeric values in the source's order, or texts (dates, names);
// in index mode the values are addressed by whole-number indexes below `indexLimit`.
struct WMSSourceDimension {
  bool numeric = true;
  std::vector<double> numbers;
  std::vector<std::wstring> texts;
  bool indexMode = false;
  long indexLimit = -1;
  // The source's index of a value (-1: none); by default the last value not above it.
  std::function<long(double)> indexOf;
};

// Checks `value` against the dimension; a valid value may be replaced by the text of the
// source's value it snaps to. The relative error is taken as a magnitude, so negative
// values are checked like positive ones.
bool MatchDimensionValue(const WMSSourceDimension& dimension, std::wstring* value);

// ANDs `definition` into the definition expression of every layer description of that id.
HRESULT ApplyElevationDefinition(IMapDescription* map, const std::wstring& definition, LONG layerId);

}  // namespace ovra
