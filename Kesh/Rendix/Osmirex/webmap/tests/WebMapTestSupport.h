// A converter object made the way its class factory makes one, and web map JSON from text.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Mervel/JSONWrapper.h>
#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"

namespace webmaptest {

// The converter's object and its interface; the interface holds the only reference.
struct Converter {
  Converter() {
    object = new ovra::JSONWebConverter(nullptr);
    object->InternalQueryInterface(IID_IJSONWebConverter, converter.OutVoid());
    object->InternalRelease();
  }
  ovra::JSONWebConverter* operator->() const { return object; }

  ovra::JSONWebConverter* object = nullptr;
  ComPtr<IJSONWebConverter> converter;
};

inline ComPtr<IJSONObject> ParseObject(const wchar_t* text) {
  ComPtr<IJSONObject> object = ovra::CreateJSONObject();
  EXPECT_TRUE(object);
  if (object) {
    EXPECT_EQ(object->FromJSONString(BString(text)), S_OK) << ole::ToUtf8(text);
  }
  return object;
}

inline ComPtr<IJSONArray> ParseArray(const wchar_t* text) {
  ComPtr<IJSONArray> array = ovra::CreateJSONArray();
  EXPECT_TRUE(array);
  if (array) {
    EXPECT_EQ(array->FromJSONString(BString(text)), S_OK) << ole::ToUtf8(text);
  }
  return array;
}

// CIM JSON of an object, with every repository GUID replaced by its number of first appearance, so that
// documents made at different times compare equal.
inline std::string StableJSON(IUnknown* object) {
  ComPtr<ICIMObject> cim = ComPtr<IUnknown>(object).As<ICIMObject>();
  EXPECT_TRUE(cim);
  if (!cim) return {};
  BString text;
  EXPECT_EQ(cim->ToJSON(text.Out()), S_OK);
  std::string json = text.ToUtf8();
  const std::regex guid("[0-9a-f]{32}");
  std::vector<std::string> seen;
  std::string out;
  auto begin = std::sregex_iterator(json.begin(), json.end(), guid);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::string found = it->str();
    size_t index = std::find(seen.begin(), seen.end(), found) - seen.begin();
    if (index == seen.size()) seen.push_back(found);
    out += json.substr(last, static_cast<size_t>(it->position()) - last) + "GUID" + std::to_string(index + 1);
    last = static_cast<size_t>(it->position() + it->length());
  }
  return out + json.substr(last);
}

// The texts of a string array, which is destroyed; none when there is no array.
inline std::vector<std::wstring> Texts(SAFEARRAY* array) {
  std::vector<std::wstring> texts;
  if (!array) return texts;
  for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
    BSTR text = nullptr;
    LONG index = static_cast<LONG>(i);
    SafeArrayGetElement(array, &index, &text);
    texts.push_back(text ? text : L"");
    SysFreeString(text);
  }
  SafeArrayDestroy(array);
  return texts;
}

// The custom parameters of a connection, names and values in turn; none when it holds none.
inline std::vector<std::wstring> CustomParameters(ICIMDataConnection* connection) {
  auto parameters = Kesh::As<ICIMCustomParameters>(connection);
  SAFEARRAY* array = nullptr;
  if (!parameters || parameters->get_CustomParameters(&array) != S_OK) return {};
  return Texts(array);
}

// The element of a layout document's page with the given name; null when there is none.
inline ComPtr<ICIMElement> LayoutElement(ICIMLayoutDocument* layout, const wchar_t* name) {
  ComPtr<ICIMLayout> page;
  ComPtr<IArrayOfCIMElement> elements;
  LONG count = 0;
  if (!layout || layout->get_Layout(page.GetAddressOf()) != S_OK) return nullptr;
  Kesh::As<ICIMElementContainer>(page.get())->get_Elements(elements.GetAddressOf());
  elements->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMElement> element;
    BString elementName;
    elements->get_Item(i, element.GetAddressOf());
    element->get_Name(elementName.Out());
    if (elementName.str() == name) return element;
  }
  return nullptr;
}

// The member names of a JSON object, in order.
inline std::vector<std::wstring> MemberNames(const Kesh::JSONWrapper::JSONObj& object) {
  std::vector<std::wstring> names;
  for (LONG i = 0; i < object.GetMemberCount(); ++i) {
    BString name;
    object.GetMemberAt(i, name.Out());
    names.push_back(name.str());
  }
  return names;
}

// Sets the host's time zone (TZ) for the scope and puts the earlier value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace webmaptest
