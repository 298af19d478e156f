/*
 * Turns the request's time relation keyword into its numeric code, by a scan of a small table that
 * ignores letter case.
 */
#include "rest/TimeRelation.h"

#include <cwctype>

#include <Qzbase/BString.h>

namespace ovra {
namespace {

bool EqualsNoCase(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b)
    if (std::towlower(*a) != std::towlower(*b)) return false;
  // Both texts must end together; otherwise "ovraTimeRelationOverlaps" would match the longer
  // keyword that begins with it.
  return !*a && !*b;
}

}  // namespace

void ParseTimeRelation(IJSONObject* input, int32_t* code, bool* given) {
  if (!input || !code || !given) return;
  BString text;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input->GetString(BString(L"timeRelation"), text.Out(), &found)) || !found || text.IsEmpty()) return;
  static constexpr struct {
    const wchar_t* keyword;
    int32_t code;
  } kKeywords[] = {{L"ovraTimeRelationOverlaps", kTimeRelationOverlaps},
                   {L"ovraTimeRelationOverlapsStartWithinEnd", kTimeRelationOverlapsStartWithinEnd},
                   {L"ovraTimeRelationAfterStartOverlapsEnd", kTimeRelationAfterStartOverlapsEnd},
                   {L"ovraTimeRelationWithin", kTimeRelationWithin}};
  // An unknown keyword falls out of the loop without an error, so a caller that must tell it from
  // a default has to look at `*given`.
  for (const auto& entry : kKeywords) {
    if (EqualsNoCase(text.c_str(), entry.keyword)) {
      *code = entry.code;
      *given = true;
      return;
    }
  }
}

}  // namespace ovra
