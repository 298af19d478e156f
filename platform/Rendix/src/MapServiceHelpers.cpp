#include "Rendix/MapServiceHelpers.h"

#include <string>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Tabulon/GdbCoreUtil.h>

namespace MapServiceHelpers {
namespace {

thread_local std::wstring t_user;

// The owner field of a table: the editor-tracking creator field.
std::wstring OwnerField(ITable* table) {
  if (!table) return L"";
  ComPtr<IFields> fields;
  if (FAILED(table->get_Fields(&fields)) || !fields) return L"";
  for (const wchar_t* candidate : {L"created_user", L"Creator"}) {
    LONG index = -1;
    if (SUCCEEDED(fields->FindField(BString(candidate), &index)) && index >= 0) {
      ComPtr<IField> field;
      BString name;
      fields->get_Field(index, &field);
      field->get_Name(&name);
      return name.str();
    }
  }
  return L"";
}


}  // namespace

HRESULT GetSafeWhereClause(bool enforceSQL92, ITable* table, const wchar_t* where, String& out) {
  return GdbCoreUtil::ValidateWhereClauseEx(enforceSQL92, nullptr, table, where, out);
}

HRESULT GetLoggedInUsername(BSTR* name) {
  if (!name) return E_POINTER;
  *name = BString(t_user).Detach();
  return S_OK;
}

void SetLoggedInUsername(const wchar_t* name) { t_user = name ? name : L""; }

bool UpdateWhereClauseForOwnershipAccessControl(ITable* table, const wchar_t* where, const wchar_t* user, String& out,
                                                bool ignoreOwnership) {
  std::wstring clause = where ? where : L"";
  out = String(clause);
  std::wstring field = OwnerField(table);
  if (ignoreOwnership || field.empty()) return false;
  std::wstring name = user ? user : L"";
  // Control characters never belong to a user name; such a name owns nothing.
  bool usable = !name.empty() && name.find_first_of(std::wstring(L"\0\r\n", 3)) == std::wstring::npos;
  std::wstring test = usable ? L"\"" + field + L"\" = " + MapServiceHelpers::QuotedLiteral(name) : L"1 = 0";
  size_t b = clause.find_first_not_of(L" \t\r\n");
  out = String(b == std::wstring::npos ? test : L"(" + clause + L") AND (" + test + L")");
  return true;
}

String ConvertRelRoleToXMLString(long role) {
  static const wchar_t* const names[] = {L"ovraRelRoleAny", L"ovraRelRoleOrigin", L"ovraRelRoleDestination"};
  return String(role >= 1 && role <= 3 ? names[role - 1] : L"");
}

String ConvertCardinalityToXMLString(long cardinality) {
  static const wchar_t* const names[] = {L"ovraRelCardinalityOneToOne", L"ovraRelCardinalityOneToMany",
                                         L"ovraRelCardinalityManyToMany"};
  return String(cardinality >= 1 && cardinality <= 3 ? names[cardinality - 1] : L"");
}

}  // namespace MapServiceHelpers

std::wstring MapServiceHelpers::QuotedLiteral(const std::wstring& text) {
  std::wstring out = L"'";
  for (wchar_t c : text) {
    if (c == L'\'') out += L'\'';
    out += c;
  }
  return out + L"'";
}
