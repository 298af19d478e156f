// Connection-file workspaces: the PVQ workspace factory opens ".pvq" connection files, each
// naming one database (a GeoPackage here):
//
//   {"database": "parcels.gpkg"}   (a relative path is taken from the file's folder)
//
// Connections to a database are opened once and reused while they are kept: kept by the
// connection pool (IConnectionPooling: at most `size` idle connections, each closed once
// unused for `timeout` seconds) and kept by connection sharing, which is on while a
// control bracket (IWorkspaceFactoryControl), the switch (IRequestFinisher::put_Switch) or
// the sharing default (IConnectionSharingDefault) holds it. When the last holder lets go,
// the connections the pool does not keep are closed.
#pragma once

#include <ole/oleauto.h>

#include <Qzbase/RequestFinisher.h>

#include "Tabulon/Workspace.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The bracket around work that opens many workspaces (a map document's layers): Begin,
// then get_TookEffect; at the end, when it took effect, ReleaseShared and End.
struct IWorkspaceFactoryControl : IUnknown {
  virtual HRESULT Begin() = 0;
  virtual HRESULT End() = 0;
  // Closes the shared connections that the pool does not keep.
  virtual HRESULT ReleaseShared() = 0;
  // Whether the last Begin took effect (a factory of a kind without connections: never).
  virtual HRESULT get_TookEffect(VARIANT_BOOL* tookEffect) = 0;

 protected:
  ~IWorkspaceFactoryControl() = default;
};
OLE_DECLARE_IID(IWorkspaceFactoryControl, "{5F902E57-2CC1-44C8-983A-DAE74226735E}");

struct IConnectionPooling : IUnknown {
  // A size of 0 turns the pool off; E_INVALIDARG for a negative size or time-out.
  virtual HRESULT SetPool(LONG timeoutSeconds, LONG size) = 0;

 protected:
  ~IConnectionPooling() = default;
};
OLE_DECLARE_IID(IConnectionPooling, "{C05A09A8-8E2A-11D2-AD24-00C04FA33A15}");

struct IConnectionStatistics : IUnknown {
  // Connections opened since the process started, and connections open now.
  virtual HRESULT GetConnectionCounts(LONG* opened, LONG* open) = 0;

 protected:
  ~IConnectionStatistics() = default;
};
OLE_DECLARE_IID(IConnectionStatistics, "{11A8D8D9-3BE3-44BD-9F45-697230CC0875}");

// The process-wide default of connection sharing, off until set.
struct IConnectionSharingDefault : IUnknown {
  // S_FALSE when the default already was `on`.
  virtual HRESULT put_SharedByDefault(VARIANT_BOOL on) = 0;

 protected:
  ~IConnectionSharingDefault() = default;
};
OLE_DECLARE_IID(IConnectionSharingDefault, "{57A048C7-DFB1-4BC7-B6DF-24EF539373EA}");

// Schema locking of the factory's workspaces: while on (the start), each table they open
// holds a shared schema lock on its dataset, and a schema change to a dataset (a new field,
// dropping it) is refused while another holder has one. Off, they take none.
struct ISchemaLockSetting : IUnknown {
  virtual HRESULT get_SchemaLocking(VARIANT_BOOL* on) = 0;
  virtual HRESULT EnableSchemaLocking() = 0;
  virtual HRESULT DisableSchemaLocking() = 0;

 protected:
  ~ISchemaLockSetting() = default;
};
OLE_DECLARE_IID(ISchemaLockSetting, "{61117908-069F-48AB-A344-7A9E4394DEDF}");

// The database identity the factory's connections act for: a process-wide stack, the
// last pushed identity in force until popped.
struct IConnectionIdentity : IUnknown {
  // The two numbers must be 0 and the token null: this factory knows no other identity
  // kinds (E_INVALIDARG); an empty name is E_INVALIDARG too.
  virtual HRESULT PushIdentity(BSTR name, LONG kind, LONG flags, IUnknown* token) = 0;
  // E_UNEXPECTED when nothing is pushed.
  virtual HRESULT PopIdentity() = 0;
  // The identity in force; S_FALSE and null when none is pushed.
  virtual HRESULT get_Identity(BSTR* name) = 0;

 protected:
  ~IConnectionIdentity() = default;
};
OLE_DECLARE_IID(IConnectionIdentity, "{5D0E40EA-4C2E-4AFC-BB8B-E953D3E1292B}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tabulon {
// Answers IWorkspaceFactory, IWorkspaceFactoryControl, IConnectionPooling,
// IConnectionStatistics, IConnectionIdentity, ISchemaLockSetting and IRequestFinisher (put_Switch turns sharing on and off; a
// request that saw it on is finished by letting its connections go).
inline constexpr CLSID CLSID_PvqWorkspaceFactory = OLE_GUID("{D9B4FA40-D6D9-11D1-AA81-00C04FA33A15}");
// The same factory under the id the service construction switches.
inline constexpr CLSID CLSID_SwitchedPvqWorkspaceFactory = OLE_GUID("{DEB394DD-6F72-4C2C-AB4D-4C4E04CBBF9F}");
// A connection kind this platform has no data source for: it opens nothing, and its
// control never takes effect; its schema-lock setting is kept for the kind.
inline constexpr CLSID CLSID_UnavailableConnectionFactory = OLE_GUID("{71FE75F0-EA0C-4406-873E-B7D53748AE7E}");
// The sharing default (IConnectionSharingDefault).
inline constexpr CLSID CLSID_ConnectionSharingDefault = OLE_GUID("{A2E96EFD-D501-433B-941F-83447916B8F6}");
}  // namespace tabulon
