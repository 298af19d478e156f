// HTML popups of rows, from the popup settings of their layer or table.
#include "Servimo/DynamicMapService.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/JSONWrapper.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbTypes.h>

#include "FeatureExpression.h"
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

namespace {

struct PopupContext {
  IRow* row;
  std::map<std::wstring, std::wstring> expressions;  // expression name to its text
};

// The expression's value on the row, escaped for HTML; empty for one that cannot be read.
std::wstring ExpressionHtml(const std::wstring& expression, IRow* row) {
  std::wstring value;
  EvaluatePopupExpression(expression, row, &value);
  return servimo::EscapeHtml(value);
}

// `text` with "{field}" and "{expression/name}" replaced by the row's values, escaped for
// HTML; the rest of the text is kept as written (escaped too when `escapeAll`).
std::wstring Substitute(const std::wstring& text, const PopupContext& context, bool escapeAll) {
  std::wstring out, plain;
  auto flush = [&] {
    out += escapeAll ? servimo::EscapeHtml(plain) : plain;
    plain.clear();
  };
  for (size_t i = 0; i < text.size();) {
    const size_t close = text[i] == L'{' ? text.find(L'}', i) : std::wstring::npos;
    if (close == std::wstring::npos) {
      plain += text[i++];
      continue;
    }
    flush();
    const std::wstring name = text.substr(i + 1, close - i - 1);
    if (name.rfind(L"expression/", 0) == 0) {
      if (auto found = context.expressions.find(name.substr(11)); found != context.expressions.end())
        out += ExpressionHtml(found->second, context.row);
    } else if (!name.empty()) {
      out += servimo::EscapeHtml(RowText(context.row, name));
    }
    i = close + 1;
  }
  flush();
  return out;
}

// Only web addresses are written into links and images.
bool IsWebAddress(const std::wstring& url) {
  std::wstring lower;
  for (wchar_t c : url) lower += static_cast<wchar_t>(std::towlower(c));
  return lower.rfind(L"http://", 0) == 0 || lower.rfind(L"https://", 0) == 0;
}

// Rows of the named fields (all fields when `names` is empty) that hold values a popup shows.
std::wstring FieldRows(IRow* row, IFields* fields, const std::vector<std::wstring>& names) {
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
  std::wstring html = L"<table>";
  for (LONG index : shown) {
    ComPtr<IField> field;
    LONG type = 0;
    if (FAILED(fields->get_Field(index, &field)) || !field || FAILED(field->get_Type(&type))) continue;
    if (type == tabulon::kFieldGeometry || type == tabulon::kFieldBlob || type == tabulon::kFieldRaster) continue;
    VARIANT value;
    VariantInit(&value);
    row->get_Value(index, &value);
    html += L"<tr><th>" + servimo::EscapeHtml(FieldLabel(field)) + L"</th><td>" + servimo::EscapeHtml(ValueText(value)) +
            L"</td></tr>";
    VariantClear(&value);
  }
  return html + L"</table>";
}

std::vector<std::wstring> TextsOfArray(const Kesh::JSONWrapper::JSONArr& array) {
  std::vector<std::wstring> texts;
  for (LONG i = 0; i < array.GetCount(); ++i)
    if (BString text = array.GetString(i); !text.IsEmpty()) texts.push_back(text.str());
  return texts;
}

// One media info of the popup's list; empty for kinds a popup page does not show.
std::wstring MediaHtml(const Kesh::JSONWrapper::JSONObj& media, const PopupContext& context, IFields* fields) {
  const std::wstring type = media.GetString(L"type").str();
  auto heading = [&](const wchar_t* key, const wchar_t* tag) {
    const std::wstring text = Substitute(media.GetString(key).str(), context, true);
    return text.empty() ? std::wstring() : L"<" + std::wstring(tag) + L">" + text + L"</" + tag + L">";
  };
  if (type == L"CIMTextMediaInfo") return L"<div>" + Substitute(media.GetString(L"text").str(), context, false) + L"</div>";
  if (type == L"CIMTableMediaInfo") {
    std::vector<std::wstring> names = TextsOfArray(media.GetArray(L"fields"));
    return L"<div>" + heading(L"title", L"h4") + heading(L"description", L"p") + FieldRows(context.row, fields, names) +
           L"</div>";
  }
  if (type == L"CIMImageMediaInfo") {
    const std::wstring source = Substitute(media.GetString(L"sourceURL").str(), context, true);
    const std::wstring link = Substitute(media.GetString(L"linkURL").str(), context, true);
    std::wstring image = IsWebAddress(source) ? L"<img src=\"" + source + L"\">" : std::wstring();
    if (!image.empty() && IsWebAddress(link)) image = L"<a href=\"" + link + L"\">" + image + L"</a>";
    return L"<div>" + heading(L"title", L"h4") + image + heading(L"caption", L"p") + L"</div>";
  }
  if (type == L"CIMExpressionMediaInfo") {
    const Kesh::JSONWrapper::JSONObj expression = media.GetChild(L"expressionInfo");
    const std::wstring title = servimo::EscapeHtml(expression.GetString(L"title").str());
    return L"<div>" + (title.empty() ? std::wstring() : L"<h4>" + title + L"</h4>") +
           ExpressionHtml(expression.GetString(L"expression").str(), context.row) + L"</div>";
  }
  if (type.find(L"ChartMediaInfo") != std::wstring::npos) {
    // A chart's values as a table of its fields.
    return L"<div>" + heading(L"title", L"h4") + FieldRows(context.row, fields, TextsOfArray(media.GetArray(L"fields"))) +
           heading(L"caption", L"p") + L"</div>";
  }
  return {};
}

}  // namespace

std::wstring PopupHtml(const MapLayerIDs& ids, long id, IRow* row) {
  ComPtr<IFields> fields;
  if (!row || FAILED(row->get_Fields(&fields)) || !fields) return L"";
  ComPtr<ICIMPopupInfo> info = PopupInfoOf(ids, id);
  PopupContext context{row, {}};
  std::wstring title, mediaText;
  std::vector<std::wstring> names;
  if (info) {
    BSTR raw = nullptr;
    info->get_Title(&raw);
    title = Kesh::TextOf(raw);
    SAFEARRAY* list = nullptr;
    if (info->get_FieldNames(&list) == S_OK) names = Kesh::TextsOf(list);
    raw = nullptr;
    if (info->get_MediaInfos(&raw) == S_OK) mediaText = Kesh::TextOf(raw);
    ComPtr<IArrayOfCIMExpressionInfo> expressions;
    LONG count = 0;
    if (info->get_ExpressionInfos(&expressions) == S_OK && expressions && SUCCEEDED(expressions->get_Count(&count)))
      for (LONG i = 0; i < count; ++i) {
        ComPtr<ICIMExpressionInfo> expression;
        if (FAILED(expressions->get_Item(i, &expression)) || !expression) continue;
        BSTR name = nullptr, text = nullptr;
        expression->get_Name(&name);
        expression->get_Expression(&text);
        const std::wstring key = Kesh::TextOf(name);
        if (!key.empty()) context.expressions.emplace(key, Kesh::TextOf(text));
      }
  }
  const std::wstring shownTitle = Substitute(title, context, true);
  std::wstring html = L"<html><head><meta charset=\"utf-8\"><title>" + shownTitle + L"</title></head><body>";
  if (!shownTitle.empty()) html += L"<h3>" + shownTitle + L"</h3>";
  // The media in their layout order (row, then column); without any, the fields.
  std::vector<Kesh::JSONWrapper::JSONObj> media;
  ComPtr<IJSONArray> parsed;
  if (!mediaText.empty() &&
      SUCCEEDED(QzCreateInstance(CLSID_JSONArray, nullptr, CLSCTX_ALL, IID_IJSONArray, parsed.OutVoid())) && parsed &&
      SUCCEEDED(parsed->FromJSONString(BString(mediaText.c_str()))))
    Kesh::JSONWrapper::JSONArr(parsed.get()).ForEachObject([&](const Kesh::JSONWrapper::JSONObj& m) { media.push_back(m); });
  std::stable_sort(media.begin(), media.end(), [](const auto& a, const auto& b) {
    const LONG ar = a.GetLong(L"row").value_or(0), br = b.GetLong(L"row").value_or(0);
    return ar != br ? ar < br : a.GetLong(L"column").value_or(0) < b.GetLong(L"column").value_or(0);
  });
  if (media.empty()) return html + FieldRows(row, fields, names) + L"</body></html>";
  for (const auto& m : media) html += MediaHtml(m, context, fields);
  return html + L"</body></html>";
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
