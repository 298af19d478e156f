#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/SQLSyntax.h>
#include <ole/refcounted.h>

#include "Carto/SQLSyntaxInfo.h"
#include "Carto/StatisticsDescriptions.h"

namespace {

// The check does not stop the test, so a failed creation comes back as a null pointer for the
// caller to assert on.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  EXPECT_EQ(S_OK, QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid()));
  return p;
}

// A workspace syntax writing bracketed identifiers; `fail` refuses every kind.
class BracketSyntax final : public ole::RefCounted<ISQLSyntax> {
 public:
  explicit BracketSyntax(bool fail) : fail_(fail) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_ISQLSyntax) return E_NOINTERFACE;
    *out = static_cast<ISQLSyntax*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT GetSpecialCharacter(LONG kind, BSTR* text) override {
    if (fail_) return E_UNEXPECTED;
    // Indexed by kind: 1 is the identifier prefix, 2 the suffix and 3 the string quote.
    const wchar_t* texts[] = {L"", L"[", L"]", L"'"};
    *text = BString(texts[kind]).Detach();
    return S_OK;
  }

 private:
  bool fail_;
};

TEST(StatisticsDescriptions, TypeIsUnsetUntilGivenAndTheRequestHoldsItsList) {
  auto description = Make<IStatisticDescription>(carto::CLSID_StatisticDescription);
  auto list = Make<IStatisticDescriptions>(carto::CLSID_StatisticDescriptions);
  auto request = Make<IStatisticsRequest>(carto::CLSID_StatisticsRequest);
  ASSERT_TRUE(description && list && request);
  // Starts at 0 so that the expected -1 can only come from the getter.
  LONG type = 0;
  description->get_StatisticType(&type);
  EXPECT_EQ(-1, type);
  ASSERT_EQ(S_OK, list->Add(description));
  request->put_StatisticDescriptions(list);
  ComPtr<IStatisticDescriptions> held;
  request->get_StatisticDescriptions(&held);
  EXPECT_EQ(list.get(), held.get());
}

TEST(SQLSyntaxInfo, ReadsTheWorkspaceSyntaxAndRefusesOtherObjects) {
  auto info = Make<ISQLSyntaxInfo>(carto::CLSID_SQLSyntaxInfo);
  ASSERT_TRUE(info);
  ComPtr<ISQLSyntax> good, bad;
  good.Attach(new BracketSyntax(false));
  bad.Attach(new BracketSyntax(true));
  ASSERT_EQ(S_OK, info->SetSQLSyntax(good.get()));
  // A failing syntax and another object leave what was read.
  EXPECT_EQ(E_UNEXPECTED, info->SetSQLSyntax(bad.get()));
  // The info object is a live COM object without ISQLSyntax, so this differs from the null case
  // below.
  EXPECT_EQ(E_INVALIDARG, info->SetSQLSyntax(info.get()));
  EXPECT_EQ(E_INVALIDARG, info->SetSQLSyntax(nullptr));
  BString prefix, suffix, quote;
  info->get_DelimitedIdentifierPrefix(prefix.Out());
  info->get_DelimitedIdentifierSuffix(suffix.Out());
  info->get_StringQuote(quote.Out());
  EXPECT_EQ(L"[", prefix.str());
  EXPECT_EQ(L"]", suffix.str());
  EXPECT_EQ(L"'", quote.str());
}

}  // namespace
