// Editing templates of feature service layer and table JSON read back into CIM row
// templates: names, descriptions and the default values of their prototypes.
#include <string>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include "Mervel/JSONDeserializerRendix.h"

namespace Kesh {
namespace {

// A member of `name`: S_OK with its value, S_FALSE when absent or null, E_INVALIDARG
// when it is there with another type.
HRESULT Member(IJSONObject* json, const wchar_t* name, ovraJSONType wanted) {
  ovraJSONType type{};
  // A failed type query is treated like an absent member, so it does not stop the reading.
  if (FAILED(json->GetMemberType(BString(name), &type)) || type == ovraJSONNone || type == ovraJSONNull) return S_FALSE;
  return type == wanted ? S_OK : E_INVALIDARG;
}

std::wstring Text(IJSONObject* json, const wchar_t* name) {
  BSTR value = nullptr;
  VARIANT_BOOL found = VARIANT_FALSE;
  std::wstring text;
  // The length is taken from the BSTR itself and not from a terminating zero, so embedded zeros
  // survive.
  if (SUCCEEDED(json->GetString(BString(name), &value, &found)) && found && value) text.assign(value, SysStringLen(value));
  // Runs on every path, found or not; SysFreeString accepts null.
  SysFreeString(value);
  return text;
}

// Fills a local template and hands it to out only when all of it was read, so a failure leaves out
// as it was.
HRESULT ReadTemplate(IJSONObject* entry, ComPtr<ICIMEditingTemplate>& out) {
  ComPtr<ICIMEditingTemplate> made;
  HRESULT hr = QzCreateInstance(CLSID_CIMRowTemplate, nullptr, CLSCTX_ALL, IID_ICIMEditingTemplate, made.OutVoid());
  if (FAILED(hr)) return hr;
  const std::wstring name = Text(entry, L"name"), description = Text(entry, L"description");
  if (!name.empty() && FAILED(hr = made->put_Name(name.c_str()))) return hr;
  if (!description.empty() && FAILED(hr = made->put_Description(description.c_str()))) return hr;
  // A template without a prototype is complete as it is, but a prototype of another type than
  // object fails it.
  hr = Member(entry, L"prototype", ovraJSONObject);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) {
    ComPtr<IJSONObject> prototype, attributes;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(hr = entry->GetChild(BString(L"prototype"), prototype.GetAddressOf(), &found)) || !prototype)
      return FAILED(hr) ? hr : E_FAIL;
    hr = Member(prototype, L"attributes", ovraJSONObject);
    if (FAILED(hr)) return hr;
    // A prototype without attributes is fine too; the default values are then not set.
    if (hr == S_OK) {
      if (FAILED(hr = prototype->GetChild(BString(L"attributes"), attributes.GetAddressOf(), &found)) || !attributes)
        return FAILED(hr) ? hr : E_FAIL;
      BSTR json = nullptr;
      if (FAILED(hr = attributes->ToJSONString(&json))) return hr;
      // The attributes are stored as one JSON text, with no look at single fields. The string is
      // ours to free, so that comes before the result is tested.
      hr = made->put_DefaultValues(json);
      SysFreeString(json);
      if (FAILED(hr)) return hr;
    }
  }
  out = made;
  return S_OK;
}

// Appends the templates of `holder`'s "templates" array to `list`.
HRESULT AddTemplates(IJSONObject* holder, ComPtr<IArrayOfCIMEditingTemplate>& list) {
  HRESULT hr = Member(holder, L"templates", ovraJSONArray);
  // Having no templates is normal for a layer or a type, so the S_FALSE becomes success here; a
  // member of the wrong type stays an error.
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  ComPtr<IJSONArray> entries;
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG count = 0;
  if (FAILED(hr = holder->GetArray(BString(L"templates"), entries.GetAddressOf(), &found)) || !entries ||
      FAILED(hr = entries->GetCount(&count)))
    return FAILED(hr) ? hr : E_FAIL;
  for (LONG i = 0; i < count; ++i) {
    ovraJSONType type{};
    ComPtr<IJSONObject> entry;
    // One entry that is not an object fails the whole call; nothing is skipped, since that would
    // silently lose a template.
    if (FAILED(entries->GetType(i, &type)) || type != ovraJSONObject ||
        FAILED(entries->GetObject(i, entry.GetAddressOf(), &found)) || !entry)
      return E_INVALIDARG;
    ComPtr<ICIMEditingTemplate> item;
    if (FAILED(hr = ReadTemplate(entry, item))) return hr;
    // The array is made when the first template needs it, and later calls with the same list
    // append to it. If no template turns up, the list stays null.
    if (!list && FAILED(hr = QzCreateInstance(CLSID_ArrayOfCIMEditingTemplate, nullptr, CLSCTX_ALL,
                                              IID_IArrayOfCIMEditingTemplate, list.OutVoid())))
      return hr;
    if (FAILED(hr = list->Add(item))) return hr;
  }
  return S_OK;
}

}  // namespace

// Gathers the object's own templates first, then those of each entry in "types", into one list.
// With 2 of its own and two types holding 1 and 3, the caller gets 6 in that order.
HRESULT JSONDeserializerRendix::CreateCIMEditingTemplates(IJSONObject* json, LONG /*subtypeCode*/,
                                                          IArrayOfCIMEditingTemplate** templates) const {
  if (!templates) return E_POINTER;
  *templates = nullptr;
  if (!json) return E_POINTER;
  // Filled by AddTemplates alone. When nothing is found it is still null at the end, so the caller
  // can get S_OK with a null output and must test for it; on an error the partial list is released
  // here.
  ComPtr<IArrayOfCIMEditingTemplate> list;
  HRESULT hr = AddTemplates(json, list);
  if (FAILED(hr)) return hr;
  hr = Member(json, L"types", ovraJSONArray);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) {
    ComPtr<IJSONArray> types;
    VARIANT_BOOL found = VARIANT_FALSE;
    LONG count = 0;
    if (FAILED(hr = json->GetArray(BString(L"types"), types.GetAddressOf(), &found)) || !types ||
        FAILED(hr = types->GetCount(&count)))
      return FAILED(hr) ? hr : E_FAIL;
    for (LONG i = 0; i < count; ++i) {
      ovraJSONType type{};
      ComPtr<IJSONObject> entry;
      if (FAILED(types->GetType(i, &type)) || type != ovraJSONObject ||
          FAILED(types->GetObject(i, entry.GetAddressOf(), &found)) || !entry)
        return E_INVALIDARG;
      // Passing the same list each time keeps the templates of all types together; which type one
      // came from is not recorded.
      if (FAILED(hr = AddTemplates(entry, list))) return hr;
    }
  }
  *templates = list.Detach();
  return S_OK;
}

}  // namespace Kesh
