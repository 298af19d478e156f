// "attachmentProperties" and "attachmentFields": which attachment properties the data
// keeps, and in which fields.
#include <array>

#include <Qzbase/String.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/JSONSerializerGdbImpl.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"
#include "json/TableSchema.h"

namespace ovra {
namespace {

struct AttachmentProperty {
  LONG id;
  const wchar_t* name;
  const wchar_t* upperName;
};

// The properties in the order they are listed.
constexpr std::array<AttachmentProperty, 7> kAttachmentProperties = {{
    {tabulon::kAttachmentId, L"id", L"ID"},
    {tabulon::kAttachmentGlobalId, L"globalid", L"GLOBALID"},
    {tabulon::kAttachmentKeywords, L"keywords", L"KEYWORDS"},
    {tabulon::kAttachmentName, L"name", L"NAME"},
    {tabulon::kAttachmentContentType, L"contentType", L"CONTENTTYPE"},
    {tabulon::kAttachmentSize, L"size", L"SIZE"},
    {tabulon::kAttachmentExifInfo, L"exifInfo", L"EXIFINFO"},
}};

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONAttachmentProperties(IUnknown* source, bool exifInfoEnabled,
                                                            IJSONArray** properties, IJSONArray** fields) {
  ComPtr<IMETableDataSource> data = ComPtr<IUnknown>(source).As<IMETableDataSource>();
  if (!data || !properties || !fields) return E_POINTER;
  ComPtr<IAttachmentInfo> info;
  if (FAILED(data->get_AttachmentInfo(&info)) || !info) return E_FAIL;
  ComPtr<IAttachmentFieldMapping> mapping = info.As<IAttachmentFieldMapping>();
  if (!mapping) return E_FAIL;
  ComPtr<IJSONArray> propertyArray = CreateJSONArray();
  ComPtr<IJSONArray> fieldArray = CreateJSONArray();
  if (!propertyArray || !fieldArray) return E_OUTOFMEMORY;
  for (const AttachmentProperty& property : kAttachmentProperties) {
    ComPtr<IJSONObject> entry;
    HRESULT hr = propertyArray->CreateObject(&entry);
    if (FAILED(hr) || !entry) return FAILED(hr) ? hr : E_FAIL;
    entry->AddString(LiteralBSTR(L"name"), BString(property.name));
    ComPtr<IField> field;
    BString fieldName;
    bool enabled = false;
    if (SUCCEEDED(mapping->get_Field(property.id, &field)) && field) {
      field->get_Name(fieldName.Out());
      enabled = QzCompareNoCase(fieldName.c_str(), L"exifInfo") != 0 || exifInfoEnabled;
      ComPtr<IJSONObject> fieldJSON = enabled ? CreateJSONObject() : nullptr;
      if (fieldJSON && SUCCEEDED(JSONSerializerGdbImpl::QueryJSONField(field, fieldJSON))) {
        fieldJSON->AddNull(LiteralBSTR(L"domain"));
        fieldArray->AddObject(fieldJSON);
      }
    } else {
      fieldName = BString(property.upperName);
    }
    entry->AddString(LiteralBSTR(L"fieldName"), fieldName);
    entry->AddBoolean(LiteralBSTR(L"isEnabled"), enabled ? VARIANT_TRUE : VARIANT_FALSE);
  }
  *properties = propertyArray.Detach();
  *fields = fieldArray.Detach();
  return S_OK;
}

}  // namespace ovra
