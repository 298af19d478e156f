/*
 * Keeps workspace layer names, layer numbers, records and field descriptions in memory behind COM
 * interfaces. A workspace item holds three independent collections: names and numbers are read
 * back by position in the order added, records by layer name. Text is copied in on each setter and
 * handed out as a fresh BSTR through CopyText, so the caller frees what it receives. The
 * registrations at the end tie the classes, hidden in an unnamed namespace, to the class registry.
 */
#include "Carto/WorkspaceItems.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <Qzbase/BString.h>

#include "CartoRegistration.h"

namespace {

// SysAllocString stops at the first null character, so text with an embedded null comes out
// shortened. An empty string still yields a non-null BSTR, which is why null can stand for a
// failed allocation.
HRESULT CopyText(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocString(text.c_str());
  return *out ? S_OK : E_OUTOFMEMORY;
}

class WorkspaceItem
    : public QzObject<IWorkspaceItemLayerNames, IWorkspaceItemLayerNumbers, IWorkspaceItemLayerRecords> {
 public:
  HRESULT AddLayerName(BSTR layerName, BSTR datasetName) override {
    // A null name is stored as empty text and duplicates are kept, so each call adds one entry.
    names_.emplace_back(layerName ? layerName : L"", datasetName ? datasetName : L"");
    return S_OK;
  }
  HRESULT get_LayerNameCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(names_.size());
    return S_OK;
  }
  HRESULT GetLayerName(LONG index, BSTR* layerName, BSTR* datasetName) override {
    if (!layerName || !datasetName) return E_POINTER;
    *layerName = *datasetName = nullptr;
    // The sign is tested before the cast; as a size_t, -1 would become a huge value.
    if (index < 0 || static_cast<size_t>(index) >= names_.size()) return E_INVALIDARG;
    HRESULT hr = CopyText(names_[size_t(index)].first, layerName);
    return SUCCEEDED(hr) ? CopyText(names_[size_t(index)].second, datasetName) : hr;
  }
  HRESULT AddLayerNumber(LONG number, BSTR datasetName) override {
    numbers_.emplace_back(number, datasetName ? datasetName : L"");
    return S_OK;
  }
  HRESULT get_LayerNumberCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(numbers_.size());
    return S_OK;
  }
  HRESULT GetLayerNumber(LONG index, LONG* number, BSTR* datasetName) override {
    if (!number || !datasetName) return E_POINTER;
    *datasetName = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= numbers_.size()) return E_INVALIDARG;
    *number = numbers_[size_t(index)].first;
    return CopyText(numbers_[size_t(index)].second, datasetName);
  }
  HRESULT AttachLayerRecord(BSTR layerName, IUnknown* record) override {
    // A second record under the same name replaces the first. A null record still creates an
    // entry, so it counts in get_LayerRecordCount although GetLayerRecord answers S_FALSE for it.
    records_[layerName ? layerName : L""] = ComPtr<IUnknown>(record);
    return S_OK;
  }
  HRESULT get_LayerRecordCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(records_.size());
    return S_OK;
  }
  HRESULT GetLayerRecord(BSTR layerName, IUnknown** record) override {
    if (!record) return E_POINTER;
    *record = nullptr;
    auto found = records_.find(layerName ? layerName : L"");
    if (found == records_.end() || !found->second) return S_FALSE;
    return ComPtr<IUnknown>(found->second).CopyTo(record);
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> names_;
  std::vector<std::pair<LONG, std::wstring>> numbers_;
  std::map<std::wstring, ComPtr<IUnknown>> records_;
};

class WorkspaceLayerList : public carto::ListHolder<IWorkspaceLayerList, IUnknown> {};

class LayerRecord : public QzObject<ILayerRecord> {
  CARTO_LAYER_RECORD_PROPERTIES(CARTO_IMPLEMENT)
};

class FieldRecord : public QzObject<IFieldRecord> {
 public:
  HRESULT SetFieldInfo(BSTR name, BSTR alias, VARIANT_BOOL visible) override {
    name_ = name ? name : L"";
    alias_ = alias ? alias : L"";
    // Any non-zero flag is stored as VARIANT_TRUE, so 1 reads back as -1.
    visible_ = visible ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_Name(BSTR* name) override { return CopyText(name_, name); }
  HRESULT get_Alias(BSTR* alias) override { return CopyText(alias_, alias); }
  HRESULT get_Visible(VARIANT_BOOL* visible) override {
    if (!visible) return E_POINTER;
    *visible = visible_;
    return S_OK;
  }

 private:
  std::wstring name_, alias_;
  VARIANT_BOOL visible_ = VARIANT_TRUE;
};

class FieldRecordList : public carto::ListHolder<IFieldRecordList, IFieldRecord> {};

}  // namespace

CARTO_REGISTER(WorkspaceItem);
CARTO_REGISTER(WorkspaceLayerList);
CARTO_REGISTER(LayerRecord);
CARTO_REGISTER(FieldRecordList);
CARTO_REGISTER(FieldRecord);
