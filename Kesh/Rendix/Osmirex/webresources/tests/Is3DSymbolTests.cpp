/*
 * Builds symbols from CIM JSON and checks what Is3DSymbol says of them: a glTF or object marker
 * among the layers makes a symbol 3D, while a vector marker, a stroke, an empty layer list or a
 * null symbol does not.
 */
#include <gtest/gtest.h>

#include <string>

#include <ole/comptr.h>

#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>

#include "webresources/Is3DSymbol.h"

namespace {

// A failed creation or parse is recorded without stopping here, so the result may be null and the
// caller has to check it.
ComPtr<ICIMSymbol> FromJSON(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid()));
  ComPtr<IUnknown> object;
  if (serializer) {
    EXPECT_EQ(S_OK, serializer->FromJSON(ole::FromUtf8(json).c_str(), &object)) << json;
  }
  return object.As<ICIMSymbol>();
}

TEST(Is3DSymbolTest, LooksForGltfAndObjectMarkers) {
  const std::string vector = R"({"type":"CIMVectorMarker","enable":true,"size":10})";
  const std::string gltf = R"({"type":"CIMGLTFMarker3D","enable":true,"size":10})";
  const std::string object = R"({"type":"CIMObjectMarker3D","enable":true,"size":10})";
  const std::string stroke = R"({"type":"CIMSolidStroke","enable":true,"width":1})";
  struct Case {
    const char* label;
    std::string json;
    bool is3D;
  } cases[] = {
      {"2D marker", R"({"type":"CIMPointSymbol","symbolLayers":[)" + vector + "]}", false},
      {"glTF marker after a 2D one", R"({"type":"CIMPointSymbol","symbolLayers":[)" + vector + "," + gltf + "]}", true},
      {"object marker", R"({"type":"CIMPointSymbol","symbolLayers":[)" + object + "]}", true},
      {"no layers", R"({"type":"CIMPointSymbol","symbolLayers":[]})", false},
      {"line", R"({"type":"CIMLineSymbol","symbolLayers":[)" + stroke + "]}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ComPtr<ICIMSymbol> symbol = FromJSON(c.json);
    // Is3DSymbol answers false for null, so without this stop the cases that expect false would
    // pass on a symbol that was not read.
    ASSERT_TRUE(symbol);
    EXPECT_EQ(ovra::Is3DSymbol(symbol), c.is3D);
  }
  EXPECT_FALSE(ovra::Is3DSymbol(nullptr));
}

}  // namespace
