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
  ASSERT_EQ(S_OK, translator->Prepare(0, -1, version, json));
  BString key(L"Translator");
  options->SetProperty(key, Variant(static_cast<IUnknown*>(translator.get())));
  EXPECT_EQ(S_OK, Kesh::RepositoryUtil::RunTranslators(json, options));
  json->ToJSONString(&out);
  EXPECT_EQ(L"{\"type\":\"CIMSymbolReference\",\"version\":\"2.9.0\"}", out.str());

  options->SetProperty(key, Variant(static_cast<IUnknown*>(json.get())));
  EXPECT_EQ(E_INVALIDARG, Kesh::RepositoryUtil::RunTranslators(json, options));
}

}  // namespace
