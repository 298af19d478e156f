// The record of a layer or table whose data a server object cannot reach, as it lists
// them for the host (its validation errors): the item's name and kind, and the message.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IInvalidDataRecord : IUnknown {
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_IsDataError(VARIANT_BOOL value) = 0;
  virtual HRESULT get_IsDataError(VARIANT_BOOL* value) = 0;

 protected:
  ~IInvalidDataRecord() = default;
};
OLE_DECLARE_IID(IInvalidDataRecord, "{84D2A30F-7159-48B9-9D99-14A0D6CD6630}");

struct IInvalidDataMessage : IUnknown {
  virtual HRESULT put_IsError(VARIANT_BOOL value) = 0;
  virtual HRESULT get_IsError(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_IsFatal(VARIANT_BOOL value) = 0;
  virtual HRESULT put_IsReported(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Message(BSTR* message) = 0;
  virtual HRESULT put_Message(BSTR message) = 0;

 protected:
  ~IInvalidDataMessage() = default;
};
OLE_DECLARE_IID(IInvalidDataMessage, "{B2AEF042-7C66-42B0-A683-44D8ED949174}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_InvalidDataRecord = OLE_GUID("{31D29AE3-2CB2-4109-B2AB-23A81F54D333}");
