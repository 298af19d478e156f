// What a map service's "serviceInfo" says about the data-warehouse datasets it
// generates, read from its JSON text:
//   {"usesCdwData": true, "layersToCreateMVsFor": [0, 2], "layersToCreateSnapshotsFor": [3]}
// Missing members mean false and no layers.
#pragma once

#include <cstdint>
#include <vector>

#include <ole/oleauto.h>

class CdwMapServiceInfo {
 public:
  // E_INVALIDARG (with error info) for text that is not such an object, a member of the
  // wrong kind or a layer id that is not a 32-bit integer.
  static HRESULT FromJsonString(const wchar_t* json, CdwMapServiceInfo* info);

  bool GetUsesCdwData() const { return usesCdwData_; }
  // Layers for which materialized views are created.
  const std::vector<int32_t>& GetLayersToCreateMVsFor() const { return mvLayers_; }
  const std::vector<int32_t>& GetLayersToCreateSnapshotsFor() const { return snapshotLayers_; }

 private:
  bool usesCdwData_ = false;
  std::vector<int32_t> mvLayers_;
  std::vector<int32_t> snapshotLayers_;
};
