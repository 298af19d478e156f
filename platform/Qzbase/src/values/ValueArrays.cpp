// The string, long, double, value and object arrays: one template over the element type.
#include <vector>

#include "Qzbase/BString.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/Variant.h"
#include "Qzbase/ValueArrays.h"
#include "values/ValueSupport.h"

namespace qzvalues {
namespace {

// Element storage and the conversions between the stored and the interface form.
struct LongTraits {
  using In = LONG;
  using Out = LONG;
  using Stored = LONG;
  static Stored Store(In v) { return v; }
  static HRESULT Give(const Stored& v, Out* out) { return *out = v, S_OK; }
};
struct DoubleTraits {
  using In = double;
  using Out = double;
  using Stored = double;
  static Stored Store(In v) { return v; }
  static HRESULT Give(const Stored& v, Out* out) { return *out = v, S_OK; }
};
struct StringTraits {
  using In = BSTR;
  using Out = BSTR;
  using Stored = BString;
  // The length comes from the BSTR itself, so characters after an embedded null are passed on too.
  // A null BSTR has length 0 and is stored as empty text.
  static Stored Store(In v) { return BString(v ? v : L"", SysStringLen(v)); }
  static HRESULT Give(const Stored& v, Out* out) { return v.CopyTo(out); }
};
struct ObjectTraits {
  using In = IUnknown*;
  using Out = IUnknown*;
  using Stored = ComPtr<IUnknown>;
  static Stored Store(In v) { return Stored(v); }
  // The caller gets a reference of its own to release, while the array keeps the one it holds. A
  // null element is given out as null with S_OK.
  static HRESULT Give(const Stored& v, Out* out) {
    *out = v.get();
    if (*out) (*out)->AddRef();
    return S_OK;
  }
};

struct VariantTraits {
  using In = VARIANT;
  using Out = VARIANT;
  using Stored = Variant;
  static Stored Store(const In& v) { return Stored(v); }
  static HRESULT Give(const Stored& v, Out* out) {
    // VariantCopy clears its destination first, so an output that the caller left uninitialised
    // must be made empty before the copy.
    VariantInit(out);
    return VariantCopy(out, &v);
  }
};

}  // namespace

// One implementation behind all five array interfaces. Traits::Store turns an argument into the
// stored form and Traits::Give turns a stored element into a result that the caller owns. Indexes
// start at zero, and Insert and Remove shift the elements behind the index. The class has no lock
// of its own.
template <class I, class Traits>
class ValueArray : public QzObject<I> {
  using Stored = typename Traits::Stored;

 public:
  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT get_Element(LONG index, typename Traits::Out* value) override {
    if (!value) return E_POINTER;
    // The vector's operator[] does not check its index, so this test has to come before the
    // access.
    if (!InRange(index)) return OutOfRange();
    return Traits::Give(items_[static_cast<size_t>(index)], value);
  }
  HRESULT Add(typename Traits::In value) override {
    items_.push_back(Traits::Store(value));
    return S_OK;
  }
  HRESULT put_Element(LONG index, typename Traits::In value) override {
    if (!InRange(index)) return OutOfRange();
    items_[static_cast<size_t>(index)] = Traits::Store(value);
    return S_OK;
  }
  HRESULT Insert(LONG index, typename Traits::In value) override {
    // Here the index may equal the size, unlike in the other methods: with three elements, Insert
    // at 3 appends and Insert at 4 fails. An empty array accepts only 0.
    if (index < 0 || static_cast<size_t>(index) > items_.size()) return OutOfRange();
    items_.insert(items_.begin() + index, Traits::Store(value));
    return S_OK;
  }
  HRESULT Remove(LONG index) override {
    if (!InRange(index)) return OutOfRange();
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  HRESULT RemoveAll() override {
    items_.clear();
    return S_OK;
  }

 private:
  // With three elements, 0 to 2 pass, and -1 and 3 fail. An empty array has no valid index.
  bool InRange(LONG index) const { return index >= 0 && static_cast<size_t>(index) < items_.size(); }
  // Returns the error code as well as posting the text, so that the methods can return its result
  // directly.
  static HRESULT OutOfRange() { return Fail(E_INVALIDARG, L"The array index is out of range.", L"Array"); }

  std::vector<Stored> items_;
};

using StringArray = ValueArray<IStringArray, StringTraits>;
using LongArray = ValueArray<ILongArray, LongTraits>;
using DoubleArray = ValueArray<IDoubleArray, DoubleTraits>;
using ObjectArray = ValueArray<IArray, ObjectTraits>;
using VariantArray = ValueArray<IVariantArray, VariantTraits>;

QZ_REGISTER_CLASS(StringArray, "{A7F92065-36CE-47B6-A463-4763DA947CC2}");
QZ_REGISTER_CLASS(LongArray, "{98BFB808-E91F-11D2-9F81-00C04F8ECE27}");
QZ_REGISTER_CLASS(DoubleArray, "{60C06CA7-E09E-11D2-9F7B-00C04F8ECE27}");
QZ_REGISTER_CLASS(ObjectArray, "{8F2B6061-AB00-11D2-87F4-0000F8751720}");
QZ_REGISTER_CLASS(VariantArray, "{762F0474-ECA2-475B-99F4-26678D79436E}");

}  // namespace qzvalues
