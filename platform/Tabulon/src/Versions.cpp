/*
 * Reads the named versions of a GeoPackage source from its gdb_versions table and works out which
 * table and filter hold a version's rows. ReadVersions splits the list into the default version
 * and the others, and ResolveVersion matches a caller's name against that list. VersionsTableName
 * and VersionClause then give the companion table and the where clause for a stored name.
 * OpenTableInVersion works from outside, through the workspace interfaces alone.
 */
#include <cpl_string.h>

#include <Qzbase/BString.h>

#include "TableExtras.h"
#include "Tabulon/Versions.h"
#include "Tabulon/Workspace.h"

namespace tabulon {
namespace {

constexpr const char* kVersionsSuffix = "__VERSIONS";
constexpr const char* kVersionNameField = "gdb_version_name";
constexpr const char* kDefaultVersion = "DEFAULT";

bool HasVersionList(GdalSource& source) {
  return source.IsGeoPackage() && source.dataset &&
         !source.CachedQuery("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'gdb_versions'").empty();
}

}  // namespace

std::string GdalSource::CurrentVersion() const {
  // The copy is made under versionLock_, so a later SetCurrentVersion cannot change the text a
  // caller is reading.
  std::lock_guard<std::mutex> guard(versionLock_);
  return currentVersion_;
}

void GdalSource::SetCurrentVersion(const std::string& name) {
  std::lock_guard<std::mutex> guard(versionLock_);
  currentVersion_ = name;
}

VersionList ReadVersions(GdalSource& source) {
  VersionList list;
  if (HasVersionList(source)) {
    for (const auto& row : source.CachedQuery(
             "SELECT version_name, parent_version_name FROM gdb_versions ORDER BY version_name")) {
      if (row.size() < 2 || row[0].empty()) continue;
      // The first row without a parent becomes the default, and a second such row is listed with
      // the named versions. The ORDER BY keeps that choice stable.
      if (row[1].empty() && list.defaultName.empty())
        list.defaultName = row[0];
      else
        list.named.push_back(row[0]);
    }
  }
  if (list.defaultName.empty()) list.defaultName = kDefaultVersion;
  return list;
}

bool ResolveVersion(GdalSource& source, const std::string& name, std::string* stored) {
  const VersionList list = ReadVersions(source);
  if (EQUAL(name.c_str(), list.defaultName.c_str())) {
    stored->clear();
    return true;
  }
  for (const std::string& n : list.named) {
    if (EQUAL(name.c_str(), n.c_str())) {
      *stored = n;
      return true;
    }
  }
  return false;
}

std::string VersionsTableName(GdalSource& source, const std::string& layer) {
  if (!HasVersionList(source)) return "";
  const size_t suffix = std::char_traits<char>::length(kVersionsSuffix);
  // The size test comes first because the subtraction would wrap for a shorter name. A versions
  // table has no versions table of its own.
  if (layer.size() >= suffix && EQUAL(layer.c_str() + layer.size() - suffix, kVersionsSuffix)) return "";
  OGRLayer* found = source.dataset->GetLayerByName((layer + kVersionsSuffix).c_str());
  if (!found) return "";
  OGRFeatureDefn* defn = found->GetLayerDefn();
  for (const char* field : {kVersionOidField, kVersionNameField})
    if (defn->GetFieldIndex(field) < 0) return "";
  return found->GetName();
}

std::string VersionClause(const std::string& version) {
  return std::string("\"") + kVersionNameField + "\" = " + SqlLiteral(version);
}

}  // namespace tabulon

HRESULT OpenTableInVersion(ITable* table, BSTR version, ITable** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IDataset> dataset = ComPtr<ITable>(table).As<IDataset>();
  ComPtr<IWorkspace> workspace;
  if (!dataset || FAILED(dataset->get_Workspace(&workspace)) || !workspace) return E_NOINTERFACE;
  ComPtr<IVersionedWorkspace> versioned = workspace.As<IVersionedWorkspace>();
  if (!versioned) return E_NOINTERFACE;
  ComPtr<IVersion> found;
  HRESULT hr = versioned->FindVersion(version, &found);
  if (FAILED(hr)) return hr;
  BString name;
  if (FAILED(hr = dataset->get_Name(name.Out()))) return hr;
  // The version is asked for its workspace interface, and the table is opened there under the name
  // it has in its own workspace.
  ComPtr<IWorkspace> inVersion = found.As<IWorkspace>();
  if (!inVersion) return E_NOINTERFACE;
  return inVersion->OpenTable(name, out);
}
