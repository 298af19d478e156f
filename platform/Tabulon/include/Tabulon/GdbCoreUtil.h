// Where-clause safety and small helpers of the geodatabase core.
//
// The where-clause grammar accepted (case-insensitive keywords):
//   condition  := term { OR term }            term := factor { AND factor }
//   factor     := NOT factor | ( condition ) | predicate
//   predicate  := expr [NOT] BETWEEN expr AND expr | expr [NOT] IN ( expr {, expr} )
//               | expr [NOT] LIKE expr [ESCAPE 'c'] | expr IS [NOT] NULL
//               | expr (= | <> | != | < | <= | > | >=) expr
//   expr       := arithmetic (+ - * / and unary -) over field names, numbers, 'text'
//                 literals ('' for a quote), DATE 'yyyy-mm-dd', TIMESTAMP '...',
//                 parentheses and the functions of the fixed list (see README.md).
// Refused: ; -- /* */ #, subqueries and statements (SELECT, UNION, DROP, ...), unknown
// functions, unknown fields (when a table is given), unbalanced quotes or parentheses,
// clauses longer than kMaxWhereClauseLength. A clause that passes is used unchanged.
#pragma once

#include <string>

#include <ole/oleauto.h>

#include <Formix/SpatialReference.h>
#include <Qzbase/String.h>
#include <Qzbase/WKSEnvelope.h>

#include "Tabulon/SQLCheck.h"
#include "Tabulon/Table.h"

namespace GdbCoreUtil {

inline constexpr size_t kMaxWhereClauseLength = 64 * 1024;

// Whether the platform enforces SQL-92 (standardized) queries. Always S_OK.
HRESULT EnforceSQL92Validation(bool* enforce);
// The process-wide setting (the server's configuration); false by default.
void SetEnforceSQL92Validation(bool enforce);

// Validates `where` against `table` (its fields; null checks names for form only).
// `standardized` limits the functions to the SQL-92 list. On success `out` is the clause
// unchanged (empty stays empty) and the result S_OK; on refusal E_INVALIDARG with error info
// naming the clause and the reason, and `out` is left empty. `checker`, when given, must
// also accept the clause.
HRESULT ValidateWhereClauseEx(bool standardized, ISQLCheck* checker, ITable* table, const wchar_t* where,
                              String& out);

// "(a) AND (b) ..." of the non-empty clauses, in order; one clause alone stays as it is.
String CombineWhereClausesByANDCondition(const std::vector<std::wstring>& clauses);

// "table.field" for a field of a table; the name alone when the table has no name or the
// name is already qualified.
String QualifyFieldName(ITable* table, const wchar_t* fieldName);

// The field-list check: "*" or a comma-separated list of names.
HRESULT CheckFieldList(const wchar_t* fields);

// The shape length and shape area fields of a feature class ("<shape><ext>" or
// "<ext>(<shape>)" of c_shapeAttributeExtensions), empty when it has none; the two names.
std::vector<std::wstring> GetSpecialFields(IFeatureClass* featureClass);
// Each special field name in `text` (as a whole name, ignoring case) becomes a placeholder
// name that parsers take as a plain field ("SPECIAL_FIELD_1", ...), and back when
// `toPlaceholders` is false.
String ReplaceSpecialFields(const wchar_t* text, const std::vector<std::wstring>& names, bool toPlaceholders);

// Shape attribute suffixes: a field "<shape><ext>" or "<ext>(<shape>)" is derived from the
// shape (length and area).
extern const wchar_t* const c_shapeAttributeExtensions[];
extern const int c_shapeAttributeExtensionCount;

// The horizon of a spatial reference, where its coordinates are valid: `geographic` gets the
// longitude/latitude box of its recorded area of use (the whole globe when none is recorded,
// and always for a geographic system), `horizon` that box in the reference's own coordinates;
// `limited` is set true when the box is a recorded area of use (left as it is otherwise).
// E_POINTER without a reference or an out-box; E_INVALIDARG for the unknown coordinate system
// and for a box that does not transform.
HRESULT GetHorizon(ISpatialReference* sr, WKSEnvelope* geographic, WKSEnvelope* horizon, bool* limited);

}  // namespace GdbCoreUtil
