// HTML popups of rows, from the popup settings of their layer or table.
#include "Servimo/DynamicMapService.h"

#include <Mervel/CIMValues.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbTypes.h>

#include "SearchLookups.h"
#include "SearchSupport.h"

using servimo::EngineError;

namespace {

ComPtr<ICIMPopupInfo> PopupInfoOf(const MapLayerIDs& ids, long id) {
  ComPtr<ICIMPopupInfo> info;
  if (IMELayer* layer = ids.Layer(id)) {
    ComPtr<ICIMLayerDefinition> definition;
    layer->get_LayerDefinition(&definition);
    if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(definition)) feature->get_PopupInfo(&info);
  } else if (IMEStandaloneTable* table = ids.StandaloneTable(id)) {
    ComPtr<ICIMStandaloneTableDefinition> definition;
    table->get_Definition(&definition);
    if (definition) definition->get_PopupInfo(&info);
  }
  return info;
}

std::wstring FieldLabel(IField* field) {
  BSTR alias = nullptr, name = nullptr;
  field->get_AliasName(&alias);
  field->get_Name(&name);
  std::wstring a = Kesh::TextOf(alias), n = Kesh::TextOf(name);
  return a.empty() ? n : a;
}

}  // namespace

namespace servimo {

std::wstring EscapeHtml(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

bool HasPopups(IMELayer* layer) {
  ComPtr<ICIMLayerDefinition> definition;
  if (layer) layer->get_LayerDefinition(&definition);
  ComPtr<ICIMFeatureLayerDefinition> feature = Kesh::As<ICIMFeatureLayerDefinition>(definition);
  VARIANT_BOOL show = VARIANT_FALSE;
  return feature && feature->get_ShowPopups(&show) == S_OK && show != VARIANT_FALSE;
}

std::wstring PopupHtml(const MapLayerIDs& ids, long id, IRow* row) {
  ComPtr<IFields> fields;
  if (!row || FAILED(row->get_Fields(&fields)) || !fields) return L"";
  ComPtr<ICIMPopupInfo> info = PopupInfoOf(ids, id);
  std::wstring title;
  std::vector<std::wstring> names;
  if (info) {
    BSTR raw = nullptr;
    info->get_Title(&raw);
    title = Kesh::TextOf(raw);
    SAFEARRAY* list = nullptr;
    if (info->get_FieldNames(&list) == S_OK) names = Kesh::TextsOf(list);
  }
  // "{field}" in the title stands for the row's value of that field.
  std::wstring shownTitle;
  for (size_t i = 0; i < title.size();) {
    size_t close = title[i] == L'{' ? title.find(L'}', i) : std::wstring::npos;
    if (close != std::wstring::npos) {
      shownTitle += RowText(row, title.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      shownTitle += title[i++];
    }
  }
  LONG count = 0;
  fields->get_FieldCount(&count);
  std::vector<LONG> shown;
  if (names.empty()) {
    for (LONG i = 0; i < count; ++i) shown.push_back(i);
  } else {
    for (const auto& name : names) {
      LONG index = -1;
      BString key(name.c_str());
      if (SUCCEEDED(fields->FindField(key, &index)) && index >= 0) shown.push_back(index);
    }
  }
  std::wstring html = L"<html><head><meta charset=\"utf-8\"><title>" + EscapeHtml(shownTitle) + L"</title></head><body>";
  if (!shownTitle.empty()) html += L"<h3>" + EscapeHtml(shownTitle) + L"</h3>";
  html += L"<table>";
  for (LONG index : shown) {
    ComPtr<IField> field;
    LONG type = 0;
    if (FAILED(fields->get_Field(index, &field)) || !field || FAILED(field->get_Type(&type))) continue;
    if (type == tabulon::kFieldGeometry || type == tabulon::kFieldBlob || type == tabulon::kFieldRaster) continue;
    VARIANT value;
    VariantInit(&value);
    row->get_Value(index, &value);
    html += L"<tr><th>" + EscapeHtml(FieldLabel(field)) + L"</th><td>" + EscapeHtml(ValueText(value)) + L"</td></tr>";
    VariantClear(&value);
  }
  return html + L"</table></body></html>";
}

}  // namespace servimo

HRESULT DynamicMapService::QueryHTMLPopups(long id, ILongArray* objectIds, IStringArray** popups) {
  if (!popups) return E_POINTER;
  *popups = nullptr;
  ITable* table = Table(id);
  if (!table) return EngineError(E_INVALIDARG, L"There is no layer or table with the id " + std::to_wstring(id) + L".");
  if (!objectIds) return EngineError(E_INVALIDARG, L"HTML popups need the object ids of the rows.");
  ComPtr<IStringArray> answer;
  if (FAILED(QzCreateInstance(CLSID_StringArray, nullptr, CLSCTX_ALL, IID_IStringArray, answer.OutVoid())) || !answer)
    return E_OUTOFMEMORY;
  LONG count = 0;
  objectIds->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    LONG oid = -1;
    objectIds->get_Element(i, &oid);
    ComPtr<IRow> row;
    if (FAILED(table->GetRow(oid, &row)) || !row) continue;  // ids that name no row have no popup
    BString html(servimo::PopupHtml(*this, id, row).c_str());
    answer->Add(html);
  }
  *popups = answer.Detach();
  return S_OK;
}
