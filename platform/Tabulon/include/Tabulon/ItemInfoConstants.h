// Property names of an item's descriptive texts in a metadata document (Qzbase MetadataDocument.h):
// element paths below the root "metadata".
#pragma once

namespace ItemInfoConstants {

extern const wchar_t* const c_iteminfo_title;      // "title"
extern const wchar_t* const c_iteminfo_desc;       // "description"
extern const wchar_t* const c_iteminfo_tags;       // "tags": comma-separated
extern const wchar_t* const c_iteminfo_tags_iso;   // "keywords": comma-separated, read without "tags"
extern const wchar_t* const c_iteminfo_snip;       // "summary"
extern const wchar_t* const c_iteminfo_credits;    // "credits"
extern const wchar_t* const c_iteminfo_constrain;  // "useLimitation"

}  // namespace ItemInfoConstants
