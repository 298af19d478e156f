// The label-angle cases of the module's built-in suite: rotation expressions built from
// CIM rotation properties, and expressions split back into field, number and kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>

#include <ole/comptr.h>

#include <Mervel/LabelAngleExpressions.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

namespace Kesh {

// Equal field names (null and empty alike), the very same double and the same kind.
bool operator==(const RotationExpressionParts& a, const RotationExpressionParts& b) {
  // There is no tolerance: the 14.17 of a row has to come back as the very same double. A value of
  // -0.0 would still equal 0, and a NaN would equal nothing.
  return std::wstring(a.fieldName.c_str()) == b.fieldName.c_str() && a.value == b.value &&
         a.rotationType == b.rotationType;
}

// GoogleTest finds this function, like the operator above, by argument-dependent lookup, so both
// have to stay in the namespace of RotationExpressionParts. Without it a failed comparison would
// print the raw bytes of the struct or some other generic form.
void PrintTo(const RotationExpressionParts& parts, std::ostream* out) {
  // Indexed by rotationType itself, so the order must follow the numeric values of the kinds; a
  // value outside 0 to 3 gets the fallback text instead of reading past the array.
  static const char* const kNames[] = {"NoRotation", "SimpleField", "SimpleInt", "ComplexExpression"};
  const char* type = parts.rotationType >= 0 && parts.rotationType < 4 ? kNames[parts.rotationType]
                                                                          : "[Unknown rotationType]";
  char value[40];
  // Sixteen significant digits print 14.17 as 14.17 and not as a long tail. Two doubles that
  // differ only beyond that look alike in the message although the comparison tells them apart.
  std::snprintf(value, sizeof value, "%.16g", parts.value);
  std::string field;
  // Each wide character is cut down to one char, so names outside ASCII are garbled in the
  // message; the comparison works on the wide text and is not affected.
  for (const wchar_t* c = parts.fieldName.c_str(); *c; ++c) field.push_back(static_cast<char>(*c));
  *out << "[\"" << field << "\"] " << value << " " << type;
}

}  // namespace Kesh

namespace {

using Kesh::RotationExpressionParts;

// Gives null when the properties object cannot be created. A null field or expression is passed on
// as null, which the rows use to test null beside empty text.
ComPtr<ICIMCorvaneRotationProperties> CreateCIMRotationProps(const wchar_t* field, double angle,
                                                             const wchar_t* expression) {
  ComPtr<ICIMCorvaneRotationProperties> properties;
  if (FAILED(QzCreateInstance(CLSID_CIMCorvaneRotationProperties, nullptr, CLSCTX_ALL,
                              ole::iid_of<ICIMCorvaneRotationProperties>(), properties.OutVoid())) ||
      !properties)
    return nullptr;
  // The property takes a whole number, so a fraction is cut towards zero: 25.9 would become 25 and
  // -20.5 would become -20. The rows therefore use whole angles only.
  properties->put_AdditionalAngle(static_cast<LONG>(std::trunc(angle)));
  properties->put_RotationField(field);
  ComPtr<ICIMAngleExpressionInfo> info;
  if (SUCCEEDED(QzCreateInstance(CLSID_CIMAngleExpressionInfo, nullptr, CLSCTX_ALL,
                                 ole::iid_of<ICIMAngleExpressionInfo>(), info.OutVoid())) &&
      info) {
    // The info object is attached even when the expression is null, so most build rows test
    // properties with an info that has no expression, not properties without an info.
    info->put_Expression(expression);
    properties->putref_RotationExpressionInfo(info);
  }
  return properties;
}

BString GetRotationExpression(const ComPtr<ICIMCorvaneRotationProperties>& properties) {
  BString title, expression;
  // The function under test fills a title as well; it is dropped here, so no row checks it.
  Kesh::GetRotationExpression(properties.get(), title, expression);
  return expression;
}

std::wstring to_wstring(const BString& text) { return text.c_str(); }

RotationExpressionParts Parts(const wchar_t* field, double value, LONG type) {
  RotationExpressionParts parts;
  parts.fieldName = BString(field);
  parts.value = value;
  parts.rotationType = type;
  return parts;
}

using Kesh::ComplexExpression;
using Kesh::NoRotation;
using Kesh::SimpleField;
using Kesh::SimpleInt;

// One build case: the first three members are the input, expected is the whole resulting
// expression, compared character by character. message may be null.
struct BuildRow {
  const wchar_t* field;
  double angle;
  const wchar_t* expression;
  const wchar_t* expected;
  const char* message;
};

// One analysis case: input is the expression, and field, value and type are the three parts
// expected back. A missing field is written as an empty text and a missing number as 0.
struct AnalyzeRow {
  const wchar_t* input;
  const wchar_t* field;
  double value;
  LONG type;
  const char* message;
};

void CheckBuild(const BuildRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const BuildRow& r = rows[i];
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it. The row's
    // message is the only hint in the output as to which case was meant, apart from the two texts.
    EXPECT_EQ(std::wstring(r.expected),
              to_wstring(GetRotationExpression(CreateCIMRotationProps(r.field, r.angle, r.expression))))
        << (r.message ? r.message : "");
  }
}

void CheckAnalyze(const AnalyzeRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const AnalyzeRow& r = rows[i];
    EXPECT_EQ(Parts(r.field, r.value, r.type), Kesh::AnalyzeLabelAngleExpression(BString(r.input)))
        << (r.message ? r.message : "");
  }
}

TEST(JSONDeserializerTests, TestBuildLabelAngleExpression_Angle) {
  // The first row shows a ready expression coming back unchanged. In the others the angle follows
  // the field with its sign, as in +25 or -20, and an angle of 0 adds nothing. Alone, a positive
  // angle has no sign, so 25 gives "25", while -20 keeps its minus.
  const BuildRow rows[] = {
      {L"", 0, L"$feature.Name + 20", L"$feature.Name + 20", nullptr},
      {L"name", 0, nullptr, L"$feature[\"name\"]", nullptr},
      {L"name", 25, nullptr, L"$feature[\"name\"]+25", nullptr},
      {L"joined.name", 25, nullptr, L"$feature[\"joined.name\"]+25", nullptr},
      {L"", 25, nullptr, L"25", "Don't need + sign"},
      {nullptr, 25, nullptr, L"25", "Don't need + sign"},
      {L"name", 20, nullptr, L"$feature[\"name\"]+20", "Trailing integer zeroes should not be trimmed"},
      {L"name", -20, nullptr, L"$feature[\"name\"]-20", nullptr},
      {L"", -20, nullptr, L"-20", "Do need - sign"},
  };
  CheckBuild(rows, std::size(rows));
}

TEST(JSONDeserializerTests, TestBuildLabelAngleExpression_Field) {
  // Neither a field nor an angle gives an empty expression, not "0". A field name is put between
  // the quotes exactly as spelled, with its case, spaces and hyphens kept.
  const BuildRow rows[] = {
      {nullptr, 0, nullptr, L"", nullptr},
      {L"", 0, nullptr, L"", nullptr},
      {L"a", 0, nullptr, L"$feature[\"a\"]", nullptr},
      {L"A", 0, nullptr, L"$feature[\"A\"]", nullptr},
      {L"FieldName", 0, nullptr, L"$feature[\"FieldName\"]", nullptr},
      {L"Field Name", 0, nullptr, L"$feature[\"Field Name\"]", nullptr},
      {L"Field_Name", 0, nullptr, L"$feature[\"Field_Name\"]", nullptr},
      {L"Field-Name", 0, nullptr, L"$feature[\"Field-Name\"]", nullptr},
  };
  CheckBuild(rows, std::size(rows));
}

TEST(JSONDeserializerTests, TestAnalyzeLabelAngleExpression_Field) {
  // The keyword matches in any case, and blanks outside the quotes are ignored while those inside
  // belong to the name. Brackets, the other kind of quote and digits inside the quotes are part of
  // the name too: '-3.14' is a field with the value 0, so the number search must not look into
  // quoted names.
  const AnalyzeRow rows[] = {
      {L"", L"", 0, NoRotation, nullptr},
      {L"$feature[\"name\"]", L"name", 0, SimpleField, nullptr},
      {L"$Feature[\"name\"]", L"name", 0, SimpleField, nullptr},
      {L"$FEATURE[\"name\"]", L"name", 0, SimpleField, nullptr},
      {L"$FeAtUrE[\"name\"]", L"name", 0, SimpleField, nullptr},
      {L" $feature [  \"name\"   ]    ", L"name", 0, SimpleField, nullptr},
      {L" $feature [  \"Two wordS\"   ]    ", L"Two wordS", 0, SimpleField, nullptr},
      {L" $feature [  \" With  sPaCeS  \"   ]    ", L" With  sPaCeS  ", 0, SimpleField, nullptr},
      {L"$feature [  \"Two-wordS\"   ]    ", L"Two-wordS", 0, SimpleField, nullptr},
      {L"$feature['Two-wordS']", L"Two-wordS", 0, SimpleField, "Can use single quotes"},
      {L"$feature[\"Two[wo]rdS\"]", L"Two[wo]rdS", 0, SimpleField, "Should cope with embedded square brackets"},
      {L"$feature[\"Two'wordS\"]", L"Two'wordS", 0, SimpleField, "Should cope with embedded single quote"},
      {L"$feature['Two\"wordS']", L"Two\"wordS", 0, SimpleField, "Should cope with embedded double"},
      {L"$feature['name2type']", L"name2type", 0, SimpleField, "Should cope with embedded digits"},
      {L"$feature['name -3.14 type']", L"name -3.14 type", 0, SimpleField, "Should cope with embedded digits"},
      {L"$feature['-3.14']", L"-3.14", 0, SimpleField, "Should cope with number field!"},
      {L"$feature.name", L"name", 0, SimpleField, nullptr},
  };
  CheckAnalyze(rows, std::size(rows));
}

TEST(JSONDeserializerTests, TestAnalyzeLabelAngleExpression_Angle) {
  // The kind follows the spelling, not only the value: "12" is SimpleInt, but " + 12." is
  // ComplexExpression with the same value 12. A plain "0" counts as no rotation at all. A sign may
  // stand apart from its digits, so " - 12.25" gives -12.25.
  const AnalyzeRow rows[] = {
      {L"0", L"", 0, NoRotation, nullptr},
      {L"1", L"", 1, SimpleInt, nullptr},
      {L"12", L"", 12, SimpleInt, nullptr},
      {L"12.25", L"", 12.25, ComplexExpression, nullptr},
      {L"-12.25", L"", -12.25, ComplexExpression, nullptr},
      {L" - 12.25", L"", -12.25, ComplexExpression, nullptr},
      {L" + 12.25", L"", 12.25, ComplexExpression, nullptr},
      {L" + 12.", L"", 12, ComplexExpression, nullptr},
      {L" + .25", L"", 0.25, ComplexExpression, nullptr},
      {L"6.25e-2", L"", 0.0625, ComplexExpression, nullptr},
      {L"-6.25e-2", L"", -0.0625, ComplexExpression, nullptr},
  };
  CheckAnalyze(rows, std::size(rows));
}

TEST(JSONDeserializerTests, TestAnalyzeLabelAngleExpression_Both) {
  // A field together with a number or a dangling operator is always ComplexExpression here. The
  // first number wins, wherever it stands: 23 before the field beats 45 after it, and even a
  // leading 0 does, giving 0. With only a plus sign in front, the 45 behind the field is taken.
  const AnalyzeRow rows[] = {
      {L"$feature['name']+1", L"name", 1, ComplexExpression, nullptr},
      {L"$feature['Quovel']+14.17", L"Quovel", 14.17, ComplexExpression, nullptr},
      {L"$feature['Quovel'] + 14.0625", L"Quovel", 14.0625, ComplexExpression, nullptr},
      {L"$feature['Quovel'] -14.0625", L"Quovel", -14.0625, ComplexExpression, nullptr},
      {L"$feature['Quovel'] - 14.0625", L"Quovel", -14.0625, ComplexExpression, nullptr},
      {L" - 14.0625 + $feature['Quovel']", L"Quovel", -14.0625, ComplexExpression, nullptr},
      {L"-14.0625 + $feature['Quovel Vorlinshaq']", L"Quovel Vorlinshaq", -14.0625, ComplexExpression, nullptr},
      {L" 23 + $feature['Quovel Vorlinshaq']", L"Quovel Vorlinshaq", 23, ComplexExpression, nullptr},
      {L" 23 + $feature['Quovel Vorlinshaq'] + 45", L"Quovel Vorlinshaq", 23, ComplexExpression, nullptr},
      {L" 0 + $feature['Quovel Vorlinshaq'] + 45", L"Quovel Vorlinshaq", 0, ComplexExpression, nullptr},
      {L" + $feature['Quovel Vorlinshaq'] + 45", L"Quovel Vorlinshaq", 45, ComplexExpression, nullptr},
      {L" + $feature['Quovel Vorlinshaq'] + ", L"Quovel Vorlinshaq", 0, ComplexExpression, nullptr},
      {L" 0 + $feature['Quovel Vorlinshaq'] + ", L"Quovel Vorlinshaq", 0, ComplexExpression, nullptr},
      {L" + $feature['Quovel Vorlinshaq'] + 0", L"Quovel Vorlinshaq", 0, ComplexExpression, nullptr},
      {L" -2+ $feature['Quovel Vorlinshaq'] + 0", L"Quovel Vorlinshaq", -2, ComplexExpression, nullptr},
      {L" -2+ $feature['Quovel Vorlinshaq'] + ", L"Quovel Vorlinshaq", -2, ComplexExpression, nullptr},
      {L" -2+ $feature['Quovel Vorlinshaq'] ", L"Quovel Vorlinshaq", -2, ComplexExpression, nullptr},
      {L"$feature['json 2 cpp']+3.14", L"json 2 cpp", 3.14, ComplexExpression, nullptr},
      {L"$feature['Json2Cpp']+3.14", L"Json2Cpp", 3.14, ComplexExpression, nullptr},
  };
  CheckAnalyze(rows, std::size(rows));
}

TEST(JSONDeserializerTests, TestAnalyzeLabelAngleExpression_MoreComplexScripts) {
  // Scripts are not evaluated; the first field of $feature and the first number are picked out.
  // $featurx is not the keyword, so its name is passed over and "another" is returned. In the row
  // with $view.scale the value is -2.5, taken from inside the brackets, and the later 4.5 is
  // ignored.
  const AnalyzeRow rows[] = {
      {L"return ($feature.name);", L"name", 0, ComplexExpression, nullptr},
      {L"return ($feature['name']);", L"name", 0, ComplexExpression, nullptr},
      {L"$feature.name + $feature.another", L"name", 0, ComplexExpression, nullptr},
      {L"$featurx.name + $feature.another", L"another", 0, ComplexExpression, nullptr},
      {L"1.1 + $featurx.name + 2.2 +  $feature.another + 3.3", L"another", 1.1, ComplexExpression, nullptr},
      {L" return (- 2.5 + $view.scale) * $feature.GEOM + 4.5", L"GEOM", -2.5, ComplexExpression, nullptr},
      {L"$feature[\"GEOM\"]-2.5", L"GEOM", -2.5, ComplexExpression, nullptr},
  };
  CheckAnalyze(rows, std::size(rows));
}

}  // namespace
