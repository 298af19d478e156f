// Attachment tables "<table>__ATTACH" and their field mapping.
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

#include "AttachmentManagerImpl.h"
#include "TableExtras.h"
#include "TearOff.h"

namespace tabulon {
namespace {

constexpr const char* kAttachSuffix = "__ATTACH";
constexpr const wchar_t* kParentKey = L"REL_OBJECTID";

class AttachmentInfo final : public QzObject<IAttachmentInfo, IAttachmentFieldMapping> {
 public:
  explicit AttachmentInfo(ComPtr<ITable> table) : table_(std::move(table)) {}

  HRESULT get_AttachmentTable(ITable** table) override {
    if (!table) return E_POINTER;
    return table_.CopyTo(table);
  }
  HRESULT get_ParentKeyFieldName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = BString(kParentKey).Detach();
    return S_OK;
  }
  HRESULT get_Field(LONG property, IField** field) override {
    if (!field) return E_POINTER;
    *field = nullptr;
    BString name;
    switch (property) {
      case kAttachmentName: name = BString(L"ATT_NAME"); break;
      case kAttachmentContentType: name = BString(L"CONTENT_TYPE"); break;
      case kAttachmentId: table_->get_OIDFieldName(&name); break;
      case kAttachmentGlobalId: name = BString(L"GLOBALID"); break;
      case kAttachmentSize: name = BString(L"DATA_SIZE"); break;
      case kAttachmentKeywords: name = BString(L"KEYWORDS"); break;
      case kAttachmentExifInfo: name = BString(L"EXIFINFO"); break;
      default: return S_FALSE;
    }
    LONG index = -1;
    table_->FindField(name, &index);
    if (index < 0) return S_FALSE;
    ComPtr<IFields> fields;
    table_->get_Fields(&fields);
    return fields->get_Field(index, field);
  }

 private:
  ComPtr<ITable> table_;
};

class TableAttachments final : public TearOff<ITableAttachments> {
 public:
  TableAttachments(IUnknown* owner, IWorkspace* workspace, std::string table)
      : TearOff(owner), workspace_(workspace), table_(std::move(table)) {}

  HRESULT get_HasAttachments(VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    *has = table_.empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_AttachmentInfo(IAttachmentInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (table_.empty()) return S_FALSE;
    ComPtr<ITable> table;
    HRESULT hr = workspace_->OpenTable(BString(ole::FromUtf8(table_)), &table);
    if (FAILED(hr)) return hr;
    *info = QzMakeObject<AttachmentInfo, IAttachmentInfo>(table).Detach();
    return *info ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_AttachmentManager(IAttachmentManager** manager) override {
    if (!manager) return E_POINTER;
    *manager = nullptr;
    if (table_.empty()) return S_FALSE;
    ComPtr<ITable> table, parent;
    HRESULT hr = workspace_->OpenTable(BString(ole::FromUtf8(table_)), &table);
    if (SUCCEEDED(hr)) hr = owner_->QueryInterface(IID_ITable, parent.OutVoid());
    if (FAILED(hr)) return hr;
    return CreateAttachmentManager(parent, table, manager);
  }

 private:
  ComPtr<IWorkspace> workspace_;
  std::string table_;
};

}  // namespace

std::string AttachmentTableName(GdalSource& source, const std::string& layer) {
  std::string name = layer + kAttachSuffix;
  if (layer.size() >= 8 && EQUAL(layer.c_str() + layer.size() - 8, kAttachSuffix)) return "";
  OGRLayer* found = source.dataset->GetLayerByName(name.c_str());
  return found ? found->GetName() : "";
}

HRESULT CreateTableAttachments(IUnknown* owner, IWorkspace* workspace, const std::string& attachmentTable, void** out) {
  auto* attachments = new (std::nothrow) TableAttachments(owner, workspace, attachmentTable);
  if (!attachments) return E_OUTOFMEMORY;
  *out = static_cast<ITableAttachments*>(attachments);
  return S_OK;
}

}  // namespace tabulon
