// Archived tables: a GeoPackage table "<table>" whose every version of every row is kept in
// "<table>__ARCHIVE" (samples/README.md) can be read as it was at a past moment.
#pragma once

#include <ole/comptr.h>
#include <ole/guid.h>
#include <ole/oleauto.h>

// The moment a workspace's archived tables are read at. Set, every later search of an
// archived table of the workspace (and of every workspace on the same file) reads the
// versions of its rows valid at that moment, under their own object ids; 0 reads the
// current rows again. Tables without an archive are never affected.
struct IHistoricalWorkspace : IUnknown {
  // `moment`: an OLE date (UTC); 0 for none. E_INVALIDARG for a negative or non-finite date.
  virtual HRESULT put_HistoricalMoment(DATE moment) = 0;
  virtual HRESULT get_HistoricalMoment(DATE* moment) = 0;
  // Whether the dataset of that name (any case) keeps an archive.
  virtual HRESULT IsArchived(BSTR dataset, VARIANT_BOOL* archived) = 0;

 protected:
  ~IHistoricalWorkspace() = default;
};
OLE_DECLARE_IID(IHistoricalWorkspace, "{7D2C4E91-3B6A-4F08-9E15-C8A0B27D4F63}");
