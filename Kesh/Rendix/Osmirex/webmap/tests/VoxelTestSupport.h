// What the voxel layer tests share: the first voxel layer of a document and the bytes a repository stores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <ole/comptr.h>
#include <ole/oleauto.h>

// Returns the first match in list order, without looking into groups. Items that cannot be read or
// are of another type are passed over; a null document, a failed call or no match gives an empty
// pointer.
inline ComPtr<ICIMVoxelLayerDefinition> FindVoxelLayer(ICIMMapDocument* document) {
  ComPtr<IArrayOfCIMDefinition> definitions;
  LONG count = 0;
  if (!document || document->get_LayerDefinitions(&definitions) != S_OK || !definitions) return {};
  definitions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    if (definitions->get_Item(i, &definition) == S_OK)
      if (auto voxel = Kesh::As<ICIMVoxelLayerDefinition>(definition.get())) return voxel;
  }
  return {};
}

// Gives an empty vector when the reference or its data is missing, so callers check for emptiness.
inline std::vector<std::uint8_t> StoredBytes(ICIMRepository* repository, const std::wstring& uri) {
  ComPtr<ICIMBinaryReference> reference;
  SAFEARRAY* data = nullptr;
  if (repository->GetBinaryReference(uri.c_str(), reference.GetAddressOf()) != S_OK || !reference ||
      reference->get_Data(&data) != S_OK || !data)
    return {};
  // The element count of the first dimension is taken as the byte count. The bytes are copied
  // before the array is destroyed.
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(data->pvData),
                                  static_cast<std::uint8_t*>(data->pvData) + data->rgsabound[0].cElements);
  SafeArrayDestroy(data);
  return bytes;
}
