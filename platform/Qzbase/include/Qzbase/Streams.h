// Byte streams: the memory blob stream (growable in-memory IStream), the file stream and
// a gzip file stream.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>
#include <ole/stream.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IMemoryBlobStream : IStream {
  virtual HRESULT get_Size(ULONG* size) = 0;
  virtual HRESULT SaveToFile(BSTR path) = 0;
  // Replaces the content with the file's bytes; the position goes to 0.
  virtual HRESULT LoadFromFile(BSTR path) = 0;
  // The whole content as VT_ARRAY | VT_UI1, whatever the position.
  virtual HRESULT ExportToVariant(VARIANT* bytes) = 0;
  // Replaces the content with the bytes of a VT_ARRAY | VT_UI1; the position goes to 0.
  virtual HRESULT ImportFromVariant(VARIANT bytes) = 0;
  // Replaces the content with a copy of `count` bytes; the position goes to 0.
  virtual HRESULT ImportMemory(const BYTE* data, ULONG count) = 0;
  // The stream's own bytes (valid until the next change) and their count.
  virtual HRESULT ExportMemory(BYTE** data, ULONG* count) = 0;

 protected:
  ~IMemoryBlobStream() = default;
};
OLE_DECLARE_IID(IMemoryBlobStream, "{BC92995F-E736-11D0-9A93-080009EC734B}");

// The memory blob stream used as a byte buffer whose capacity the writer sets up front.
struct IByteStream : IMemoryBlobStream {
  virtual HRESULT put_BufferSize(ULONG bytes) = 0;
  virtual HRESULT get_BufferSize(ULONG* bytes) = 0;

 protected:
  ~IByteStream() = default;
};
OLE_DECLARE_IID(IByteStream, "{5CE09F2C-9C93-4A3B-83AD-E12FB6A67AD4}");

enum ovraFileStreamMode : LONG {
  ovraFileStreamRead = 1,    // an existing file, read only
  ovraFileStreamCreate = 2,  // created or truncated, write only
  ovraFileStreamReadWrite = 3,  // an existing file, read and write
};

// The file stream object: opened on a path, then used as IStream.
struct IFileStream : IUnknown {
  virtual HRESULT Open(BSTR path, LONG mode) = 0;
  virtual HRESULT Close() = 0;

 protected:
  ~IFileStream() = default;
};
OLE_DECLARE_IID(IFileStream, "{381D1AA2-C06F-11D2-9F82-00C04F8ED211}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_MemoryBlobStream = OLE_GUID("{BC929960-E736-11D0-9A93-080009EC734B}");
inline constexpr CLSID CLSID_FileStream = OLE_GUID("{381D1AA1-C06F-11D2-9F82-00C04F8ED211}");

// A gzip file as a sequential IStream: mode ovraFileStreamRead decompresses an existing
// file (Read only), ovraFileStreamCreate writes a new compressed file (Write only; the
// file is complete when the stream is released or Commit is called).
HRESULT QzCreateGzipFileStream(const wchar_t* path, LONG mode, IStream** stream);
