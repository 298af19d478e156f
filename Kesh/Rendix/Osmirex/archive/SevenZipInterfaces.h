// Our declarations of the 7-Zip engine's COM-style interfaces (7z.so / 7z.dll), in the
// engine's method order. Its IUnknown is three slots without a virtual destructor, as
// ours; its text is wchar_t with BSTRs laid out as ours. Its PROPVARIANT is 16 bytes (an
// 8-byte value after the type and padding), not the 24 of our VARIANT, so every property
// crossing to the engine uses SzPropVariant.
#pragma once

#include <ole/oleauto.h>

#include "archive/ArchiveClassIds.h"

namespace ovraSevenZip {

typedef uint32_t PROPID;

// Four 2-byte fields put the union at offset 8, and its 8-byte members bring the whole to 16. `vt`
// tells which union member is valid.
struct SzPropVariant {
  VARTYPE vt;
  WORD reserved1;
  WORD reserved2;
  WORD reserved3;
  union {
    VARIANT_BOOL boolVal;
    uint32_t ulVal;
    uint64_t uhVal;
    FILETIME filetime;
    BSTR bstrVal;
  };
};
// SetProperties takes an array of these, so a wrong size would shift every element after the first
// as well as corrupt single values.
static_assert(sizeof(SzPropVariant) == 16, "the engine's PROPVARIANT is 16 bytes");

// Owns what the engine put in an SzPropVariant.
struct PropValue : SzPropVariant {
  // The base is zeroed as a whole, so the reserved words and the union hold no stray bytes when
  // the engine receives the address.
  PropValue() : SzPropVariant{} { vt = VT_EMPTY; }
  ~PropValue() { Clear(); }
  // Two copies would hold the same BSTR and free it twice.
  PropValue(const PropValue&) = delete;
  PropValue& operator=(const PropValue&) = delete;
  // Only a BSTR owns memory among the union's members. Resetting `vt` makes a repeated Clear
  // harmless, such as the destructor's after an explicit one. Call it before handing the same
  // object out again, or the earlier string leaks.
  void Clear() {
    if (vt == VT_BSTR) SysFreeString(bstrVal);
    vt = VT_EMPTY;
    uhVal = 0;
  }
};

// Item property ids.
enum : PROPID {
  // These numbers are part of the engine's binary interface and travel as `propId` in the
  // GetProperty calls, so they cannot be renumbered.
  kpidPath = 3,
  kpidIsDir = 6,
  kpidSize = 7,
  kpidAttrib = 9,
  kpidCTime = 10,
  kpidATime = 11,
  kpidMTime = 12,
  kpidIsAnti = 21,
  kpidPosixAttrib = 53,
  kpidSymLink = 54,
  kpidHardLink = 90,
};

// Extract modes and operation results.
enum : int32_t { kExtract = 0, kTest = 1, kSkip = 2 };
enum : int32_t { kOpResultOK = 0 };

// Attribute bits: the Windows ones and the engine's unix extension (mode in the high 16 bits).
constexpr uint32_t kAttribReadOnly = 0x1;
constexpr uint32_t kAttribDirectory = 0x10;
constexpr uint32_t kAttribArchive = 0x20;
// Example: a regular file with mode 0100644 (0x81A4) is stored as 0x81A4 << 16 | 0x8000, which is
// 0x81A48000. Without this bit the high half is not to be read as a mode.
constexpr uint32_t kAttribUnixExtension = 0x8000;

}  // namespace ovraSevenZip

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The destructor is protected and not virtual: a virtual one would add vtable slots and shift
// Read, while protection stops a delete through the interface. Lifetime goes through Release. The
// same holds for the interfaces below.
struct ISzSequentialInStream : IUnknown {
  // May deliver fewer bytes than asked for; S_OK with zero processed marks the end of the stream.
  virtual HRESULT Read(void* data, uint32_t size, uint32_t* processed) = 0;

 protected:
  ~ISzSequentialInStream() = default;
};
// The id must equal the one the engine asks for, otherwise QueryInterface does not find the
// interface.
OLE_DECLARE_IID(ISzSequentialInStream, "{23170F69-40C1-278A-0000-000300010000}");

struct ISzSequentialOutStream : IUnknown {
  virtual HRESULT Write(const void* data, uint32_t size, uint32_t* processed) = 0;

 protected:
  ~ISzSequentialOutStream() = default;
};
OLE_DECLARE_IID(ISzSequentialOutStream, "{23170F69-40C1-278A-0000-000300020000}");

// Deriving from the sequential interface keeps Read in the same slot, so one pointer serves both.
// A query for the base id still needs its own answer, which InFileStream::QueryOther gives.
struct ISzInStream : ISzSequentialInStream {
  virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* position) = 0;

 protected:
  ~ISzInStream() = default;
};
OLE_DECLARE_IID(ISzInStream, "{23170F69-40C1-278A-0000-000300030000}");

struct ISzOutStream : ISzSequentialOutStream {
  virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* position) = 0;
  virtual HRESULT SetSize(uint64_t size) = 0;

 protected:
  ~ISzOutStream() = default;
};
OLE_DECLARE_IID(ISzOutStream, "{23170F69-40C1-278A-0000-000300040000}");

struct ISzProgress : IUnknown {
  virtual HRESULT SetTotal(uint64_t total) = 0;
  // Takes a pointer, unlike SetTotal, so an implementation has to dereference it.
  virtual HRESULT SetCompleted(const uint64_t* completed) = 0;

 protected:
  ~ISzProgress() = default;
};
OLE_DECLARE_IID(ISzProgress, "{23170F69-40C1-278A-0000-000000050000}");

struct IArchiveOpenCallback : IUnknown {
  // Either pointer is null when the engine does not know that figure, so check both before reading
  // them.
  virtual HRESULT SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
  virtual HRESULT SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;

 protected:
  ~IArchiveOpenCallback() = default;
};
OLE_DECLARE_IID(IArchiveOpenCallback, "{23170F69-40C1-278A-0000-000600100000}");

// For each item the engine calls GetStream, then PrepareOperation, writes the data to the stream,
// and ends with SetOperationResult. A null stream from GetStream means that the item's data is not
// wanted.
struct IArchiveExtractCallback : ISzProgress {
  virtual HRESULT GetStream(uint32_t index, ISzSequentialOutStream** stream, int32_t askExtractMode) = 0;
  virtual HRESULT PrepareOperation(int32_t askExtractMode) = 0;
  virtual HRESULT SetOperationResult(int32_t result) = 0;

 protected:
  ~IArchiveExtractCallback() = default;
};
OLE_DECLARE_IID(IArchiveExtractCallback, "{23170F69-40C1-278A-0000-000600200000}");

struct IArchiveUpdateCallback : ISzProgress {
  // The engine asks this first for each index. An item that is not taken from an existing archive
  // has `indexInArchive` set to the all-ones value.
  virtual HRESULT GetUpdateItemInfo(uint32_t index, int32_t* newData, int32_t* newProps, uint32_t* indexInArchive) = 0;
  virtual HRESULT GetProperty(uint32_t index, ovraSevenZip::PROPID propId, ovraSevenZip::SzPropVariant* value) = 0;
  virtual HRESULT GetStream(uint32_t index, ISzSequentialInStream** stream) = 0;
  virtual HRESULT SetOperationResult(int32_t result) = 0;

 protected:
  ~IArchiveUpdateCallback() = default;
};
OLE_DECLARE_IID(IArchiveUpdateCallback, "{23170F69-40C1-278A-0000-000600800000}");

struct IArchiveUpdateCallback2 : IArchiveUpdateCallback {
  virtual HRESULT GetVolumeSize(uint32_t index, uint64_t* size) = 0;
  virtual HRESULT GetVolumeStream(uint32_t index, ISzSequentialOutStream** stream) = 0;

 protected:
  ~IArchiveUpdateCallback2() = default;
};
OLE_DECLARE_IID(IArchiveUpdateCallback2, "{23170F69-40C1-278A-0000-000600820000}");

struct ICryptoGetTextPassword : IUnknown {
  virtual HRESULT CryptoGetTextPassword(BSTR* password) = 0;

 protected:
  ~ICryptoGetTextPassword() = default;
};
OLE_DECLARE_IID(ICryptoGetTextPassword, "{23170F69-40C1-278A-0000-000500100000}");

struct ICryptoGetTextPassword2 : IUnknown {
  // Unlike the reading variant above, this one can answer that there is no password, through
  // `passwordIsDefined`.
  virtual HRESULT CryptoGetTextPassword2(int32_t* passwordIsDefined, BSTR* password) = 0;

 protected:
  ~ICryptoGetTextPassword2() = default;
};
OLE_DECLARE_IID(ICryptoGetTextPassword2, "{23170F69-40C1-278A-0000-000500110000}");

// Open has to succeed before items can be counted, queried or extracted; item indices run from 0
// to the count minus 1.
struct IInArchive : IUnknown {
  virtual HRESULT Open(ISzInStream* stream, const uint64_t* maxCheckStartPosition, IArchiveOpenCallback* callback) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetNumberOfItems(uint32_t* count) = 0;
  virtual HRESULT GetProperty(uint32_t index, ovraSevenZip::PROPID propId, ovraSevenZip::SzPropVariant* value) = 0;
  // Indices must be in ascending order. A null `indices` with a count of 0xFFFFFFFF means all
  // items.
  virtual HRESULT Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                          IArchiveExtractCallback* callback) = 0;
  virtual HRESULT GetArchiveProperty(ovraSevenZip::PROPID propId, ovraSevenZip::SzPropVariant* value) = 0;
  virtual HRESULT GetNumberOfProperties(uint32_t* count) = 0;
  virtual HRESULT GetPropertyInfo(uint32_t index, BSTR* name, ovraSevenZip::PROPID* propId, VARTYPE* type) = 0;
  virtual HRESULT GetNumberOfArchiveProperties(uint32_t* count) = 0;
  virtual HRESULT GetArchivePropertyInfo(uint32_t index, BSTR* name, ovraSevenZip::PROPID* propId, VARTYPE* type) = 0;

 protected:
  ~IInArchive() = default;
};
OLE_DECLARE_IID(IInArchive, "{23170F69-40C1-278A-0000-000600600000}");

struct IOutArchive : IUnknown {
  // `count` is the number of items in the finished archive, and the callback is asked about each
  // by index. A format that has to go back and patch its header queries the stream for
  // ISzOutStream.
  virtual HRESULT UpdateItems(ISzSequentialOutStream* stream, uint32_t count, IArchiveUpdateCallback* callback) = 0;
  virtual HRESULT GetFileTimeType(uint32_t* type) = 0;

 protected:
  ~IOutArchive() = default;
};
OLE_DECLARE_IID(IOutArchive, "{23170F69-40C1-278A-0000-000600A00000}");

struct ISetProperties : IUnknown {
  // `names` and `values` are parallel arrays of `count` entries. Set them before UpdateItems,
  // which works with the settings in force when it is called.
  virtual HRESULT SetProperties(const wchar_t* const* names, const ovraSevenZip::SzPropVariant* values,
                                uint32_t count) = 0;

 protected:
  ~ISetProperties() = default;
};
OLE_DECLARE_IID(ISetProperties, "{23170F69-40C1-278A-0000-000600030000}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace ovraSevenZip {
// The engine's one entry point.
typedef HRESULT (*CreateObjectFn)(const GUID* clsid, const GUID* iid, void** out);
}  // namespace ovraSevenZip
