/*
 * Checks two helpers that shape query answers: the one that turns a result type keyword into its
 * code, and the one that writes an envelope into a JSON object as a "bbox" array.
 */
#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Qzbase/ClassRegistry.h>
#include <Rendix/MapServiceHelpers.h>

namespace {

TEST(QueryResultHelpers, ResultTypeKeywords) {
  // Case is ignored ("TILE" gives 1) but blanks are not trimmed, so "standard " is unknown.
  // Unknown, empty and null text all give -1.
  const struct {
    const wchar_t* text;
    long code;
  } cases[] = {{L"none", 0}, {L"TILE", 1}, {L"Standard", 2}, {L"standard ", -1}, {L"", -1}, {nullptr, -1}};
  for (const auto& c : cases) EXPECT_EQ(c.code, MapServiceHelpers::ResultTypeOptionStringToEnum(c.text));
}

TEST(QueryResultHelpers, GeoJsonExtentNeedsAnEnvelopeWithCoordinates) {
  ComPtr<IEnvelope> envelope;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, envelope.OutVoid()));
  ComPtr<IJSONObject> object;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, object.OutVoid()));
  // The envelope has no coordinates yet, so this call must come before PutCoords.
  EXPECT_EQ(E_INVALIDARG, MapServiceHelpers::AddGeoJSONExtent(nullptr, envelope, object));
  EXPECT_EQ(E_POINTER, MapServiceHelpers::AddGeoJSONExtent(nullptr, nullptr, object));
  ASSERT_EQ(S_OK, envelope->PutCoords(-10.5, 35, 30, 60.25));
  EXPECT_EQ(S_OK, MapServiceHelpers::AddGeoJSONExtent(nullptr, envelope, object));
  ComPtr<IJSONArray> bbox;
  VARIANT_BOOL found = VARIANT_FALSE;
  ASSERT_EQ(S_OK, object->GetArray(BString(L"bbox"), &bbox, &found));
  ASSERT_TRUE(bbox);
  // The order is xmin, ymin, xmax, ymax. All four values are exact in binary, so they can be
  // compared without a tolerance.
  const double want[] = {-10.5, 35, 30, 60.25};
  for (LONG i = 0; i < 4; ++i) {
    double v = 0;
    bbox->GetDouble(i, &v, &found);
    EXPECT_EQ(want[i], v);
  }
  // Starts as true, so the check passes only if HasMember really wrote false. The envelope was
  // given no spatial reference.
  VARIANT_BOOL has = VARIANT_TRUE;
  object->HasMember(BString(L"crs"), &has);
  EXPECT_EQ(VARIANT_FALSE, has);
}

}  // namespace
