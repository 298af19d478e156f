// The map server's initialisation interfaces: document connection, directories and limits.
#pragma once

#include <ole/oleauto.h>

// Declares the COM-style interfaces that connect a map server to a document, set its directories
// and its record, buffer and image limits, and read back service properties, record limits and the
// output store. Only IMapServerInit2 extends IMapServerInit; the later ones derive from IUnknown
// directly, so a client asks for each with QueryInterface.
struct ICloudStorage2;


#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Callers reach methods by their position in the virtual table, so reordering, inserting or
// removing one breaks every client built against this interface id.
struct IMapServerInit : IUnknown {
  virtual HRESULT ConnectToDocument(const wchar_t* documentPath) = 0;
  virtual HRESULT ConnectToDocumentEx(const wchar_t* documentPath, IUnknown* options) = 0;
  virtual HRESULT ResetServiceInstances() = 0;
  virtual HRESULT put_PhysicalOutputDirectory(BSTR path) = 0;
  virtual HRESULT get_PhysicalOutputDirectory(BSTR* path) = 0;
  virtual HRESULT put_VirtualOutputDirectory(BSTR url) = 0;
  virtual HRESULT get_VirtualOutputDirectory(BSTR* url) = 0;
  virtual HRESULT get_FilePath(BSTR* path) = 0;
  virtual HRESULT get_MaxRecordCount(LONG* count) = 0;
  virtual HRESULT put_MaxRecordCount(LONG count) = 0;
  virtual HRESULT get_MaxBufferCount(LONG* count) = 0;
  virtual HRESULT put_MaxBufferCount(LONG count) = 0;
  virtual HRESULT get_MaxImageWidth(LONG* width) = 0;
  virtual HRESULT put_MaxImageWidth(LONG width) = 0;
  virtual HRESULT get_MaxImageHeight(LONG* height) = 0;
  virtual HRESULT put_MaxImageHeight(LONG height) = 0;
  virtual HRESULT put_PhysicalCacheDirectory(BSTR path) = 0;
  virtual HRESULT get_PhysicalCacheDirectory(BSTR* path) = 0;
  virtual HRESULT put_VirtualCacheDirectory(BSTR url) = 0;
  virtual HRESULT get_VirtualCacheDirectory(BSTR* url) = 0;
  virtual HRESULT put_ServerCacheDirectory(BSTR path) = 0;
  virtual HRESULT get_ServerCacheDirectory(BSTR* path) = 0;

 protected:
  // Protected, so nobody can delete an object through the interface; its lifetime ends with
  // Release.
  ~IMapServerInit() = default;
};
OLE_DECLARE_IID(IMapServerInit, "{56E179E3-974E-41A7-836B-C9A60EF6301B}");

struct IMapServerInit2 : IMapServerInit {
  // Its slot follows those of IMapServerInit, so a pointer to this interface also serves as one to
  // the base.
  virtual HRESULT CheckPointerArgument(void* pointer) = 0;

 protected:
  ~IMapServerInit2() = default;
};
OLE_DECLARE_IID(IMapServerInit2, "{ED28C857-2CA2-47CC-8CAD-5C90BC2FC012}");

struct IMapServerInit3 : IUnknown {
  virtual HRESULT GetServiceProperty(BSTR name, VARIANT* value) = 0;

 protected:
  ~IMapServerInit3() = default;
};
OLE_DECLARE_IID(IMapServerInit3, "{ACA07875-2F37-4B25-8DC8-3F79BBFEFD34}");

struct IMapServerInit4 : IUnknown {
  virtual HRESULT get_MaxRecordCountFactor(float* factor) = 0;
  virtual HRESULT QueryRecordLimit(LONG geometryType, LONG limitKind, VARIANT_BOOL applyFactor, LONG* limit) = 0;

 protected:
  ~IMapServerInit4() = default;
};
OLE_DECLARE_IID(IMapServerInit4, "{8B458C1B-4E48-40CF-AB1F-965E515DBF11}");

struct IMapServerInit5 : IUnknown {
  // The store comes back as a pointer, so the forward declaration is enough here.
  virtual HRESULT get_OutputStore(ICloudStorage2** store) = 0;

 protected:
  ~IMapServerInit5() = default;
};
OLE_DECLARE_IID(IMapServerInit5, "{52EF9536-4334-453E-8241-75CBD0F8E316}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
