/*
 * Checks that the translator carried in a property set is run over a JSON object, and that new
 * GUIDs are written in both text forms.
 */
#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Mervel/CIMJSONTranslator.h>
#include <Mervel/RepositoryUtil.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

namespace {

// Takes the class id as text. A failed creation is not reported here; it shows as an empty pointer
// in the caller's assertion.
template <class I>
ComPtr<I> Make(const char* clsid) {
  CLSID id;
  ole::GuidFromStringA(clsid, &id);
  ComPtr<I> p;
  QzCreateInstance(id, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid());
  return p;
}

TEST(RepositoryUtil, RunTranslatorsStampsTheTargetVersionAndKeepsTheRest) {
  auto json = Make<IJSONObject>("{DB25E387-8D9F-4D79-B1DF-8F65694465F0}");
  auto options = Make<IPropertySet>("{588E5A11-D09B-11D1-AA7C-00C04FA33A15}");
  ComPtr<ICIMJSONTranslator> translator;
  QzCreateInstance(CLSID_CIMJSONTranslator, nullptr, CLSCTX_ALL, IID_ICIMJSONTranslator, translator.OutVoid());
  ASSERT_TRUE(json && options && translator);
  BString text(L"{\"type\":\"CIMSymbolReference\"}");
  json->FromJSONString(text);

  // Without a translator nothing changes.
  EXPECT_EQ(S_OK, Kesh::RepositoryUtil::RunTranslators(json, nullptr));
  EXPECT_EQ(S_OK, Kesh::RepositoryUtil::RunTranslators(json, options));
  BString out;
  json->ToJSONString(&out);
  EXPECT_EQ(L"{\"type\":\"CIMSymbolReference\"}", out.str());

  BString version(L"2.9.0");
  // The target version reaches the translator here, since RunTranslators takes none. Prepare
  // therefore has to come before the run that stamps 2.9.0.
  ASSERT_EQ(S_OK, translator->Prepare(0, -1, version, json));
  // RunTranslators finds the translator under this property name, and the value travels as a plain
  // IUnknown.
  BString key(L"Translator");
  options->SetProperty(key, Variant(static_cast<IUnknown*>(translator.get())));
  EXPECT_EQ(S_OK, Kesh::RepositoryUtil::RunTranslators(json, options));
  json->ToJSONString(&out);
  EXPECT_EQ(L"{\"type\":\"CIMSymbolReference\",\"version\":\"2.9.0\"}", out.str());

  // The JSON object is a valid IUnknown but no translator. Such a value is an error, unlike an
  // absent property, which is passed over with S_OK.
  options->SetProperty(key, Variant(static_cast<IUnknown*>(json.get())));
  EXPECT_EQ(E_INVALIDARG, Kesh::RepositoryUtil::RunTranslators(json, options));
}

// Digits only: 32 hex digits, a new value each time; otherwise braced with hyphens.
TEST(RepositoryUtil, CreateGUIDString) {
  BString first, second, braced;
  ASSERT_EQ(S_OK, Kesh::RepositoryUtil::CreateGUIDString(first.Out(), true));
  ASSERT_EQ(S_OK, Kesh::RepositoryUtil::CreateGUIDString(second.Out(), true));
  ASSERT_EQ(S_OK, Kesh::RepositoryUtil::CreateGUIDString(braced.Out(), false));
  // Plain strings are taken so that the standard searches and comparisons apply. Letters have to
  // be upper case, as the set of allowed digits holds no lower-case ones.
  const std::wstring a = first.c_str(), b = second.c_str(), c = braced.c_str();
  EXPECT_EQ(32u, a.size());
  EXPECT_EQ(std::wstring::npos, a.find_first_not_of(L"0123456789ABCDEF")) << a;
  EXPECT_NE(a, b);
  // 32 digits, 4 hyphens and 2 braces make 38 characters.
  ASSERT_EQ(38u, c.size());
  EXPECT_EQ(L'{', c.front());
  EXPECT_EQ(L'}', c.back());
  EXPECT_EQ(E_POINTER, Kesh::RepositoryUtil::CreateGUIDString(nullptr, true));
}

}  // namespace
