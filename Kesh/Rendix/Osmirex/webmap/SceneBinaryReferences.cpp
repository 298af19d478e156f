#include "webmap/SceneBinaryReferences.h"

#include <set>

#include <Mervel/CIMValues.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>

namespace ovra {
namespace {

constexpr wchar_t kCIMPathPrefix[] = L"\"CIMPATH=";

// The quoted "CIMPATH=..." texts of a JSON text (repository paths hold no escapes).
void CollectCIMPaths(const std::wstring& json, std::set<std::wstring>& found) {
  for (size_t at = json.find(kCIMPathPrefix); at != std::wstring::npos; at = json.find(kCIMPathPrefix, at + 1)) {
    const size_t end = json.find(L'"', at + 1);
    if (end == std::wstring::npos) return;
    found.insert(json.substr(at + 1, end - at - 1));
  }
}

void CollectFromArray(IArrayOfCIMDefinition* definitions, std::set<std::wstring>& found) {
  LONG count = 0;
  if (!definitions || FAILED(definitions->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    if (FAILED(definitions->get_Item(i, definition.GetAddressOf())) || !definition) continue;
    ComPtr<ICIMObject> object = Kesh::As<ICIMObject>(definition.get());
    BString json;
    if (object && SUCCEEDED(object->ToJSON(json.Out()))) CollectCIMPaths(json.str(), found);
  }
}

}  // namespace

std::vector<std::wstring> CollectSceneBinaryReferencePaths(ICIMMapDocument* document, ICIMRepository* repository) {
  std::set<std::wstring> paths;
  if (!document) return {};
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
  for (const std::wstring& path : named) {
    ComPtr<ICIMBinaryReference> reference;
    if (own.count(path) ||
        (repository && repository->GetBinaryReference(path.c_str(), reference.GetAddressOf()) == S_OK && reference))
      paths.insert(path);
  }
  return {paths.begin(), paths.end()};
}

}  // namespace ovra
