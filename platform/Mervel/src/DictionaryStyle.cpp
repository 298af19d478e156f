#include "Mervel/DictionaryStyle.h"

#include <Krgapi/KRGError.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

#include "Mervel/PrimitiveOverrides.h"

namespace DictionaryUtil {
namespace {

std::vector<std::wstring> TakeNames(HRESULT hr, SAFEARRAY* array) {
  std::vector<std::wstring> names;
  LONG low = 0, high = -1;
  VARTYPE type = VT_EMPTY;
  if (SUCCEEDED(hr) && array && SafeArrayGetDim(array) == 1 && SUCCEEDED(SafeArrayGetLBound(array, 1, &low)) &&
      SUCCEEDED(SafeArrayGetUBound(array, 1, &high)) && SUCCEEDED(SafeArrayGetVartype(array, &type)) &&
      type == VT_BSTR)
    for (LONG i = low; i <= high; ++i) {
      BSTR text = nullptr;
      if (SUCCEEDED(SafeArrayGetElement(array, &i, &text)) && text) names.emplace_back(text, SysStringLen(text));
      SysFreeString(text);
    }
  if (array) SafeArrayDestroy(array);
  return names;
}

HRESULT SymbolOfText(const std::wstring& text, ICIMSymbol** symbol) {
  ComPtr<ICIMSerializer> serializer;
  HRESULT hr = QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, ole::iid_of<ICIMSerializer>(),
                                serializer.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> object;
  if (FAILED(hr = serializer->FromJSON(text.c_str(), object.GetAddressOf()))) return hr;
  ComPtr<ICIMSymbol> found;
  if (FAILED(found.QueryFrom(object))) return E_FAIL;
  *symbol = found.Detach();
  return S_OK;
}

}  // namespace

HRESULT BuildKeySymbol(const std::vector<std::wstring>& keys, const ValueMap& values, const SymbolOfName& symbolOf,
                       ICIMSymbol** symbol) {
  if (keys.empty() || !symbol || !symbolOf) return E_FAIL;
  *symbol = nullptr;
  ComPtr<ICIMSymbolReference> reference;
  HRESULT hr = QzCreateInstance(CLSID_CIMSymbolReference, nullptr, CLSCTX_ALL, ole::iid_of<ICIMSymbolReference>(),
                                reference.OutVoid());
  if (FAILED(hr) || !reference) return E_OUTOFMEMORY;
  ComPtr<IArrayOfCIMPrimitiveOverride> overrides;  // made with the first override
  for (size_t k = 0; k < keys.size(); ++k) {
    IArrayOfCIMPrimitiveOverride* array = overrides.Detach();  // in and out: kept when made before
    hr = CheckPrimitiveOverride(&array, values, keys[k]);
    overrides.Attach(array);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) continue;
    ComPtr<ICIMSymbol> found;
    const DelimitedList names(keys[k].c_str(), L'|');
    for (const std::wstring& name : names.Items()) {
      if (SUCCEEDED(symbolOf(name, false, found.GetAddressOf())) && found) break;
      found = nullptr;
    }
    SetErrorInfo(0, nullptr);
    if (!found) {
      // A first key that names nothing stands for an invalid feature; later ones add nothing.
      if (k == 0) return symbolOf(L"Invalid_P", true, symbol);
      continue;
    }
    OverrideList labels;
    if (FAILED(hr = BuildTextPrimitiveOverrides(found, labels)) || FAILED(hr = CalcLabelOverrides(labels, values)))
      return hr;
    for (const ComPtr<ICIMPrimitiveOverride>& label : labels) {
      if (!overrides && FAILED(hr = QzCreateInstance(CLSID_ArrayOfCIMPrimitiveOverride, nullptr, CLSCTX_ALL,
                                                      ole::iid_of<IArrayOfCIMPrimitiveOverride>(),
                                                      overrides.OutVoid())))
        return hr;
      if (FAILED(hr = overrides->Add(label))) return hr;
    }
    // A symbol of another kind than the first is not merged.
    AddLayers(reference, found);
  }
  if (overrides) {
    hr = reference->putref_PrimitiveOverrides(overrides);
    if (FAILED(hr) || FAILED(hr = Kesh::ConvertPrimitiveOverrides(reference))) return hr;
  }
  ComPtr<ICIMSymbol> built;
  if (reference->get_Symbol(built.GetAddressOf()) != S_OK || !built) return E_FAIL;
  *symbol = built.Detach();
  return S_OK;
}

std::wstring StyleItemId(const std::wstring& address) {
  const size_t scheme = address.find(L"://");
  if (!PortalHelper::IsResourceURL(address) || scheme == std::wstring::npos) return L"";
  const size_t path = address.find(L'/', scheme + 3);
  if (path == std::wstring::npos || address.find_first_of(L"?#%\\", path) != std::wstring::npos) return L"";
  const std::wstring marker = L"/items/";
  const size_t at = address.rfind(marker);
  if (at == std::wstring::npos || at < path) return L"";
  const size_t end = address.find(L'/', at + marker.size());
  const std::wstring id = address.substr(at + marker.size(), end == std::wstring::npos ? std::wstring::npos
                                                                                         : end - at - marker.size());
  // Only the item itself or its data: not one of its resources.
  const std::wstring rest = end == std::wstring::npos ? L"" : address.substr(end);
  if (!rest.empty() && rest != L"/" && rest != L"/data") return L"";
  return PortalHelper::IsValidItemId(id) ? id : L"";
}

HRESULT DictionaryStyle::Open(const std::wstring& address) {
  const std::wstring id = StyleItemId(address);
  if (id.empty()) return KRG::ReportError(E_INVALIDARG, L"The dictionary style is not the address of a style item.");
  auto item = std::make_shared<PortalHelper::PortalItem>();
  ComPtr<IJSONObject> json;
  BString type, url;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(item->InitPortalItem(id.c_str())) || FAILED(item->GetItemJSON(json.GetAddressOf())) || !json ||
      FAILED(json->GetString(BString(L"type"), type.Out(), &found)) || !found ||
      !String(type.c_str()).EqualsNoCase(L"Style") || FAILED(item->GetItemURL(url.Out())))
    return KRG::ReportError(E_INVALIDARG, L"The dictionary style names no style item of the portal.");
  ComPtr<IDictionaryService> service;
  ComPtr<IDictionary> dictionary;
  if (FAILED(GetService(ole::iid_of<IDictionaryService>(), service.OutVoid())) || !service ||
      FAILED(service->OpenDictionary(url, dictionary.GetAddressOf())) || !dictionary)
    return KRG::ReportError(E_INVALIDARG, L"The dictionary style's item holds no dictionary.");
  SAFEARRAY* names = nullptr;
  HRESULT hr = dictionary->get_AttributeNames(&names);
  attributes_ = TakeNames(hr, names);
  names = nullptr;
  hr = dictionary->get_TextFieldNames(&names);
  textFields_ = TakeNames(hr, names);
  names = nullptr;
  hr = dictionary->get_ConfigurationNames(&names);
  configuration_ = TakeNames(hr, names);
  item_ = item;
  dictionary_ = dictionary;
  return S_OK;
}

std::wstring DictionaryStyle::ConfigurationValue(const std::wstring& name) const {
  BString value;
  if (!dictionary_ || dictionary_->GetConfigurationProperty(BString(name), value.Out()) != S_OK) return L"";
  return value.str();
}

HRESULT DictionaryStyle::SymbolFor(const ValueMap& values, ICIMSymbol** symbol) const {
  if (!symbol) return E_POINTER;
  *symbol = nullptr;
  if (!dictionary_) return E_FAIL;
  ComPtr<IDictionaryKeyEvaluator> evaluator;
  if (FAILED(dictionary_->CreateKeyEvaluator(evaluator.GetAddressOf())) || !evaluator) return E_FAIL;
  for (const auto& [name, value] : values) evaluator->SetValue(BString(name), Variant(value.c_str()));
  SAFEARRAY* array = nullptr;
  HRESULT hr = evaluator->GetSymbolKeys(&array);
  const std::vector<std::wstring> keys = TakeNames(hr, array);
  if (FAILED(hr)) return hr;
  if (keys.empty()) return S_FALSE;
  // A symbol is its item's resource or its own CIM JSON.
  const SymbolOfName symbolOf = [this](const std::wstring& name, bool, ICIMSymbol** out) -> HRESULT {
    BString text;
    if (dictionary_->GetSymbolText(BString(name), text.Out()) != S_OK || text.IsEmpty()) return E_FAIL;
    if (PortalHelper::IsResourceURL(text.str())) {
      ComPtr<IJSONObject> json;
      BString resource;
      HRESULT read = item_->GetResource(text.c_str(), json.GetAddressOf());
      if (FAILED(read) || FAILED(read = json->ToJSONString(resource.Out()))) return read;
      return SymbolOfText(resource.str(), out);
    }
    return SymbolOfText(text.str(), out);
  };
  return BuildKeySymbol(keys, values, symbolOf, symbol);
}

}  // namespace DictionaryUtil
