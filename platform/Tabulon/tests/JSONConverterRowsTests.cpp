// The record set JSON of a cursor's rows: the same document as of a record set, with the
// rows' own object ids and the spatial reference the shapes are in.
#include <gtest/gtest.h>

#include <Formix/OgrBridge.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/JSONConverterGdb.h"
#include "TestData.h"

namespace {

// Runs rows through a converter into JSON text. Init has to come first, since it hands the
// converter the writer that WriteRows fills. A negative limit sets no FeatureLimit property at
// all, which is how a caller asks for every row.
std::string Write(ICursor* rows, ISpatialReference* sr, LONG limit) {
  auto writer = Make<IJSONWriter>(CLSID_JSONWriter);
  auto options = Make<IPropertySet>(CLSID_PropertySet);
  if (limit >= 0) options->SetProperty(BString(L"FeatureLimit"), Variant(limit));
  auto converter = Make<IJSONConverterGdb>(tabulon::CLSID_JSONConverterGdb);
  EXPECT_EQ(S_OK, converter->Init(writer, options));
  auto rowWriter = converter.As<IJSONConverterGdbRows>();
  EXPECT_TRUE(rowWriter);
  // EXPECT_TRUE only records the failure and carries on, so this return keeps the null pointer
  // from being used.
  if (!rowWriter) return {};
  EXPECT_EQ(S_OK, rowWriter->WriteRows(rows, sr)) << LastError();
  Variant bytes;
  writer->GetBytes(&bytes);
  void* data = nullptr;
  SafeArrayAccessData(bytes.parray, &data);
  // The length comes from the array bound, so the bytes need no terminating zero. The copy is made
  // before the array is released from access.
  std::string text(static_cast<const char*>(data), bytes.parray->rgsabound[0].cElements);
  SafeArrayUnaccessData(bytes.parray);
  return text;
}

TEST(JSONConverterRows, CursorRowsWithTheirIdsLimitAndReference) {
  auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
  filter->put_WhereClause(BString(L"name IN ('Paris', 'Tokyo', 'Lima')"));
  // The object id isn't requested here, yet the rows written further down are expected to carry
  // it.
  filter->put_SubFields(BString(L"name,geom"));
  ComPtr<ITable> cities;
  OpenSample()->OpenTable(BString(L"cities"), &cities);
  ASSERT_TRUE(cities);
  OGRSpatialReference mercator;
  mercator.importFromEPSG(3857);
  ComPtr<ISpatialReference> sr;
  formix::CreateSpatialReference(&mercator, &sr);
  // The filter makes the cursor deliver shapes in 3857; the same reference goes to Write, so the
  // wkid in the document agrees with the coordinates.
  filter->putref_OutputSpatialReference(BString(L"geom"), sr);
  ComPtr<ICursor> cursor;
  ASSERT_EQ(S_OK, cities->Search(filter, VARIANT_TRUE, &cursor));
  std::string text = Write(cursor, sr, 2);
  EXPECT_NE(std::string::npos, text.find("\"geometryType\":\"ovraGeometryPoint\",\"spatialReference\":{\"wkid\":3857")) << text;
  size_t rows = 0;
  // Counts one "attributes" key per row; starting at + 1 steps past the match just found.
  for (size_t at = text.find("\"attributes\""); at != std::string::npos; at = text.find("\"attributes\"", at + 1)) ++rows;
  EXPECT_EQ(2u, rows);
  // The flag is expected right after the closing bracket of the row array, because the limit of 2
  // cut the result short.
  EXPECT_NE(std::string::npos, text.find("],\"exceededTransferLimit\":true}"));

  // The object ids are the table's, not renumbered.
  LONGLONG paris = -1;
  ComPtr<ICursor> again;
  filter->put_WhereClause(BString(L"name = 'Paris'"));
  ASSERT_EQ(S_OK, cities->Search(filter, VARIANT_TRUE, &again));
  ComPtr<IRow> row;
  ASSERT_EQ(S_OK, again->NextRow(&row));
  row->get_OID(&paris);
  // The search is repeated because NextRow has already taken the row from the earlier cursor.
  ASSERT_EQ(S_OK, cities->Search(filter, VARIANT_TRUE, &again));
  text = Write(again, nullptr, -1);
  EXPECT_NE(std::string::npos, text.find("{\"fid\":" + std::to_string(paris) + ",\"name\":\"Paris\"}")) << text;
  EXPECT_EQ(std::string::npos, text.find("exceededTransferLimit"));
}

TEST(JSONConverterRows, RefusesANullCursor) {
  auto writer = Make<IJSONWriter>(CLSID_JSONWriter);
  auto converter = Make<IJSONConverterGdb>(tabulon::CLSID_JSONConverterGdb);
  ASSERT_EQ(S_OK, converter->Init(writer, nullptr));
  EXPECT_EQ(E_POINTER, converter.As<IJSONConverterGdbRows>()->WriteRows(nullptr, nullptr));
}

}  // namespace
