// What the conversion tests share: a password key of the test's own, option sets,
// temporary folders and readers of a written document.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <ole/comptr.h>

#include "TestSupport.h"
#include "frame/TypedCreators.h"

namespace ovra::test {

// A fresh folder and a key file named by the setting, removed afterwards.
class ConversionFolder {
 public:
  ConversionFolder() {
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("sdconv-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    std::filesystem::create_directories(path_);
    std::ofstream(path_ / "key.hex") << "00112233445566778899aabbccddeeff0123456789abcdef0123456789abcdef\n";
    ::setenv("OVRA_PASSWORD_KEY_FILE", (path_ / "key.hex").c_str(), 1);
  }
  ~ConversionFolder() {
    ::unsetenv("OVRA_PASSWORD_KEY_FILE");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};


inline ComPtr<IPropertySet> Options(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> texts) {
  ComPtr<IPropertySet> options = CreateAs<IPropertySet>(CLSID_PropertySet);
  for (const auto& [name, value] : texts) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(value);
    EXPECT_EQ(S_OK, options->SetProperty(BString(name), v));
    VariantClear(&v);
  }
  return options;
}

inline ComPtr<IJSONObject> ParseJSON(const std::string& text) {
  ComPtr<IJSONObject> json = CreateJSONObject();
  if (!json || FAILED(json->FromJSONString(BString(ole::FromUtf8(text))))) json.Reset();
  return json;
}

// A member by a path of names and array indexes ("layerDefinitions/0/featureTable").
inline ComPtr<IJSONObject> At(IJSONObject* root, const std::wstring& path) {
  ComPtr<IJSONObject> current(root);
  std::wstringstream parts(path);
  std::wstring part;
  ComPtr<IJSONArray> array;
  while (current && std::getline(parts, part, L'/')) {
    VARIANT_BOOL found = VARIANT_FALSE;
    if (array) {
      ComPtr<IJSONObject> next;
      if (FAILED(array->GetObject(std::stol(part), next.GetAddressOf(), &found)) || !found) return {};
      current = next;
      array.Reset();
      continue;
    }
    ovraJSONType type{};
    current->GetMemberType(BString(part), &type);
    if (type == ovraJSONArray) {
      if (FAILED(current->GetArray(BString(part), array.GetAddressOf(), &found)) || !found) return {};
      continue;
    }
    ComPtr<IJSONObject> next;
    if (FAILED(current->GetChild(BString(part), next.GetAddressOf(), &found)) || !found) return {};
    current = next;
  }
  return array ? ComPtr<IJSONObject>() : current;
}

inline std::wstring TextAt(IJSONObject* root, const std::wstring& path, const wchar_t* name) {
  ComPtr<IJSONObject> object = path.empty() ? ComPtr<IJSONObject>(root) : At(root, path);
  BSTR value = nullptr;
  VARIANT_BOOL found = VARIANT_FALSE;
  std::wstring text = L"<missing>";
  if (object && SUCCEEDED(object->GetString(BString(name), &value, &found)) && found && value)
    text.assign(value, SysStringLen(value));
  SysFreeString(value);
  return text;
}

inline LONG CountAt(IJSONObject* root, const wchar_t* name) {
  ComPtr<IJSONArray> array;
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG count = -1;
  if (root && SUCCEEDED(root->GetArray(BString(name), array.GetAddressOf(), &found)) && found && array)
    array->GetCount(&count);
  return count;
}

}  // namespace ovra::test
