// The one object kind behind every CIM class: a class description and the values of
// its properties (arrays hold their elements instead). Typed interfaces are views
// created on first use and kept for the object's life.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <Modelra/CIMObject.h>
#include <Qzbase/IClone.h>
#include <Qzbase/QzObject.h>

#include "CIMSchema.h"

namespace Modelra {

// The private id under which a CIM object hands out its own address.
inline constexpr IID IID_CIMObjectSelf = OLE_GUID("{0F4E9B71-2C38-4D5A-8E16-B93A7C25D0E4}");

class CIMObject;
// One value of a VARIANTS list or a VARIANT property: its kind and its number or text.
struct CIMVariantValue {
  VARTYPE vt = VT_EMPTY;
  double number = 0;  // VT_I2, VT_I4, VT_R4, VT_R8, VT_DATE; VT_BOOL as 0 or 1
  std::wstring text;  // VT_BSTR
  bool operator==(const CIMVariantValue&) const = default;
};
typedef std::variant<double, LONG, bool, std::wstring, std::vector<double>, std::vector<std::wstring>,
                     std::vector<uint8_t>, ComPtr<ICIMObject>, std::vector<CIMVariantValue>, CIMVariantValue>
    CIMValue;
// Between a VARIANT and a held value; false for a kind a list cannot hold.
bool FromVariant(const VARIANT& variant, CIMVariantValue* value);
bool ToVariant(const CIMVariantValue& value, VARIANT* variant);

class CIMObject : public QzObject<ICIMObject, IClone, ICIMJSONSerializable, ICIMCompanions> {
 public:
  static ComPtr<ICIMObject> Create(const ClassInfo* info);
  // The CIM object behind an interface pointer of one; null for anything else.
  static CIMObject* From(IUnknown* unknown);

  const ClassInfo& Info() const { return *info_; }

  // ICIMObject
  HRESULT get_ClassID(CLSID* clsid) override;
  HRESULT get_TypeName(BSTR* typeName) override;
  HRESULT ToJSON(BSTR* json) override;
  HRESULT FromJSON(const wchar_t* json) override;
  // IClone
  HRESULT Clone(IClone** copy) override;
  HRESULT Assign(IClone* source) override;
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;
  HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override;
  // ICIMJSONSerializable
  HRESULT WriteJSON(IUnknown* options, IUnknown* target) override;
  // ICIMCompanions
  HRESULT SetCompanion(REFIID iid, IUnknown* companion) override;

  // Property access of the views, by JSON member. Getters answer S_FALSE for a value
  // never set.
  HRESULT GetScalar(const std::string& key, double* out);
  HRESULT GetScalar(const std::string& key, LONG* out);
  HRESULT GetScalar(const std::string& key, VARIANT_BOOL* out);
  HRESULT GetText(const std::string& key, BSTR* out);
  HRESULT GetList(const std::string& key, SAFEARRAY** out);
  HRESULT GetObject(const std::string& key, REFIID iid, void** out);
  HRESULT GetVariant(const std::string& key, VARIANT* out);
  HRESULT SetScalar(const std::string& key, double value);
  HRESULT SetScalar(const std::string& key, LONG value);
  HRESULT SetScalar(const std::string& key, VARIANT_BOOL value);
  HRESULT SetText(const std::string& key, const wchar_t* value);
  HRESULT SetList(const std::string& key, SAFEARRAY* value);
  HRESULT SetObject(const std::string& key, REFIID iid, IUnknown* value);
  HRESULT SetVariant(const std::string& key, const VARIANT& value);

  // Elements of an array object.
  HRESULT Count(LONG* count);
  HRESULT Item(LONG index, REFIID iid, void** out);
  HRESULT InsertItem(LONG index, IUnknown* item);  // index -1 appends
  HRESULT RemoveItem(LONG index);
  HRESULT RemoveAllItems();

  // Snapshots taken under the lock, so deep walks never hold two locks at once.
  std::vector<std::optional<CIMValue>> Values();
  std::vector<ComPtr<ICIMObject>> Items();
  void Replace(std::vector<std::optional<CIMValue>> values, std::vector<ComPtr<ICIMObject>> items);

  ComPtr<ICIMObject> DeepCopy();
  bool DeepEquals(CIMObject* other);
  // Whether `target` is this object or one below it.
  bool Reaches(CIMObject* target);

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override;

 private:
  explicit CIMObject(const ClassInfo* info);
  const PropertyInfo* Find(const std::string& key, int* index) const;
  HRESULT Store(const std::string& key, PropertyKind kind, CIMValue value);
  template <class T>
  HRESULT Load(const std::string& key, PropertyKind kind, T* out);
  HRESULT CheckChild(IUnknown* value, REFIID iid, CIMObject** child);

  const ClassInfo* info_;
  std::mutex lock_;
  std::vector<std::optional<CIMValue>> values_;
  std::vector<ComPtr<ICIMObject>> items_;
  std::mutex viewLock_;
  std::vector<std::pair<IID, std::unique_ptr<CIMView>>> views_;
  std::vector<std::pair<IID, ComPtr<IUnknown>>> companions_;  // under viewLock_
};

// Fails with `hr` and COM error info from Modelra with the given text.
HRESULT CIMError(HRESULT hr, const std::wstring& message);

}  // namespace Modelra
