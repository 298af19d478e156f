/*
 * Turns COM objects and VARIANTs into trees of QzXmlNode and back, guided by type descriptions
 * held in one registry. Writing runs from Writer to a node tree and then through libxml2 to UTF-8
 * text; reading runs the other way, from QzXmlParse to a node tree that Reader checks against the
 * descriptions while it builds objects. Writer and Reader work on an immutable snapshot of the
 * registry, so a type has to be registered before the call that uses it. The same descriptions
 * also produce the XML Schema, which is why the order of base and own fields matters in both
 * places.
 */
#include "Qzbase/XMLTypes.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <ole/errorinfo.h>
#include <ole/numbers.h>

#include "Qzbase/Base64.h"
#include "Qzbase/CivilDate.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/SoapMessage.h"
#include "xml/XmlNodeLibxml.h"

namespace {

const wchar_t kXsNs[] = L"http://www.w3.org/2001/XMLSchema";
// Narrow, unlike kXsNs, because it is handed to libxml2, while kXsNs is compared with the wide
// strings of QzXmlNode.
const char kXsiNs[] = "http://www.w3.org/2001/XMLSchema-instance";

// Types are registered at load and read by every request: readers share an immutable copy,
// replaced when a type is added.
// Types register while libraries load; the copy readers share is made on the first read
// after a registration, not on each one.
struct Registry {
  // Guards both members below. Readers hold it just long enough to fetch the shared pointer.
  std::mutex lock;
  std::vector<QzXmlType> types;
  // Null means that types has changed since the last copy, or that nobody has read yet.
  std::shared_ptr<const std::vector<QzXmlType>> shared;
};
// A function-local static is built on first use, so registration from static initialisers works
// whichever source file is initialised first.
Registry& Types() {
  static Registry registry;
  return registry;
}

// Returns a pointer into the vector, valid only while that vector lives and does not grow. Callers
// therefore search a snapshot or hold the registry lock.
const QzXmlType* Find(const std::vector<QzXmlType>& types, const std::wstring& name) {
  for (const QzXmlType& t : types)
    if (t.name == name) return &t;
  return nullptr;
}

// The returned pointer keeps its copy alive by itself: a later registration drops the registry's
// reference but leaves vectors already handed out untouched.
std::shared_ptr<const std::vector<QzXmlType>> Snapshot() {
  Registry& r = Types();
  std::lock_guard<std::mutex> guard(r.lock);
  if (!r.shared) r.shared = std::make_shared<const std::vector<QzXmlType>>(r.types);
  return r.shared;
}

// Number of base links above t: a type without a base gives 0, its direct descendant 1. A base
// that is not registered still counts as one link, and the limit of 32 ends the walk if bases form
// a circle.
int Depth(const std::vector<QzXmlType>& types, const QzXmlType& t) {
  int depth = 0;
  for (const QzXmlType* b = &t; b && !b->base.empty() && depth < 32; b = Find(types, b->base)) ++depth;
  return depth;
}

// A type counts as a kind of itself, since the walk starts at t. The guard bounds the walk as in
// Depth.
bool IsKindOf(const std::vector<QzXmlType>& types, const QzXmlType& t, const std::wstring& ancestor) {
  int guard = 0;
  for (const QzXmlType* b = &t; b && guard < 32; b = b->base.empty() ? nullptr : Find(types, b->base), ++guard)
    if (b->name == ancestor) return true;
  return false;
}

// Fields of a type: its bases' first, then its own.
std::vector<const QzXmlField*> EffectiveFields(const std::vector<QzXmlType>& types, const QzXmlType& t) {
  // Walks upwards from t but inserts at the front, so the root type ends up first. The result
  // points into the types vector and must not outlive it.
  std::vector<const QzXmlType*> chain;
  for (const QzXmlType* b = &t; b && chain.size() < 32; b = b->base.empty() ? nullptr : Find(types, b->base))
    chain.insert(chain.begin(), b);
  std::vector<const QzXmlField*> fields;
  for (const QzXmlType* b : chain)
    for (const QzXmlField& f : b->fields) fields.push_back(&f);
  return fields;
}

// The probe is used only to see that the interface exists; ComPtr releases the reference that
// QueryInterface added.
bool Answers(IUnknown* object, const IID& iid) {
  ComPtr<IUnknown> probe;
  return SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(probe.GetAddressOf()))) && probe;
}

// The most derived concrete (writable) type the object answers among the kinds of declared.
const QzXmlType* WriteType(const std::vector<QzXmlType>& types, IUnknown* object, const std::wstring& declared) {
  const QzXmlType* best = nullptr;
  int bestDepth = -1;
  for (const QzXmlType& t : types) {
    // An empty declared name admits each concrete type; otherwise only the declared type and its
    // descendants are considered.
    if (t.isAbstract || (!declared.empty() && !IsKindOf(types, t, declared))) continue;
    // The optional accepts callback narrows the choice further, for types that the interface alone
    // cannot tell apart.
    if (!Answers(object, t.iid) || (t.accepts && !t.accepts(object))) continue;
    int d = Depth(types, t);
    // Strictly greater, so of two matches at the same depth the one registered first wins.
    if (d > bestDepth) best = &t, bestDepth = d;
  }
  return best;
}

// Strips the four characters XML counts as white space. The npos test is needed because a blank
// string has no first position to cut from.
std::wstring Trim(const std::wstring& s) {
  size_t b = s.find_first_not_of(L" \t\r\n"), e = s.find_last_not_of(L" \t\r\n");
  return b == std::wstring::npos ? std::wstring() : s.substr(b, e - b + 1);
}

// Seventeen significant digits are enough to read back the identical double. Infinities and NaN
// use the XML Schema spellings, which Reader::Value recognises by name.
std::wstring DoubleText(double v) {
  if (std::isnan(v)) return L"NaN";
  if (std::isinf(v)) return v > 0 ? L"INF" : L"-INF";
  return ole::FormatDoubleW(v, 'g', 17);
}

// Null for Object and Value, which have no xs: name. Callers must deal with those two kinds before
// they use the result as a string.
const wchar_t* XsName(QzXmlKind kind) {
  switch (kind) {
    case QzXmlKind::Int: return L"int";
    case QzXmlKind::Int64: return L"long";
    case QzXmlKind::Double: return L"double";
    case QzXmlKind::Bool: return L"boolean";
    case QzXmlKind::String: return L"string";
    case QzXmlKind::Bytes: return L"base64Binary";
    case QzXmlKind::DateTime: return L"dateTime";
    default: return nullptr;
  }
}

// OLE dates (days since 1899-12-30) as xs:dateTime in UTC, to the millisecond.
const long long kOleEpochDays = QzDaysFromCivil(1899, 12, 30);

bool DateText(double oleDate, std::wstring* text) {
  if (!std::isfinite(oleDate) || oleDate < -657434.0 || oleDate > 2958466.0) return false;
  // Rounding to whole milliseconds happens before the split into fields, so 59.9996 seconds
  // carries into the next minute instead of printing as 60.
  long long ms = std::llround(oleDate * 86400000.0);
  // Division that rounds down, so that rest stays within 0 to 86399999. For example 1.5 gives
  // 129600000 ms, day 1 and rest 43200000, printed as 1899-12-31T12:00:00.000Z; ms = -1 gives day
  // -1 and rest 86399999.
  long long days = (ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000));
  long long rest = ms - days * 86400000;
  long long y = 0;
  unsigned m = 0, d = 0;
  QzCivilFromDays(days + kOleEpochDays, &y, &m, &d);
  wchar_t buffer[64];
  swprintf(buffer, 64, L"%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", y, m, d, rest / 3600000, rest / 60000 % 60,
           rest / 1000 % 60, rest % 1000);
  *text = buffer;
  return true;
}

// Counterpart of DateText; 1899-12-31T12:00:00Z gives 1 + 43200 / 86400 = 1.5. The output is
// written only on success.
bool ParseDate(const std::wstring& text, double* oleDate) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, consumed = 0;
  // The %n position is not counted among the five results. It must be 17, the length of a prefix
  // such as 2024-05-06T07:08:, so 2024-5-6T07:08: is refused with 15, and a missing last colon
  // leaves it at 0.
  if (swscanf(text.c_str(), L"%4d-%2d-%2dT%2d:%2d:%n", &y, &mo, &d, &h, &mi, &consumed) != 5 || consumed != 17)
    return false;
  std::wstring rest = text.substr(consumed);
  // The Z is optional and the value is the same without it. Other zone offsets are left in rest
  // and fail the *end test below.
  if (!rest.empty() && rest.back() == L'Z') rest.pop_back();
  wchar_t* end = nullptr;
  double seconds = ole::ParseDouble(rest.c_str(), &end);
  // Two leading digits rule out signs, blanks and one-digit seconds such as 5.0, which the number
  // parser alone could let through. Second 60 is refused, so leap seconds are not accepted.
  if (rest.empty() || *end || rest.size() < 2 || !iswdigit(rest[0]) || !iswdigit(rest[1]) || seconds >= 60 ||
      mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59)
    return false;
  *oleDate = static_cast<double>(QzDaysFromCivil(y, mo, d) - kOleEpochDays) + (h * 3600.0 + mi * 60.0 + seconds) / 86400.0;
  return true;
}

// Fills a QzXmlNode from an object or a VARIANT. Failures return an HRESULT and a phrase in why,
// to which the enclosing levels add the element names.
class Writer {
 public:
  explicit Writer(std::shared_ptr<const std::vector<QzXmlType>> types) : owner_(std::move(types)), types_(*owner_) {}

  // An empty declared name means that any registered type will do. A null object becomes a nil
  // element and needs no type at all.
  HRESULT Object(IUnknown* object, const std::wstring& declared, QzXmlNode* e, std::wstring* why) {
    if (!object) {
      e->nil = true;
      return S_OK;
    }
    // Counts the objects currently open on the way down, so objects that refer to each other in a
    // circle end in this error instead of endless recursion.
    if (++depth_ > kQzXmlMaxDepth) return Fail(why, L"objects nested too deeply");
    const QzXmlType* t = WriteType(types_, object, declared);
    if (!t) {
      --depth_;
      return Fail(why, declared.empty() ? L"the object has no XML type"
                                        : L"the object is no " + declared);
    }
    // The type is named only where a reader could not infer it: when the object is more derived
    // than declared, or when nothing was declared.
    if (t->name != declared) e->typeName = t->name, e->typeNs = kQzXmlNsOvra;
    HRESULT hr = Content(object, *t, e, why);
    --depth_;
    return hr;
  }

  // Expects the VARIANT type that belongs to the kind and converts nothing, apart from accepting a
  // VT_I4 as Int64. The variant stays the caller's to clear.
  HRESULT Value(QzXmlKind kind, const std::wstring& type, VARIANT* v, QzXmlNode* e, std::wstring* why) {
    switch (kind) {
      case QzXmlKind::Int:
        if (v->vt != VT_I4) return Fail(why, L"not an integer");
        e->text = std::to_wstring(v->lVal);
        return S_OK;
      case QzXmlKind::Int64:
        if (v->vt != VT_I8 && v->vt != VT_I4) return Fail(why, L"not an integer");
        e->text = std::to_wstring(v->vt == VT_I8 ? v->llVal : v->lVal);
        return S_OK;
      case QzXmlKind::Double:
        if (v->vt != VT_R8) return Fail(why, L"not a number");
        e->text = DoubleText(v->dblVal);
        return S_OK;
      case QzXmlKind::Bool:
        if (v->vt != VT_BOOL) return Fail(why, L"not a boolean");
        e->text = v->boolVal ? L"true" : L"false";
        return S_OK;
      case QzXmlKind::String:
        // An absent string leaves the element empty but not nil, so it reads back as an empty
        // string.
        if (v->vt == VT_EMPTY || v->vt == VT_NULL) return S_OK;
        if (v->vt != VT_BSTR) return Fail(why, L"not a text");
        // A null BSTR is a valid empty string. The length comes from the BSTR, so the copy does
        // not stop at an embedded null character.
        e->text.assign(v->bstrVal ? v->bstrVal : L"", v->bstrVal ? SysStringLen(v->bstrVal) : 0);
        return S_OK;
      case QzXmlKind::Bytes: {
        if (v->vt != (VT_ARRAY | VT_UI1) || !v->parray || v->parray->cDims != 1) return Fail(why, L"not bytes");
        const std::string text = QzBase64Encode(std::string_view(static_cast<const char*>(v->parray->pvData),
                                                                 v->parray->rgsabound[0].cElements));
        // Base64 is plain ASCII, so widening it char by char is exact.
        e->text.assign(text.begin(), text.end());
        return S_OK;
      }
      case QzXmlKind::Object:
        if (v->vt == VT_EMPTY || v->vt == VT_NULL) {
          e->nil = true;
          return S_OK;
        }
        if (v->vt != VT_UNKNOWN && v->vt != VT_DISPATCH) return Fail(why, L"not an object");
        // Serves VT_DISPATCH as well: the pointers share the VARIANT's union and IDispatch derives
        // from IUnknown.
        return Object(v->punkVal, type, e, why);
      case QzXmlKind::Value:
        return AnyValue(v, e, why);
      case QzXmlKind::DateTime:
        if (v->vt != VT_DATE) return Fail(why, L"not a date");
        if (!DateText(v->date, &e->text)) return Fail(why, L"a date outside 0001-9999");
        return S_OK;
    }
    return E_UNEXPECTED;
  }

 private:
  // For a value whose kind the schema leaves open: the VARIANT decides the kind, and an xsi:type
  // records it because Reader::Value refuses such an element without one, unless it is nil.
  HRESULT AnyValue(VARIANT* v, QzXmlNode* e, std::wstring* why) {
    VARIANT c;
    VariantInit(&c);
    QzXmlKind kind;
    switch (v->vt) {
      case VT_EMPTY:
      case VT_NULL:
        e->nil = true;
        return S_OK;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (!v->punkVal) return e->nil = true, S_OK;
        // With nothing declared, Object always writes the type name, which the reader needs here.
        return Object(v->punkVal, L"", e, why);
      case VT_BOOL: kind = QzXmlKind::Bool; break;
      case VT_BSTR: kind = QzXmlKind::String; break;
      // Unsigned 32-bit values go to the wider kind because 4294967295 does not fit an xs:int. A
      // VT_UI8 beyond the signed 64-bit range fails in the conversion below.
      case VT_I8:
      case VT_UI4:
      case VT_UI8: kind = QzXmlKind::Int64; break;
      case VT_DATE:
        if (!DateText(v->date, &e->text)) return Fail(why, L"a date outside 0001-9999");
        e->typeName = L"dateTime";
        e->typeNs = kXsNs;
        return S_OK;
      case VT_R4:
      case VT_R8:
      case VT_CY:
      case VT_DECIMAL: kind = QzXmlKind::Double; break;
      case VT_ARRAY | VT_UI1: kind = QzXmlKind::Bytes; break;
      // Everything else is tried as a 32-bit integer: a VT_I2 holding 5 is written as xs:int 5,
      // while a type that cannot be converted fails below.
      default: kind = QzXmlKind::Int; break;
    }
    VARTYPE target = VT_I4;
    if (kind == QzXmlKind::Bool) target = VT_BOOL;
    else if (kind == QzXmlKind::String) target = VT_BSTR;
    else if (kind == QzXmlKind::Int64) target = VT_I8;
    else if (kind == QzXmlKind::Double) target = VT_R8;
    else if (kind == QzXmlKind::Bytes) target = VT_ARRAY | VT_UI1;
    // Already in the wanted form, so it is written straight from v without a converted copy.
    if (v->vt == target) return e->typeName = XsName(kind), e->typeNs = kXsNs, Value(kind, L"", v, e, why);
    if (FAILED(VariantChangeType(&c, v, 0, target))) return Fail(why, L"a value of no XML type");
    e->typeName = XsName(kind);
    e->typeNs = kXsNs;
    HRESULT hr = Value(kind, L"", &c, e, why);
    // Value has copied the content into text by now, so the element does not depend on the
    // converted variant.
    VariantClear(&c);
    return hr;
  }

  // Tries the type's own writer, then its list, then its fields. Reader::Content and
  // QzXmlSchemaTypes follow the same order, and the three must agree for output to be readable and
  // to match the schema.
  HRESULT Content(IUnknown* object, const QzXmlType& t, QzXmlNode* e, std::wstring* why) {
    if (t.writeContent) {
      HRESULT hr = t.writeContent(object, e);
      if (FAILED(hr)) return Fail(why, L"its content could not be written");
      // The reader refuses children outside this namespace, so a writer callback may leave it
      // empty. Only direct children are filled in; deeper ones are up to the callback.
      for (QzXmlNode& c : e->children)
        if (c.ns.empty()) c.ns = kQzXmlNsOvra;
      return S_OK;
    }
    if (t.list) {
      LONG count = 0;
      if (FAILED(t.list->count(object, &count))) return Fail(why, L"its items could not be counted");
      for (LONG i = 0; i < count; ++i) {
        VARIANT v;
        VariantInit(&v);
        HRESULT hr = t.list->item(object, i, &v);
        if (FAILED(hr)) return Fail(why, L"an item could not be read");
        QzXmlNode child = QzXmlMakeNode(t.list->itemName);
        // Unlike an absent field, an empty object or open value in a list is written as a nil
        // element, so the later items keep their positions.
        hr = Value(t.list->kind, t.list->type, &v, &child, why);
        VariantClear(&v);
        if (FAILED(hr)) return Nest(why, t.list->itemName, hr);
        e->children.push_back(std::move(child));
      }
      return S_OK;
    }
    // Base fields come first, which is the order that the schema's extension of the base type
    // prescribes.
    for (const QzXmlField* f : EffectiveFields(types_, t)) {
      VARIANT v;
      VariantInit(&v);
      HRESULT hr = f->get(object, &v);
      if (FAILED(hr)) return Fail(why, L"its property " + f->name + L" could not be read");
      // Leaving these out is valid because the schema gives each field minOccurs 0. Strings are
      // not in the list, so an empty string field still yields an empty element; an empty VARIANT
      // in a number or boolean field is an error.
      if ((f->kind == QzXmlKind::Object || f->kind == QzXmlKind::Value || f->kind == QzXmlKind::Bytes ||
           f->kind == QzXmlKind::DateTime) &&
          (v.vt == VT_EMPTY || v.vt == VT_NULL || ((v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH) && !v.punkVal) ||
           (v.vt == (VT_ARRAY | VT_UI1) && !v.parray))) {
        VariantClear(&v);
        continue;  // absent objects are left out
      }
      QzXmlNode child = QzXmlMakeNode(f->name);
      hr = Value(f->kind, f->type, &v, &child, why);
      VariantClear(&v);
      if (FAILED(hr)) return Nest(why, f->name, hr);
      e->children.push_back(std::move(child));
    }
    return S_OK;
  }

  static HRESULT Fail(std::wstring* why, const std::wstring& text) {
    *why = text;
    return E_INVALIDARG;
  }
  // Called while the recursion unwinds, so the outermost name ends up in front, as in: in a: in b:
  // not a number.
  static HRESULT Nest(std::wstring* why, const std::wstring& name, HRESULT hr) {
    *why = L"in " + name + L": " + *why;
    return hr;
  }

  // Must stay declared before types_, because members are initialised in this order and types_
  // refers into the vector that owner_ keeps alive.
  std::shared_ptr<const std::vector<QzXmlType>> owner_;
  const std::vector<QzXmlType>& types_;
  int depth_ = 0;
};

bool IsBlank(const std::wstring& s) { return s.find_first_not_of(L" \t\r\n") == std::wstring::npos; }

// Builds objects and VARIANTs from a node tree and treats whatever the type descriptions do not
// provide for as an error rather than skipping it.
class Reader {
 public:
  explicit Reader(std::shared_ptr<const std::vector<QzXmlType>> types) : owner_(std::move(types)), types_(*owner_) {}

  // On success the caller owns one reference in out; on failure out is null. The nil flag is not
  // looked at here, so callers must handle it first.
  HRESULT Object(const QzXmlNode& e, const std::wstring& typeName, IUnknown** out, std::wstring* why) {
    *out = nullptr;
    const QzXmlType* t = Find(types_, typeName);
    if (!t) return Fail(why, L"the type " + typeName + L" is unknown");
    // An xsi:type may only narrow the expected type: it has to name that type or one of its
    // descendants.
    if (!e.typeName.empty()) {
      if (e.typeNs != kQzXmlNsOvra) return Fail(why, L"xsi:type " + e.typeName + L" is of a foreign namespace");
      const QzXmlType* kind = Find(types_, e.typeName);
      if (!kind || !IsKindOf(types_, *kind, typeName))
        return Fail(why, L"xsi:type " + e.typeName + L" is not a kind of " + typeName);
      t = kind;
    }
    // Tested after the narrowing, so an abstract expected type is fine as long as the element
    // names a concrete kind.
    if (t->isAbstract) return Fail(why, typeName + L" needs an xsi:type naming its kind");
    if (++depth_ > kQzXmlMaxDepth) return Fail(why, L"objects nested too deeply");
    // Such a type creates its object from the element itself, so Content is not called and its
    // check of the children's namespace has to be repeated here.
    if (t->readObject) {
      for (const QzXmlNode& c : e.children)
        if (c.ns != kQzXmlNsOvra) return --depth_, Fail(why, L"the element " + c.name + L" is of a foreign namespace");
      HRESULT hr = t->readObject(e, out);
      --depth_;
      // A callback that reports success without an object counts as failed, and one that fails
      // after setting out has its reference released.
      if (FAILED(hr) || !*out) {
        if (*out) (*out)->Release(), *out = nullptr;
        return Fail(why, L"its content is not a valid " + t->name);
      }
      return S_OK;
    }
    ComPtr<IUnknown> object;
    // The ComPtr holds the new object until its content has been read, so a half-filled object is
    // released when Content fails.
    HRESULT hr = QzCreateInstance(t->clsid, nullptr, 0, ole::iid_of<IUnknown>(), reinterpret_cast<void**>(object.GetAddressOf()));
    if (FAILED(hr) || !object) {
      --depth_;
      return Fail(why, L"a " + t->name + L" could not be made");
    }
    hr = Content(e, *t, object.get(), why);
    --depth_;
    if (FAILED(hr)) return hr;
    *out = object.Detach();
    return S_OK;
  }

  // Overwrites v without clearing it, so v must hold nothing that needs freeing. After a failure v
  // again holds nothing to free, which is why callers return at once without VariantClear.
  HRESULT Value(QzXmlKind kind, const std::wstring& type, const QzXmlNode& e, VARIANT* v, std::wstring* why) {
    VariantInit(v);
    if (kind == QzXmlKind::Object) {
      // A nil object gives VT_EMPTY, while a nil open value further down gives VT_NULL.
      if (e.nil) return S_OK;
      IUnknown* object = nullptr;
      HRESULT hr = Object(e, type, &object, why);
      if (FAILED(hr)) return hr;
      v->vt = VT_UNKNOWN;
      v->punkVal = object;
      return S_OK;
    }
    // Here the element's own xsi:type selects the kind. An xs: name leads to a simple value, and a
    // name in another namespace goes to Object, which accepts only the library's own.
    if (kind == QzXmlKind::Value) {
      if (e.nil) return v->vt = VT_NULL, S_OK;
      if (e.typeName.empty()) return Fail(why, L"a value needs an xsi:type");
      if (e.typeNs == kXsNs) {
        for (QzXmlKind k : {QzXmlKind::Int, QzXmlKind::Int64, QzXmlKind::Double, QzXmlKind::Bool, QzXmlKind::String,
                            QzXmlKind::Bytes})
          if (e.typeName == XsName(k)) return Value(k, L"", e, v, why);
        if (e.typeName == L"dateTime") {
          double date = 0;
          if (!e.children.empty() || !ParseDate(Trim(e.text), &date))
            return Fail(why, L"\"" + e.text + L"\" is not a date and time");
          v->vt = VT_DATE;
          v->date = date;
          return S_OK;
        }
        return Fail(why, L"xsi:type xs:" + e.typeName + L" is not allowed here");
      }
      // Objects among values are shapes only.
      return Value(QzXmlKind::Object, L"Geometry", e, v, why);
    }
    if (!e.children.empty()) return Fail(why, L"elements where a value belongs");
    // A simple value may repeat its declared type but not change it: on an Int field xs:int passes
    // and xs:long is refused.
    if (!e.typeName.empty() && !(e.typeNs == kXsNs && e.typeName == XsName(kind)))
      return Fail(why, L"xsi:type " + e.typeName + L" is not allowed here");
    // White space is part of a string but only padding around the other kinds.
    const std::wstring text = kind == QzXmlKind::String ? e.text : Trim(e.text);
    switch (kind) {
      case QzXmlKind::Int:
      case QzXmlKind::Int64: {
        wchar_t* end = nullptr;
        errno = 0;
        long long n = std::wcstoll(text.c_str(), &end, 10);
        // wcstoll returns its limit on overflow, which is also a legal value, so only errno, reset
        // above, tells them apart. The *end test refuses 12a; 2147483648 is refused as Int but
        // accepted as Int64.
        if (text.empty() || *end || errno == ERANGE ||
            (kind == QzXmlKind::Int && (n < INT32_MIN || n > INT32_MAX)))
          return Fail(why, L"\"" + text + L"\" is not an integer of its range");
        if (kind == QzXmlKind::Int) v->vt = VT_I4, v->lVal = static_cast<LONG>(n);
        else v->vt = VT_I8, v->llVal = n;
        return S_OK;
      }
      case QzXmlKind::Double: {
        double d;
        if (text == L"INF" || text == L"+INF") d = HUGE_VAL;
        else if (text == L"-INF") d = -HUGE_VAL;
        else if (text == L"NaN") d = NAN;
        else {
          wchar_t* end = nullptr;
          d = ole::ParseDouble(text.c_str(), &end);
          // The letter test refuses hexadecimal forms such as 0x10 and other spellings of infinity
          // and NaN that a number parser may accept. Exponents written with e still pass.
          if (text.empty() || *end || text.find_first_of(L"xXpPiInN") != std::wstring::npos)
            return Fail(why, L"\"" + text + L"\" is not a number");
        }
        v->vt = VT_R8;
        v->dblVal = d;
        return S_OK;
      }
      case QzXmlKind::Bool:
        if (text == L"true" || text == L"1") v->boolVal = VARIANT_TRUE;
        else if (text == L"false" || text == L"0") v->boolVal = VARIANT_FALSE;
        else return Fail(why, L"\"" + text + L"\" is not a boolean");
        // The variant's type is set last, so a refused text leaves it VT_EMPTY.
        v->vt = VT_BOOL;
        return S_OK;
      case QzXmlKind::String:
        v->vt = VT_BSTR;
        v->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return v->bstrVal ? S_OK : E_OUTOFMEMORY;
      case QzXmlKind::Bytes: {
        std::string bytes;
        if (!QzBase64Decode(ole::ToUtf8(text), &bytes)) return Fail(why, L"the text is not base64");
        SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
        if (!a) return E_OUTOFMEMORY;
        // Empty text gives an array of zero elements, not a missing array, and there is nothing to
        // copy.
        if (!bytes.empty()) memcpy(a->pvData, bytes.data(), bytes.size());
        v->vt = VT_ARRAY | VT_UI1;
        v->parray = a;
        return S_OK;
      }
      case QzXmlKind::DateTime: {
        double date = 0;
        if (!ParseDate(text, &date)) return Fail(why, L"\"" + text + L"\" is not a date and time");
        v->vt = VT_DATE;
        v->date = date;
        return S_OK;
      }
      default: return E_UNEXPECTED;
    }
  }

 private:
  HRESULT Content(const QzXmlNode& e, const QzXmlType& t, IUnknown* object, std::wstring* why) {
    // Runs before the three ways of reading below, so callbacks and fields alike see only children
    // of the library's namespace.
    for (const QzXmlNode& c : e.children)
      if (c.ns != kQzXmlNsOvra) return Fail(why, L"the element " + c.name + L" is of a foreign namespace");
    if (t.readContent) {
      HRESULT hr = t.readContent(e, object);
      if (FAILED(hr)) return Fail(why, L"its content is not a valid " + t.name);
      return S_OK;
    }
    // The text of an element includes the indentation between its children, so blanks have to be
    // allowed here.
    if (!IsBlank(e.text)) return Fail(why, L"text where elements belong");
    if (t.list) {
      for (const QzXmlNode& c : e.children) {
        if (c.name != t.list->itemName) return Fail(why, L"the element " + c.name + L" is not an item of " + t.name);
        VARIANT v;
        HRESULT hr = Value(t.list->kind, t.list->type, c, &v, why);
        if (FAILED(hr)) return Nest(why, c.name, hr);
        // The variant is cleared right after the call, so the callback has to copy or add a
        // reference to whatever it keeps. The same holds for put below.
        hr = t.list->add(object, &v);
        VariantClear(&v);
        if (FAILED(hr)) return Fail(why, L"an item of " + c.name + L" was refused");
      }
      return S_OK;
    }
    // Fields are matched by name, so their order in the XML is free. A field without an element is
    // not an error; its put is simply not called.
    const std::vector<const QzXmlField*> fields = EffectiveFields(types_, t);
    std::vector<bool> seen(fields.size(), false);
    for (const QzXmlNode& c : e.children) {
      size_t i = 0;
      while (i < fields.size() && fields[i]->name != c.name) ++i;
      // A field without put can be written but not read, and is refused just like an unknown name.
      if (i == fields.size() || !fields[i]->put) return Fail(why, L"the element " + c.name + L" is not part of " + t.name);
      if (seen[i]) return Fail(why, L"the element " + c.name + L" is repeated");
      seen[i] = true;
      VARIANT v;
      HRESULT hr = Value(fields[i]->kind, fields[i]->type, c, &v, why);
      if (FAILED(hr)) return Nest(why, c.name, hr);
      hr = fields[i]->put(object, &v);
      VariantClear(&v);
      if (FAILED(hr)) return Fail(why, L"the value of " + c.name + L" was refused");
    }
    return S_OK;
  }

  static HRESULT Fail(std::wstring* why, const std::wstring& text) {
    *why = text;
    return E_INVALIDARG;
  }
  static HRESULT Nest(std::wstring* why, const std::wstring& name, HRESULT hr) {
    *why = L"in " + name + L": " + *why;
    return hr;
  }

  std::shared_ptr<const std::vector<QzXmlType>> owner_;
  const std::vector<QzXmlType>& types_;
  int depth_ = 0;
};

// Attaches the readable message as COM error info. Callers return this function's result in place
// of the HRESULT that led here.
HRESULT PostXmlError(const std::wstring& text) {
  return ole::PostErrorInfo(IID_ISoapParameters, L"XMLTypes", text.c_str(), E_INVALIDARG);
}

// Leaves the apostrophe alone, so the result belongs in element text or in attributes quoted with
// double quotes.
std::wstring Escape(const std::wstring& s) {
  std::wstring out;
  for (wchar_t c : s) {
    if (c == L'<') out += L"&lt;";
    else if (c == L'>') out += L"&gt;";
    else if (c == L'&') out += L"&amp;";
    else if (c == L'"') out += L"&quot;";
    else out += c;
  }
  return out;
}

// An open value gets no type attribute, which XML Schema takes as any type, so that xsi:type can
// choose. Names go in unescaped and must therefore be plain XML names.
std::wstring SchemaElement(const std::wstring& name, QzXmlKind kind, const std::wstring& type, bool many) {
  std::wstring e = L"<xs:element name=\"" + name + L"\"";
  // Object and Value are handled before XsName is called, since it returns null for them.
  if (kind == QzXmlKind::Object) e += L" type=\"tns:" + type + L"\" nillable=\"true\"";
  else if (kind == QzXmlKind::Value) e += L" nillable=\"true\"";
  else e += L" type=\"xs:" + std::wstring(XsName(kind)) + L"\"";
  e += many ? L" minOccurs=\"0\" maxOccurs=\"unbounded\"/>" : L" minOccurs=\"0\"/>";
  return e;
}

}  // namespace

void QzRegisterXmlType(QzXmlType type) {
  Registry& r = Types();
  std::lock_guard<std::mutex> guard(r.lock);
  // The first registration of a name stays in force; a later one is ignored without any error.
  if (Find(r.types, type.name)) return;
  r.types.push_back(std::move(type));
  r.shared.reset();
}

// Returns a copy, because a pointer into the registry could dangle as soon as the lock is released
// and another type is added.
std::optional<QzXmlType> QzFindXmlType(const std::wstring& name) {
  Registry& r = Types();
  std::lock_guard<std::mutex> guard(r.lock);
  const QzXmlType* t = Find(r.types, name);
  return t ? std::optional<QzXmlType>(*t) : std::nullopt;
}

std::vector<std::wstring> QzXmlTypeNames() {
  std::vector<std::wstring> names;
  for (const QzXmlType& t : *Snapshot()) names.push_back(t.name);
  return names;
}

HRESULT QzXmlWriteObject(IUnknown* object, const std::wstring& declaredType, QzXmlNode* element) {
  if (!element) return E_POINTER;
  // Lets the caller reuse an element. Its name and namespace stay as the caller set them, and the
  // name appears in the error message.
  element->children.clear();
  element->text.clear();
  element->typeName.clear();
  element->typeNs.clear();
  element->nil = false;
  Writer writer(Snapshot());
  std::wstring why;
  HRESULT hr = writer.Object(object, declaredType, element, &why);
  if (FAILED(hr))
    return PostXmlError(L"The element \"" + element->name + L"\" could not be written" +
                        (declaredType.empty() ? std::wstring() : L" as " + declaredType) + L": " + why + L".");
  return hr;
}

HRESULT QzXmlReadObject(const QzXmlNode& element, const std::wstring& typeName, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // S_FALSE passes a SUCCEEDED test with a null object, so callers have to check the pointer as
  // well.
  if (element.nil) return S_FALSE;
  Reader reader(Snapshot());
  std::wstring why;
  HRESULT hr = reader.Object(element, typeName, object, &why);
  if (FAILED(hr))
    return PostXmlError(L"The element \"" + element.name + L"\" is not a valid " + typeName + L": " + why + L".");
  return hr;
}

// Posts no error info: the reason is dropped and only the HRESULT returned. The element should be
// fresh, since an earlier nil flag, type or child list is not reset here.
HRESULT QzXmlWriteValue(QzXmlKind kind, const std::wstring& type, VARIANT* value, QzXmlNode* element) {
  if (!value || !element) return E_POINTER;
  if (element->ns.empty()) element->ns = kQzXmlNsOvra;
  Writer writer(Snapshot());
  std::wstring why;
  return writer.Value(kind, type, value, element, &why);
}

HRESULT QzXmlReadValue(QzXmlKind kind, const std::wstring& type, const QzXmlNode& element, VARIANT* value) {
  if (!value) return E_POINTER;
  Reader reader(Snapshot());
  std::wstring why;
  return reader.Value(kind, type, element, value, &why);
}

// Matches both name and namespace and returns the first hit. The pointer refers into element and
// ends with it.
const QzXmlNode* QzXmlChild(const QzXmlNode& element, const wchar_t* name) {
  for (const QzXmlNode& c : element.children)
    if (c.name == name && c.ns == kQzXmlNsOvra) return &c;
  return nullptr;
}

// Yields bare type definitions without a schema element around them, so whoever embeds the text
// must declare the prefixes xs and tns.
std::wstring QzXmlSchemaTypes() {
  const auto owner = Snapshot();
  const std::vector<QzXmlType>& types = *owner;
  std::wstring xsd;
  for (const QzXmlType& t : types) {
    std::wstring body;
    if (t.writeContent) body = t.xsdContent.empty() ? L"<xs:sequence/>" : t.xsdContent;
    else if (t.list) body = L"<xs:sequence>" + SchemaElement(t.list->itemName, t.list->kind, t.list->type, true) + L"</xs:sequence>";
    else {
      body = L"<xs:sequence>";
      // Only the type's own fields: those of its bases arrive through the extension element below,
      // where EffectiveFields collects them for reading and writing.
      for (const QzXmlField& f : t.fields) body += SchemaElement(f.name, f.kind, f.type, false);
      body += L"</xs:sequence>";
    }
    xsd += L"<xs:complexType name=\"" + t.name + L"\"" + (t.isAbstract ? L" abstract=\"true\">" : L">");
    if (!t.base.empty())
      xsd += L"<xs:complexContent><xs:extension base=\"tns:" + t.base + L"\">" + body +
             L"</xs:extension></xs:complexContent>";
    else
      xsd += body;
    xsd += L"</xs:complexType>";
  }
  return xsd;
}

HRESULT QzXmlBuildSchema(std::string* xsd) {
  if (!xsd) return E_POINTER;
  // Qualified elements are required because the reader insists on the namespace for child elements
  // too.
  std::wstring text = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xs:schema xmlns:xs=\"" + std::wstring(kXsNs) +
                      L"\" xmlns:tns=\"" + Escape(kQzXmlNsOvra) + L"\" targetNamespace=\"" + Escape(kQzXmlNsOvra) +
                      L"\" elementFormDefault=\"qualified\">" + QzXmlSchemaTypes() + L"</xs:schema>\n";
  *xsd = ole::ToUtf8(text);
  return S_OK;
}

// libxml2 conversions.

bool QzXmlHasDoctype(xmlDoc* doc) {
  if (!doc) return false;
  if (doc->intSubset || doc->extSubset) return true;
  for (xmlNode* n = doc->children; n; n = n->next)
    if (n->type == XML_DTD_NODE || n->type == XML_DOCUMENT_TYPE_NODE) return true;
  return false;
}

static std::wstring Utf8(const xmlChar* text) {
  return ole::FromUtf8(text ? reinterpret_cast<const char*>(text) : "");
}

// The root is passed with depth 1. Text and children are appended, so out must be fresh, and after
// a failure it is only partly filled.
bool QzXmlFromLibxml(xmlNode* element, int depth, QzXmlNode* out, std::wstring* why) {
  if (depth > kQzXmlMaxDepth) {
    *why = L"the XML is nested more than " + std::to_wstring(kQzXmlMaxDepth) + L" levels deep";
    return false;
  }
  out->name = Utf8(element->name);
  out->ns = element->ns ? Utf8(element->ns->href) : std::wstring();
  // libxml2 returns an allocated copy of the attribute, so it is released once the std::string
  // holds the name.
  if (xmlChar* type = xmlGetNsProp(element, BAD_CAST "type", BAD_CAST kXsiNs)) {
    std::string qname(reinterpret_cast<const char*>(type));
    xmlFree(type);
    size_t colon = qname.find(':');
    std::string prefix = colon == std::string::npos ? std::string() : qname.substr(0, colon);
    // The prefix counts only by what it is bound to at this element, so it is resolved here while
    // the libxml2 tree exists: xs:int becomes the name int plus the schema namespace. Without a
    // prefix the default namespace applies.
    xmlNs* ns = xmlSearchNs(element->doc, element, prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
    out->typeName = ole::FromUtf8(colon == std::string::npos ? qname : qname.substr(colon + 1));
    out->typeNs = ns ? Utf8(ns->href) : std::wstring();
    if (!prefix.empty() && !ns) {
      *why = L"the xsi:type prefix " + ole::FromUtf8(prefix) + L" is not declared";
      return false;
    }
  }
  if (xmlChar* nil = xmlGetNsProp(element, BAD_CAST "nil", BAD_CAST kXsiNs)) {
    out->nil = xmlStrEqual(nil, BAD_CAST "true") || xmlStrEqual(nil, BAD_CAST "1");
    xmlFree(nil);
  }
  // Text on both sides of a child element is joined, so a, an element and c give the text ac.
  // Comments and processing instructions are passed over, while an entity reference ends the
  // conversion.
  for (xmlNode* c = element->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      // The reference from back() stays valid during the recursion, which adds only to the new
      // child's own list.
      out->children.emplace_back();
      if (!QzXmlFromLibxml(c, depth + 1, &out->children.back(), why)) return false;
    } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      out->text += Utf8(c->content);
    } else if (c->type == XML_ENTITY_REF_NODE || c->type == XML_ENTITY_NODE) {
      *why = L"entity references are not allowed";
      return false;
    }
  }
  return true;
}

static xmlNs* NamespaceFor(xmlDoc* doc, xmlNode* node, const std::string& href, const char* prefix, bool prefixed) {
  // Looks for a usable declaration on the node and its ancestors before making a new one, which
  // keeps repeated declarations out of the output. With prefixed set, a default namespace does not
  // qualify.
  for (xmlNode* n = node; n && n->type == XML_ELEMENT_NODE; n = n->parent)
    for (xmlNs* ns = n->nsDef; ns; ns = ns->next)
      if (xmlStrEqual(ns->href, BAD_CAST href.c_str()) && (!prefixed || ns->prefix)) {
        // The nearest declaration of its prefix must still be this one.
        xmlNs* seen = xmlSearchNs(doc, node, ns->prefix);
        if (seen == ns) return ns;
      }
  // Declared on the node itself, so its descendants find it in their own search.
  return xmlNewNs(node, BAD_CAST href.c_str(), BAD_CAST prefix);
}

xmlNode* QzXmlToLibxml(xmlDoc* doc, xmlNode* parent, const QzXmlNode& element) {
  xmlNode* node = xmlNewDocNode(doc, nullptr, BAD_CAST ole::ToUtf8(element.name).c_str(), nullptr);
  if (!node) return nullptr;
  // Linked into the tree before any namespace work, because NamespaceFor and xmlSearchNs climb
  // through the parent. From here on the document owns the node, so a later failure needs no
  // cleanup of its own.
  node = parent ? xmlAddChild(parent, node) : node;
  if (!parent) xmlDocSetRootElement(doc, node);
  if (!element.ns.empty()) {
    const std::string href = ole::ToUtf8(element.ns);
    xmlNs* ns = nullptr;
    // The common case: a child in its parent's namespace shares that declaration without a search.
    if (parent && parent->ns && xmlStrEqual(parent->ns->href, BAD_CAST href.c_str())) ns = parent->ns;
    if (!ns) ns = NamespaceFor(doc, node, href, element.ns == kQzXmlNsOvra ? "tns" : "ns", false);
    xmlSetNs(node, ns);
  }
  if (!element.typeName.empty() || element.nil) {
    // Attributes do not take the default namespace, so a declaration with a prefix is required.
    // The same goes for the type name below, whose prefix is part of the value.
    xmlNs* xsi = NamespaceFor(doc, node, kXsiNs, "xsi", true);
    if (!element.typeName.empty()) {
      const std::string href = ole::ToUtf8(element.typeNs);
      xmlNs* tns = NamespaceFor(doc, node, href, element.typeNs == kXsNs ? "xs" : "tns", true);
      // Uses the prefix of the declaration found, which need not be the suggested one when an
      // ancestor already binds the namespace differently.
      const std::string qname = std::string(reinterpret_cast<const char*>(tns->prefix)) + ":" + ole::ToUtf8(element.typeName);
      xmlNewNsProp(node, xsi, BAD_CAST "type", BAD_CAST qname.c_str());
    }
    if (element.nil) xmlNewNsProp(node, xsi, BAD_CAST "nil", BAD_CAST "true");
  }
  // This call takes raw text, so characters such as < need no escaping here. The text goes in
  // before the children, so its position between them is not kept.
  if (!element.text.empty()) xmlNodeAddContent(node, BAD_CAST ole::ToUtf8(element.text).c_str());
  for (const QzXmlNode& c : element.children)
    if (!QzXmlToLibxml(doc, node, c)) return nullptr;
  return node;
}

HRESULT QzXmlParse(const std::string& xml, QzXmlNode* root) {
  if (!root) return E_POINTER;
  *root = QzXmlNode();
  // Tested before the parser sees the text and before the size is narrowed to int.
  if (xml.size() > kQzXmlMaxBytes)
    return PostXmlError(L"The XML is larger than " + std::to_wstring(kQzXmlMaxBytes) + L" bytes.");
  // Without the option that substitutes entities, references to declared entities stay in the tree
  // as nodes, where QzXmlFromLibxml finds and refuses them. Network access is off and parser
  // messages are suppressed.
  xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return PostXmlError(L"The text is not well-formed XML.");
  // Frees the document on each return below; root holds copies and does not depend on it.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> owner(doc, xmlFreeDoc);
  if (QzXmlHasDoctype(doc)) return PostXmlError(L"A document type declaration is not allowed.");
  xmlNode* element = xmlDocGetRootElement(doc);
  if (!element) return PostXmlError(L"The XML has no element.");
  std::wstring why;
  if (!QzXmlFromLibxml(element, 1, root, &why)) return PostXmlError(L"The XML is refused: " + why + L".");
  return S_OK;
}

HRESULT QzXmlSerialize(const QzXmlNode& root, std::string* xml) {
  if (!xml) return E_POINTER;
  xmlDoc* doc = xmlNewDoc(BAD_CAST "1.0");
  if (!doc) return E_OUTOFMEMORY;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> owner(doc, xmlFreeDoc);
  if (!QzXmlToLibxml(doc, nullptr, root)) return E_OUTOFMEMORY;
  xmlChar* text = nullptr;
  int size = 0;
  // Writes without added indentation, so the text content of the elements stays as it was.
  xmlDocDumpMemoryEnc(doc, &text, &size, "UTF-8");
  if (!text) return E_OUTOFMEMORY;
  xml->assign(reinterpret_cast<const char*>(text), size);
  xmlFree(text);
  return S_OK;
}
