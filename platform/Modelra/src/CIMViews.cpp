// The typed views of the CIM interfaces and the registration of every interface, array
// and class, all expanded from the tables of Modelra/CIM.h.
#include <cstring>
#include <new>
#include <stdexcept>

#include <Modelra/CIM.h>

#include "CIMObject.h"
#include "CIMSchema.h"

namespace Modelra {
namespace {

// Gives one interface of a CIMObject its own pointer while the object keeps the identity: the
// IUnknown calls go to the owner, so a reference taken through a view counts on the object.
// Release on a view therefore never deletes the view by itself; the owner holds it in a
// unique_ptr.
template <class I>
class ViewBase : public I, public CIMView {
 public:
  explicit ViewBase(CIMObject* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID iid, void** out) override { return owner_->QueryInterface(iid, out); }
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }
  void* Pointer() override { return static_cast<I*>(this); }

 protected:
  // Not counted: the owner holds the view, and a counted reference back would keep both alive for
  // ever.
  CIMObject* owner_;
};

// Each accessor builds its key once, on its first call. The key is the derived one, uRL for a
// property URL, which a renamed member still matches through its alias.
#define CIM_KEY(Name)                                  \
  static const std::string key = PropertyKey(#Name); \
  (void)key
// Scalar selects the GetScalar and SetScalar overload: double, LONG and VARIANT_BOOL are distinct
// types, so no conversion comes in between.
#define CIM_IMPLEMENT_SCALAR(Name, Scalar)                                                          \
  HRESULT get_##Name(Scalar* value) override {                                                       \
    CIM_KEY(Name);                                                                                   \
    return owner_->GetScalar(key, value);                                                            \
  }                                                                                                  \
  HRESULT put_##Name(Scalar value) override {                                                        \
    CIM_KEY(Name);                                                                                   \
    return owner_->SetScalar(key, value);                                                            \
  }
#define CIM_IMPLEMENT_DOUBLE(Name, T) CIM_IMPLEMENT_SCALAR(Name, double)
#define CIM_IMPLEMENT_LONG(Name, T) CIM_IMPLEMENT_SCALAR(Name, LONG)
#define CIM_IMPLEMENT_BOOL(Name, T) CIM_IMPLEMENT_SCALAR(Name, VARIANT_BOOL)
#define CIM_IMPLEMENT_TEXT(Name, T)                  \
  HRESULT get_##Name(BSTR* value) override {         \
    CIM_KEY(Name);                                   \
    return owner_->GetText(key, value);              \
  }                                                  \
  HRESULT put_##Name(const wchar_t* value) override { \
    CIM_KEY(Name);                                   \
    return owner_->SetText(key, value);              \
  }
// JSON properties pass through the view as text; the kind in the schema is what sets them apart.
#define CIM_IMPLEMENT_JSON(Name, T) CIM_IMPLEMENT_TEXT(Name, T)
#define CIM_IMPLEMENT_LIST(Name)                    \
  HRESULT get_##Name(SAFEARRAY** value) override {  \
    CIM_KEY(Name);                                  \
    return owner_->GetList(key, value);             \
  }                                                 \
  HRESULT put_##Name(SAFEARRAY* value) override {   \
    CIM_KEY(Name);                                  \
    return owner_->SetList(key, value);             \
  }
#define CIM_IMPLEMENT_DOUBLES(Name, T) CIM_IMPLEMENT_LIST(Name)
#define CIM_IMPLEMENT_TEXTS(Name, T) CIM_IMPLEMENT_LIST(Name)
#define CIM_IMPLEMENT_BYTES(Name, T) CIM_IMPLEMENT_LIST(Name)
#define CIM_IMPLEMENT_VARIANTS(Name, T) CIM_IMPLEMENT_LIST(Name)
#define CIM_IMPLEMENT_VARIANT(Name, T)             \
  HRESULT get_##Name(VARIANT* value) override {   \
    CIM_KEY(Name);                                \
    return owner_->GetVariant(key, value);        \
  }                                               \
  HRESULT put_##Name(VARIANT value) override {    \
    CIM_KEY(Name);                                \
    return owner_->SetVariant(key, value);        \
  }
// The untyped out pointer is sound only because the owner is asked for exactly the interface T
// that the cast assumes. The setter passes the same id, which tells the owner what the value has
// to answer.
#define CIM_IMPLEMENT_OBJECT(Name, T)                                                \
  HRESULT get_##Name(T** value) override {                                           \
    CIM_KEY(Name);                                                                   \
    return owner_->GetObject(key, ole::iid_of<T>(), reinterpret_cast<void**>(value)); \
  }                                                                                  \
  HRESULT putref_##Name(T* value) override {                                         \
    CIM_KEY(Name);                                                                   \
    return owner_->SetObject(key, ole::iid_of<T>(), value);                          \
  }
#define CIM_IMPLEMENT_ARRAY(Name, T) CIM_IMPLEMENT_OBJECT(Name, T)
// Turns the Kind word of a table row into a macro name: DOUBLE leads to CIM_IMPLEMENT_DOUBLE. A
// new kind needs such a macro and an entry in KindOf.
#define CIM_IMPLEMENT_PROPERTY(Kind, Name, T) CIM_IMPLEMENT_##Kind(Name, T)

// The table I##_PROPERTIES applies the macro it is given to its rows. It is expanded here for the
// accessors and again with CIM_PROPERTY_INFO for registration, so views and schema draw on one
// list of properties.
#define CIM_VIEW(I, iid)                                         \
  class I##View final : public ViewBase<I> {                     \
   public:                                                       \
    using ViewBase<I>::ViewBase;                                 \
    I##_PROPERTIES(CIM_IMPLEMENT_PROPERTY)                       \
  };
CIM_INTERFACES(CIM_VIEW)

#define CIM_ARRAY_VIEW(A, iid, Class, clsid, Element)                                                        \
  class A##View final : public ViewBase<A> {                                                                 \
   public:                                                                                                   \
    using ViewBase<A>::ViewBase;                                                                             \
    HRESULT get_Count(LONG* count) override { return owner_->Count(count); }                                 \
    HRESULT get_Item(LONG index, Element** item) override {                                                  \
      return owner_->Item(index, ole::iid_of<Element>(), reinterpret_cast<void**>(item));                    \
    }                                                                                                        \
    HRESULT Add(Element* item) override { return owner_->InsertItem(-1, item); }                             \
    HRESULT Insert(LONG index, Element* item) override { return index < 0 ? E_INVALIDARG : owner_->InsertItem(index, item); } \
    HRESULT Remove(LONG index) override { return owner_->RemoveItem(index); }                                \
    HRESULT RemoveAll() override { return owner_->RemoveAllItems(); }                                        \
  };
CIM_ARRAYS(CIM_ARRAY_VIEW)

template <class View>
CIMView* MakeView(CIMObject* owner) {
  return new (std::nothrow) View(owner);
}

// Compares the Kind word of a table row as text; an unlisted word throws while the tables are
// being registered.
PropertyKind KindOf(const char* kind) {
  static const std::pair<const char*, PropertyKind> kinds[] = {
      {"DOUBLE", PropertyKind::Double}, {"LONG", PropertyKind::Long},     {"BOOL", PropertyKind::Bool},
      {"TEXT", PropertyKind::Text},     {"DOUBLES", PropertyKind::Doubles}, {"TEXTS", PropertyKind::Texts},
      {"BYTES", PropertyKind::Bytes},   {"JSON", PropertyKind::Json},     {"OBJECT", PropertyKind::Object},
      {"ARRAY", PropertyKind::Array},   {"VARIANTS", PropertyKind::Variants},
      {"VARIANT", PropertyKind::Variant}};
  for (auto& [name, value] : kinds)
    if (std::strcmp(name, kind) == 0) return value;
  throw std::logic_error(std::string("unknown CIM property kind ") + kind);
}

template <class T>
constexpr IID ElementIid() {
  return ole::iid_of<T>();
}
struct NoElement {};
// Stands for T in a table row whose property has no interface, which gives GUID_NULL as
// elementIid. It is defined after the includes, so no header above sees so short a macro name.
#define _ NoElement
template <>
constexpr IID ElementIid<NoElement>() {
  return GUID_NULL;
}

#define CIM_PROPERTY_INFO(Kind, Name, T) PropertyInfo{KindOf(#Kind), PropertyKey(#Name), ElementIid<T>()},
#define CIM_REGISTER_INTERFACE(I, iid) \
  RegisterInterface(InterfaceInfo{ole::iid_of<I>(), #I, {I##_PROPERTIES(CIM_PROPERTY_INFO)}, &MakeView<I##View>});
#define CIM_REGISTER_ARRAY(A, iid, Class, clsid, Element) \
  RegisterArray(ole::iid_of<A>(), #A, CLSID_##Class, #Class, ole::iid_of<Element>(), &MakeView<A##View>);
#define CIM_IID_OF(I) ole::iid_of<I>(),
// The order of the interfaces in the row is the order of merging in RegisterClassInfo, so the
// first one named settles a shared member.
#define CIM_REGISTER_CLASS(Class, clsid, ...) \
  RegisterClassInfo(CLSID_##Class, #Class, {CIM_FOR_EACH(CIM_IID_OF, __VA_ARGS__)});

// Applies M to each argument (up to 12).
#define CIM_FE_1(M, a) M(a)
// A macro is not expanded again within itself, so each count has its own, which handles one
// argument and hands the rest to the next lower.
#define CIM_FE_2(M, a, ...) M(a) CIM_FE_1(M, __VA_ARGS__)
#define CIM_FE_3(M, a, ...) M(a) CIM_FE_2(M, __VA_ARGS__)
#define CIM_FE_4(M, a, ...) M(a) CIM_FE_3(M, __VA_ARGS__)
#define CIM_FE_5(M, a, ...) M(a) CIM_FE_4(M, __VA_ARGS__)
#define CIM_FE_6(M, a, ...) M(a) CIM_FE_5(M, __VA_ARGS__)
#define CIM_FE_7(M, a, ...) M(a) CIM_FE_6(M, __VA_ARGS__)
#define CIM_FE_8(M, a, ...) M(a) CIM_FE_7(M, __VA_ARGS__)
#define CIM_FE_9(M, a, ...) M(a) CIM_FE_8(M, __VA_ARGS__)
#define CIM_FE_10(M, a, ...) M(a) CIM_FE_9(M, __VA_ARGS__)
#define CIM_FE_11(M, a, ...) M(a) CIM_FE_10(M, __VA_ARGS__)
#define CIM_FE_12(M, a, ...) M(a) CIM_FE_11(M, __VA_ARGS__)
// Yields its thirteenth argument. With three interfaces, these fill _1 to _3, CIM_FE_12 down to
// CIM_FE_4 fill _4 to _12, and NAME is CIM_FE_3. A thirteenth interface would itself land in NAME,
// so a longer list needs another slot and another CIM_FE_ macro.
#define CIM_FE_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, NAME, ...) NAME
#define CIM_FOR_EACH(M, ...)                                                                                   \
  CIM_FE_PICK(__VA_ARGS__, CIM_FE_12, CIM_FE_11, CIM_FE_10, CIM_FE_9, CIM_FE_8, CIM_FE_7, CIM_FE_6, CIM_FE_5, \
              CIM_FE_4, CIM_FE_3, CIM_FE_2, CIM_FE_1)                                                           \
  (M, __VA_ARGS__)

struct Registration {
  Registration() {
    // The order matters: RegisterClassInfo looks up its interfaces and RegisterOperations its
    // class, and both throw when the entry is not there yet.
    CIM_INTERFACES(CIM_REGISTER_INTERFACE)
    CIM_ARRAYS(CIM_REGISTER_ARRAY)
    CIM_CLASSES(CIM_REGISTER_CLASS)
    RegisterOperationInterfaces();
  }
};
// Constructing this object runs the whole registration during static initialization, where an
// exception finds no handler and ends the program.
const Registration registration;

}  // namespace
}  // namespace Modelra
