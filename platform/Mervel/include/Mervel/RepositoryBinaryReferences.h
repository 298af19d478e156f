// Binary references of definitions and the repository that keeps them.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <ole/oleauto.h>

struct IArray;
struct IArrayOfCIMBinaryReference;
struct ICIMRepository;
struct IStringArray;

namespace Kesh::RepositoryUtil {

// The "CIMPATH=" texts of the object's CIM JSON (a definition or any CIM object), each once, in order of
// first appearance; none for an object that is no CIM object.
std::vector<std::wstring> NamedBinaryReferencePaths(IUnknown* object);

// Moves the definition's online binary references into the repository: those of `online` (references
// kept outside any repository: a document's own, or those a conversion made) whose URI the definition
// names are added to the repository, and their URIs join `transferred`. `online` itself is left as it
// is. E_POINTER without a definition or a repository; S_OK when nothing names one; the repository's
// failure for a reference it refuses (the others still go).
HRESULT TransferOnlineBinaryReferences(IUnknown* definition, ICIMRepository* repository,
                                       IArrayOfCIMBinaryReference* online, std::set<std::wstring>& transferred);

// A new string array of the "CIMPATH=" texts that the objects of `definitions` name and that the
// repository holds, each once, in order of first appearance. E_POINTER without an out-pointer.
HRESULT CollectBinaryReferenceCIMPaths(ICIMRepository* repository, IArray* definitions, IStringArray** paths);

// Adds to `target` every text of `collected` (may be null), then of `transferred`, that it lacks.
HRESULT MergeBinaryReferenceCollections(IStringArray* collected, const std::set<std::wstring>& transferred,
                                        IStringArray* target);

}  // namespace Kesh::RepositoryUtil
