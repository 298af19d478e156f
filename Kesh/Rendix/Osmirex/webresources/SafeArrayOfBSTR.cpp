/*
 * Builds and edits a BSTR array through its holder, which is null before Create and again after
 * Destroy. In between the array is kept locked, so pvData can be used directly; Resize lifts the
 * lock just for the redimension. FromPaths runs the whole sequence and hands the array out
 * unlocked. Held and Bounds throw SafeArrayError, while other failures come back as an HRESULT.
 */
#include "webresources/SafeArrayOfBSTR.h"

namespace ovra {

namespace {

SAFEARRAY* Held(SAFEARRAY** holder) {
  if (!holder || !*holder) throw SafeArrayError{E_POINTER};
  return *holder;
}

void Bounds(SAFEARRAY* array, LONG* lower, LONG* upper) {
  HRESULT hr = SafeArrayGetLBound(array, 1, lower);
  if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(array, 1, upper);
  if (FAILED(hr)) throw SafeArrayError{hr};
}

}  // namespace

HRESULT SafeArrayOfBSTR::Create(SAFEARRAY** holder) {
  if (!holder) return E_POINTER;
  if (*holder) return E_FAIL;
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 0);
  if (!array) return E_OUTOFMEMORY;
  if (FAILED(SafeArrayLock(array))) {
    SafeArrayDestroy(array);
    return E_OUTOFMEMORY;
  }
  *holder = array;
  return S_OK;
}

HRESULT SafeArrayOfBSTR::Resize(SAFEARRAY** holder, ULONG count, LONG lowerBound) {
  SAFEARRAY* array = Held(holder);
  if (array->fFeatures & FADF_FIXEDSIZE) return E_FAIL;
  // SafeArrayRedim refuses a locked array; the lock is retaken even when it fails, so later calls
  // still find the array locked.
  HRESULT hr = SafeArrayUnlock(array);
  if (FAILED(hr)) return hr;
  SAFEARRAYBOUND bound{count, lowerBound};
  hr = SafeArrayRedim(array, &bound);
  const HRESULT lock = SafeArrayLock(array);
  return FAILED(hr) ? hr : lock;
}

LONG SafeArrayOfBSTR::Count(SAFEARRAY** holder) {
  LONG lower = 0, upper = -1;
  Bounds(Held(holder), &lower, &upper);
  // An empty array has bounds 0 and -1, which gives 0.
  return upper - lower + 1;
}

HRESULT SafeArrayOfBSTR::Set(SAFEARRAY** holder, LONG index, BSTR text) {
  SAFEARRAY* array = Held(holder);
  LONG lower = 0, upper = -1;
  Bounds(array, &lower, &upper);
  if (!text || index < lower || index > upper) return E_INVALIDARG;
  // Copying before the old element is freed leaves that element in place when the allocation
  // fails.
  BSTR copy = SysAllocStringLen(text, SysStringLen(text));
  if (!copy) return E_OUTOFMEMORY;
  BSTR* data = static_cast<BSTR*>(array->pvData);
  SysFreeString(data[index - lower]);
  data[index - lower] = copy;
  return S_OK;
}

HRESULT SafeArrayOfBSTR::Destroy(SAFEARRAY** holder) {
  if (!holder || !*holder) return S_OK;
  SAFEARRAY* array = *holder;
  *holder = nullptr;
  HRESULT hr = SafeArrayUnlock(array);
  const HRESULT destroyed = SafeArrayDestroy(array);
  return FAILED(hr) ? hr : destroyed;
}

void SafeArrayOfBSTR::DestroyQuietly(SAFEARRAY** holder) noexcept { Destroy(holder); }

HRESULT SafeArrayOfBSTR::FromPaths(const std::vector<std::wstring>& paths, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  SAFEARRAY* array = nullptr;
  HRESULT hr = Create(&array);
  try {
    for (size_t i = 0; SUCCEEDED(hr) && i < paths.size(); ++i) {
      hr = Resize(&array, static_cast<ULONG>(i + 1), 0);
      if (SUCCEEDED(hr)) {
        BSTR text = SysAllocStringLen(paths[i].data(), static_cast<UINT>(paths[i].size()));
        hr = text ? Set(&array, static_cast<LONG>(i), text) : E_OUTOFMEMORY;
        // Set stored its own copy, so this string is freed here either way.
        SysFreeString(text);
      }
    }
  } catch (const SafeArrayError& error) {
    hr = error.hr;
  }
  if (FAILED(hr)) {
    DestroyQuietly(&array);
    return hr;
  }
  // SafeArrayDestroy fails on a locked array, so the receiver gets it unlocked.
  SafeArrayUnlock(array);
  *out = array;
  return S_OK;
}

}  // namespace ovra
