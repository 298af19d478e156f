// What the label placement of one drawing did: the labels it placed, in placement order,
// and the ones it left out.
#pragma once

#include <string>
#include <vector>

struct LabelRecord {
  std::string text;        // UTF-8
  std::wstring labelClass;  // the label class's name
  long layerId = -1;
  long long featureId = -1;
  // The text's box in pixels of the unturned image (the halo not included).
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  // Dropped: why ("collision", "outside", "edge", "duplicate", "does not fit").
  std::string reason;
};

struct LabelResults {
  std::vector<LabelRecord> placed, dropped;
};
