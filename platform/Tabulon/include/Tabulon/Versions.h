// Named versions of a GeoPackage (samples/README.md): "gdb_versions" names them, and a table
// "<table>" with "<table>__VERSIONS" keeps its rows in each named version. The default
// version reads the table itself.
#pragma once

#include <ole/comptr.h>
#include <ole/guid.h>
#include <ole/oleauto.h>

// One version of a workspace's data. The object also answers IWorkspace: the tables it
// opens read that version, whatever version the workspace is switched to.
struct IVersion : IUnknown {
  virtual HRESULT get_VersionName(BSTR* name) = 0;

 protected:
  ~IVersion() = default;
};
OLE_DECLARE_IID(IVersion, "{4B8E2D61-7A3C-4F95-B0D7-19C6E5A8F342}");

// Every workspace answers it; only a GeoPackage with "gdb_versions" has named versions,
// any other knows its default version "DEFAULT" alone. Names match without regard to case.
struct IVersionedWorkspace : IUnknown {
  // The version of that name; E_INVALIDARG with a message naming it when there is none.
  virtual HRESULT FindVersion(BSTR name, IVersion** version) = 0;
  virtual HRESULT get_DefaultVersionName(BSTR* name) = 0;
  // The version every later search of a versioned table of this workspace reads (tables
  // opened through an IVersion excepted); empty or the default name reads the default.
  // Unknown names are refused as FindVersion refuses them and change nothing.
  virtual HRESULT put_CurrentVersion(BSTR name) = 0;
  // The version read now, as stored in gdb_versions; the default's name when none is set.
  virtual HRESULT get_CurrentVersion(BSTR* name) = 0;
  // Whether the dataset of that name (any case) keeps rows of its own in named versions.
  virtual HRESULT IsVersioned(BSTR dataset, VARIANT_BOOL* versioned) = 0;
  // Reads the list of versions from the file again (versions made by another writer).
  virtual HRESULT RefreshVersions() = 0;

 protected:
  ~IVersionedWorkspace() = default;
};
OLE_DECLARE_IID(IVersionedWorkspace, "{9E3A7C15-2D84-4B6F-A1E9-50C7D3B2F816}");

struct ITable;
// `table` (a dataset of a workspace answering IVersionedWorkspace) opened again in `version`:
// E_NOINTERFACE for data without a workspace or versions, the refusal of FindVersion for a
// version its workspace does not know. The table read always reads that version.
HRESULT OpenTableInVersion(ITable* table, BSTR version, ITable** out);
