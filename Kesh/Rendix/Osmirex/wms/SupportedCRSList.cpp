/*
 * Keeps the coordinate systems a WMS server offers for a map, writes them with their bounding
 * boxes as capabilities XML, and resolves the text of a request to a spatial reference. Fill comes
 * first: it rebuilds entries_ from the map's reference and two configuration strings, logging and
 * skipping items it can't use. The three list writers then project the extent into each entry
 * through ApplicableEntries and write only boxes that came out usable, adding an alias code where
 * one exists. ResolveRequestCRS searches the same entries before it turns to the geometry library.
 */
#include "wms/SupportedCRSList.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cwchar>
#include <cwctype>

#include <Formix/ClassIds.h>
#include <Formix/CodeSuccession.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"

namespace ovra {
namespace {

constexpr const wchar_t* kMethod = L"WMSServer.Construct";
constexpr long kIgnoredCode = 16007;
// Counted in wide characters, 65536 of them, not in bytes.
constexpr size_t kMaxDefinitionLength = 64 * 1024;

// "%f": six decimals and a point, whatever the process locale.
std::wstring Number(double value) {
  // The longest finite double in this format has a sign, 309 digits, a point and six decimals, 317
  // characters, so it fits. For example, 1.5 becomes 1.500000.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return L"0.000000";
  return std::wstring(text, result.ptr);
}

std::wstring Code(LONG code) { return L"EPSG:" + std::to_wstring(code); }

// Each character of delimiters separates on its own, and empty items are dropped. With comma and
// space as delimiters, "4326, 3857,,4269" gives three items.
std::vector<std::wstring> Split(const std::wstring& text, const wchar_t* delimiters) {
  std::vector<std::wstring> items;
  std::wstring item;
  for (wchar_t c : text) {
    if (std::wcschr(delimiters, c)) {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

bool StartsNoCase(const std::wstring& text, const wchar_t* prefix) {
  const size_t n = std::wcslen(prefix);
  return text.size() >= n && String(text.substr(0, n)).EqualsNoCase(prefix);
}

// The leading decimal number; 0 when there is none or it does not fit.
LONG LeadingNumber(const std::wstring& text) {
  wchar_t* end = nullptr;
  // wcstoll sets errno on overflow but doesn't clear it on success, so an old ERANGE would spoil a
  // good number.
  errno = 0;
  const long long value = std::wcstoll(text.c_str(), &end, 10);
  // The range test runs on the wide value before the cast, so 4294967297 gives 0 and doesn't wrap
  // to 1. Trailing text is ignored: "3857abc" gives 3857.
  if (end == text.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<LONG>(value);
}

LONG FactoryCode(ISpatialReference* reference) {
  LONG code = 0;
  if (reference) reference->get_FactoryCode(&code);
  return code;
}

// Writes the four numbers in the order given. Swapping axes is up to the caller, which also
// chooses SRS or CRS as the attribute name.
void BoundingBox(std::wstring& out, const wchar_t* attribute, const std::wstring& system, double minx, double miny,
                 double maxx, double maxy) {
  out += L"<BoundingBox ";
  out += attribute;
  out += L"=\"" + system + L"\" minx=\"" + Number(minx) + L"\" miny=\"" + Number(miny) + L"\" maxx=\"" +
         Number(maxx) + L"\" maxy=\"" + Number(maxy) + L"\"/>\n";
}

}  // namespace

// Null for a code below 1, which covers the 0 that LeadingNumber returns for unusable text, and
// for a code the library can't create.
ComPtr<ISpatialReference> CreateSpatialReferenceFromCode(LONG code) {
  if (code < 1) return nullptr;
  ComPtr<ISpatialReferenceFactory2> factory =
      CreateAs<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> reference;
  if (!factory || FAILED(factory->CreateSpatialReference(code, &reference))) {
    // Drops the thread's COM error object. A failed attempt is an ordinary answer here and
    // shouldn't surface as the error of some later call.
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  return reference;
}

ComPtr<ISpatialReference> CreateSpatialReferenceFromDefinition(const std::wstring& definition) {
  if (definition.empty() || definition.size() > kMaxDefinitionLength) return nullptr;
  // PROJ text and grid files by path stay out: a client's text reads no file.
  std::wstring upper = definition;
  // Only the copy is put in upper case, for the search; the factory receives the definition as it
  // was written.
  for (wchar_t& c : upper) c = std::towupper(c);
  // The words are looked for anywhere in the text, so a definition that merely has one of them
  // inside a name is refused as well.
  for (const wchar_t* refused : {L"EXTENSION", L"PARAMETERFILE", L"+PROJ", L"+INIT", L"+NADGRIDS", L"+GEOIDGRIDS",
                                 L"PROJ4", L"PROJJSON", L"FILE:", L"HTTP:", L"HTTPS:"})
    if (upper.find(refused) != std::wstring::npos) return nullptr;
  // What remains must look like WKT: a letter first, after any white space, and a bracket
  // somewhere. "EPSG:4326" has no bracket and ends here, as does text that begins with a plus sign
  // or a brace.
  const size_t first = upper.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos || !std::iswalpha(upper[first]) || upper.find(L'[') == std::wstring::npos)
    return nullptr;
  ComPtr<ISpatialReferenceFactory> factory = CreateAs<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> reference;
  if (!factory || FAILED(factory->CreateFromWkt(BString(definition), &reference)) || !reference) {
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  return reference;
}

// Gives the other code of a system that was renumbered, or the code itself when there is none,
// which is what the writers test for. If the succession reports 3857 as latest and 102100 as
// previous, 102100 gives 3857 and 3857 gives 102100. A code the library can't create has no alias.
LONG GetCRSAliasCode(LONG code) {
  if (!CreateSpatialReferenceFromCode(code)) return code;
  LONG latest = code, previous = code;
  if (!formix::CoordinateSystemSuccession(code, &latest, &previous)) return code;
  return latest != code ? latest : previous;
}

void WriteCustomizedSRComment(std::wstring& out, LONG code, ISpatialReference* spatialReference) {
  BString wkt;
  if (!spatialReference || FAILED(spatialReference->ExportToWkt(&wkt))) {
    SetErrorInfo(0, nullptr);
    return;
  }
  std::wstring text = wkt.c_str();
  // "--" may not appear inside a comment.
  for (size_t at = text.find(L"--"); at != std::wstring::npos; at = text.find(L"--", at)) text.replace(at, 2, L"- ");
  out += L"<!-- " + std::to_wstring(code) + L" is customized SR = " + text + L" -->\n";
}

SupportedCRSList::SupportedCRSList(const ServerLogger& logger) : logger_(logger) {}

void SupportedCRSList::Warn(const std::wstring& text) const { logger_.LogMessage(3, kMethod, kIgnoredCode, text.c_str()); }

// Keeps one entry per code. A replaced entry stays at its position, so the output order doesn't
// change when a later definition takes over a code.
void SupportedCRSList::AddOrReplaceCRS(LONG code, ISpatialReference* spatialReference, bool customized) {
  for (SupportedCRS& entry : entries_) {
    if (entry.code != code) continue;
    entry.spatialReference = spatialReference;
    entry.customized = customized;
    return;
  }
  entries_.push_back({code, ComPtr<ISpatialReference>(spatialReference), customized});
}

// The fixed names are tested before any number is read. "Default" stands for the map's own code
// and gives 0 while no map reference is set. "EPSG:3857" and "3857" both give 3857; text with no
// leading number, such as a WKT definition, gives 0.
LONG SupportedCRSList::ParseCRSCode(const std::wstring& text) const {
  const String value(text);
  if (value.EqualsNoCase(L"Default")) return FactoryCode(mapSpatialReference_.get());
  if (value.EqualsNoCase(L"CRS:84")) return 4326;
  if (value.EqualsNoCase(L"CRS:83")) return 4269;
  if (value.EqualsNoCase(L"CRS:27")) return 4267;
  if (StartsNoCase(text, L"EPSG:")) return LeadingNumber(text.substr(5));
  return LeadingNumber(text);
}

void SupportedCRSList::Fill(ISpatialReference* mapSpatialReference, bool swapAxis,
                            const std::wstring& listSupportedCRS, const std::wstring& listCustomCRS) {
  swapAxis_ = swapAxis;
  entries_.clear();
  // Set before the lists are read, because ParseCRSCode needs it for "Default". A null reference
  // leaves the list empty.
  mapSpatialReference_ = mapSpatialReference;
  if (!mapSpatialReference) return;
  // 4326 goes in first and keeps that place even if replaced later. The writers rely on it to put
  // the geographic box ahead of the BoundingBox elements.
  AddOrReplaceCRS(4326, CreateSpatialReferenceFromCode(4326).get(), false);
  AddOrReplaceCRS(FactoryCode(mapSpatialReference), mapSpatialReference, false);
  for (const std::wstring& item : Split(listSupportedCRS, L", ")) {
    const LONG code = ParseCRSCode(item);
    ComPtr<ISpatialReference> reference = CreateSpatialReferenceFromCode(code);
    if (!reference) {
      Warn(String::Format(L"Warning: coordinate system '%s' is wrong and ignored.", item.c_str()).str());
      continue;
    }
    AddOrReplaceCRS(code, reference.get(), false);
  }
  // Custom definitions come last, so they override a listed system of the same code and mark it as
  // customized.
  AddCustomCRSList(mapSpatialReference, listCustomCRS);
}

void SupportedCRSList::AddCustomCRSList(ISpatialReference* mapSpatialReference, const std::wstring& listCustomCRS) {
  for (const std::wstring& item : Split(listCustomCRS, L"; ")) {
    // An item needs exactly one equals sign; none or several reject it.
    const size_t equals = item.find(L'=');
    if (equals == std::wstring::npos || item.find(L'=', equals + 1) != std::wstring::npos) {
      Warn(String::Format(L"Warning: custom coordinate system '%s' is wrong and ignored.", item.c_str()).str());
      continue;
    }
    const std::wstring name = item.substr(0, equals), definition = item.substr(equals + 1);
    const LONG code = StartsNoCase(name, L"EPSG:") ? LeadingNumber(name.substr(5)) : 0;
    if (code < 1) {
      Warn(String::Format(L"Warning: custom coordinate system '%s' is wrong and ignored. It should have syntax "
                          L"EPSG:nnnnnn, where 'nnnnnn' is positive non zero number.",
                          name.c_str())
               .str());
      continue;
    }
    // Offers the map's own reference under another code: "EPSG:900913=Default" adds 900913 with
    // the map's reference.
    if (String(definition).EqualsNoCase(L"Default")) {
      AddOrReplaceCRS(code, mapSpatialReference, true);
      continue;
    }
    ComPtr<ISpatialReference> reference = CreateSpatialReferenceFromDefinition(definition);
    if (!reference) {
      Warn(String::Format(L"Warning: Can't create spatial reference for string '%s'. Ignored.", definition.c_str())
               .str());
      continue;
    }
    AddOrReplaceCRS(code, reference.get(), true);
  }
}

// The results point into entries_, so they hold only until the list changes; the writers use them
// within a single call. A null extent gives no results, and the lists are then written without
// codes or boxes.
std::vector<SupportedCRSList::Applicable> SupportedCRSList::ApplicableEntries(IEnvelope* extent) const {
  std::vector<Applicable> result;
  if (!extent) return result;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  extent->get_XMin(&xmin);
  extent->get_YMin(&ymin);
  extent->get_XMax(&xmax);
  extent->get_YMax(&ymax);
  for (const SupportedCRS& entry : entries_) {
    ComPtr<IEnvelope> copy;
    // The envelope is requested anew for each entry, so one projection doesn't build on the
    // previous one. An entry without a reference or with a failed projection is left out without a
    // warning.
    if (!entry.spatialReference || FAILED(extent->get_Envelope(&copy)) || !copy ||
        FAILED(copy->Project(entry.spatialReference.get()))) {
      SetErrorInfo(0, nullptr);
      continue;
    }
    VARIANT_BOOL empty = VARIANT_FALSE;
    copy->get_IsEmpty(&empty);
    Applicable applicable{&entry, 0, 0, 0, 0, 0};
    copy->get_XMin(&applicable.xmin);
    copy->get_YMin(&applicable.ymin);
    copy->get_XMax(&applicable.xmax);
    copy->get_YMax(&applicable.ymax);
    const bool finite = std::isfinite(applicable.xmin) && std::isfinite(applicable.ymin) &&
                        std::isfinite(applicable.xmax) && std::isfinite(applicable.ymax);
    // A projection can succeed and still give an empty or infinite box. The warning shows the
    // extent before projection, not the unusable result.
    if (empty || !finite) {
      Warn(String::Format(L"Warning: coordinate system 'EPSG:%d' exists but can't be applied to the current extent - "
                          L"(%s/%s-%s/%s).",
                          static_cast<int>(entry.code), Number(xmin).c_str(), Number(ymin).c_str(),
                          Number(xmax).c_str(), Number(ymax).c_str())
               .str());
      continue;
    }
    applicable.alias = GetCRSAliasCode(entry.code);
    result.push_back(applicable);
  }
  return result;
}

// The latitude and longitude box comes from the 4326 entry alone. An alias repeats the numbers of
// its entry, and x stays ahead of y whatever swapAxis_ says.
void SupportedCRSList::WriteSRSBoundingBoxes(std::wstring& out, const std::vector<Applicable>& applicable) {
  for (const Applicable& a : applicable) {
    if (a.entry->code == 4326)
      out += L"<LatLonBoundingBox minx=\"" + Number(a.xmin) + L"\" miny=\"" + Number(a.ymin) + L"\" maxx=\"" +
             Number(a.xmax) + L"\" maxy=\"" + Number(a.ymax) + L"\"/>\n";
    BoundingBox(out, L"SRS", Code(a.entry->code), a.xmin, a.ymin, a.xmax, a.ymax);
    if (a.alias != a.entry->code) BoundingBox(out, L"SRS", Code(a.alias), a.xmin, a.ymin, a.xmax, a.ymax);
  }
}

// Puts all codes into one SRS element, separated by spaces, for example "EPSG:4326 EPSG:3857
// EPSG:102100". The comments on customized systems go through entries_, so they also cover entries
// the extent couldn't be projected to.
void SupportedCRSList::WriteSRSList(std::wstring& out, IEnvelope* extent) const {
  const std::vector<Applicable> applicable = ApplicableEntries(extent);
  std::wstring codes;
  for (const Applicable& a : applicable) {
    if (!codes.empty()) codes += L" ";
    codes += Code(a.entry->code);
    if (a.alias != a.entry->code) codes += L" " + Code(a.alias);
  }
  out += L"<SRS>" + codes + L"</SRS>\n";
  for (const SupportedCRS& entry : entries_)
    if (entry.customized) WriteCustomizedSRComment(out, entry.code, entry.spatialReference.get());
  WriteSRSBoundingBoxes(out, applicable);
}

// Writes one SRS element per code, with the customized comment and the alias directly after the
// entry they belong to.
void SupportedCRSList::WriteSRSElements(std::wstring& out, IEnvelope* extent) const {
  const std::vector<Applicable> applicable = ApplicableEntries(extent);
  for (const Applicable& a : applicable) {
    out += L"<SRS>" + Code(a.entry->code) + L"</SRS>\n";
    if (a.entry->customized) WriteCustomizedSRComment(out, a.entry->code, a.entry->spatialReference.get());
    if (a.alias != a.entry->code)
      out += L" <!-- alias " + std::to_wstring(a.entry->code) + L" -->\n<SRS>" + Code(a.alias) + L"</SRS>\n";
  }
  WriteSRSBoundingBoxes(out, applicable);
}

// All CRS elements are written before the first box, hence two passes over the same results.
void SupportedCRSList::WriteCRSElements(std::wstring& out, IEnvelope* extent) const {
  const std::vector<Applicable> applicable = ApplicableEntries(extent);
  for (const Applicable& a : applicable) {
    if (a.entry->code == 4326) out += L"<CRS>CRS:84</CRS>\n";
    out += L"<CRS>" + Code(a.entry->code) + L"</CRS>\n";
    if (a.entry->customized) WriteCustomizedSRComment(out, a.entry->code, a.entry->spatialReference.get());
    if (a.alias != a.entry->code)
      out += L" <!-- alias " + std::to_wstring(a.entry->code) + L" -->\n<CRS>" + Code(a.alias) + L"</CRS>\n";
  }
  for (const Applicable& a : applicable) {
    if (a.entry->code == 4326) {
      out += L"<EX_GeographicBoundingBox><westBoundLongitude>" + Number(a.xmin) +
             L"</westBoundLongitude><eastBoundLongitude>" + Number(a.xmax) +
             L"</eastBoundLongitude><southBoundLatitude>" + Number(a.ymin) +
             L"</southBoundLatitude><northBoundLatitude>" + Number(a.ymax) +
             L"</northBoundLatitude></EX_GeographicBoundingBox>\n";
      // CRS:84 has longitude first and EPSG:4326 latitude first, regardless of swapAxis_. For
      // longitudes -10 to 20 and latitudes 35 to 60, the first box has minx -10 and miny 35, the
      // second minx 35 and miny -10.
      BoundingBox(out, L"CRS", L"CRS:84", a.xmin, a.ymin, a.xmax, a.ymax);
      BoundingBox(out, L"CRS", Code(4326), a.ymin, a.xmin, a.ymax, a.xmax);
      continue;
    }
    // Swapping needs both the setting and a code with reversed axes. A box of x 1 to 3 and y 2 to
    // 4 is then written as minx 2, miny 1, maxx 4, maxy 3. The alias follows the decision made for
    // its entry's code.
    const bool swap = swapAxis_ && XmlUtils::GmlSwapAxis(a.entry->code);
    const double minx = swap ? a.ymin : a.xmin, miny = swap ? a.xmin : a.ymin;
    const double maxx = swap ? a.ymax : a.xmax, maxy = swap ? a.xmax : a.ymax;
    BoundingBox(out, L"CRS", Code(a.entry->code), minx, miny, maxx, maxy);
    if (a.alias != a.entry->code) BoundingBox(out, L"CRS", Code(a.alias), minx, miny, maxx, maxy);
  }
}

bool SupportedCRSList::ResolveRequestCRS(const std::wstring& text, LONG* code,
                                         ComPtr<ISpatialReference>& spatialReference, bool* customized) const {
  // A listed code, any other code the geometry library knows, or a definition string.
  const LONG parsed = ParseCRSCode(text);
  if (parsed > 0) {
    // The list is searched before the library, so a customized definition wins over the library's
    // own for that code.
    for (const SupportedCRS& entry : entries_) {
      if (entry.code != parsed) continue;
      if (code) *code = entry.code;
      spatialReference = entry.spatialReference;
      if (customized) *customized = entry.customized;
      return true;
    }
    if (ComPtr<ISpatialReference> reference = CreateSpatialReferenceFromCode(parsed)) {
      if (code) *code = parsed;
      spatialReference = reference;
      if (customized) *customized = false;
      return true;
    }
  }
  // Also reached when a positive code is unknown to both list and library. On failure the outputs
  // keep their previous values.
  ComPtr<ISpatialReference> reference = CreateSpatialReferenceFromDefinition(text);
  if (!reference) return false;
  // This is the code the reference itself reports, which needn't be in the list.
  if (code) *code = FactoryCode(reference.get());
  spatialReference = reference;
  if (customized) *customized = true;
  return true;
}

}  // namespace ovra
