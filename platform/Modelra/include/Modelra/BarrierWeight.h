// How strongly the features of an annotation or dimension layer keep labels of other layers away,
// and its names in web JSON.
#pragma once

enum ovraCIMBarrierWeight : int {
  ovraCIMBarrierWeightNone = 0,
  ovraCIMBarrierWeightLow = 1,
  ovraCIMBarrierWeightMedium = 2,
  ovraCIMBarrierWeightHigh = 3,
};

// "None", "Low", "Medium" or "High" (letter case ignored) into `value`; false, `value` unchanged,
// for a null or other text.
bool StringTo_BarrierWeight(const wchar_t* text, ovraCIMBarrierWeight* value);

// The name of a weight; "High", the default weight, for a value outside the enumeration.
const wchar_t* BarrierWeight_ToString(int weight);
