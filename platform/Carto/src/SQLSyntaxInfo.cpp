/*
 * Takes the identifier delimiters and the string quote from a workspace's SQL syntax and keeps
 * them as text. SetSQLSyntax comes first; the getters then answer from the stored copies without
 * going back to the workspace.
 */
#include "Carto/SQLSyntaxInfo.h"


#include <Tabulon/SQLSyntax.h>
#include <ole/errorinfo.h>

#include "CartoRegistration.h"

namespace {

class SQLSyntaxInfo : public QzObject<ISQLSyntaxInfo> {
 public:
  HRESULT SetSQLSyntax(IUnknown* sqlSyntax) override {
    ComPtr<ISQLSyntax> syntax;
    if (!sqlSyntax || FAILED(sqlSyntax->QueryInterface(IID_ISQLSyntax, syntax.OutVoid())) || !syntax)
      return ole::PostErrorInfo(IID_ISQLSyntaxInfo, L"Carto", L"The object is not a workspace's SQL syntax.",
                                E_INVALIDARG);
    // All three are read into locals first, so a failure at the second or third leaves the earlier
    // set whole rather than mixed.
    carto::BstrSlot read[3];
    const LONG kinds[3] = {tabulon::kSQLDelimitedIdentifierPrefix, tabulon::kSQLDelimitedIdentifierSuffix,
                           tabulon::kSQLStringQuote};
    for (int i = 0; i < 3; ++i) {
      BSTR text = nullptr;
      HRESULT hr = syntax->GetSpecialCharacter(kinds[i], &text);
      if (FAILED(hr)) return hr;
      read[i].Put(text);
      // The returned string is ours to free on each pass, once the slot has taken the text.
      SysFreeString(text);
    }
    // This order must match that of kinds above.
    prefix_ = read[0], suffix_ = read[1], quote_ = read[2];
    return S_OK;
  }
  HRESULT get_DelimitedIdentifierPrefix(BSTR* text) override { return prefix_.Get(text); }
  HRESULT get_DelimitedIdentifierSuffix(BSTR* text) override { return suffix_.Get(text); }
  HRESULT get_StringQuote(BSTR* text) override { return quote_.Get(text); }

 private:
  carto::BstrSlot prefix_, suffix_, quote_;
};

}  // namespace

CARTO_REGISTER(SQLSyntaxInfo);
