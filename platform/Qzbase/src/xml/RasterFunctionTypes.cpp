/*
 * Finds raster function types by namespace and name, builds such an object from a JSON rule, and
 * writes one out as XML. The lookup and the JSON reader both walk a type's chain of bases, one to
 * test descent from the raster function base, the other to fill inherited fields before derived
 * ones. JSON members are converted strictly to a Variant and passed to the field's put function.
 * The new object reaches the caller only after the whole walk has succeeded.
 */
#include "Qzbase/RasterFunctionTypes.h"

#include <climits>
#include <cmath>
#include <vector>

#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/Variant.h"

namespace {

// Ends the walk even if types name each other as bases in a circle. The count includes the type
// itself, so 31 bases fit.
constexpr int kMaxChain = 32;

// The type and its bases, base first.
std::vector<QzXmlType> Chain(const QzXmlType& type) {
  std::vector<QzXmlType> chain{type};
  // The front element is the topmost base found so far. A base that cannot be found ends the chain
  // without an error.
  while (chain.size() < kMaxChain && !chain.front().base.empty()) {
    std::optional<QzXmlType> base = QzFindXmlType(chain.front().base);
    if (!base) break;
    chain.insert(chain.begin(), std::move(*base));
  }
  return chain;
}

// Testing t.base as well as t.name accepts a type whose named base cannot be looked up, where the
// chain stops short of it.
bool IsRasterFunction(const QzXmlType& type) {
  for (const QzXmlType& t : Chain(type))
    if (t.name == kQzRasterFunctionBase || t.base == kQzRasterFunctionBase) return true;
  return false;
}

bool IsScalar(QzXmlKind kind) {
  return kind == QzXmlKind::Int || kind == QzXmlKind::Int64 || kind == QzXmlKind::Double ||
         kind == QzXmlKind::Bool || kind == QzXmlKind::String;
}

// The member `name` of `arguments` as a value of `kind`; VT_EMPTY when absent or null.
HRESULT ArgumentValue(IJSONObject* arguments, const std::wstring& name, QzXmlKind kind, Variant* value) {
  BString key(name.c_str());
  ovraJSONType type = ovraJSONNone;
  // S_FALSE tells the reader to skip the put, so the field keeps what the new object gave it.
  if (!arguments || FAILED(arguments->GetMemberType(key, &type)) || type == ovraJSONNone || type == ovraJSONNull)
    return S_FALSE;
  VARIANT_BOOL found = VARIANT_FALSE;
  switch (kind) {
    case QzXmlKind::String: {
      if (type != ovraJSONString) return E_INVALIDARG;
      BString text;
      if (FAILED(arguments->GetString(key, text.Out(), &found)) || !found) return E_INVALIDARG;
      value->vt = VT_BSTR;
      // SysAllocString returns null for a null argument, which the next line would report as out
      // of memory; hence the empty literal.
      value->bstrVal = SysAllocString(text.c_str() ? text.c_str() : L"");
      return value->bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    case QzXmlKind::Bool: {
      if (type != ovraJSONBoolean) return E_INVALIDARG;
      VARIANT_BOOL flag = VARIANT_FALSE;
      if (FAILED(arguments->GetBoolean(key, &flag, &found)) || !found) return E_INVALIDARG;
      value->vt = VT_BOOL;
      value->boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    case QzXmlKind::Double: {
      double number = 0;
      if ((type != ovraJSONInteger && type != ovraJSONDouble) || FAILED(arguments->GetDouble(key, &number, &found)) ||
          !found || !std::isfinite(number))
        return E_INVALIDARG;
      value->vt = VT_R8;
      value->dblVal = number;
      return S_OK;
    }
    case QzXmlKind::Int:
    case QzXmlKind::Int64: {
      double number = 0;
      if (type != ovraJSONInteger || FAILED(arguments->GetDouble(key, &number, &found)) || !found) return E_INVALIDARG;
      // A double holds whole numbers without gaps up to 2^53 = 9007199254740992, so Int64 stops
      // there and not at the 64-bit limit.
      const double limit = kind == QzXmlKind::Int ? 2147483647.0 : 9007199254740992.0;
      // Written as a negated test so that NaN, which fails every comparison, is refused too.
      if (!(std::fabs(number) <= limit)) return E_INVALIDARG;
      if (kind == QzXmlKind::Int) {
        value->vt = VT_I4;
        value->lVal = static_cast<LONG>(number);
      } else {
        value->vt = VT_I8;
        value->llVal = static_cast<LONGLONG>(number);
      }
      return S_OK;
    }
    default:
      return S_FALSE;
  }
}

}  // namespace

std::optional<QzXmlType> QzFindRasterFunctionType(const std::wstring& ns, const std::wstring& name) {
  if (ns != kQzXmlNsOvra || name.empty()) return std::nullopt;
  std::optional<QzXmlType> type = QzFindXmlType(name);
  if (!type || type->isAbstract || !IsRasterFunction(*type)) return std::nullopt;
  return type;
}

HRESULT QzReadRasterFunctionJSON(const QzXmlType& type, IJSONObject* rule, const std::wstring& functionName,
                                 IUnknown** function) {
  if (!function) return E_POINTER;
  *function = nullptr;
  if (!rule) return E_POINTER;
  ComPtr<IUnknown> object;
  HRESULT hr = QzCreateInstance(type.clsid, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid());
  if (FAILED(hr) || !object) return FAILED(hr) ? hr : E_FAIL;
  ComPtr<IJSONObject> arguments;
  VARIANT_BOOL found = VARIANT_FALSE;
  // A rule without arguments is no error: the object is still built, and of its scalar fields just
  // Name is put.
  if (FAILED(rule->GetChild(BString(L"rasterFunctionArguments"), arguments.GetAddressOf(), &found)) || !found)
    arguments = nullptr;
  for (const QzXmlType& t : Chain(type)) {
    for (const QzXmlField& field : t.fields) {
      if (!field.put || !IsScalar(field.kind)) continue;
      Variant value;
      // The name comes from the caller, even if the arguments hold a member called Name.
      if (field.name == L"Name" && field.kind == QzXmlKind::String) {
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(functionName.c_str());
        if (!value.bstrVal) return E_OUTOFMEMORY;
      } else {
        hr = ArgumentValue(arguments.get(), field.name, field.kind, &value);
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) continue;
      }
      if (FAILED(hr = field.put(object.get(), &value))) return hr;
    }
  }
  *function = object.Detach();
  return S_OK;
}

HRESULT QzRasterFunctionXml(IUnknown* function, const QzXmlType& type, std::wstring* xml) {
  if (!xml) return E_POINTER;
  // Emptied first, so a failure leaves an empty string and no stale text.
  xml->clear();
  QzXmlNode element = QzXmlMakeNode(type.name);
  HRESULT hr = QzXmlWriteObject(function, type.name, &element);
  if (FAILED(hr)) return hr;
  std::string text;
  if (FAILED(hr = QzXmlSerialize(element, &text))) return hr;
  *xml = ole::FromUtf8(text);
  return S_OK;
}
