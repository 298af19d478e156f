// Questions about the layers a CIM symbol holds.
#pragma once

#include <string>

#include <Modelra/CIM.h>

class AnalyzerHelper {
 public:
  // True when the symbol has a 3D marker layer (glTF or object model).
  static bool Has3DMarkers(ICIMSymbol* symbol);
  // The version text of a portal: the host configuration's environment properties "PortalVersion" for
  // the host's portal (an empty `portal`, or the text of "PortalUrl", compared ignoring case). True only
  // for a version of digits with one "." between them, at most kMaxPortalVersionLength characters.
  static constexpr size_t kMaxPortalVersionLength = 16;
  static bool GetPortalVersion(const wchar_t* portal, std::wstring* version);
  // The leading decimal number of a version text ("11.2.1" gives 11.2), read without the locale;
  // `fallback` when the text does not start with a digit.
  static double ParsePortalVersionNumber(const wchar_t* version, double fallback);
};
