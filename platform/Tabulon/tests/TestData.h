// Shared fixtures of the geodatabase tests: the sample GeoPackage and small helpers.
#pragma once

#include <string>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include "Tabulon/Workspace.h"

std::string SamplePath();  // samples/naturalearth.gpkg
ComPtr<IWorkspace> OpenSample();
ComPtr<ITable> OpenCountries();
std::wstring LastError();
// The sample's layers as a shapefile folder (made once per process), and a table of it.
std::string ShapefileFolder();
ComPtr<ITable> OpenShapefile(const wchar_t* name);

template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  QzCreateInstance(clsid, nullptr, 23, ole::iid_of<I>(), p.OutVoid());
  return p;
}
