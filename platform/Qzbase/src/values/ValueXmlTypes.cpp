// XML types of the value objects: the arrays of integers, doubles and texts, and the
// property set (its properties in order, each a key and a typed value).
#include <ole/comptr.h>

#include "Qzbase/BString.h"
#include "Qzbase/PropertySet.h"
#include "Qzbase/ValueArrays.h"
#include "Qzbase/XMLTypeLists.h"
#include "Qzbase/XMLTypes.h"

namespace {

// Describes one array interface to the XML layer. T is the element type of the interface, and it
// alone decides which field of the VARIANT the two lambdas use. They capture nothing and get the
// array from `holder` on each call, so one description serves every object of the type.
template <class Array, class T>
QzXmlType ArrayType(const wchar_t* name, const wchar_t* item, QzXmlKind kind, const CLSID& clsid) {
  QzXmlType t;
  t.name = name;
  t.iid = ole::iid_of<Array>();
  t.clsid = clsid;
  QzXmlList list;
  list.itemName = item;
  list.kind = kind;
  list.count = QzXmlListCount<Array>(&Array::get_Count);
  list.item = [](IUnknown* holder, LONG index, VARIANT* value) {
    ComPtr<Array> a;
    HRESULT hr = a.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    // For strings, the BSTR from get_Element goes into the VARIANT without a copy, so clearing the
    // VARIANT is what frees it.
    T v{};
    hr = a->get_Element(index, &v);
    if (FAILED(hr)) return hr;
    if constexpr (std::is_same_v<T, LONG>) value->vt = VT_I4, value->lVal = v;
    else if constexpr (std::is_same_v<T, double>) value->vt = VT_R8, value->dblVal = v;
    else value->vt = VT_BSTR, value->bstrVal = v;
    return S_OK;
  };
  // The field is chosen by T and not by value->vt, so the VARIANT must already hold the matching
  // type: VT_I4, VT_R8 or VT_BSTR.
  list.add = [](IUnknown* holder, VARIANT* value) {
    ComPtr<Array> a;
    HRESULT hr = a.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    if constexpr (std::is_same_v<T, LONG>) return a->Add(value->lVal);
    else if constexpr (std::is_same_v<T, double>) return a->Add(value->dblVal);
    else return a->Add(value->bstrVal);
  };
  t.list = std::move(list);
  return t;
}

// Appends one Property element per property, each with a Key and a Value child, in index order. It
// asks for IPropertySet2, through which it reads name and value by position.
HRESULT WriteProperties(IUnknown* object, QzXmlNode* element) {
  ComPtr<IPropertySet2> set;
  HRESULT hr = set.QueryFrom(object);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = set->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    BSTR name = nullptr;
    VARIANT value;
    VariantInit(&value);
    hr = set->GetPropertyAt(i, &name, &value);
    if (FAILED(hr)) return hr;
    QzXmlNode property = QzXmlMakeNode(L"Property");
    QzXmlNode key = QzXmlMakeNode(L"Key");
    // Takes the length from the BSTR; a null name becomes an empty key.
    key.text.assign(name ? name : L"", name ? SysStringLen(name) : 0);
    SysFreeString(name);
    QzXmlNode text = QzXmlMakeNode(L"Value");
    hr = QzXmlWriteValue(QzXmlKind::Value, L"", &value, &text);
    // Cleared before the result is tested, so the value is released when writing fails as well.
    VariantClear(&value);
    if (FAILED(hr)) return hr;
    property.children.push_back(std::move(key));
    property.children.push_back(std::move(text));
    element->children.push_back(std::move(property));
  }
  return S_OK;
}

// Sets the properties one after the other on the object it is given. Nothing is cleared
// beforehand, and after a failure the properties already set stay in place.
HRESULT ReadProperties(const QzXmlNode& element, IUnknown* object) {
  ComPtr<IPropertySet> set;
  HRESULT hr = set.QueryFrom(object);
  if (FAILED(hr)) return hr;
  for (const QzXmlNode& p : element.children) {
    // The shape is strict: each child must be a Property with exactly a Key followed by a Value,
    // and the key must be non-empty text without child elements. A swapped order or an extra
    // element fails the whole read.
    if (p.name != L"Property" || p.children.size() != 2 || p.children[0].name != L"Key" ||
        p.children[1].name != L"Value" || !p.children[0].children.empty() || p.children[0].text.empty())
      return E_INVALIDARG;
    for (const QzXmlNode& c : p.children)
      if (c.ns != kQzXmlNsOvra) return E_INVALIDARG;
    VARIANT value;
    hr = QzXmlReadValue(QzXmlKind::Value, L"", p.children[1], &value);
    if (FAILED(hr)) return hr;
    // SetProperty gets the VARIANT by value, which leaves this function as the owner; it clears
    // the value before it looks at the result.
    hr = set->SetProperty(BString(p.children[0].text), value);
    VariantClear(&value);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Uses a pair of content functions in place of the list that the arrays use, since an entry here
// is a key with a value. The schema text has to match what WriteProperties writes and
// ReadProperties accepts: any number of Property elements, Key before Value.
QzXmlType PropertySetType() {
  QzXmlType t;
  t.name = L"PropertySet";
  t.iid = ole::iid_of<IPropertySet2>();
  t.clsid = CLSID_PropertySet;
  t.writeContent = WriteProperties;
  t.readContent = ReadProperties;
  t.xsdContent =
      L"<xs:sequence><xs:element name=\"Property\" minOccurs=\"0\" maxOccurs=\"unbounded\"><xs:complexType>"
      L"<xs:sequence><xs:element name=\"Key\" type=\"xs:string\"/><xs:element name=\"Value\" nillable=\"true\"/>"
      L"</xs:sequence></xs:complexType></xs:element></xs:sequence>";
  return t;
}

// The second template argument, the kind and the class id must be changed together: LONG goes with
// Int, double with Double and BSTR with String.
const QzXmlTypeRegistrar kArrayOfInt(ArrayType<ILongArray, LONG>(L"ArrayOfInt", L"Int", QzXmlKind::Int, CLSID_LongArray));
const QzXmlTypeRegistrar kArrayOfDouble(ArrayType<IDoubleArray, double>(L"ArrayOfDouble", L"Double", QzXmlKind::Double,
                                                                         CLSID_DoubleArray));
const QzXmlTypeRegistrar kArrayOfString(ArrayType<IStringArray, BSTR>(L"ArrayOfString", L"String", QzXmlKind::String,
                                                                       CLSID_StringArray));
const QzXmlTypeRegistrar kPropertySet(PropertySetType());

}  // namespace
