/*
 * Turns the layer and style lists of a request into ids the map can draw. Names are first resolved
 * to ids, styles are checked against up to three SLD documents, and group layers are replaced by
 * the layers inside them. Ids and styles travel as two parallel vectors matched by index, so code
 * that adds or drops an id has to do the same to its style. Further functions compare a selection
 * with the map's own layer list and collect dimension values.
 */
#include "wms/WMSLayerSelection.h"

#include <algorithm>
#include <cwctype>

#include <Qzbase/String.h>
#include <Qzbase/ValueArrays.h>

#include "wms/WMSServerX.h"

namespace ovra {
namespace {

// Linear search; the pointer leads into the table's own entries and lasts only as long as they are
// not changed. Null means the id is unknown.
const WMSLayerInfo* EntryById(const WMSLayerTable& table, LONG id) {
  for (const WMSLayerInfo& entry : table.entries)
    if (entry.id == id) return &entry;
  return nullptr;
}

// True only when the entry has layer info, so callers may use that pointer after a true result.
bool IsGroup(const WMSLayerInfo& entry) {
  VARIANT_BOOL group = VARIANT_FALSE;
  if (entry.layerInfo) entry.layerInfo->get_IsGroupLayer(&group);
  return group != 0;
}

// -1 stands both for a layer at the root and for a parent that could not be read.
LONG ParentId(const WMSLayerInfo& entry) {
  LONG parent = -1;
  if (!entry.layerInfo || FAILED(entry.layerInfo->get_ParentLayerID(&parent))) return -1;
  return parent;
}

bool SameNoCase(const std::wstring& a, const wchar_t* b) { return String(a).EqualsNoCase(b); }

bool HasStyle(const SLDocument* document, const std::wstring& layer, const std::wstring& style) {
  return document && document->findStyle(layer, style) != nullptr;
}

// Walks a group depth first and appends only non-group layers, pushing an id and its style
// together so the vectors stay aligned. A layer reached through a group gets an empty style, so a
// style given for the group itself is not passed down.
void Expand(const WMSLayerTable& table, std::vector<LONG>* ids, LONG id, std::vector<std::wstring>* styles,
            const std::wstring& style, int depth) {
  const WMSLayerInfo* entry = EntryById(table, id);
  // An id the table does not know is no layer of the map: left out.
  if (!entry) return;
  if (!IsGroup(*entry)) {
    ids->push_back(id);
    styles->push_back(style);
    return;
  }
  // Bounds the recursion should a group contain itself, directly or through others.
  if (depth > 64) return;
  ComPtr<IUnknown> sub;
  entry->layerInfo->get_SubLayerIDs(&sub);
  ComPtr<ILongArray> subIds = sub.As<ILongArray>();
  LONG count = 0;
  if (!subIds || FAILED(subIds->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    LONG child = -1;
    if (SUCCEEDED(subIds->get_Element(i, &child))) Expand(table, ids, child, styles, std::wstring(), depth + 1);
  }
}

}  // namespace

// Where one text is a prefix of the other, the shorter comes first: "ROAD" sorts before "roads",
// while "ROAD" and "road" count as equal.
bool NoCaseLess::operator()(const std::wstring& a, const std::wstring& b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const wchar_t x = std::towlower(a[i]), y = std::towlower(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Empty items are skipped, so "3,,5," asks for 3 and 5; order and duplicates are kept. A bad name
// adds an error and the loop goes on, which leaves fewer ids than names. Callers must therefore
// look at the errors before matching ids to styles by index.
std::vector<LONG> ResolveLayerNames(const WMSLayerTable& table, const std::wstring& layers, WMSErrorList& errors) {
  std::vector<std::wstring> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = layers.find(L',', start);
    const std::wstring item = layers.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    if (!item.empty()) items.push_back(item);
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  std::vector<LONG> ids;
  if (items.empty()) {
    errors.Add(L"LayerNotDefined", L"Parameter 'layers' can not be empty.");
    return ids;
  }
  for (const std::wstring& item : items) {
    LONG id = -1;
    if (table.inheritNames) {
      // Nine digits at most keep the number within a 32-bit LONG: 999999999 fits, while ten digits
      // might not. Other texts leave the id at -1 and are reported below.
      id = FindLayerIdByName(table, item.c_str());
    } else if (item.size() <= 9 && item.find_first_not_of(L"0123456789") == std::wstring::npos) {
      id = FindLayerIdByNumber(table, static_cast<LONG>(std::wcstol(item.c_str(), nullptr, 10)));
    }
    if (id < 0) {
      errors.Add(L"LayerNotDefined", L"Parameter 'layers' contains unacceptable layer names.");
      continue;
    }
    ids.push_back(id);
  }
  return ids;
}

std::vector<LONG> ResolveLayerNames(const WMSServerX& server, const std::wstring& layers, WMSErrorList& errors) {
  return ResolveLayerNames(server.LayerTable(), layers, errors);
}

// Accepts a style if one of the given documents defines it for that layer; a null document counts
// as having none. A style list shorter than the layer list is filled up with empty names, and an
// empty name or "default" in any case needs no definition.
void CheckLayerStyles(const WMSLayerTable& table, const std::vector<LONG>& layerIds,
                      const std::vector<std::wstring>& styleNames, const SLDocument* sldBody, const SLDocument* sld,
                      const SLDocument* customSLD, WMSErrorList& errors) {
  for (size_t i = 0; i < layerIds.size(); ++i) {
    const std::wstring style = i < styleNames.size() ? styleNames[i] : std::wstring();
    if (style.empty() || SameNoCase(style, L"default")) continue;
    const std::wstring layer = GetLayerNameById(table, layerIds[i]);
    if (HasStyle(sldBody, layer, style) || HasStyle(sld, layer, style) || HasStyle(customSLD, layer, style)) continue;
    errors.Add(L"StyleNotDefined", String::Format(L"Style '%s' not assigned for layer '%s'.", style.c_str(),
                                                  layer.c_str()).str());
  }
}

void CheckLayerStyles(const WMSServerX& server, const std::vector<LONG>& layerIds,
                      const std::vector<std::wstring>& styleNames, const SLDocument* sldBody, const SLDocument* sld,
                      WMSErrorList& errors) {
  CheckLayerStyles(server.LayerTable(), layerIds, styleNames, sldBody, sld, &server.CustomSLD(), errors);
}

void ExpandGroupLayer(const WMSLayerTable& table, std::vector<LONG>* layerIds, LONG layerId,
                      std::vector<std::wstring>* styleNames, const std::wstring& styleName) {
  Expand(table, layerIds, layerId, styleNames, styleName, 0);
}

void ExpandGroupLayers(const WMSLayerTable& table, const std::wstring& mode, std::vector<LONG>* layerIds,
                       std::vector<std::wstring>* styleNames) {
  const bool all = mode == L"allLayers", groups = mode == L"groupLayers";
  if (!all && !groups) return;
  // Expand appends to the same vectors, so the request is copied before they are cleared. With any
  // other mode both stay as they came.
  const std::vector<LONG> ids = *layerIds;
  const std::vector<std::wstring> styles = *styleNames;
  layerIds->clear();
  styleNames->clear();
  for (size_t i = 0; i < ids.size(); ++i) {
    const WMSLayerInfo* entry = EntryById(table, ids[i]);
    if (!entry) continue;
    // In "groupLayers" mode a plain layer inside a group cannot be asked for by itself. With group
    // 0 holding 1 and 2, and 5 at the root, a request for 0, 2, 5 gives 1, 2, 5; "allLayers" gives
    // 1, 2, 2, 5.
    if (groups && !IsGroup(*entry) && ParentId(*entry) != -1) continue;
    Expand(table, layerIds, ids[i], styleNames, i < styles.size() ? styles[i] : std::wstring(), 0);
  }
}

void ExpandGroupLayers(const WMSServerX& server, std::vector<LONG>* layerIds, std::vector<std::wstring>* styleNames) {
  ExpandGroupLayers(server.LayerTable(), server.NamedLayersMode(), layerIds, styleNames);
}

// True when the request names exactly the map's non-group layers, in reverse order of the
// descriptions, and each of them is visible. The ids are expected to be expanded already, since a
// group id never occurs in the compared list.
bool IsDefaultLayerSelection(const WMSLayerTable& table, IMapDescription* mapDescription,
                             const std::vector<LONG>& layerIds) {
  if (!mapDescription) return false;
  ComPtr<ILayerDescriptions> descriptions;
  LONG count = 0;
  if (FAILED(mapDescription->get_LayerDescriptions(&descriptions)) || !descriptions ||
      FAILED(descriptions->get_Count(&count)))
    return false;
  std::vector<ComPtr<ILayerDescription>> all;
  std::vector<LONG> drawn;
  // Runs from last to first: descriptions 1, 2, 3 compare equal only to a request for 3, 2, 1.
  for (LONG i = count - 1; i >= 0; --i) {
    ComPtr<ILayerDescription> description;
    LONG id = -1;
    if (FAILED(descriptions->get_Element(i, &description)) || !description || FAILED(description->get_ID(&id)))
      continue;
    all.push_back(description);
    const WMSLayerInfo* entry = EntryById(table, id);
    // A description without a table entry is no WMS layer: it is skipped.
    if (entry && !IsGroup(*entry)) drawn.push_back(id);
  }
  if (drawn != layerIds) return false;
  for (LONG requested : layerIds) {
    for (const ComPtr<ILayerDescription>& description : all) {
      LONG id = -1;
      VARIANT_BOOL visible = VARIANT_FALSE;
      description->get_ID(&id);
      if (id != requested) continue;
      // A visibility that cannot be read counts as hidden.
      if (FAILED(description->get_Visible(&visible)) || !visible) return false;
    }
  }
  return true;
}

bool ReadDimensionParameters(const std::vector<std::pair<std::wstring, std::wstring>>& parameters,
                             WMSDimensionMap* dimensions) {
  bool found = false;
  for (const auto& [name, value] : parameters) {
    // "dim_" anywhere in the name (keys arrive lower-cased); the first four characters go.
    std::wstring lower = name;
    for (wchar_t& c : lower) c = std::towlower(c);
    if (lower.find(L"dim_") == std::wstring::npos) continue;
    found = true;
    WMSDimensionValues values;
    // An empty value is kept as one empty entry, which differs from the empty set that a value
    // starting with a comma leaves.
    if (value.empty()) {
      values.insert(std::wstring());
    } else {
      // Only the text before the first comma is used: "10,20" gives "10".
      const std::wstring first = value.substr(0, value.find(L','));
      if (!first.empty()) values.insert(first);
    }
    // The cut is made on the original spelling: "dim_Elevation" gives "Elevation". The match above
    // guarantees at least four characters.
    const std::wstring dimension = name.substr(4);
    (*dimensions)[dimension] = std::move(values);
    // A later name differing only in case replaces the set and keeps the first spelling.
  }
  return found;
}

}  // namespace ovra
