/*
 * Gives typed code direct access to the elements of an array that a VARIANT holds. The reader
 * borrows the array and doesn't free it. AccessData takes a second lock, which the destructor
 * gives back before the constructor's own.
 */
#include "service/SafeArray.h"

namespace ovra {

SafeArray::SafeArray(const VARIANT& source) : type_(source.vt), array_(source.parray) {
  VariantInit(&scalar_);
  if (SAFEARRAY* array = Array()) SafeArrayLock(array);
}

SafeArray::~SafeArray() {
  SAFEARRAY* array = Array();
  if (accessed_ && array) SafeArrayUnaccessData(array);
  if (array) SafeArrayUnlock(array);
}

SAFEARRAY* SafeArray::Array() const {
  if (!(type_ & VT_ARRAY) || !array_) return nullptr;
  return (type_ & VT_BYREF) ? *static_cast<SAFEARRAY**>(array_) : static_cast<SAFEARRAY*>(array_);
}

void* SafeArray::AccessData() {
  SAFEARRAY* array = Array();
  if (!array) return &scalar_;
  void* data = nullptr;
  if (!accessed_ && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    accessed_ = true;
    return data;
  }
  return accessed_ ? array->pvData : nullptr;
}

LONG SafeArray::Count() const {
  SAFEARRAY* array = Array();
  LONG lower = 0, upper = -1;
  if (!array || FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return 0;
  // Bounds are inclusive: 1 to 5 gives 5, and 0 to -1 gives 0.
  return upper - lower + 1;
}

}  // namespace ovra
