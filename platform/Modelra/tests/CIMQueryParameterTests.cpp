/*
 * Checks which kinds of default value a query parameter accepts, and that each keeps its type when
 * written to JSON and read back. Read turns JSON text into a parameter, and Defaults unpacks the
 * parameter's SAFEARRAY into a vector the tests can index. Refusal is tested on two routes,
 * through the serializer and through put_DefaultValues.
 */
#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/Variant.h>

namespace {

ComPtr<ICIMSerializer> Serializer() {
  ComPtr<ICIMSerializer> serializer;
  QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, ole::iid_of<ICIMSerializer>(), serializer.OutVoid());
  return serializer;
}

// Null stands for two outcomes: the serializer refused the text, or the object it made is not a
// query parameter.
ComPtr<ICIMQueryParameter> Read(const std::wstring& json) {
  ComPtr<IUnknown> object;
  if (FAILED(Serializer()->FromJSON(json.c_str(), &object))) return nullptr;
  return object.As<ICIMQueryParameter>();
}

// An empty vector can mean a failed call, a null list or a list with no elements. The array handed
// out belongs to the caller, so it is destroyed here.
std::vector<Variant> Defaults(ICIMQueryParameter* parameter) {
  std::vector<Variant> values;
  SAFEARRAY* list = nullptr;
  if (parameter->get_DefaultValues(&list) != S_OK || !list) return values;
  // Starting at -1 keeps the loop from running if the bound cannot be read; an empty zero-based
  // array reports -1 as well.
  LONG upper = -1;
  SafeArrayGetUBound(list, 1, &upper);
  for (LONG i = 0; i <= upper; ++i) {
    Variant item;
    SafeArrayGetElement(list, &i, &item);
    values.push_back(item);
  }
  SafeArrayDestroy(list);
  return values;
}

// Every kind a default value may have keeps its kind through JSON and back.
TEST(CIMQueryParameter, DefaultValuesKeepTheirKindsThroughJSON) {
  const std::wstring json =
      L"{\"type\":\"CIMQueryParameter\",\"name\":\"since\",\"alias\":\"Since\",\"dataType\":3,"
      L"\"defaultValues\":[\"text\",7,2.5,true,{\"kind\":\"i2\",\"value\":-1},{\"kind\":\"r4\",\"value\":0.5},"
      L"{\"kind\":\"date\",\"value\":45000.25}],\"multipleValues\":true}";
  ComPtr<ICIMQueryParameter> parameter = Read(json);
  ASSERT_TRUE(parameter);
  std::vector<Variant> values = Defaults(parameter);
  // Must stop the test on a mismatch, since the lines below index both lists up to 6.
  ASSERT_EQ(7u, values.size());
  struct Expect {
    VARTYPE vt;
    double number;
  } expected[] = {{VT_BSTR, 0}, {VT_I4, 7}, {VT_R8, 2.5}, {VT_BOOL, 0}, {VT_I2, -1}, {VT_R4, 0.5}, {VT_DATE, 45000.25}};
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(expected[i].vt, values[i].vt) << i;
  EXPECT_STREQ(L"text", values[0].bstrVal);
  EXPECT_EQ(7, values[1].lVal);
  EXPECT_EQ(VARIANT_TRUE, values[3].boolVal);
  EXPECT_EQ(-1, values[4].iVal);
  EXPECT_FLOAT_EQ(0.5f, values[5].fltVal);
  EXPECT_DOUBLE_EQ(45000.25, values[6].date);

  BString written;
  ASSERT_EQ(S_OK, Serializer()->ToJSON(parameter, &written));
  ComPtr<ICIMQueryParameter> again = Read(written.str());
  ASSERT_TRUE(again);
  VARIANT_BOOL equal = VARIANT_FALSE;
  parameter.As<IClone>()->IsEqual(again.As<IClone>(), &equal);
  EXPECT_EQ(VARIANT_TRUE, equal) << ole::ToUtf8(written.str());
}

TEST(CIMQueryParameter, ValuesOfOtherKindsAreRefused) {
  // The i2 case fails on range: 40000 is above 32767, the largest 16-bit signed value. The last
  // entry is a bare number where an array is needed.
  const wchar_t* bad[] = {
      L"[null]", L"[[1]]", L"[{\"kind\":\"i2\",\"value\":40000}]", L"[{\"kind\":\"i8\",\"value\":1}]",
      L"[{\"kind\":\"date\"}]", L"[{\"kind\":\"date\",\"value\":\"x\"}]", L"[{\"kind\":\"r4\",\"value\":1,\"x\":1}]", L"7",
  };
  for (const wchar_t* values : bad) {
    const std::wstring json = std::wstring(L"{\"type\":\"CIMQueryParameter\",\"defaultValues\":") + values + L"}";
    EXPECT_FALSE(Read(json)) << ole::ToUtf8(values);
  }

  ComPtr<ICIMQueryParameter> parameter = Read(L"{\"type\":\"CIMQueryParameter\"}");
  ASSERT_TRUE(parameter);
  SAFEARRAY* list = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  Variant object(static_cast<IUnknown*>(parameter.get()));
  LONG at = 0;
  SafeArrayPutElement(list, &at, &object);
  EXPECT_EQ(E_INVALIDARG, parameter->put_DefaultValues(list));
  SafeArrayDestroy(list);
  // This array has no elements at all, so only its element type, VT_BSTR instead of VT_VARIANT,
  // can cause the refusal.
  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 0);
  EXPECT_EQ(E_INVALIDARG, parameter->put_DefaultValues(texts));
  SafeArrayDestroy(texts);
  EXPECT_TRUE(Defaults(parameter).empty());
}

}  // namespace
