/*
 * Turns a workspace factory name into its enum value by scanning a fixed table, ignoring case, so
 * "filegdb" matches "FileGDB".
 */
#include "Mervel/WorkspaceFactoryNames.h"

#include <cwchar>

#include <string>

namespace Kesh {

HRESULT StringToovraCIMWorkspaceFactory(const wchar_t* name, ovraCIMWorkspaceFactory* factory) {
  if (!factory) return E_POINTER;
  if (!name) return E_INVALIDARG;
  static const struct {
    const wchar_t* name;
    ovraCIMWorkspaceFactory value;
  } kNames[] = {
      {L"Custom", ovraCIMWorkspaceFactoryCustom},     {L"FileGDB", ovraCIMWorkspaceFactoryFileGDB},
      {L"SDE", ovraCIMWorkspaceFactorySDE},           {L"Shapefile", ovraCIMWorkspaceFactoryShapefile},
      {L"Sqlite", ovraCIMWorkspaceFactorySqlite},     {L"Raster", ovraCIMWorkspaceFactoryRaster},
  };
  for (const auto& entry : kNames)
    if (wcscasecmp(name, entry.name) == 0) {
      *factory = entry.value;
      return S_OK;
    }
  // An unknown name leaves `*factory` as the caller had it, so only the result tells.
  return E_INVALIDARG;
}

}  // namespace Kesh
