// One tile error of a cache run: where it happened, what went wrong and a state value.
#pragma once

#include <ole/guid.h>
#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Carries one record's values through paired getters and setters on a COM interface. Method order
// fixes the vtable slots, so moving or inserting one breaks callers built against the same IID.
struct ITileErrorRecord : IUnknown {
  virtual HRESULT get_Level(LONG* level) = 0;
  virtual HRESULT put_Level(LONG level) = 0;
  virtual HRESULT get_Row(LONG* row) = 0;
  virtual HRESULT put_Row(LONG row) = 0;
  virtual HRESULT get_Column(LONG* column) = 0;
  virtual HRESULT put_Column(LONG column) = 0;
  // By COM convention the caller owns the returned string and frees it with SysFreeString.
  virtual HRESULT get_Message(BSTR* message) = 0;
  virtual HRESULT put_Message(BSTR message) = 0;
  virtual HRESULT get_State(LONG* state) = 0;
  virtual HRESULT put_State(LONG state) = 0;

 protected:
  // Protected, so deleting through the interface does not compile; holders call Release instead.
  ~ITileErrorRecord() = default;
};
OLE_DECLARE_IID(ITileErrorRecord, "{B2AEF042-7C66-42B0-A683-44D8ED949174}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace plandra {
inline constexpr CLSID CLSID_TileErrorRecord = OLE_GUID("{88CCE854-C567-455A-A7B3-AF04BD62F104}");
}  // namespace plandra
