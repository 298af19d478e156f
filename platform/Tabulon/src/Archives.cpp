/*
 * Finds the archive table that belongs to a GeoPackage layer and builds the SQL condition that
 * picks its rows as of one moment.
 */
#include <cmath>
#include <cstdio>
#include <ctime>

#include <Qzbase/TimeConversion.h>

#include "TableExtras.h"

namespace tabulon {
namespace {

constexpr const char* kArchiveSuffix = "__ARCHIVE";

}  // namespace

std::string ArchiveTableName(GdalSource& source, const std::string& layer) {
  if (!source.IsGeoPackage() || !source.dataset) return "";
  const size_t suffix = std::char_traits<char>::length(kArchiveSuffix);
  // An archive table has no archive itself; the suffix is matched ignoring case.
  if (layer.size() >= suffix && EQUAL(layer.c_str() + layer.size() - suffix, kArchiveSuffix)) return "";
  OGRLayer* found = source.dataset->GetLayerByName((layer + kArchiveSuffix).c_str());
  if (!found) return "";
  OGRFeatureDefn* defn = found->GetLayerDefn();
  // The name alone is not enough: all three fields must exist.
  for (const char* field : {kArchiveOidField, "gdb_from_date", "gdb_to_date"})
    if (defn->GetFieldIndex(field) < 0) return "";
  return found->GetName();
}

std::string ArchiveMomentClause(double moment) {
  // Dates are kept as UTC text "YYYY-MM-DD HH:MM:SS", which orders as the moments do.
  const std::time_t seconds = static_cast<std::time_t>(std::floor(ConvertToJStime(moment) / 1000.0));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  const std::string at = SqlLiteral(text);
  // The start is included and the end is not, so where one row ends as its successor begins, only
  // the successor matches. A null end date stays open.
  return "\"gdb_from_date\" <= " + at + " AND (\"gdb_to_date\" IS NULL OR \"gdb_to_date\" > " + at + ")";
}

}  // namespace tabulon
