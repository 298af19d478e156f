#include "json/LabelingRoundTrip.h"

#include <locale>
#include <map>
#include <sstream>

#include <Mervel/JSONDeserializerRendix.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

// Orders names as UTF-16 code units would, whatever the width of wchar_t.
struct Utf16Less {
  static std::u16string Units(const std::wstring& text) {
    std::u16string units;
    for (wchar_t c : text) {
      const auto code = static_cast<uint32_t>(c);
      if (code >= 0x10000 && code <= 0x10FFFF) {
        units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
      } else {
        units.push_back(static_cast<char16_t>(code));
      }
    }
    return units;
  }
  bool operator()(const std::wstring& a, const std::wstring& b) const { return Units(a) < Units(b); }
};

bool IsNumeric(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
    case VT_R4: case VT_R8: case VT_DECIMAL: case VT_CY:
      return true;
    default:
      return false;
  }
}

std::wstring NumberText(const VARIANT& value) {
  Variant copy(value);
  double number = 0;
  if (copy.ChangeType(VT_R8)) number = copy.dblVal;
  std::wostringstream out;
  out.imbue(std::locale::classic());
  out << number;
  return out.str();
}

std::wstring ValueText(IJSONObject* owner, const std::wstring& name, const VARIANT& value) {
  if (IsNumeric(value.vt)) return NumberText(value);
  switch (value.vt) {
    case VT_BOOL:
      return value.boolVal ? L"true" : L"false";
    case VT_BSTR:
      return L"'" + std::wstring(value.bstrVal ? value.bstrVal : L"", value.bstrVal ? SysStringLen(value.bstrVal) : 0) +
             L"'";
    case VT_UNKNOWN: {
      const BString key(name);
      ComPtr<IJSONObject> child;
      VARIANT_BOOL found = VARIANT_FALSE;
      if (SUCCEEDED(owner->GetChild(key, &child, &found)) && found && child) return JSONObjectToSortedString(child);
      ComPtr<IJSONArray> array;
      found = VARIANT_FALSE;
      if (FAILED(owner->GetArray(key, &array, &found)) || !found || !array) return L"unknown";
      LONG count = 0;
      if (FAILED(array->GetCount(&count))) count = 0;
      std::wstring text = L"[";
      for (LONG i = 0; i < count; ++i) {
        if (i) text += L",";
        ComPtr<IJSONObject> element;
        VARIANT_BOOL elementFound = VARIANT_FALSE;
        if (SUCCEEDED(array->GetObject(i, &element, &elementFound)) && elementFound && element)
          text += JSONObjectToSortedString(element);
      }
      return text + L"]";
    }
    default:
      return L"null";
  }
}

template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> object;
  if (FAILED(CreateByClassId(clsid, ole::iid_of<I>(), object.OutVoid()))) return nullptr;
  return object;
}

LONG PlatformGeometryType(LabelGeometry geometry) {
  switch (geometry) {
    case LabelGeometry::Point: return 1;
    case LabelGeometry::Line: return 13;
    case LabelGeometry::Polygon: return 4;
  }
  return 0;
}

std::string LowBytes(const std::wstring& text, size_t from) {
  std::string narrow;
  for (size_t i = from; i < text.size(); ++i) narrow.push_back(static_cast<char>(static_cast<uint32_t>(text[i]) & 0xFF));
  return narrow;
}

}  // namespace

std::wstring JSONObjectToSortedString(IJSONObject* object) {
  if (!object) return std::wstring();
  ComPtr<IJSONObject> hold(object);
  LONG count = 0;
  if (FAILED(object->GetMemberCount(&count)) || count <= 0) return std::wstring();
  std::map<std::wstring, Variant, Utf16Less> members;
  for (LONG i = 0; i < count; ++i) {
    BString name;
    Variant value;
    if (FAILED(object->GetMemberAt(i, name.Out(), &value))) continue;
    members[name.str()] = std::move(value);
  }
  std::wstring text = L"{";
  bool first = true;
  for (const auto& [name, value] : members) {
    if (!first) text += L",";
    first = false;
    text += L"'" + name + L"':" + ValueText(object, name, value);
  }
  return text + L"}";
}

std::wstring RoundTripLabelClassJSON(LabelGeometry geometry, const std::wstring& json, LabelEngine engine,
                                     bool returnExtendedLabelingProperties) {
  if (json.size() < 2) return L"Empty!";
  // The appended member gives the label class a text symbol.
  const std::wstring text = json.substr(0, json.size() - 1) + L",'symbol':{'type':'ovraTS'}}";
  ComPtr<IJSONObject> input = CreateJSONObject();
  if (!input || FAILED(input->FromJSONString(BString(text)))) return L"Fail!";
  Kesh::JSONDeserializerRendix reader(nullptr);
  ComPtr<ICIMLabelClass> labelClass = Make<ICIMLabelClass>(CLSID_CIMLabelClass);
  if (!labelClass) return L"Fail!";
  if (FAILED(reader.CreateCIMLabelProperties(input, 0, PlatformGeometryType(geometry), labelClass))) return L"Fail!";
  ComPtr<IJSONObject> output = CreateJSONObject();
  if (!output) return L"Fail!";
  JSONSerializerRendix writer;
  if (FAILED(writer.QueryJSONLabelClass(static_cast<int>(geometry), labelClass, engine == LabelEngine::Corvane, true,
                                        returnExtendedLabelingProperties, output)))
    return L"Fail!";
  return JSONObjectToSortedString(output);
}

std::string LabelingMismatchMessage(const char* file, int32_t line, const char* tag, const std::wstring& expected,
                                    const std::wstring& actual) {
  size_t common = 0;
  while (common < expected.size() && common < actual.size() && expected[common] == actual[common]) ++common;
  std::ostringstream out;
  out << (file ? file : "") << "(" << line << "): " << tag << " Expected<" << LowBytes(expected, common)
      << ">\n != Actual<" << LowBytes(actual, common) << ">";
  return out.str();
}

}  // namespace ovra
