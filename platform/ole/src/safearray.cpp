/*
 * Implements arrays of one or more dimensions that know their element type and own their elements.
 * Create makes one block for a hidden header plus the descriptor, and a second one for the
 * elements. The feature flags set there decide how elements are later copied, replaced and
 * released: strings are duplicated, interfaces are counted, variants go through the Variant calls
 * and the rest is copied as bytes. Bounds are stored in reverse, so each function that takes a
 * dimension number or copies bounds has to turn the order round. A lock count keeps the data from
 * being freed or moved while someone holds a pointer to it.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "ole/oleauto.h"

namespace {

// Gives the bytes per element. Zero means that the type can't be an array element, and Create then
// refuses it.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY: return 8;
    case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// The element type is kept in the 4 bytes just before the descriptor.
struct Header {
  VARTYPE vt;
  // The padding brings the header to 8 bytes with a 2-byte VARTYPE, so the descriptor behind it
  // stays aligned for its pointer member.
  uint16_t pad[3];
};

// Works only for descriptors made by Create, which places a Header directly in front. The result
// is also the start of the allocated block, and so the address to free.
Header* HeaderOf(SAFEARRAY* sa) { return reinterpret_cast<Header*>(sa) - 1; }

size_t CountOf(SAFEARRAY* sa) {
  size_t n = 1;
  // One dimension with no elements makes the whole count 0, whatever the others hold.
  for (USHORT d = 0; d < sa->cDims; ++d) n *= sa->rgsabound[d].cElements;
  return n;
}

// Releases what the elements own but not their memory. Slots are set to null or cleared, so
// clearing the same elements again does no harm. Arrays of plain bytes match no branch and are
// left as they are.
void ClearElements(SAFEARRAY* sa) {
  size_t n = CountOf(sa);
  if (!sa->pvData) return;
  if (sa->fFeatures & FADF_BSTR) {
    auto* items = static_cast<BSTR*>(sa->pvData);
    for (size_t i = 0; i < n; ++i) { SysFreeString(items[i]); items[i] = nullptr; }
  } else if (sa->fFeatures & FADF_UNKNOWN) {
    auto* items = static_cast<IUnknown**>(sa->pvData);
    for (size_t i = 0; i < n; ++i) { if (items[i]) items[i]->Release(); items[i] = nullptr; }
  } else if (sa->fFeatures & FADF_VARIANT) {
    auto* items = static_cast<VARIANT*>(sa->pvData);
    for (size_t i = 0; i < n; ++i) VariantClear(&items[i]);
  }
}

// Element offset; indices[0] is the least significant (rightmost) dimension.
bool Offset(SAFEARRAY* sa, const LONG* indices, size_t* out) {
  // The stride grows by the size of each dimension passed. With stored counts 4 and 3, lower
  // bounds 0 and indices {1, 2}, the offset is 1 + 2 * 4 = 9 of 12 elements.
  size_t offset = 0, stride = 1;
  for (USHORT d = 0; d < sa->cDims; ++d) {
    const SAFEARRAYBOUND& b = sa->rgsabound[d];
    // Indices start at the dimension's lower bound: with a lower bound of 1, index 1 is position
    // 0, and index 0 gives -1 and is rejected.
    LONG i = indices[d] - b.lLbound;
    if (i < 0 || static_cast<ULONG>(i) >= b.cElements) return false;
    offset += static_cast<size_t>(i) * stride;
    stride *= b.cElements;
  }
  *out = offset;
  return true;
}

}  // namespace

namespace {

SAFEARRAY* Create(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds, bool zeroed) {
  ULONG size = ElementSize(vt);
  if (size == 0 || dims == 0 || !bounds) return nullptr;
  // SAFEARRAY already contains room for one bound, so only dims - 1 more are added.
  size_t descriptor = sizeof(Header) + sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
  auto* block = static_cast<unsigned char*>(std::calloc(1, descriptor));
  if (!block) return nullptr;
  reinterpret_cast<Header*>(block)->vt = vt;
  auto* sa = reinterpret_cast<SAFEARRAY*>(block + sizeof(Header));
  sa->cDims = static_cast<USHORT>(dims);
  sa->cbElements = size;
  // The flags must agree with the type, because the element functions look only at them to see
  // what a slot holds.
  sa->fFeatures = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) sa->fFeatures |= FADF_BSTR;
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) sa->fFeatures |= FADF_UNKNOWN;
  if (vt == VT_VARIANT) sa->fFeatures |= FADF_VARIANT;
  // Callers give bounds left to right; they are stored reversed as OLE does.
  for (UINT d = 0; d < dims; ++d) sa->rgsabound[d] = bounds[dims - 1 - d];
  size_t count = CountOf(sa);
  // An array without elements gets no data block, and pvData stays null from calloc.
  if (count) {
    // Only plain bytes are ever left unset (elements that own something start empty).
    sa->pvData = zeroed ? std::calloc(count, size) : std::malloc(count * size);
    // The descriptor block starts at the header, so block and not sa is what has to be freed.
    if (!sa->pvData) { std::free(block); return nullptr; }
  }
  return sa;
}

}  // namespace

extern "C" SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  // Zeroed memory is a valid start for each element type: a null string, a null interface or a
  // VT_EMPTY variant. The release code can thus run on slots that were never set.
  return Create(vt, dims, bounds, true);
}

// For a caller that overwrites all the bytes itself, which saves zeroing them first. The contents
// are undefined until then.
SAFEARRAY* ole::CreateByteVectorToFill(ULONG count) {
  SAFEARRAYBOUND bound{count, 0};
  return Create(VT_UI1, 1, &bound, false);
}

extern "C" SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
  SAFEARRAYBOUND bound{count, lowerBound};
  return SafeArrayCreate(vt, 1, &bound);
}

extern "C" HRESULT SafeArrayDestroy(SAFEARRAY* sa) {
  if (!sa) return S_OK;
  // While locked, someone may still use a pointer from SafeArrayAccessData, so the array is left
  // whole. Destroying null succeeds.
  if (sa->cLocks) return DISP_E_ARRAYISLOCKED;
  // The order matters: elements are released while their memory exists, then the data goes, and
  // last the block with the flags and counts that ClearElements reads.
  ClearElements(sa);
  std::free(sa->pvData);
  std::free(HeaderOf(sa));
  return S_OK;
}

extern "C" HRESULT SafeArrayGetVartype(SAFEARRAY* sa, VARTYPE* vt) {
  if (!sa || !vt) return E_INVALIDARG;
  *vt = HeaderOf(sa)->vt;
  return S_OK;
}

extern "C" UINT SafeArrayGetDim(SAFEARRAY* sa) { return sa ? sa->cDims : 0; }
extern "C" UINT SafeArrayGetElemsize(SAFEARRAY* sa) { return sa ? sa->cbElements : 0; }

extern "C" HRESULT SafeArrayGetLBound(SAFEARRAY* sa, UINT dim, LONG* bound) {
  if (!sa || !bound) return E_INVALIDARG;
  // Dimensions are numbered from 1, starting at the leftmost, which is stored last. With two
  // dimensions, dim 1 is at index 1 and dim 2 at index 0.
  if (dim < 1 || dim > sa->cDims) return DISP_E_BADINDEX;
  *bound = sa->rgsabound[sa->cDims - dim].lLbound;
  return S_OK;
}

extern "C" HRESULT SafeArrayGetUBound(SAFEARRAY* sa, UINT dim, LONG* bound) {
  if (!sa || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > sa->cDims) return DISP_E_BADINDEX;
  // The bound is inclusive: lower bound 1 with 3 elements gives 3. An empty dimension gives one
  // less than its lower bound, so 0 becomes -1 and a loop up to it doesn't run.
  const SAFEARRAYBOUND& b = sa->rgsabound[sa->cDims - dim];
  *bound = b.lLbound + static_cast<LONG>(b.cElements) - 1;
  return S_OK;
}

extern "C" HRESULT SafeArrayLock(SAFEARRAY* sa) {
  if (!sa) return E_INVALIDARG;
  // Locks are counted, so each one needs its own unlock. The count stops destroying and resizing,
  // not reading or writing elements.
  ++sa->cLocks;
  return S_OK;
}

extern "C" HRESULT SafeArrayUnlock(SAFEARRAY* sa) {
  if (!sa) return E_INVALIDARG;
  if (sa->cLocks == 0) return E_UNEXPECTED;
  --sa->cLocks;
  return S_OK;
}

extern "C" HRESULT SafeArrayAccessData(SAFEARRAY* sa, void** data) {
  if (!sa || !data) return E_INVALIDARG;
  // Counts as a lock, to be ended with SafeArrayUnaccessData. The pointer is null for an array
  // created without elements.
  ++sa->cLocks;
  *data = sa->pvData;
  return S_OK;
}

extern "C" HRESULT SafeArrayUnaccessData(SAFEARRAY* sa) { return SafeArrayUnlock(sa); }

extern "C" HRESULT SafeArrayGetElement(SAFEARRAY* sa, const LONG* indices, void* out) {
  if (!sa || !indices || !out) return E_INVALIDARG;
  size_t offset;
  if (!Offset(sa, indices, &offset)) return DISP_E_BADINDEX;
  unsigned char* item = static_cast<unsigned char*>(sa->pvData) + offset * sa->cbElements;
  if (sa->fFeatures & FADF_BSTR) {
    BSTR source = *reinterpret_cast<BSTR*>(item);
    // The caller receives its own copy and must free it. The length is taken in bytes, so embedded
    // nulls and an odd number of bytes are kept.
    BSTR copy = source ? SysAllocStringByteLen(reinterpret_cast<const char*>(source), SysStringByteLen(source)) : nullptr;
    if (source && !copy) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(out) = copy;
  } else if (sa->fFeatures & FADF_UNKNOWN) {
    IUnknown* p = *reinterpret_cast<IUnknown**>(item);
    // The reference added here belongs to the caller, who has to release it.
    if (p) p->AddRef();
    *static_cast<IUnknown**>(out) = p;
  } else if (sa->fFeatures & FADF_VARIANT) {
    auto* v = static_cast<VARIANT*>(out);
    // The output is initialized first because VariantCopy clears its target, which may be
    // uninitialized memory here.
    VariantInit(v);
    return VariantCopy(v, reinterpret_cast<VARIANT*>(item));
  } else {
    std::memcpy(out, item, sa->cbElements);
  }
  return S_OK;
}

extern "C" HRESULT SafeArrayPutElement(SAFEARRAY* sa, const LONG* indices, void* value) {
  if (!sa || !indices) return E_INVALIDARG;
  size_t offset;
  if (!Offset(sa, indices, &offset)) return DISP_E_BADINDEX;
  unsigned char* item = static_cast<unsigned char*>(sa->pvData) + offset * sa->cbElements;
  if (sa->fFeatures & FADF_BSTR) {
    // Strings and interfaces are passed as the pointer itself, not as its address; for the other
    // types, value points to the element.
    auto source = static_cast<BSTR>(value);
    BSTR copy = source ? SysAllocStringByteLen(reinterpret_cast<const char*>(source), SysStringByteLen(source)) : nullptr;
    if (source && !copy) return E_OUTOFMEMORY;
    // The old string is freed only after the copy exists. An allocation failure then leaves the
    // element as it was, and storing an element's own string back into it works.
    SysFreeString(*reinterpret_cast<BSTR*>(item));
    *reinterpret_cast<BSTR*>(item) = copy;
  } else if (sa->fFeatures & FADF_UNKNOWN) {
    auto* p = static_cast<IUnknown*>(value);
    // AddRef comes before Release so that storing the same pointer again can't drop the object's
    // last reference in between.
    if (p) p->AddRef();
    IUnknown*& slot = *reinterpret_cast<IUnknown**>(item);
    if (slot) slot->Release();
    slot = p;
  } else if (sa->fFeatures & FADF_VARIANT) {
    return VariantCopy(reinterpret_cast<VARIANT*>(item), static_cast<VARIANT*>(value));
  } else {
    if (!value) return E_INVALIDARG;
    std::memcpy(item, value, sa->cbElements);
  }
  return S_OK;
}

extern "C" HRESULT SafeArrayCopy(SAFEARRAY* sa, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!sa) return S_OK;
  SAFEARRAYBOUND bounds[64];
  if (sa->cDims > 64) return E_INVALIDARG;
  // SafeArrayCreate expects the bounds from left to right and reverses them, so they are turned
  // round here to end up stored as in the source.
  for (USHORT d = 0; d < sa->cDims; ++d) bounds[d] = sa->rgsabound[sa->cDims - 1 - d];
  SAFEARRAY* copy = SafeArrayCreate(HeaderOf(sa)->vt, sa->cDims, bounds);
  if (!copy) return E_OUTOFMEMORY;
  size_t n = CountOf(sa);
  if (sa->fFeatures & FADF_BSTR) {
    auto* from = static_cast<BSTR*>(sa->pvData);
    auto* to = static_cast<BSTR*>(copy->pvData);
    for (size_t i = 0; i < n; ++i) {
      if (from[i]) {
        to[i] = SysAllocStringByteLen(reinterpret_cast<const char*>(from[i]), SysStringByteLen(from[i]));
        // The copy started out zeroed, so destroying it halfway releases the elements copied so
        // far and passes over the empty ones.
        if (!to[i]) { SafeArrayDestroy(copy); return E_OUTOFMEMORY; }
      }
    }
  } else if (sa->fFeatures & FADF_UNKNOWN) {
    auto* from = static_cast<IUnknown**>(sa->pvData);
    auto* to = static_cast<IUnknown**>(copy->pvData);
    for (size_t i = 0; i < n; ++i) { to[i] = from[i]; if (to[i]) to[i]->AddRef(); }
  } else if (sa->fFeatures & FADF_VARIANT) {
    auto* from = static_cast<VARIANT*>(sa->pvData);
    auto* to = static_cast<VARIANT*>(copy->pvData);
    for (size_t i = 0; i < n; ++i) {
      HRESULT hr = VariantCopy(&to[i], &from[i]);
      if (FAILED(hr)) { SafeArrayDestroy(copy); return hr; }
    }
  } else if (n) {
    std::memcpy(copy->pvData, sa->pvData, n * sa->cbElements);
  }
  *out = copy;
  return S_OK;
}

// Changes the element count of the last (leftmost in OLE order) dimension.
extern "C" HRESULT SafeArrayRedim(SAFEARRAY* sa, SAFEARRAYBOUND* newBound) {
  if (!sa || !newBound) return E_INVALIDARG;
  if (sa->cLocks) return DISP_E_ARRAYISLOCKED;
  size_t inner = 1;
  // Only the last stored dimension can change without moving the other elements, since its stride
  // is the largest. The product of the rest is the number of elements per step of it.
  for (USHORT d = 0; d + 1 < sa->cDims; ++d) inner *= sa->rgsabound[d].cElements;
  SAFEARRAYBOUND& outer = sa->rgsabound[sa->cDims - 1];
  size_t oldCount = inner * outer.cElements, newCount = inner * newBound->cElements;
  if (newCount < oldCount) {
    // Release the elements that go away.
    SAFEARRAYBOUND saved = outer;
    void* data = sa->pvData;
    unsigned char* tail = static_cast<unsigned char*>(data) + newCount * sa->cbElements;
    // A copy of the descriptor, cut down to one dimension, lets ClearElements work on the tail
    // alone. Shrinking 2 by 5 to 2 by 3 gives inner 2, counts 10 and 6, and a view of the 4
    // elements from number 6 on.
    SAFEARRAY view = *sa;
    view.cDims = 1;
    view.rgsabound[0].cElements = static_cast<ULONG>(oldCount - newCount);
    view.pvData = tail;
    ClearElements(&view);
    outer = saved;
  }
  // Asks for at least one byte, because realloc with size 0 may free the block and return null,
  // which would look like a failure.
  void* grown = std::realloc(sa->pvData, newCount ? newCount * sa->cbElements : 1);
  if (!grown) return E_OUTOFMEMORY;
  // New elements start zeroed, as in a fresh array, so that they can be read or released before
  // they are set.
  if (newCount > oldCount)
    std::memset(static_cast<unsigned char*>(grown) + oldCount * sa->cbElements, 0, (newCount - oldCount) * sa->cbElements);
  sa->pvData = grown;
  // The lower bound is replaced along with the count, so the same elements may have other indices
  // afterwards.
  outer = *newBound;
  return S_OK;
}
