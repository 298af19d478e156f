// Label angle expressions and field references of Tolvex expressions.
#include <gtest/gtest.h>

#include "Mervel/FieldExpression.h"
#include "Mervel/LabelAngleExpressions.h"

namespace {

// A field is always written in the bracket form, so dots, spaces and hyphens need no special care.
// The angle follows with its own sign, 25 as +25 and -20 as -20, and a zero angle adds nothing.
// Without a field the angle stands alone.
TEST(LabelAngleExpressions, FieldsAndAngles) {
  struct Case { const wchar_t* field; double angle; const wchar_t* expected; };
  const Case cases[] = {{L"name", 0, L"$feature[\"name\"]"},        {L"name", 25, L"$feature[\"name\"]+25"},
                        {L"joined.name", 25, L"$feature[\"joined.name\"]+25"}, {L"", 25, L"25"},
                        {nullptr, 25, L"25"},                        {L"name", 20, L"$feature[\"name\"]+20"},
                        {L"name", -20, L"$feature[\"name\"]-20"},   {L"", -20, L"-20"},
                        {nullptr, 0, L""},                           {L"Field Name", 0, L"$feature[\"Field Name\"]"},
                        {L"Field-Name", 0, L"$feature[\"Field-Name\"]"}, {L"", 1.23, L"1.23"}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, Kesh::BuildLabelAngleExpression(c.field, c.angle)) << c.expected;
}

// Three spellings count as references: $feature.NAME, $feature["NAME"] and [NAME]. Those inside a
// string literal do not, and Replace leaves that text as it was.
TEST(FieldExpression, ReferencesOutsideLiterals) {
  Kesh::FieldExpression expression(L"$feature.POINT_COUNT + \" [not] $feature.X\" + $feature[\"a b\"] + [C]");
  const auto names = expression.GetFieldNames();
  // Asserted, not expected, because the lines below index into the list.
  ASSERT_EQ(3u, names.size());
  EXPECT_EQ(L"POINT_COUNT", names[0].name);
  EXPECT_EQ(L"a b", names[1].name);
  EXPECT_EQ(L"C", names[2].name);
  expression.Replace(names[0], L"cluster_count");
  EXPECT_EQ(L"$feature.cluster_count + \" [not] $feature.X\" + $feature[\"a b\"] + [C]", expression.GetCurrent());
  EXPECT_TRUE(Kesh::FieldExpression(L"\"$feature.A\"").GetFieldNames().empty());
}

}  // namespace
