// The query text checker component (ISQLCheck).
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

#include "Tabulon/GdbCoreUtil.h"
#include "Tabulon/SQLCheck.h"
#include "Tabulon/StatisticsSession.h"

#include <Formix/ErrorReport.h>

namespace {

// Checks pieces of query text for a caller. Field lists and where clauses go to GdbCoreUtil, whose
// result is passed back unchanged, while an order-by clause that StatisticsSession does not find
// plain is refused with E_INVALIDARG and an error message.
class QueryTextChecker final : public QzObject<ISQLCheck> {
 public:
  HRESULT CheckFieldList(BSTR fields) override { return GdbCoreUtil::CheckFieldList(BString(fields).c_str()); }
  HRESULT CheckWhereClause(BSTR where) override {
    String out;
    return GdbCoreUtil::ValidateWhereClauseEx(false, nullptr, nullptr, BString(where).c_str(), out);
  }
  HRESULT CheckOrderByClause(BSTR orderBy) override {
    BString text(orderBy);
    if (!StatisticsSession::IsPlainOrderByClause(text.c_str())) {
      // The message quotes at most 200 characters, so a clause of 5000 does not swamp it.
      return formix::ReportError(E_INVALIDARG, IID_ISQLCheck, L"Invalid order by clause \"" + text.str().substr(0, 200) + L"\".", L"Tabulon");
    }
    return S_OK;
  }
};

QZ_REGISTER_CLASS(QueryTextChecker, "{7A236D41-AE55-462F-8D50-C1411DF68E5F}");

}  // namespace
