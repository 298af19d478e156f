/*
 * Checks that the classic conversions of colours, strokes and polygon symbols pass on the error
 * when an RGB colour cannot be created, and leave their results null. A guard object replaces the
 * registered colour class with one that refuses. The inputs are therefore parsed first, and the
 * conversions run while the guard lives.
 */
#include <gtest/gtest.h>

#include <string>

#include <Qzbase/IClone.h>

#include "CIMTestObjects.h"
#include "drawing/ClassicColors.h"
#include "drawing/PolygonFillConversion.h"
#include "drawing/StrokeConversion.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

// While alive, new classic RGB colours cannot be created; afterwards they are copies of a
// fresh one (the registry cannot hand back the original factory).
class RgbColorsRefused {
 public:
  RgbColorsRefused() {
    // The prototype has to be made before Register(true), because from then on the class refuses.
    // If it cannot be made, ready() is false and the test stops at its first assertion.
    ComPtr<IColor> fresh = CreateColor();
    prototype_ = fresh.As<IClone>();
    Register(true);
  }
  ~RgbColorsRefused() { Register(false); }
  bool ready() const { return static_cast<bool>(prototype_); }

 private:
  void Register(bool refuse) {
    ComPtr<IClone> prototype = prototype_;
    // The lambda holds its own reference to the prototype, since the registration made by the
    // destructor outlives this object.
    QzRegisterClass(carto::CLSID_RgbColor, L"RgbColor", [refuse, prototype](IUnknown*, REFIID iid, void** out) -> HRESULT {
      if (refuse) return E_OUTOFMEMORY;
      ComPtr<IClone> copy;
      HRESULT hr = prototype->Clone(&copy);
      return FAILED(hr) ? hr : copy->QueryInterface(iid, out);
    });
  }
  ComPtr<IClone> prototype_;
};

TEST(ClassicObjectCreation, FailuresAreReturned) {
  auto red = cim_test::Parse<ICIMColor>(R"({"type":"CIMRGBColor","values":[255,0,0]})");
  auto grey = cim_test::Parse<ICIMColor>(R"({"type":"CIMGrayColor","values":[10,100]})");
  // A stroke without a colour needs the placeholder colour.
  auto stroke = cim_test::Parse<ICIMStroke>(R"({"type":"CIMPictureStroke","width":1})");
  // A polygon symbol with a stroke layer and no fill layer, so the fill conversion meets the
  // refusal without a fill colour in its input.
  auto strokeOnly = cim_test::Parse<ICIMPolygonSymbol>(
      R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidStroke","width":1}]})");
  RgbColorsRefused refused;
  ASSERT_TRUE(refused.ready());
  IColor* color = nullptr;
  EXPECT_EQ(E_OUTOFMEMORY, ConvertCIMColorToClassic(red, &color));
  EXPECT_EQ(E_OUTOFMEMORY, ConvertCIMColorToClassic(grey, &color));
  EXPECT_FALSE(color);
  EXPECT_EQ(E_OUTOFMEMORY, CreatePlaceholderColor(&color));
  ISimpleLineSymbol* line = nullptr;
  EXPECT_EQ(E_OUTOFMEMORY, ConvertCIMStrokeToLineSymbol(stroke, &line));
  EXPECT_FALSE(line);
  ISimpleFillSymbol* fill = nullptr;
  EXPECT_EQ(E_OUTOFMEMORY, ConvertCIMPolygonSymbolToFillSymbol(strokeOnly, nullptr, &color, &fill));
  EXPECT_FALSE(fill);
}

}  // namespace
}  // namespace ovra
