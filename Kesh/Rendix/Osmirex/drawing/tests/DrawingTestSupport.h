// CIM objects from their JSON for the drawing tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <ole/comptr.h>

#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>

namespace drawing_test {

// A null result means that the parsed object does not offer the interface I. The checks are EXPECT
// because gtest's ASSERT macros need a function that returns void.
template <class I = ICIMSymbol>
ComPtr<I> FromJSON(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid()));
  ComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, serializer->FromJSON(ole::FromUtf8(json).c_str(), &object)) << json;
  return object.As<I>();
}

// A symbol reference holding the symbol of `json`.
inline ComPtr<ICIMSymbolReference> Reference(const std::string& json) {
  // The text is pasted in as the value of "symbol", so it must be one complete JSON object.
  return FromJSON<ICIMSymbolReference>(R"({"type":"CIMSymbolReference","symbol":)" + json + "}");
}

// Gives null when the symbol is null, is not a multi-layer symbol or has no layer list; the index
// counts from 0.
inline ComPtr<ICIMSymbolLayer> Layer(ICIMSymbol* symbol, LONG index) {
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  ComPtr<ICIMSymbolLayer> layer;
  if (auto layered = ComPtr<ICIMSymbol>(symbol).As<ICIMMultiLayerSymbol>()) layered->get_SymbolLayers(layers.GetAddressOf());
  if (layers) layers->get_Item(index, layer.GetAddressOf());
  return layer;
}

}  // namespace drawing_test
