// XML types of the map server's messages: each platform library registers a table of its
// value objects (name, interface, class, fields read and written through the object's own
// getters and setters), and one reader, one writer and one schema generator serve them all.
//
// Reading never lets the document choose a class: the caller names the type, and xsi:type
// may only pick one of that type's registered kinds (types whose base chain reaches it).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <ole/comptr.h>
#include <ole/oleauto.h>

// The namespace of the map server's messages and XML types (a URI of this platform's own).
inline constexpr wchar_t kQzXmlNsOvra[] = L"http://schemas.ovra.example/mapserver";

// One element as the types see it: local name and namespace URI, xsi:type resolved to its
// local name and namespace, text content and child elements.
struct QzXmlNode {
  std::wstring name;
  std::wstring ns;
  std::wstring typeName;
  std::wstring typeNs;
  bool nil = false;
  std::wstring text;
  std::vector<QzXmlNode> children;
};

// An element of that name in the ovra namespace.
inline QzXmlNode QzXmlMakeNode(const std::wstring& name) {
  QzXmlNode node;
  node.name = name;
  node.ns = kQzXmlNsOvra;
  return node;
}

// Field kinds and their schema types: Int xs:int, Int64 xs:long, Double xs:double, Bool
// xs:boolean, String xs:string, Bytes xs:base64Binary, Object a registered type, Value any
// of the scalars or a registered type, named by xsi:type; DateTime xs:dateTime (UTC, to the
// millisecond).
enum class QzXmlKind { Int, Int64, Double, Bool, String, Bytes, Object, Value, DateTime };

// Values travel as VARIANTs: VT_I4, VT_I8, VT_R8, VT_BOOL, VT_BSTR, VT_ARRAY|VT_UI1, VT_DATE
// and VT_UNKNOWN (VT_EMPTY for an absent object or date).
using QzXmlGetter = std::function<HRESULT(IUnknown* holder, VARIANT* value)>;
using QzXmlPutter = std::function<HRESULT(IUnknown* holder, VARIANT* value)>;

struct QzXmlField {
  std::wstring name;
  QzXmlKind kind = QzXmlKind::String;
  std::wstring type;  // Object: the registered type of the element
  QzXmlGetter get;
  QzXmlPutter put;  // null: written, not read
};

struct QzXmlList {
  std::wstring itemName;
  QzXmlKind kind = QzXmlKind::Object;
  std::wstring type;
  std::function<HRESULT(IUnknown* holder, LONG* count)> count;
  std::function<HRESULT(IUnknown* holder, LONG index, VARIANT* value)> item;
  std::function<HRESULT(IUnknown* holder, VARIANT* value)> add;
};

struct QzXmlType {
  std::wstring name;
  std::wstring base;  // the registered type this one is a kind of (by xsi:type)
  bool isAbstract = false;
  IID iid{};  // an object is of this type when it answers iid
  CLSID clsid{};  // the class reading creates
  std::vector<QzXmlField> fields;  // a property list: one optional element per field
  std::optional<QzXmlList> list;  // or a list: one element per item
  // Or a form of its own (geometries): content written and read by these two, described by
  // an xs:sequence in xsdContent (prefixes "xs" and "tns").
  std::function<HRESULT(IUnknown* object, QzXmlNode* element)> writeContent;
  std::function<HRESULT(const QzXmlNode& element, IUnknown* object)> readContent;
  std::wstring xsdContent;
  // Refines iid where several types share one interface (geometries by their kind).
  std::function<bool(IUnknown* object)> accepts;
  // Makes the object from its element instead of clsid (immutable values: spatial references).
  std::function<HRESULT(const QzXmlNode& element, IUnknown** object)> readObject;
};

// Registered at load; a second type of one name replaces nothing (the first stays).
void QzRegisterXmlType(QzXmlType type);
struct QzXmlTypeRegistrar {
  explicit QzXmlTypeRegistrar(QzXmlType type) { QzRegisterXmlType(std::move(type)); }
};
// A copy of the registered type, or nothing.
std::optional<QzXmlType> QzFindXmlType(const std::wstring& name);
std::vector<std::wstring> QzXmlTypeNames();

// Fills element (its name and namespace are the caller's) with the object as declaredType,
// or as the most derived registered type it answers when declaredType is empty; xsi:type is
// set when the written type is not declaredType. E_INVALIDARG with error info for an object
// of no registered type.
HRESULT QzXmlWriteObject(IUnknown* object, const std::wstring& declaredType, QzXmlNode* element);
// A new object of typeName (or the kind xsi:type names) from element. E_INVALIDARG with error
// info naming the element and type for a foreign namespace, a disallowed xsi:type, an
// abstract type without xsi:type, unknown or repeated child elements, text where elements
// belong, or a value that is not of its field's type.
HRESULT QzXmlReadObject(const QzXmlNode& element, const std::wstring& typeName, IUnknown** object);

// One value of a field kind, for types of a form of their own (E_INVALIDARG on a mismatch).
HRESULT QzXmlWriteValue(QzXmlKind kind, const std::wstring& type, VARIANT* value, QzXmlNode* element);
HRESULT QzXmlReadValue(QzXmlKind kind, const std::wstring& type, const QzXmlNode& element, VARIANT* value);
// The first child of that name (in the ovra namespace), or null.
const QzXmlNode* QzXmlChild(const QzXmlNode& element, const wchar_t* name);

// The complex types of every registered type, as xs:complexType elements (prefixes "xs"
// and "tns", tns the ovra namespace), and a whole schema document holding them.
std::wstring QzXmlSchemaTypes();
HRESULT QzXmlBuildSchema(std::string* xsd);

// Limits of request XML: at most this many bytes and this depth of elements.
inline constexpr size_t kQzXmlMaxBytes = 16u << 20;
inline constexpr int kQzXmlMaxDepth = 64;
// Parses one document (no DTD, no entities, no network, within the limits) into its root
// element; E_INVALIDARG with error info otherwise.
HRESULT QzXmlParse(const std::string& xml, QzXmlNode* root);
// Writes an element as a UTF-8 document (namespaces declared where they are first used).
HRESULT QzXmlSerialize(const QzXmlNode& root, std::string* xml);
