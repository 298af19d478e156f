/*
 * Opens a project document and hands out its maps by index, along with the active one. Open
 * gathers the maps in local variables and stores them in the members as its last step. The getters
 * read only those members, so they report failure until an Open has succeeded.
 */
#include <Servimo/MapDocument.h>

#include <vector>

#include <Modelra/ProjectDocument.h>
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

namespace {

class MapDocument final : public QzObject<IMapDocument> {
 public:
  HRESULT Open(BSTR path, BSTR password) override {
    // Cleared before any check, so a failed Open leaves the object empty instead of still serving
    // the previous project.
    document_ = nullptr;
    maps_.clear();
    active_ = -1;
    // A null or empty password is accepted; a non-empty one is refused.
    if (!path || !*path || (password && *password)) return E_INVALIDARG;
    ComPtr<IProjectDocument> document;
    HRESULT hr = QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, document.OutVoid());
    if (FAILED(hr)) return hr;
    if (!document) return E_FAIL;
    if (FAILED(hr = document->Open(path, 0))) return hr;
    ComPtr<ICIMRepository> repository = document.As<ICIMRepository>();
    ComPtr<IEnumCIMItems> items;
    if (FAILED(hr = document->GetItems(ovraProjectItemMap, &items))) return hr;
    BString wanted;
    ComPtr<IProjectDocumentProperties> properties;
    if (SUCCEEDED(document->get_DocumentProperties(&properties)) && properties)
      properties->get_DefaultMapName(wanted.Out());
    std::vector<ComPtr<IMEMap>> maps;
    LONG active = -1;
    if (items) items->Reset();
    for (ComPtr<IUnknown> item; items && items->Next(&item) == S_OK && item; item = nullptr) {
      ComPtr<ICIMMapDefinition> definition = item.As<ICIMMapDefinition>();
      if (!definition) continue;
      ComPtr<IMEMap> map;
      if (FAILED(hr = CreateMEMap(definition, repository, &map))) return hr;
      if (!map) return E_FAIL;
      BString name;
      definition->get_Name(name.Out());
      // The first map of the default name wins. The index counts maps kept, not project items: if
      // the first item has no map definition and the next two are A and B, B gets 1.
      if (active < 0 && !wanted.IsEmpty() && name.str() == wanted.str()) active = static_cast<LONG>(maps.size());
      maps.push_back(std::move(map));
    }
    // Without a name match the first map is active; a project without maps keeps -1, so it opens
    // with S_OK but get_ActiveViewMap fails.
    if (active < 0 && !maps.empty()) active = 0;
    document_ = document;
    maps_ = std::move(maps);
    active_ = active;
    return S_OK;
  }

  HRESULT get_MapCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(maps_.size());
    return document_ ? S_OK : E_FAIL;
  }

  HRESULT get_Map(LONG index, IMEMap** map) override {
    if (!map) return E_POINTER;
    *map = nullptr;
    if (!document_) return E_FAIL;
    // The sign is tested first because a negative index would become a huge size_t.
    if (index < 0 || static_cast<size_t>(index) >= maps_.size()) return E_INVALIDARG;
    return maps_[static_cast<size_t>(index)].CopyTo(map);
  }

  HRESULT get_ActiveViewMap(IMEMap** map) override {
    if (!map) return E_POINTER;
    *map = nullptr;
    if (!document_ || active_ < 0) return E_FAIL;
    return maps_[static_cast<size_t>(active_)].CopyTo(map);
  }

 private:
  ComPtr<IProjectDocument> document_;  // keeps the maps' repository
  std::vector<ComPtr<IMEMap>> maps_;
  LONG active_ = -1;
};

const QzClassRegistrar kMapDocument(servimo::CLSID_MapDocument, L"MapDocument", &QzCreateObjectOf<MapDocument>);

}  // namespace
