// Annotation classes: their schema and feature type, and what an annotation feature refuses.
#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/GeometryTypes.h>

#include "Tabulon/AnnotationClass.h"
#include "Tabulon/ClassIds.h"
#include "Tabulon/GdbTypes.h"
#include "TestData.h"

namespace {

// Exercises annotation classes in an in-memory workspace. A text with its font, size and colour is
// put on a feature, stored, fetched again by id and compared. Then PutAnnotation is given bad
// input and a feature of a simple class, and the text form of colours is checked in both
// directions. The workspace helper creates first and opens second, because Create yields the path
// that OpenFromFile needs.
ComPtr<IWorkspace> Memory(const wchar_t* name) {
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_InMemoryWorkspaceFactory);
  BString path;
  EXPECT_EQ(S_OK, factory->Create(nullptr, BString(name), &path));
  ComPtr<IWorkspace> ws;
  EXPECT_EQ(S_OK, factory->OpenFromFile(path, &ws));
  return ws;
}

ComPtr<IGeometry> PointAt(double x, double y) {
  auto point = Make<IPoint>(formix::CLSID_Point);
  point->PutCoords(x, y);
  return point.As<IGeometry>();
}

TEST(AnnotationClass, StoresTextSymbolAndPointAndRefusesWhatIsNoAnnotation) {
  ComPtr<IWorkspace> ws = Memory(L"annotation-test");
  ComPtr<IFeatureClass> texts;
  ASSERT_EQ(tabulon::CreateAnnotationFeatureClass(ws.get(), BString(L"texts"), nullptr, nullptr, &texts), S_OK);
  LONG type = 0;
  texts->get_FeatureType(&type);
  EXPECT_EQ(type, tabulon::kFeatureTypeAnnotation);

  tabulon::AnnotationText text;
  text.text = L"Accra";
  text.font = L"DejaVu Serif";
  text.size = 12;
  // Only the first colour byte is changed; the others keep the defaults of AnnotationText.
  text.rgba[0] = 200;
  ComPtr<IFeature> feature;
  ASSERT_EQ(texts->CreateFeature(&feature), S_OK);
  ASSERT_EQ(tabulon::PutAnnotation(feature.get(), text, PointAt(1, 2).get()), S_OK);
  ASSERT_EQ(feature->Store(), S_OK);
  ComPtr<IFeature> stored;
  // The class is new, so its first stored feature has id 1. Fetching it gives a second feature
  // object, so the values compared come from the store.
  ASSERT_EQ(texts->GetFeature(1, &stored), S_OK);
  tabulon::AnnotationText read;
  ASSERT_EQ(tabulon::GetAnnotation(stored.get(), &read), S_OK);
  EXPECT_EQ(read.text, L"Accra");
  EXPECT_EQ(read.font, L"DejaVu Serif");
  EXPECT_EQ(read.size, 12);
  EXPECT_EQ(read.rgba[0], 200);

  // Each entry breaks one condition and keeps the rest valid, so a refusal points to that
  // condition. The empty point is an IPoint that never got coordinates.
  struct Refused {
    const char* what;
    std::wstring words;
    double size;
    ComPtr<IGeometry> at;
  } refused[] = {{"no text", L"", 10, PointAt(1, 2)},
                 {"size out of range", L"x", 5000, PointAt(1, 2)},
                 {"empty point", L"x", 10, Make<IPoint>(formix::CLSID_Point).As<IGeometry>()}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    // `text` is reused from above, so the font and colour stay valid and only the words and size
    // vary.
    text.text = r.words;
    text.size = r.size;
    ComPtr<IFeature> other;
    ASSERT_EQ(texts->CreateFeature(&other), S_OK);
    EXPECT_EQ(tabulon::PutAnnotation(other.get(), text, r.at.get()), E_INVALIDARG);
  }

  // A simple point class is no annotation class.
  ComPtr<IFeatureClass> points;
  ASSERT_EQ(ws->CreateFeatureClass(BString(L"points"), nullptr, formix::kGeometryPoint, nullptr, &points), S_OK);
  points->get_FeatureType(&type);
  EXPECT_EQ(type, tabulon::kFeatureTypeSimple);
  ComPtr<IFeature> plain;
  ASSERT_EQ(points->CreateFeature(&plain), S_OK);
  // The text is made valid again after the last refused entry; the refusal below then comes from
  // the class alone.
  text.text = L"x";
  text.size = 10;
  EXPECT_EQ(tabulon::PutAnnotation(plain.get(), text, PointAt(1, 2).get()), E_INVALIDARG);
}

TEST(AnnotationClass, ColourTexts) {
  unsigned char rgba[4] = {1, 2, 3, 4};
  // Each byte becomes two hex digits in array order: 1, 2, 3, 4 gives 01 02 03 04 after the "#".
  EXPECT_EQ(tabulon::AnnotationColorText(rgba), L"#01020304");
  // In turn: nothing, seven digits, no "#", and a letter that is no hex digit. The third has nine
  // characters like a good text, so checking the length alone would let it through.
  for (const wchar_t* bad : {L"", L"#0102030", L"010203040", L"#01020G04"}) EXPECT_FALSE(tabulon::ParseAnnotationColor(bad, rgba));
  EXPECT_EQ(rgba[3], 4);
  // Digits of either case are read: "fF" is 255 and "7f" is 127.
  ASSERT_TRUE(tabulon::ParseAnnotationColor(L"#fF00807f", rgba));
  EXPECT_EQ(rgba[0], 255);
  EXPECT_EQ(rgba[3], 127);
}

}  // namespace
