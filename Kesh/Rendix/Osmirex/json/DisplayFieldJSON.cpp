// Small members of layer and table documents: "orderBy", "displayField" (with its
// expression info) and "cimVersion".
#include <Mervel/ClassIds.h>
#include <Mervel/DisplayField.h>
#include <Mervel/ExpressionParser.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"

namespace ovra {

void JSONSerializerRendix::QueryJSONOrderByFields(IUnknown* layer, IJSONObject* out) {
  ComPtr<ICIMFeatureLayerDefinition> definition = ComPtr<IUnknown>(layer).As<ICIMFeatureLayerDefinition>();
  if (!definition || !out) return;
  ComPtr<IArrayOfCIMOrderByInfo> items;
  LONG count = 0;
  if (FAILED(definition->get_OrderBy(&items)) || !items || FAILED(items->get_Count(&count)) || count <= 0) return;
  ComPtr<IJSONArray> array = CreateJSONArray();
  if (!array) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMOrderByInfo> item;
    BString field;
    if (FAILED(items->get_Item(i, &item)) || !item || FAILED(item->get_Field(field.Out())) || field.IsEmpty())
      continue;
    VARIANT_BOOL ascending = VARIANT_FALSE;
    item->get_AscendingOrder(&ascending);
    ComPtr<IJSONObject> entry;
    if (FAILED(array->CreateObject(&entry)) || !entry) continue;
    entry->AddString(LiteralBSTR(L"field"), field);
    entry->AddString(LiteralBSTR(L"order"), BString(ascending ? L"asc" : L"desc"));
  }
  out->AddArray(LiteralBSTR(L"orderBy"), array);
}

void JSONSerializerRendix::QueryJSONDisplayField(ICIMDisplayTableDefinition* definition, ITable* table,
                                                 IJSONObject* out) {
  if (!out) return;
  BString displayField;
  if (definition) definition->get_DisplayField(displayField.Out());
  ComPtr<ICIMExpressionInfo> info;
  if (definition && SUCCEEDED(definition->get_DisplayExpressionInfo(&info)) && info) {
    BString expression, title;
    info->get_Expression(expression.Out());
    info->get_Title(title.Out());
    ComPtr<IJSONObject> member;
    if (!expression.IsEmpty() && SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"displayFieldExpressionInfo"),
                                                                   &member)) &&
        member) {
      member->AddString(LiteralBSTR(L"expression"), expression);
      member->AddString(LiteralBSTR(L"title"), title);
    }
    // Without a display field, the last field the expression uses stands for it.
    ComPtr<IFieldExpressionParser> parser;
    if (!expression.IsEmpty() && displayField.IsEmpty() && table)
      parser = CreateAs<IFieldExpressionParser>(mervel::CLSID_FieldExpressionParser);
    ComPtr<IStringArray> names;
    LONG count = 0;
    VARIANT_BOOL uses = VARIANT_FALSE;
    // The names the parser gathered count whatever its analysis answers.
    if (parser && SUCCEEDED(parser->put_Expression(expression))) parser->Analyze(table, &uses);
    if (parser && SUCCEEDED(parser->get_FieldNames(names.GetAddressOf())) && names &&
        SUCCEEDED(names->get_Count(&count)) && count > 0)
      names->get_Element(count - 1, displayField.Out());
  }
  if (displayField.IsEmpty()) Kesh::GetDefaultDisplayField(L"", table, displayField.Out());
  out->AddString(LiteralBSTR(L"displayField"), BString(displayField.c_str()));
}

HRESULT JSONSerializerRendix::QueryJSONCimVersion(IJSONObject* out) const {
  if (!out) return E_POINTER;
  if (!options_) return S_OK;
  Variant value;
  if (options_->GetProperty(LiteralBSTR(L"TARGETCIMVERSION"), &value) != S_OK || value.vt != VT_BSTR ||
      !value.bstrVal || !*value.bstrVal)
    return S_OK;
  out->RemoveProperty(LiteralBSTR(L"cimVersion"));
  out->AddString(LiteralBSTR(L"cimVersion"), value.bstrVal);
  return S_OK;
}

}  // namespace ovra
