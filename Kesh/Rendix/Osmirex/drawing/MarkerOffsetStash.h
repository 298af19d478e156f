// Takes a point symbol's common marker offset off its markers for a drawing and keeps it,
// so that a picture holds the symbol undisplaced and the picture marker carries the offset.
#pragma once

#include <ole/comptr.h>

#include <Modelra/CIM.h>

class MarkerOffsetStash {
 public:
  // When all marker layers of `symbol` (may be null) share one offset, sets theirs to 0
  // and keeps it; otherwise changes nothing and HasCommonOffset() is false.
  explicit MarkerOffsetStash(ICIMPointSymbol* symbol);
  // Writes the kept offset back into the markers.
  ~MarkerOffsetStash();
  MarkerOffsetStash(const MarkerOffsetStash&) = delete;
  MarkerOffsetStash& operator=(const MarkerOffsetStash&) = delete;

  bool HasCommonOffset() const { return common_; }
  double XOffset() const { return x_; }
  double YOffset() const { return y_; }

 private:
  bool common_ = true;
  double x_ = 0.0, y_ = 0.0;
  ComPtr<ICIMPointSymbol> symbol_;
};
