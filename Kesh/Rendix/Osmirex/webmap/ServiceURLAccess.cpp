/*
 * Carries tokens and custom parameters from a layer's JSON to property sets, URLs, connections and
 * registrations. The custom parameter functions all read through ReadParameters, so member order
 * and the text "null" agree whichever way the pairs travel. The token functions build a property
 * set and register it with the URL it belongs to. Apart from these stand the two merge functions,
 * which call each other to fill gaps in nested JSON. A step that fails drops its own part and
 * leaves the rest going.
 */
#include "webmap/ServiceURLAccess.h"

#include <charconv>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/ServiceURLInfo.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/RemoteConnections.h>
#include <Qzbase/UrlComponent.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"

namespace ovra {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace {

// Here a JSON null and a missing value count alike; the merge functions below tell them apart and
// test VT_EMPTY alone.
bool IsEmptyValue(const VARIANT& value) { return value.vt == VT_EMPTY || value.vt == VT_NULL; }

// A member value as text: strings as they are, numbers and booleans in their JSON form;
// objects and arrays give no text.
std::wstring ValueText(const VARIANT& value) {
  char buffer[64];
  switch (value.vt) {
    case VT_BSTR:
      return value.bstrVal ? value.bstrVal : L"";
    case VT_BOOL:
      return value.boolVal ? L"true" : L"false";
    case VT_I4:
      return std::to_wstring(value.lVal);
    case VT_I8:
      return std::to_wstring(value.llVal);
    case VT_R8: {
      // Without a format, to_chars writes the shortest text that reads back as the same number and
      // ignores the locale, so 0.5 is "0.5" with a point everywhere. It writes no terminator,
      // hence the range up to result.ptr.
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.dblVal);
      return result.ec == std::errc() ? std::wstring(buffer, result.ptr) : std::wstring();
    }
    default:
      return std::wstring();
  }
}

struct Parameter {
  std::wstring name;
  std::wstring value;
  // Tells a JSON null, written as "null", from an empty string, written as nothing after "=". An
  // object or array has a value too, but its text is empty.
  bool hasValue;
};

std::vector<Parameter> ReadParameters(const JSONObj& customParameters) {
  std::vector<Parameter> parameters;
  const LONG count = customParameters.GetMemberCount();
  for (LONG i = 0; i < count; ++i) {
    BString name;
    Variant value = customParameters.GetMemberAt(i, name.Out());
    parameters.push_back({name.str(), ValueText(value), !IsEmptyValue(value)});
  }
  return parameters;
}

// Doubles as the type test for JSON values: null means that the variant holds no object with this
// interface. The result has its own reference, so it may outlive the variant.
template <class I>
ComPtr<I> QueryValue(const VARIANT& value) {
  ComPtr<I> result;
  if (value.vt == VT_UNKNOWN && value.punkVal) value.punkVal->QueryInterface(ole::iid_of<I>(), result.OutVoid());
  return result;
}

}  // namespace

ComPtr<IPropertySet> CreateExternalTokenProperties(const JSONObj& layer, const wchar_t* referer) {
  BString url = layer.GetString(L"url");
  if (url.IsEmpty()) url = layer.GetString(L"styleUrl");
  if (url.IsEmpty()) url = layer.GetString(L"urlTemplate");
  if (url.IsEmpty()) return nullptr;

  // A token in the chosen URL wins; the "token" member is read only when that URL has none.
  std::wstring token = Kesh::ServiceURLInfo(url.c_str(), false).GetToken();
  if (token.empty()) token = layer.GetString(L"token").str();
  ComPtr<IPropertySet> properties;
  if (!token.empty()) {
    properties = CreateAsPropertySet(CLSID_PropertySet);
    if (properties) properties->SetProperty(BString(L"externalToken"), Variant(token));
  }
  if (referer && *referer) {
    // The set is created at the first property that needs it, so a null result means that there
    // was neither token nor referer.
    if (!properties) properties = CreateAsPropertySet(CLSID_PropertySet);
    if (properties) properties->SetProperty(BString(L"externalReferer"), Variant(referer));
  }
  if (properties) properties->SetProperty(BString(L"ANONYMOUSSOURCE"), Variant(true));
  return properties;
}

void AppendCustomParametersToURL(const JSONObj& customParameters, std::wstring& url) {
  if (customParameters.IsEmpty()) return;
  std::wstring query;
  for (const Parameter& parameter : ReadParameters(customParameters)) {
    std::wstring name = QzEncodeUrlComponent(parameter.name);
    // When encoding gives an empty text, the raw name is used so that the pair keeps its name; the
    // value below is treated the same way.
    if (name.empty()) name = parameter.name;
    std::wstring value = L"null";
    if (parameter.hasValue) {
      value = QzEncodeUrlComponent(parameter.value);
      if (value.empty()) value = parameter.value;
    }
    query += L"&" + name + L"=" + value;
  }
  if (query.empty()) return;
  // A URL that already has a query gets the pairs after "&": a second "?" would make its
  // first pair part of the last value of the query before it.
  const size_t mark = url.find(L'?');
  // The query starts with "&", which substr(1) drops where a separator is already there. With
  // "&a=1&b=null", a URL ending in "/x" or "/x?" becomes "/x?a=1&b=null", and "/x?f=json" becomes
  // "/x?f=json&a=1&b=null".
  if (mark == std::wstring::npos) {
    url += L"?" + query.substr(1);
  } else if (mark + 1 == url.size() || url.back() == L'&') {
    url += query.substr(1);
  } else {
    url += query;
  }
}

void ApplyCustomParametersToConnection(const JSONObj& layer, ICIMDataConnection* connection) {
  if (!connection || layer.IsEmpty()) return;
  ComPtr<ICIMCustomParameters> target;
  // A connection without this interface takes no parameters and is left as it is.
  if (FAILED(connection->QueryInterface(IID_ICIMCustomParameters, target.OutVoid())) || !target) return;
  const JSONObj customParameters = layer.GetChild(L"customParameters");
  if (customParameters.IsEmpty()) return;
  const std::vector<Parameter> parameters = ReadParameters(customParameters);
  // Name and value in turn.
  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(parameters.size() * 2));
  if (!texts) return;
  LONG index = 0;
  bool filled = true;
  for (const Parameter& parameter : parameters) {
    BString name(parameter.name);
    BString value(parameter.hasValue ? parameter.value : std::wstring(L"null"));
    // SafeArrayPutElement stores a copy of the string, so `name` and `value` may free theirs at
    // the end of each round. After the first failure nothing more is stored.
    filled = filled && SUCCEEDED(SafeArrayPutElement(texts, &index, name.get()));
    ++index;
    filled = filled && SUCCEEDED(SafeArrayPutElement(texts, &index, value.get()));
    ++index;
  }
  // A partly filled array is not handed over, so the connection then keeps what it had. The array
  // belongs to this function and is destroyed either way.
  if (filled) target->put_CustomParameters(texts);
  SafeArrayDestroy(texts);
}

std::vector<std::wstring> CustomParameterTexts(const JSONObj& customParameters) {
  std::vector<std::wstring> texts;
  for (const Parameter& parameter : ReadParameters(customParameters)) {
    texts.push_back(parameter.name);
    texts.push_back(parameter.hasValue ? parameter.value : std::wstring(L"null"));
  }
  return texts;
}

void PutCustomParameterTexts(const JSONObj& customParameters, const std::function<void(SAFEARRAY*)>& put) {
  if (customParameters.IsEmpty() || customParameters.GetMemberCount() == 0) return;
  SAFEARRAY* texts = Kesh::NewTextsArray(CustomParameterTexts(customParameters));
  if (!texts) return;
  // The array lives only until `put` returns, so `put` must not keep the pointer.
  put(texts);
  SafeArrayDestroy(texts);
}

void RegisterAdditionalTokens(const JSONObj& layer, RemoteConnectionRegistrations& registrations) {
  ComPtr<IPropertySet> properties;
  layer.GetArray(L"additionalTokens").ForEachObject([&](const JSONObj& entry) {
    if (entry.IsEmpty()) return;
    // One set serves all entries and is created at the first that is not empty. Both properties
    // are overwritten before each registration, so nothing of one entry carries over to the next.
    if (!properties) properties = CreateAsPropertySet(CLSID_PropertySet);
    if (!properties) return;
    const BString url = entry.GetString(L"url");
    const BString token = entry.GetString(L"token");
    if (url.IsEmpty() || token.IsEmpty()) return;
    properties->SetProperty(BString(L"URL"), Variant(url.c_str()));
    properties->SetProperty(BString(L"externalToken"), Variant(token.c_str()));
    registrations.Register(properties.get());
  });
}

void RegisterTokenProperties(IPropertySet* tokenProperties, const wchar_t* url,
                             RemoteConnectionRegistrations& registrations) {
  if (!tokenProperties || !url || !*url) return;
  ComPtr<IPropertySet> copy;
  // The copy keeps "URL" out of the caller's set, which CreateLayerFromServiceURL goes on to pass
  // to the factory as connection properties.
  if (FAILED(CopyPropertySet(tokenProperties, &copy)) || !copy) return;
  copy->SetProperty(BString(L"URL"), Variant(url));
  registrations.Register(copy.get());
}

// The target's own values win. With target {"a":1,"b":{"c":2}} and source
// {"a":5,"b":{"c":3,"d":4},"e":6} the target becomes {"a":1,"b":{"c":2,"d":4},"e":6} and the
// result is true. The target is const only as a wrapper; the JSON behind it is changed in place.
bool MergeMissingJSONMembers(const JSONObj& target, const JSONObj& source) {
  if (!target || source.IsEmpty()) return false;
  bool added = false;
  const LONG count = source.GetMemberCount();
  for (LONG i = 0; i < count; ++i) {
    BString name;
    Variant value = source.GetMemberAt(i, name.Out());
    // A JSON null is a value: it is added where the target has none and kept where the target has it.
    if (value.vt == VT_EMPTY) continue;
    Variant existing = target.GetValue(name.c_str());
    if (existing.vt == VT_EMPTY) {
      // Removing the name first makes sure that the add does not meet a member of that name.
      JSONObj(target).RemoveProperty(name.c_str());
      if (JSONObj(target).AddProperty(name.c_str(), value)) added = true;
      continue;
    }
    if (ComPtr<IJSONObject> object = QueryValue<IJSONObject>(existing)) {
      const JSONObj child(object.get());
      // An empty object in the target counts as set and is not filled from the source; the same
      // holds for an empty array below.
      if (!child.IsEmpty()) {
        // A source value that is no object counts as empty.
        if (MergeMissingJSONMembers(child, JSONObj(QueryValue<IJSONObject>(value).get()))) added = true;
      }
      continue;
    }
    if (ComPtr<IJSONArray> array = QueryValue<IJSONArray>(existing)) {
      const JSONArr elements(array.get());
      if (!elements.IsEmpty() && MergeMissingJSONElements(elements, JSONArr(QueryValue<IJSONArray>(value).get())))
        added = true;
    }
  }
  return added;
}

// With target [{"a":1}] and source [{"b":2},{"c":3}] the target becomes [{"a":1,"b":2}]: the
// second source element has no partner and is left out. Elements that are plain values stay
// untouched.
bool MergeMissingJSONElements(const JSONArr& target, const JSONArr& source) {
  if (!target || source.IsEmpty()) return false;
  bool added = false;
  const LONG count = target.GetCount();
  for (LONG i = 0; i < count && i < source.GetCount(); ++i) {
    Variant element = target.GetValue(i);
    Variant other = source.GetValue(i);
    if (ComPtr<IJSONObject> object = QueryValue<IJSONObject>(element)) {
      const JSONObj child(object.get());
      if (!child.IsEmpty() && MergeMissingJSONMembers(child, JSONObj(QueryValue<IJSONObject>(other).get())))
        added = true;
    } else if (ComPtr<IJSONArray> array = QueryValue<IJSONArray>(element)) {
      const JSONArr child(array.get());
      if (!child.IsEmpty() && MergeMissingJSONElements(child, JSONArr(QueryValue<IJSONArray>(other).get())))
        added = true;
    }
  }
  return added;
}

std::wstring MaskTokensInMessage(const std::wstring& text) { return QzMaskTokens(text); }

}  // namespace ovra
