/*
 * Defines fixed text keys for an item's descriptive properties; the key can differ from the
 * constant's name, as c_iteminfo_snip is "summary".
 */
#include "Tabulon/ItemInfoConstants.h"

namespace ItemInfoConstants {

const wchar_t* const c_iteminfo_title = L"title";
const wchar_t* const c_iteminfo_desc = L"description";
const wchar_t* const c_iteminfo_tags = L"tags";
const wchar_t* const c_iteminfo_tags_iso = L"keywords";
const wchar_t* const c_iteminfo_snip = L"summary";
const wchar_t* const c_iteminfo_credits = L"credits";
const wchar_t* const c_iteminfo_constrain = L"useLimitation";

}  // namespace ItemInfoConstants
