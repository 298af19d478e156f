/*
 * Quotes an identifier for SQL with the delimiters that the syntax object reports, or with double
 * quotes when there is none.
 */
#include "Tabulon/FdaCoreUtil.h"

#include <string>

#include <Formix/ErrorReport.h>
#include <Qzbase/BString.h>

namespace FdaCoreUtil {
namespace {

HRESULT Character(ISQLSyntax* syntax, LONG kind, std::wstring* out) {
  if (!syntax) {
    *out = L"\"";
    return S_OK;
  }
  BString text;
  HRESULT hr = syntax->GetSpecialCharacter(kind, text.Out());
  if (FAILED(hr)) return hr;
  *out = text ? text.c_str() : L"";
  // An empty delimiter has to fail: an empty suffix would match at each position below without
  // advancing `i`, and the loop would not end.
  return out->empty() ? E_FAIL : S_OK;
}

}  // namespace

HRESULT AddDelimitersToIdentifier(ISQLSyntax* syntax, const wchar_t* name, BSTR* delimited) {
  if (!delimited) return E_POINTER;
  *delimited = nullptr;
  const std::wstring text = name ? name : L"";
  if (text.empty()) return formix::ReportError(E_INVALIDARG, GUID_NULL, L"An identifier is empty.", L"Tabulon");
  for (wchar_t c : text)
    if (c < 0x20 || c == 0x7f)
      return formix::ReportError(E_INVALIDARG, GUID_NULL, L"An identifier holds a control character.", L"Tabulon");
  std::wstring prefix, suffix;
  HRESULT hr = Character(syntax, tabulon::kSQLDelimitedIdentifierPrefix, &prefix);
  if (SUCCEEDED(hr)) hr = Character(syntax, tabulon::kSQLDelimitedIdentifierSuffix, &suffix);
  if (FAILED(hr)) return hr;
  std::wstring out = prefix;
  for (size_t i = 0; i < text.size();) {
    // A suffix inside the name is doubled so that it does not end the identifier early: with
    // double quotes, a"b becomes "a""b". The suffix may be longer than one character.
    if (text.compare(i, suffix.size(), suffix) == 0) {
      out += suffix + suffix;
      i += suffix.size();
    } else {
      out += text[i++];
    }
  }
  out += suffix;
  *delimited = SysAllocString(out.c_str());
  return *delimited ? S_OK : E_OUTOFMEMORY;
}

}  // namespace FdaCoreUtil
