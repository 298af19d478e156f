/*
 * Translates CIM objects to and from JSON, driven by the class tables rather than by code for each
 * class. Writing walks an object's values next to its property descriptions and recurses into
 * child objects. Reading parses the text, finds the class by the "type" member or takes the array
 * class from the caller, then builds each object from its members. The kind of a property decides
 * both its JSON form and the C++ type held in its CIMValue, so WriteValue and ReadProperty must
 * change together. Reading errors carry the path of the offending value.
 */
#include "CIMJson.h"

#include <cmath>
#include <limits>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Qzbase/Base64.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/JSONParse.h>

namespace Modelra {
namespace {

template <class Writer>
void WriteString(Writer& w, const std::wstring& text) {
  std::string utf8 = ole::ToUtf8(text);
  // The length is passed explicitly, so a null character inside the text does not cut it short.
  w.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
}

// Declared ahead because WriteValue and WriteObject call each other for nested objects.
template <class Writer>
bool WriteObject(Writer& w, CIMObject* object);

// Kinds JSON cannot tell apart from a plain number go as {"kind": ..., "value": ...}.
const char* TaggedKind(VARTYPE vt) {
  switch (vt) {
    case VT_I2: return "i2";
    case VT_R4: return "r4";
    case VT_DATE: return "date";
    default: return nullptr;
  }
}

// Strings, 32-bit integers, doubles and flags are written bare, since ReadVariantValue can tell
// them apart by their JSON form. Other kinds either have a tag or make the write fail.
template <class Writer>
bool WriteVariantValue(Writer& w, const CIMVariantValue& value) {
  switch (value.vt) {
    case VT_BSTR: WriteString(w, value.text); return true;
    case VT_I4: return w.Int(static_cast<int>(value.number));
    // RapidJSON writes the double 5 as 5.0, which is read back as VT_R8 and not as VT_I4.
    case VT_R8: return w.Double(value.number);
    case VT_BOOL: return w.Bool(value.number != 0);
    default: break;
  }
  const char* kind = TaggedKind(value.vt);
  if (!kind) return false;
  w.StartObject();
  w.Key("kind");
  w.String(kind);
  w.Key("value");
  if (value.vt == VT_I2) w.Int(static_cast<int>(value.number));
  else w.Double(value.number);
  return w.EndObject();
}

bool ReadVariantValue(const rapidjson::Value& json, CIMVariantValue* value) {
  if (json.IsString()) {
    value->vt = VT_BSTR;
    value->text = ole::FromUtf8(std::string(json.GetString(), json.GetStringLength()));
    return true;
  }
  if (json.IsBool()) {
    value->vt = VT_BOOL;
    value->number = json.GetBool() ? 1 : 0;
    return true;
  }
  // Must come before IsNumber, which is also true for integers. A whole number beyond 32 bits,
  // such as 3000000000, falls through and becomes VT_R8.
  if (json.IsInt()) {
    value->vt = VT_I4;
    value->number = json.GetInt();
    return true;
  }
  if (json.IsNumber()) {
    value->vt = VT_R8;
    value->number = json.GetDouble();
    return true;
  }
  // Two members in total, and both names are looked up below, so a tagged value with anything
  // extra is refused.
  if (!json.IsObject() || json.MemberCount() != 2) return false;
  auto kind = json.FindMember("kind");
  auto number = json.FindMember("value");
  if (kind == json.MemberEnd() || !kind->value.IsString() || number == json.MemberEnd() || !number->value.IsNumber())
    return false;
  const std::string name = kind->value.GetString();
  for (VARTYPE vt : {VT_I2, VT_R4, VT_DATE})
    if (name == TaggedKind(vt)) value->vt = vt;
  if (!TaggedKind(value->vt)) return false;
  value->number = number->value.GetDouble();
  // A tagged "i2" has to be a whole number that fits 16 bits: 40000 and 1.5 are both refused.
  if (value->vt == VT_I2)
    return number->value.IsInt() && number->value.GetInt() >= -32768 && number->value.GetInt() <= 32767;
  return std::isfinite(value->number);
}

// Writes one property by its kind. std::get throws when the variant holds another type, so the
// stored value must always match p.kind.
template <class Writer>
bool WriteValue(Writer& w, const PropertyInfo& p, const CIMValue& value) {
  switch (p.kind) {
    case PropertyKind::Double:
      return w.Double(std::get<double>(value));
    case PropertyKind::Long: {
      const LONG number = std::get<LONG>(value);
      // The number is an index into the names: 1 is written as the second name. A number outside
      // the table is written as it is, and ReadProperty accepts both forms.
      if (p.names && number >= 0 && static_cast<size_t>(number) < p.names->size()) {
        const std::string& name = (*p.names)[static_cast<size_t>(number)];
        return w.String(name.data(), static_cast<rapidjson::SizeType>(name.size()));
      }
      return w.Int(number);
    }
    case PropertyKind::Bool:
      return w.Bool(std::get<bool>(value));
    case PropertyKind::Text:
      WriteString(w, std::get<std::wstring>(value));
      return true;
    case PropertyKind::Json: {
      std::string raw = ole::ToUtf8(std::get<std::wstring>(value));
      // RawValue copies the text without checking it, so the property must already hold valid JSON
      // or the whole output is broken.
      return w.RawValue(raw.data(), raw.size(), rapidjson::kObjectType);
    }
    case PropertyKind::Doubles:
      w.StartArray();
      for (double d : std::get<std::vector<double>>(value))
        if (std::isnan(d) ? !w.Null() : !w.Double(d)) return false;
      return w.EndArray();
    case PropertyKind::Texts:
      w.StartArray();
      for (auto& t : std::get<std::vector<std::wstring>>(value)) WriteString(w, t);
      return w.EndArray();
    case PropertyKind::Bytes: {
      const auto& bytes = std::get<std::vector<uint8_t>>(value);
      std::string b64 = QzBase64Encode({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
      return w.String(b64.data(), static_cast<rapidjson::SizeType>(b64.size()));
    }
    case PropertyKind::Object:
    case PropertyKind::Array:
      return WriteObject(w, CIMObject::From(std::get<ComPtr<ICIMObject>>(value)));
    case PropertyKind::Variants:
      w.StartArray();
      for (auto& item : std::get<std::vector<CIMVariantValue>>(value))
        if (!WriteVariantValue(w, item)) return false;
      return w.EndArray();
    case PropertyKind::Variant:
      return WriteVariantValue(w, std::get<CIMVariantValue>(value));
  }
  return false;
}

// Writes an array class as a bare JSON array and any other class as an object with its "type". A
// false result from any depth stops the walk, and the partial output is then unusable.
template <class Writer>
bool WriteObject(Writer& w, CIMObject* object) {
  const ClassInfo& info = object->Info();
  if (info.isArray) {
    w.StartArray();
    for (auto& item : object->Items())
      if (item ? !WriteObject(w, CIMObject::From(item)) : !w.Null()) return false;
    return w.EndArray();
  }
  w.StartObject();
  w.Key("type");
  w.String(info.typeName.c_str());
  auto values = object->Values();
  for (size_t i = 0; i < values.size(); ++i) {
    // values and info.properties run in parallel by index; a property that was never set is left
    // out rather than written as null.
    if (!values[i]) continue;
    w.Key(info.properties[i]->key.c_str());
    if (!WriteValue(w, *info.properties[i], *values[i])) return false;
  }
  return w.EndObject();
}

const char* KindName(PropertyKind kind) {
  switch (kind) {
    case PropertyKind::Double: return "a number";
    case PropertyKind::Long: return "a 32-bit integer";
    case PropertyKind::Bool: return "a boolean";
    case PropertyKind::Text: return "a string";
    case PropertyKind::Doubles: return "an array of numbers";
    case PropertyKind::Texts: return "an array of strings";
    case PropertyKind::Bytes: return "a base64 string";
    case PropertyKind::Json: return "JSON";
    case PropertyKind::Object: return "a CIM object";
    case PropertyKind::Array: return "an array of CIM objects";
    case PropertyKind::Variants: return "an array of strings, numbers, flags and tagged values";
    case PropertyKind::Variant: return "a string, a number, a flag or a tagged value";
  }
  return "?";
}

// Accept replays the parsed value into a compact writer, which drops the whitespace of the source
// text.
std::string ToText(const rapidjson::Value& json) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  json.Accept(w);
  return buffer.GetString();
}

// Converts one member to the C++ type its kind requires. *value is assigned only on success; on
// failure *error holds the path and what was needed.
bool ReadProperty(const rapidjson::Value& json, const PropertyInfo& p, const std::string& path, CIMValue* value,
                  std::string* error) {
  auto wrong = [&] {
    *error = path + ": " + KindName(p.kind) + " is needed";
    return false;
  };
  switch (p.kind) {
    case PropertyKind::Double:
      if (!json.IsNumber()) return wrong();
      *value = json.GetDouble();
      return true;
    case PropertyKind::Long:
      // A string is accepted only for a property that has names. Elsewhere it fails the integer
      // test below and gets the ordinary message.
      if (json.IsString() && p.names) {
        const int named = EnumerationValue(p, std::string(json.GetString(), json.GetStringLength()));
        if (named < 0) {
          // The message lists every accepted name, for example: one of "A", "B" is needed.
          std::string known;
          for (const std::string& name : *p.names) known += (known.empty() ? "\"" : ", \"") + name + "\"";
          *error = path + ": a 32-bit integer or one of " + known + " is needed";
          return false;
        }
        *value = static_cast<LONG>(named);
        return true;
      }
      // Integers are not checked against the names, so a value without a name survives being
      // written and read again.
      if (!json.IsInt()) return wrong();
      *value = static_cast<LONG>(json.GetInt());
      return true;
    case PropertyKind::Bool:
      if (!json.IsBool()) return wrong();
      *value = json.GetBool();
      return true;
    case PropertyKind::Text:
      if (!json.IsString()) return wrong();
      *value = ole::FromUtf8(std::string(json.GetString(), json.GetStringLength()));
      return true;
    case PropertyKind::Json:
      *value = ole::FromUtf8(ToText(json));
      return true;
    case PropertyKind::Doubles: {
      if (!json.IsArray()) return wrong();
      std::vector<double> v;
      for (auto& e : json.GetArray()) {
        // The counterpart of WriteValue, which writes NaN as null.
        if (e.IsNull()) {
          v.push_back(std::numeric_limits<double>::quiet_NaN());
          continue;
        }
        if (!e.IsNumber()) return wrong();
        v.push_back(e.GetDouble());
      }
      *value = std::move(v);
      return true;
    }
    case PropertyKind::Texts: {
      if (!json.IsArray()) return wrong();
      std::vector<std::wstring> v;
      for (auto& e : json.GetArray()) {
        if (!e.IsString()) return wrong();
        v.push_back(ole::FromUtf8(std::string(e.GetString(), e.GetStringLength())));
      }
      *value = std::move(v);
      return true;
    }
    case PropertyKind::Bytes: {
      std::string bytes;
      if (!json.IsString() || !QzBase64Decode({json.GetString(), json.GetStringLength()}, &bytes)) return wrong();
      *value = std::vector<uint8_t>(bytes.begin(), bytes.end());
      return true;
    }
    case PropertyKind::Object:
    case PropertyKind::Array: {
      // An array in JSON carries no "type", so its class has to come from the property's element
      // interface.
      const ClassInfo* arrayClass = p.kind == PropertyKind::Array ? FindArrayClass(p.elementIid) : nullptr;
      ComPtr<ICIMObject> child;
      // The nested call has already filled *error with the deeper path, so wrong() must not
      // overwrite it.
      if (!ReadCIMValue(json, p.elementIid, arrayClass, path, child, error)) return false;
      *value = child;
      return true;
    }
    case PropertyKind::Variants: {
      if (!json.IsArray()) return wrong();
      std::vector<CIMVariantValue> v;
      for (auto& e : json.GetArray()) {
        CIMVariantValue item;
        if (!ReadVariantValue(e, &item)) return wrong();
        v.push_back(std::move(item));
      }
      *value = std::move(v);
      return true;
    }
    case PropertyKind::Variant: {
      CIMVariantValue item;
      if (!ReadVariantValue(json, &item)) return wrong();
      *value = std::move(item);
      return true;
    }
  }
  return wrong();
}

// Builds an object of a known class. Values and items are collected aside and handed over in a
// single Replace, and out is assigned last, so a failure leaves out unchanged and no half-filled
// object gets out.
bool ReadObjectOf(const rapidjson::Value& json, const ClassInfo* info, const std::string& path,
                  ComPtr<ICIMObject>& out, std::string* error) {
  ComPtr<ICIMObject> object = CIMObject::Create(info);
  const std::string where = path.empty() ? "/" : path;
  if (!object) {
    *error = where + ": out of memory";
    return false;
  }
  CIMObject* o = CIMObject::From(object);
  // One slot for each property, in the order of info->properties; a slot left empty means the
  // property is not set.
  std::vector<std::optional<CIMValue>> values(info->properties.size());
  std::vector<ComPtr<ICIMObject>> items;
  if (info->isArray) {
    if (!json.IsArray()) {
      *error = where + ": an array is needed";
      return false;
    }
    for (rapidjson::SizeType i = 0; i < json.Size(); ++i) {
      ComPtr<ICIMObject> item;
      // Null becomes an empty item only if the class holds nulls. Otherwise it goes on to
      // ReadCIMValue, which reports that an object is needed at, say, "/layers/2".
      if ((!json[i].IsNull() || !info->HoldsNull()) &&
          !ReadCIMValue(json[i], info->elementIid, nullptr, path + "/" + std::to_string(i), item, error))
        return false;
      items.push_back(item);
    }
  } else {
    for (auto& m : json.GetObject()) {
      std::string key(m.name.GetString(), m.name.GetStringLength());
      // The class was already chosen from "type" by the caller, so it is not a property here.
      if (key == "type") continue;
      std::string at = path + "/" + key;
      int index = info->IndexOf(key);
      // The version translator stamps "version" into objects that have no such member.
      if (index < 0 && key == "version") continue;
      // An unknown member is an error, even when its value is null, because this test comes before
      // the null test.
      if (index < 0) {
        *error = at + ": no such member of " + info->typeName;
        return false;
      }
      // A null member counts as not set, just as if it were absent.
      if (m.value.IsNull()) continue;
      CIMValue value;
      if (!ReadProperty(m.value, *info->properties[index], at, &value, error)) return false;
      // If a key occurs twice, the last value that is not null wins.
      values[index] = std::move(value);
    }
  }
  o->Replace(std::move(values), std::move(items));
  out = object;
  return true;
}

}  // namespace

bool ReadCIMValue(const rapidjson::Value& json, REFIID iid, const ClassInfo* arrayClass, const std::string& path,
                  ComPtr<ICIMObject>& out, std::string* error) {
  const std::string where = path.empty() ? "/" : path;
  // With an array class given, neither iid nor "type" is consulted at this level; the elements are
  // checked against the class's own element interface.
  if (arrayClass) return ReadObjectOf(json, arrayClass, path, out, error);
  if (!json.IsObject()) {
    *error = where + ": a CIM object is needed";
    return false;
  }
  auto type = json.FindMember("type");
  if (type == json.MemberEnd() || !type->value.IsString()) {
    *error = where + ": the object has no \"type\"";
    return false;
  }
  const ClassInfo* info = FindClassByType(type->value.GetString());
  // Array classes cannot be named by "type", because their JSON form is an array and not an
  // object.
  if (!info || info->isArray) {
    *error = where + "/type: unknown type \"" + type->value.GetString() + "\"";
    return false;
  }
  // IID_IUnknown accepts any class. Any other interface must be listed by the class, which keeps
  // an object of the wrong kind out of a property or array.
  bool answers = iid == IID_IUnknown;
  const InterfaceInfo* wanted = FindInterface(iid);
  for (const InterfaceInfo* itf : info->interfaces) answers = answers || itf->iid == iid;
  // wanted can be null for an interface that is not in the tables, hence the general wording.
  if (!answers) {
    *error = where + "/type: \"" + info->typeName + "\" is not " + (wanted ? wanted->name : "of the kind needed");
    return false;
  }
  return ReadObjectOf(json, info, path, out, error);
}

// The pretty and compact writers are unrelated types, which is why the writing functions are
// templates. *out is assigned only after the whole object was written.
HRESULT WriteCIMJson(CIMObject* object, bool pretty, std::string* out) {
  rapidjson::StringBuffer buffer;
  bool ok;
  if (pretty) {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.SetIndent(' ', 2);
    ok = WriteObject(w, object);
  } else {
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    ok = WriteObject(w, object);
  }
  if (!ok) return CIMError(E_FAIL, L"The CIM object could not be written as JSON.");
  *out = buffer.GetString();
  return S_OK;
}

HRESULT ReadCIMJson(const std::string& text, const ClassInfo* expected, ComPtr<ICIMObject>& out,
                    std::wstring* error) {
  rapidjson::Document doc;
  // Full precision: every double written reads back as the same double.
  QzJSONParseResult parsed =
      QzParseJSONDocument<rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseFullPrecisionFlag>(text, &doc);
  if (!parsed.Ok()) {
    *error = L"/: malformed JSON at offset " + std::to_wstring(parsed.offset) + L": " + parsed.Reason();
    return E_INVALIDARG;
  }
  std::string message;
  bool ok;
  // An expected array class must be passed on because the text cannot name it. For other objects
  // the text names its class first and the result is compared afterwards.
  if (expected && expected->isArray) {
    ok = ReadCIMValue(doc, IID_IUnknown, expected, "", out, &message);
  } else {
    ok = ReadCIMValue(doc, IID_IUnknown, nullptr, "", out, &message);
    // The class descriptions are compared by address, so the object must be of exactly the
    // expected class; sharing an interface with it is not enough.
    if (ok && expected && &CIMObject::From(out)->Info() != expected) {
      ok = false;
      message = "/type: \"" + expected->typeName + "\" is needed";
    }
  }
  if (!ok) {
    *error = ole::FromUtf8(message);
    return E_INVALIDARG;
  }
  return S_OK;
}

// Member order is kept, so texts that differ only in that order still give different results.
bool CanonicalJson(const std::string& text, std::string* out) {
  rapidjson::Document doc;
  if (!QzParseJSONDocument(text, &doc).Ok()) return false;
  *out = ToText(doc);
  return true;
}

HRESULT WriteCIMJsonToObject(CIMObject* object, IUnknown* /*options*/, IUnknown* target) {
  ComPtr<IJSONObject> json;
  if (!target || FAILED(json.QueryFrom(target)))
    return CIMError(E_INVALIDARG, L"CIM JSON is written into a JSON object.");
  // Checked before writing, because an array object would produce a JSON array that the target, a
  // JSON object, cannot represent.
  if (object->Info().isArray)
    return CIMError(E_INVALIDARG, L"An array of CIM objects is written into a JSON array, not an object.");
  // The transfer goes through text: the object is written compactly, converted to a BSTR and
  // parsed again by the target. The options argument is ignored.
  std::string text;
  HRESULT hr = WriteCIMJson(object, false, &text);
  if (FAILED(hr)) return hr;
  BString b(ole::FromUtf8(text));
  return json->FromJSONString(b);
}

}  // namespace Modelra
