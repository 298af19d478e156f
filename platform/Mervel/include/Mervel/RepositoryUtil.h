// Repository helpers of the mapping core.
#pragma once

#include <cstdint>
#include <string>

#include <ole/oleauto.h>

struct IJSONObject;
struct IPropertySet;
struct ICIMRepository;
struct ICIMSymbol;
struct IMemoryBlobStream;

namespace Kesh::RepositoryUtil {

// The map service definition version this platform writes (its CIM version): four
// numbers, the build first and the major version last ("3.1.0" is {0, 0, 1, 3}).
struct MSDVersionInfo {
  int32_t build = 0, patch = 0, minor = 0, major = 0;
  static MSDVersionInfo GetCurrentVersion();
};

// Runs the translator the option set holds under "Translator" (an ICIMJSONTranslator)
// over the CIM JSON in place. No options or no translator: S_OK, the JSON unchanged.
// A "Translator" that is no translator: E_INVALIDARG.
HRESULT RunTranslators(IJSONObject* json, IPropertySet* options);

// A new random GUID as text into `text` (the previous text freed): with `digitsOnly` its 32
// upper-case hex digits alone, so that it can end a plain field name; otherwise in braces
// with hyphens. E_POINTER without `text`, E_OUTOFMEMORY when the text cannot be made.
HRESULT CreateGUIDString(BSTR* text, bool digitsOnly);

// Whether `uri` names data kept in a document's repository ("CIMPATH=" followed by a path).
bool IsCIMPath(const wchar_t* uri);

// A new unique repository URI: "CIMPATH=" followed by `folder` and "/" (when given and not
// empty), 32 lower-case hex digits of a new GUID and ".json". Empty when no GUID can be made.
std::wstring CreateGUIDRepositoryPath(const wchar_t* folder);

// Splits a repository path ("CIMPATH=" in any case, then "<folder>/<name><extension>") into its
// folder part as written (empty when the path has no folder), the file name without extension and
// the extension with its dot (empty without one). False, the three emptied, for a text that is no
// repository path or ends in a separator.
bool GetArchiveFolderFileNameAndExtensionFromRepositoryPath(const wchar_t* path, std::wstring* folder,
                                                            std::wstring* fileName, std::wstring* extension);

// Moves the data a symbol keeps in a document's repository into the symbol: every picture
// marker, fill and stroke (also in the symbols of vector markers' graphics and of text
// symbols) whose URL is a repository path gets the bytes of that binary reference as a data
// URL ("data:image/png;base64,..."). `definitionFile` (the document object the data is
// written for) is not read. S_OK when nothing is kept there; E_POINTER without a symbol;
// E_FAIL when a referenced item is missing or empty (the symbol may be changed in part).
HRESULT UnrepositorizeAndEncodeSymbolWithRepoInstance(ICIMRepository* repository, IUnknown* definitionFile,
                                                      ICIMSymbol* symbol);

// A new memory blob stream holding the bytes of base64 text (blanks and line breaks between
// characters allowed). E_POINTER without text or out; E_INVALIDARG for text that is not base64,
// decodes to nothing or to more than 64 MiB.
HRESULT Base64ToBlob(const wchar_t* text, IMemoryBlobStream** blob);

}  // namespace Kesh::RepositoryUtil
