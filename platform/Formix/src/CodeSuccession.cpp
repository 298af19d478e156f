/*
 * Asks PROJ's database which EPSG coordinate system code replaced a given one and which deprecated
 * code it replaced, and asks GDAL whether a code's axes put latitude or northing first. The
 * forward answer is looked up on each call, while the backward one comes from a process-wide map
 * filled by scanning the EPSG list on first use. Each lookup makes its own PROJ context, because
 * one context must not be used by two threads at once.
 */
#include "Formix/CodeSuccession.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <ogr_spatialref.h>
#include <proj.h>

namespace formix {
namespace {

using Context = std::unique_ptr<PJ_CONTEXT, decltype(&proj_context_destroy)>;

// Parses strictly: a first identifier that is not EPSG, trailing characters or a value outside 1
// to 0x7FFFFFFE gives 0, which callers take as no code.
LONG CodeOf(PJ* object) {
  const char* authority = proj_get_id_auth_name(object, 0);
  const char* code = proj_get_id_code(object, 0);
  if (!authority || !code || std::string(authority) != "EPSG") return 0;
  char* end = nullptr;
  const long value = std::strtol(code, &end, 10);
  return end && *end == 0 && value > 0 && value < 0x7FFFFFFF ? static_cast<LONG>(value) : 0;
}

// The first current code that supersedes `object`; 0 when none is recorded.
LONG Replacement(PJ_CONTEXT* context, PJ* object) {
  PJ_OBJ_LIST* list = proj_get_non_deprecated(context, object);
  if (!list) return 0;
  LONG code = 0;
  const int count = proj_list_get_count(list);
  for (int i = 0; i < count && code == 0; ++i) {
    PJ* item = proj_list_get(context, list, i);
    if (item) code = CodeOf(item);
    proj_destroy(item);
  }
  proj_list_destroy(list);
  return code;
}

// Current code -> the lowest deprecated code it supersedes, built once.
const std::map<LONG, LONG>& PreviousCodes() {
  static std::map<LONG, LONG> previous;
  static std::once_flag once;
  std::call_once(once, [] {
    Context context(proj_context_create(), &proj_context_destroy);
    if (!context) return;
    PROJ_CRS_LIST_PARAMETERS* parameters = proj_get_crs_list_parameters_create();
    if (!parameters) return;
    // PROJ leaves deprecated entries out of the list by default, and they are the ones the loop
    // needs.
    parameters->allow_deprecated = 1;
    int count = 0;
    PROJ_CRS_INFO** infos = proj_get_crs_info_list_from_database(context.get(), "EPSG", parameters, &count);
    proj_get_crs_list_parameters_destroy(parameters);
    for (int i = 0; infos && i < count; ++i) {
      if (!infos[i]->deprecated || !infos[i]->code) continue;
      PJ* object = proj_create_from_database(context.get(), "EPSG", infos[i]->code, PJ_CATEGORY_CRS, 0, nullptr);
      if (!object) continue;
      const LONG deprecated = std::atol(infos[i]->code);
      const LONG current = Replacement(context.get(), object);
      proj_destroy(object);
      if (current <= 0 || deprecated <= 0) continue;
      auto found = previous.find(current);
      // If 4200 and 4100 were both superseded by 5000, 4100 is kept whatever the list order.
      if (found == previous.end() || deprecated < found->second) previous[current] = deprecated;
    }
    if (infos) proj_crs_info_list_destroy(infos);
  });
  return previous;
}

}  // namespace

bool CoordinateSystemSuccession(LONG code, LONG* latest, LONG* previous) {
  // Both outputs start as the code itself, so a failed lookup or a code without succession leaves
  // them filled; true means only that the database has the code.
  if (latest) *latest = code;
  if (previous) *previous = code;
  if (code <= 0) return false;
  Context context(proj_context_create(), &proj_context_destroy);
  if (!context) return false;
  PJ* object =
      proj_create_from_database(context.get(), "EPSG", std::to_string(code).c_str(), PJ_CATEGORY_CRS, 0, nullptr);
  if (!object) return false;
  if (latest && proj_is_deprecated(object)) {
    const LONG replacement = Replacement(context.get(), object);
    if (replacement > 0) *latest = replacement;
  }
  proj_destroy(object);
  if (previous) {
    const auto& codes = PreviousCodes();
    auto found = codes.find(code);
    if (found != codes.end()) *previous = found->second;
  }
  return true;
}

}  // namespace formix

namespace XmlUtils {

// A code that cannot be imported answers false, just like an x-first system.
bool GmlSwapAxis(LONG code) {
  if (code <= 0) return false;
  OGRSpatialReference reference;
  if (reference.importFromEPSG(static_cast<int>(code)) != OGRERR_NONE) return false;
  return reference.EPSGTreatsAsLatLong() || reference.EPSGTreatsAsNorthingEasting();
}

}  // namespace XmlUtils
