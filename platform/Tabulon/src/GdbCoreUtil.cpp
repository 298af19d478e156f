#include "Tabulon/GdbCoreUtil.h"

#include <ole/comptr.h>
#include <atomic>

#include <Qzbase/BString.h>
#include <Formix/ErrorReport.h>

#include "Tabulon/Table.h"
#include "SqlText.h"
#include "WhereClauseParser.h"

namespace GdbCoreUtil {
namespace {

std::atomic<bool> g_enforceSQL92{false};

std::wstring Shorten(const std::wstring& s) { return s.size() > 200 ? s.substr(0, 200) + L"..." : s; }

}  // namespace

HRESULT EnforceSQL92Validation(bool* enforce) {
  if (enforce) *enforce = g_enforceSQL92.load();
  return S_OK;
}

void SetEnforceSQL92Validation(bool enforce) { g_enforceSQL92.store(enforce); }

HRESULT ValidateWhereClauseEx(bool standardized, ISQLCheck* checker, ITable* table, const wchar_t* where, String& out) {
  out = String();
  std::wstring clause = where ? where : L"";
  if (clause.size() > kMaxWhereClauseLength) {
    return formix::ReportError(E_INVALIDARG, IID_ITable, L"The where clause is too long (" + std::to_wstring(clause.size()) + L" characters).",
                               L"Tabulon");
  }
  std::function<bool(const std::wstring&)> fieldExists;
  if (table) {
    fieldExists = [table](const std::wstring& name) {
      LONG index = -1;
      BString b(name);
      return SUCCEEDED(table->FindField(b, &index)) && index >= 0;
    };
  }
  tabulon::WhereClauseParser parser(standardized, fieldExists);
  if (!parser.Check(clause)) {
    return formix::ReportError(E_INVALIDARG, IID_ITable,
                               L"Invalid where clause \"" + Shorten(clause) + L"\": " + parser.Error() + L".", L"Tabulon");
  }
  if (checker) {
    BString b(clause);
    HRESULT hr = checker->CheckWhereClause(b);
    if (FAILED(hr)) return hr;
  }
  out = String(clause);
  return S_OK;
}

String CombineWhereClausesByANDCondition(const std::vector<std::wstring>& clauses) {
  std::vector<std::wstring> kept;
  for (const auto& c : clauses) {
    if (!tabulon::TrimBlanks(c).empty()) kept.push_back(c);
  }
  if (kept.size() == 1) return String(kept[0]);
  std::wstring result;
  for (const auto& c : kept) {
    if (!result.empty()) result += L" AND ";
    result += L"(" + c + L")";
  }
  return String(result);
}

String QualifyFieldName(ITable* table, const wchar_t* fieldName) {
  std::wstring name = fieldName ? fieldName : L"";
  if (!table || name.find(L'.') != std::wstring::npos) return String(name);
  ComPtr<IDataset> dataset;
  BString tableName;
  if (FAILED(table->QueryInterface(IID_IDataset, dataset.OutVoid())) || !dataset || FAILED(dataset->get_Name(&tableName)) ||
      tableName.IsEmpty()) {
    return String(name);
  }
  return String(tableName.str() + L"." + name);
}

HRESULT CheckFieldList(const wchar_t* fields) {
  std::wstring text = tabulon::TrimBlanks(fields ? fields : L"");
  auto refuse = [&](const wchar_t* why) {
    return formix::ReportError(E_INVALIDARG, IID_ISQLCheck, L"Invalid field list \"" + Shorten(text) + L"\": " + why + L".", L"Tabulon");
  };
  if (text.empty() || text == L"*") return S_OK;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(L',', start);
    std::wstring item = tabulon::TrimBlanks(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    if (item.empty()) return refuse(L"empty name");
    if (!tabulon::IsPlainName(item)) return refuse(L"only names are allowed");
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return S_OK;
}

const wchar_t* const c_shapeAttributeExtensions[] = {L"_Length", L"_Area", L".STLength()", L".STArea()", L"_LEN", L"_AREA"};
const int c_shapeAttributeExtensionCount = static_cast<int>(sizeof(c_shapeAttributeExtensions) / sizeof(c_shapeAttributeExtensions[0]));

}  // namespace GdbCoreUtil
