/*
 * Turns a select list into items with WhereClauseParser; a null list is parsed as empty text, and
 * a failure leaves no items and an error quoting at most 200 characters of the list.
 */
#include "Tabulon/SqlParse.h"

#include <Formix/ErrorReport.h>

#include "Tabulon/SQLCheck.h"
#include "WhereClauseParser.h"

namespace SqlParse {

HRESULT ParseSelectList(const wchar_t* list, std::vector<SelectItem>* items) {
  if (!items) return E_POINTER;
  items->clear();
  tabulon::WhereClauseParser parser(false, nullptr);
  std::wstring text = list ? list : L"";
  if (!parser.CheckSelectList(text, items)) {
    items->clear();
    return formix::ReportError(E_INVALIDARG, IID_ISQLCheck, L"Invalid select list \"" + text.substr(0, 200) + L"\": " + parser.Error() + L".",
                               L"Tabulon");
  }
  return S_OK;
}

}  // namespace SqlParse
