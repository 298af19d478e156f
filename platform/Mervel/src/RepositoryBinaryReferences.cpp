#include <Mervel/RepositoryBinaryReferences.h>

#include <algorithm>

#include <ole/comptr.h>

#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/ValueArrays.h>

namespace Kesh::RepositoryUtil {

namespace {

constexpr wchar_t kQuotedCIMPath[] = L"\"CIMPATH=";

std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

bool Holds(ICIMRepository* repository, const std::wstring& uri) {
  ComPtr<ICIMBinaryReference> held;
  const bool found = repository && SUCCEEDED(repository->GetBinaryReference(uri.c_str(), held.GetAddressOf())) && held;
  if (!found) SetErrorInfo(0, nullptr);
  return found;
}

bool Contains(IStringArray* array, const std::wstring& text) {
  LONG count = 0;
  if (!array || FAILED(array->get_Count(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    BString element;
    if (SUCCEEDED(array->get_Element(i, element.Out())) && Text(element.get()) == text) return true;
  }
  return false;
}

}  // namespace

std::vector<std::wstring> NamedBinaryReferencePaths(IUnknown* object) {
  std::vector<std::wstring> paths;
  ComPtr<ICIMObject> cim;
  BString json;
  if (!object || FAILED(object->QueryInterface(IID_ICIMObject, cim.OutVoid())) || !cim ||
      FAILED(cim->ToJSON(json.Out())))
    return paths;
  // Repository paths hold no escapes: a path runs from its quote to the next one.
  const std::wstring text = Text(json.get());
  for (size_t at = text.find(kQuotedCIMPath); at != std::wstring::npos; at = text.find(kQuotedCIMPath, at + 1)) {
    const size_t end = text.find(L'"', at + 1);
    if (end == std::wstring::npos) break;
    std::wstring path = text.substr(at + 1, end - at - 1);
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
  }
  return paths;
}

HRESULT TransferOnlineBinaryReferences(IUnknown* definition, ICIMRepository* repository,
                                       IArrayOfCIMBinaryReference* online, std::set<std::wstring>& transferred) {
  if (!definition || !repository) return E_POINTER;
  const std::vector<std::wstring> named = NamedBinaryReferencePaths(definition);
  LONG count = 0;
  if (named.empty() || !online || FAILED(online->get_Count(&count))) return S_OK;
  HRESULT result = S_OK;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMBinaryReference> reference;
    BString uri;
    if (FAILED(online->get_Item(i, reference.GetAddressOf())) || !reference || FAILED(reference->get_URI(uri.Out())))
      continue;
    const std::wstring name = Text(uri.get());
    if (name.empty() || std::find(named.begin(), named.end(), name) == named.end()) continue;
    if (transferred.count(name) || Holds(repository, name)) {
      transferred.insert(name);
      continue;
    }
    const HRESULT hr = repository->AddBinaryReference(reference.get());
    if (SUCCEEDED(hr))
      transferred.insert(name);
    else
      result = hr;
  }
  return result;
}

HRESULT CollectBinaryReferenceCIMPaths(ICIMRepository* repository, IArray* definitions, IStringArray** paths) {
  if (!paths) return E_POINTER;
  *paths = nullptr;
  ComPtr<IStringArray> collected;
  HRESULT hr = QzCreateInstance(CLSID_StringArray, nullptr, CLSCTX_ALL, IID_IStringArray, collected.OutVoid());
  if (FAILED(hr) || !collected) return FAILED(hr) ? hr : E_FAIL;
  LONG count = 0;
  if (repository && definitions && SUCCEEDED(definitions->get_Count(&count))) {
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IUnknown> definition;
      if (FAILED(definitions->get_Element(i, definition.GetAddressOf())) || !definition) continue;
      for (const std::wstring& path : NamedBinaryReferencePaths(definition.get()))
        if (!Contains(collected.get(), path) && Holds(repository, path)) collected->Add(BString(path.c_str()));
    }
  }
  *paths = collected.Detach();
  return S_OK;
}

HRESULT MergeBinaryReferenceCollections(IStringArray* collected, const std::set<std::wstring>& transferred,
                                        IStringArray* target) {
  if (!target) return E_POINTER;
  LONG count = 0;
  if (collected && SUCCEEDED(collected->get_Count(&count))) {
    for (LONG i = 0; i < count; ++i) {
      BString path;
      if (SUCCEEDED(collected->get_Element(i, path.Out())) && !Contains(target, Text(path.get())))
        target->Add(path);
    }
  }
  for (const std::wstring& path : transferred)
    if (!Contains(target, path)) target->Add(BString(path.c_str()));
  return S_OK;
}

}  // namespace Kesh::RepositoryUtil
