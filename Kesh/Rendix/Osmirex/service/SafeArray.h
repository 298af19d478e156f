// Reads a SAFEARRAY held by a VARIANT (also through VT_BYREF): the array stays locked while
// the reader lives; a VARIANT that holds no array reads as one zero scalar.
#pragma once

#include <ole/oleauto.h>

namespace ovra {

class SafeArray {
 public:
  explicit SafeArray(const VARIANT& source);
  virtual ~SafeArray();
  SafeArray(const SafeArray&) = delete;
  SafeArray& operator=(const SafeArray&) = delete;

  // The array's data, or the scalar slot for a VARIANT without an array.
  void* AccessData();
  // Elements of the (one-dimensional) array; 0 without one.
  LONG Count() const;
  bool IsArray() const { return Array() != nullptr; }

 private:
  SAFEARRAY* Array() const;

  VARTYPE type_;
  void* array_;  // SAFEARRAY*, or SAFEARRAY** for VT_BYREF
  VARIANT scalar_;
  bool accessed_ = false;
};

}  // namespace ovra
