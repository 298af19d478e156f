/*
 * Puts the binary references that a scene's layers name into a repository, and lists the reference
 * paths a document needs. Both functions walk the document's definitions and leave finding the
 * names inside a definition to Kesh::RepositoryUtil. A named path is listed only when the document
 * or the repository has a reference for it.
 */
#include "webmap/SceneBinaryReferences.h"

#include <set>

#include <Mervel/CIMValues.h>
#include <Mervel/RepositoryBinaryReferences.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>

namespace ovra {
namespace {

// Adds to `found`, so one set can gather several arrays and a path named twice is kept once. Null
// arrays and unreadable items are skipped.
void CollectFromArray(IArrayOfCIMDefinition* definitions, std::set<std::wstring>& found) {
  LONG count = 0;
  if (!definitions || FAILED(definitions->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    if (FAILED(definitions->get_Item(i, definition.GetAddressOf())) || !definition) continue;
    for (std::wstring& path : Kesh::RepositoryUtil::NamedBinaryReferencePaths(definition.get()))
      found.insert(std::move(path));
  }
}

}  // namespace

void TransferSceneBinaryReferences(ICIMMapDocument* document, ICIMRepository* repository) {
  ComPtr<IArrayOfCIMBinaryReference> references;
  ComPtr<IArrayOfCIMDefinition> definitions;
  LONG count = 0;
  if (!document || !repository || document->get_BinaryReferences(references.GetAddressOf()) != S_OK || !references ||
      document->get_LayerDefinitions(definitions.GetAddressOf()) != S_OK || !definitions ||
      FAILED(definitions->get_Count(&count)))
    return;
  // One set serves the calls for all layers, so what one call records is there for the next.
  std::set<std::wstring> transferred;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    // A layer that fails does not stop the others. The thread's error info is cleared, since no
    // failure is reported to the caller.
    if (SUCCEEDED(definitions->get_Item(i, definition.GetAddressOf())) && definition &&
        FAILED(Kesh::RepositoryUtil::TransferOnlineBinaryReferences(definition.get(), repository, references.get(),
                                                                    transferred)))
      SetErrorInfo(0, nullptr);
  }
}

std::vector<std::wstring> CollectSceneBinaryReferencePaths(ICIMMapDocument* document, ICIMRepository* repository) {
  std::set<std::wstring> paths;
  if (!document) return {};
  // Kept apart from the result because the named paths are checked against it below.
  std::set<std::wstring> own;
  ComPtr<IArrayOfCIMBinaryReference> references;
  LONG count = 0;
  if (document->get_BinaryReferences(references.GetAddressOf()) == S_OK && references &&
      SUCCEEDED(references->get_Count(&count))) {
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMBinaryReference> reference;
      BString uri;
      if (SUCCEEDED(references->get_Item(i, reference.GetAddressOf())) && reference &&
          reference->get_URI(uri.Out()) == S_OK && !uri.IsEmpty())
        own.insert(uri.str());
    }
  }
  paths.insert(own.begin(), own.end());

  std::set<std::wstring> named;
  for (auto get : {&ICIMMapDocument::get_MapDefinitions, &ICIMMapDocument::get_LayerDefinitions,
                   &ICIMMapDocument::get_TableDefinitions}) {
    ComPtr<IArrayOfCIMDefinition> definitions;
    if ((document->*get)(definitions.GetAddressOf()) == S_OK) CollectFromArray(definitions.get(), named);
  }
  // The document's own URIs are tried first, so the repository is asked only about the rest. If
  // the document holds A, the repository holds B and the definitions name A, B and C, the result
  // is A and B.
  for (const std::wstring& path : named) {
    ComPtr<ICIMBinaryReference> reference;
    if (own.count(path) ||
        (repository && repository->GetBinaryReference(path.c_str(), reference.GetAddressOf()) == S_OK && reference))
      paths.insert(path);
  }
  return {paths.begin(), paths.end()};
}

}  // namespace ovra
