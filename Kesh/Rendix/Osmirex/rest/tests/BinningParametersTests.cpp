/*
 * Checks how the bin level, bin type and spatial reference of a request are settled against the
 * schemas a layer offers and the layer's own grid. Most tests hand made-up schemas and defaults
 * straight to ResolveBinningParameters, which expects the level to be in BinningParameters
 * already. The last one runs ParseBinningParameters on a layer of the sample map, where the level
 * is read from the request as well. A refusal comes back through the optional error, and otherwise
 * the result is in the binning structure.
 */
#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Servimo/DynamicMapService.h>

#include "rest/BinningParameters.h"
#include "RESTTestSupport.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

// Two square grids (4326 and 3857) and a geohash grid (4326); an entry without a type
// and one without a spatial reference.
const wchar_t* const kSchemas = LR"([
    {"lodType": "square", "lodSR": {"wkid": 4326}}, {"lodType": "Square", "lodSR": {"wkid": 3857}},
    {"lodType": "geohash", "lodSR": {"wkid": 4326}}, {"lodSR": {"wkid": 102100}},
    {"lodType": "flatHexagon"}])";

ComPtr<IJSONArray> ArrayOf(const wchar_t* text) {
  ComPtr<IJSONArray> array = CreateJSONArray();
  // A parse failure is recorded here but the array is still returned, so the calling test goes on
  // with whatever it holds.
  EXPECT_EQ(S_OK, array->FromJSONString(BString(text)));
  return array;
}

// Rows that expect an error carry 0 for type and wkid, since a refused request must leave both
// unset.
struct BinningCase {
  const wchar_t* input;
  int32_t outputWkid;
  const wchar_t* error;  // empty: accepted
  int32_t type, wkid;
};

TEST(BinningParametersTest, TypesSpatialReferencesAndLevels) {
  // The layer's own grid: pointy hexagons in 54042.
  const BinningCase cases[] = {
      {LR"({"lod": 3, "lodType": "SQUARE", "lodSR": 3857})", 0, L"", 3, 3857},
      {LR"({"lod": 3, "lodType": "square", "lodSR": 4326})", 0, L"", 3, 4326},
      {LR"({"lod": 3, "lodType": "geohash", "lodSR": 3857})", 0, L"Invalid 'lodSR' parameter value", 0, 0},
      {LR"({"lod": 3, "lodType": "pointyHexagon"})", 0, L"Invalid 'lodType' parameter.", 0, 0},
      {LR"({"lod": 3, "lodType": "flathexagon"})", 0, L"", 2, 54042},
      {LR"({"lod": 3, "lodType": "flatHexagon", "lodSR": 4326})", 0, L"Invalid 'lodSR' parameter value", 0, 0},
      // without "lodSR": the output spatial reference when a schema of the type has it
      {LR"({"lod": 3, "lodType": "square"})", 3857, L"", 3, 3857},
      {LR"({"lod": 3, "lodType": "square"})", 2056, L"", 3, 54042},
      {LR"({"lod": 3, "lodType": "square"})", 0, L"", 3, 54042},
      // without "lodType" no schema pairs with an explicit "lodSR"
      {LR"({"lod": 3, "lodSR": 4326})", 0, L"Invalid 'lodSR' parameter value", 0, 0},
      {LR"({"lod": 3})", 4326, L"", 4, 54042},
      {LR"({"lod": 0, "lodType": "square"})", 0, L"Invalid 'lod' parameter, must be greater 0", 0, 0},
      {LR"({"lod": -2})", 0, L"Invalid 'lod' parameter, must be greater 0", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.input).ToUtf8());
    BinningParameters binning;
    LONG lod = 0;
    // The resolver takes the level from the binning structure, so the test copies it there before
    // the call.
    JsonOf(c.input)->GetLong(BString(L"lod"), &lod, nullptr);
    binning.lod = lod;
    std::optional<RESTSupport::RESTError> error;
    // The layer's own grid is type 4 in 54042. "pointyHexagon" is type 4 too, yet it is refused
    // because no schema lists it. "flathexagon" matches the last schema, which has no spatial
    // reference, so it takes 54042 from the layer. A square with output 2056 finds no square
    // schema in 2056 and also falls back to 54042.
    ResolveBinningParameters(JsonOf(c.input), ArrayOf(kSchemas), 4, 54042, c.outputWkid, binning, error);
    if (*c.error) {
      ASSERT_TRUE(error);
      EXPECT_EQ(400, error->Code());
      EXPECT_EQ(c.error, error->Message());
      EXPECT_EQ(0, binning.lodType);
      EXPECT_EQ(0, binning.lodSR);
    } else {
      ASSERT_FALSE(error) << String(error->Message().c_str()).ToUtf8();
      EXPECT_EQ(c.type, binning.lodType);
      EXPECT_EQ(c.wkid, binning.lodSR);
    }
  }
}

TEST(BinningParametersTest, SchemasWithoutSpatialReferences) {
  // Neither schema yields a spatial reference: the first has no "lodSR", the second has one
  // without a wkid.
  const wchar_t* schemas = LR"([{"lodType": "square"}, {"lodType": "square", "lodSR": {"name": "x"}}])";
  BinningParameters binning;
  binning.lod = 2;
  std::optional<RESTSupport::RESTError> error;
  // 4326 is the layer's own spatial reference and is still refused, since an explicit "lodSR" has
  // to be offered by a schema.
  ResolveBinningParameters(JsonOf(LR"({"lodType": "square", "lodSR": 4326})"), ArrayOf(schemas), 3, 4326, 0, binning,
                           error);
  ASSERT_TRUE(error);
  EXPECT_EQ(L"Invalid 'lodSR' parameter value", error->Message());
  // The error of the first call is passed in again, so the check below holds only if a successful
  // call clears it. Output 3857 matches no schema and the layer's 4326 is used.
  ResolveBinningParameters(JsonOf(LR"({"lodType": "square"})"), ArrayOf(schemas), 3, 4326, 3857, binning, error);
  EXPECT_FALSE(error);
  EXPECT_EQ(4326, binning.lodSR);
}

TEST(BinningParametersTest, BinTypeKeywords) {
  // Keywords match in any letter case, and 0 stands for a word that names no bin type.
  const std::pair<const wchar_t*, int32_t> cases[] = {{L"GEOHASH", 1}, {L"FlatHexagon", 2}, {L"square", 3},
                                                      {L"pointyhexagon", 4}, {L"unknown", 0}, {L"circle", 0}};
  for (const auto& [keyword, code] : cases) EXPECT_EQ(code, BinTypeCode(keyword)) << String(keyword).ToUtf8();
}

class LayerBinningTest : public SampleMapFixture {};

// The sample's feature layers bin on their own grids: geohash cells in WGS 84 unless asked.
TEST_F(LayerBinningTest, TheSampleLayersBinOnTheirGrids) {
  IUnknown* layer = instance_->engine->Layer(2);
  ASSERT_TRUE(layer);
  // A missing "lod" is accepted and leaves the level at 0, whatever type is named, while an
  // explicit 0 is refused. The last row keeps level 4 although the pair of type and spatial
  // reference is turned down.
  const struct {
    const wchar_t* input;
    int32_t lod, lodType, lodSR;
    const wchar_t* refusal;  // null: accepted
  } cases[] = {{LR"({"lodType": "square"})", 0, 0, 0, nullptr},
               {LR"({"lod": 0})", 0, 0, 0, L"Invalid 'lod' parameter, must be greater 0"},
               {LR"({"lod": 4})", 4, 1, 4326, nullptr},
               {LR"({"lod": 4, "lodType": "square"})", 4, 3, 4326, nullptr},
               {LR"({"lod": 4, "lodType": "square", "lodSR": 3857})", 4, 3, 3857, nullptr},
               {LR"({"lod": 4, "lodType": "geohash", "lodSR": 3857})", 4, 0, 0, L"Invalid 'lodSR' parameter value"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.input).ToUtf8());
    BinningParameters binning;
    std::optional<RESTSupport::RESTError> error;
    ParseBinningParameters(JsonOf(c.input), layer, static_cast<IQueryFilter*>(nullptr), binning, error);
    EXPECT_EQ(c.lod, binning.lod);
    ASSERT_EQ(c.refusal != nullptr, error.has_value());
    if (error) {
      // Type and spatial reference are compared just for accepted requests with a level, as the
      // others ask for no bins.
      EXPECT_EQ(c.refusal, error->Message());
    } else if (c.lod > 0) {
      EXPECT_EQ(c.lodType, binning.lodType);
      EXPECT_EQ(c.lodSR, binning.lodSR);
    }
  }
}

}  // namespace
}  // namespace ovra
