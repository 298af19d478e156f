#include "Mervel/ObjectIdentifierSetUtil.h"

#include <set>
#include <vector>

#include <Mervel/RepositoryUtil.h>
#include <Qzbase/ClassRegistry.h>

namespace Kesh::ObjectIdentifierSetUtil {

HRESULT CreateBinaryReference(IFIDSet* ids, ICIMBinaryReference** reference) {
  if (!reference) return E_POINTER;
  *reference = nullptr;
  if (!ids) return E_POINTER;
  std::set<LONGLONG> sorted;
  ids->Reset();
  for (LONGLONG id = 0; ids->Next(&id) == S_OK;) sorted.insert(id);
  std::vector<unsigned char> bytes;
  bytes.reserve(sorted.size() * 8);
  for (LONGLONG id : sorted)
    for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<unsigned char>((static_cast<unsigned long long>(id) >> shift) & 0xFF));
  const std::wstring uri = RepositoryUtil::CreateGUIDRepositoryPath(L"selection");
  ComPtr<ICIMBinaryReference> made;
  HRESULT hr = QzCreateInstance(CLSID_CIMBinaryReference, nullptr, CLSCTX_ALL, IID_ICIMBinaryReference, made.OutVoid());
  if (FAILED(hr) || !made || uri.empty()) return E_FAIL;
  SAFEARRAY* data = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!data) return E_OUTOFMEMORY;
  if (!bytes.empty()) {
    void* raw = nullptr;
    if (FAILED(hr = SafeArrayAccessData(data, &raw))) {
      SafeArrayDestroy(data);
      return hr;
    }
    std::copy(bytes.begin(), bytes.end(), static_cast<unsigned char*>(raw));
    SafeArrayUnaccessData(data);
  }
  hr = made->put_Data(data);
  SafeArrayDestroy(data);
  if (SUCCEEDED(hr)) hr = made->put_URI(uri.c_str());
  if (SUCCEEDED(hr)) hr = made->put_Name(L"ObjectIdSet");
  if (FAILED(hr)) return hr;
  *reference = made.Detach();
  return S_OK;
}

}  // namespace Kesh::ObjectIdentifierSetUtil
