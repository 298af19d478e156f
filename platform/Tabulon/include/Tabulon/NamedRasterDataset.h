// The IDataset side of a raster read from a file: its name, the raster type and no workspace.
#pragma once

#include <string>
#include <utility>

#include <Qzbase/QzObject.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/Table.h>

namespace tabulon {

template <class... Interfaces>
class NamedRasterDataset : public QzObject<IDataset, Interfaces...> {
 public:
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = SysAllocString(name_.c_str());
    return S_OK;
  }
  HRESULT get_Type(LONG* type) override {
    if (!type) return E_POINTER;
    *type = kDatasetRasterDataset;
    return S_OK;
  }
  HRESULT get_Workspace(IWorkspace** workspace) override {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    return S_FALSE;
  }

 protected:
  explicit NamedRasterDataset(std::wstring name) : name_(std::move(name)) {}

 private:
  std::wstring name_;
};

}  // namespace tabulon
