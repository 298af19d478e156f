// Questions about the layers a CIM symbol holds.
#pragma once

#include <Modelra/CIM.h>

class AnalyzerHelper {
 public:
  // True when the symbol has a 3D marker layer (glTF or object model).
  static bool Has3DMarkers(ICIMSymbol* symbol);
};
