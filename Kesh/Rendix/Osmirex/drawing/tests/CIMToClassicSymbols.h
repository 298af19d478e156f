// CIM symbols taken to the classic model by the drawing conversions, for the round-trip
// tests: text symbols by the text conversion, the others by the symbol conversion.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>

#include "drawing/SymbolConversion.h"
#include "drawing/TextSymbolConversion.h"
#include "frame/TypedCreators.h"

namespace ovra::classic_test {

inline std::wstring JsonOf(IUnknown* object) {
  BString json;
  if (auto cim = ComPtr<IUnknown>(object).As<ICIMObject>()) cim->ToJSON(&json);
  return json.str();
}

// The classic symbol of a CIM symbol reference, by the drawing conversions.
inline ComPtr<IUnknown> ToClassic(IUnknown* reference) {
  ComPtr<ICIMSymbolReference> cim = ComPtr<IUnknown>(reference).As<ICIMSymbolReference>();
  ComPtr<ICIMSymbol> symbol;
  if (cim) cim->get_Symbol(&symbol);
  ComPtr<IUnknown> classic;
  if (ComPtr<ICIMTextSymbol> text = symbol.As<ICIMTextSymbol>()) {
    ComPtr<ITextSymbol> converted;
    EXPECT_EQ(S_OK, ConvertCIMTextSymbolToClassic(cim, &converted));
    return converted.As<IUnknown>();
  }
  EXPECT_EQ(S_OK, ConvertCIMSymbolToClassic(0, cim, false, String(), String(), &classic, false, false))
      << ole::ToUtf8(JsonOf(reference));
  return classic;
}

}  // namespace ovra::classic_test
