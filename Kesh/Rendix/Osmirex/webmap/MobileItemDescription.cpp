/*
 * Describes a map document as a portal item, drawing on the first map definition and, when it can
 * be loaded, on the metadata record that the map names by URI. WriteMobileItemDescription drives
 * the work: it loads the metadata, writes id and times, then takes the texts from the metadata or
 * from the map itself. Extent and spatial reference come last and share one reference read from
 * the map. A part that cannot be read does not stop the others: its key is left out or its text is
 * empty.
 */
#include "webmap/MobileItemDescription.h"

#include <cmath>
#include <string>

#include <Formix/Geometry.h>
#include <Mervel/CIMValues.h>
#include <Mervel/RepositoryUtil.h>
#include <Qzbase/BString.h>
#include <Qzbase/MetadataDocument.h>
#include <Qzbase/String.h>
#include <Qzbase/TimeConversion.h>
#include <Qzbase/Variant.h>
#include <Tabulon/ItemInfoConstants.h>

#include "frame/TypedCreators.h"
#include "webmap/ExportJSONMembers.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/MapDocumentDefinitions.h"
#include "webmap/MapSpatialReference.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

constexpr LONG kBasemapMapType = 2;
constexpr LONG kGeographicWGS84 = 4326;

// The binary reference whose URI is `uri`, ignoring case; null when there is none.
ComPtr<ICIMBinaryReference> FindStoredItem(ICIMMapDocument* document, const BString& uri) {
  ComPtr<IArrayOfCIMBinaryReference> references;
  LONG count = 0;
  // Only S_OK counts as an answer here: a success code such as S_FALSE is treated like a missing
  // list.
  if (uri.IsEmpty() || document->get_BinaryReferences(references.GetAddressOf()) != S_OK || !references ||
      FAILED(references->get_Count(&count)))
    return nullptr;
  // An entry that cannot be read is passed over and the search goes on. The first match wins, so a
  // later reference with the same URI is not reached.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMBinaryReference> reference;
    BString referenceUri;
    if (SUCCEEDED(references->get_Item(i, reference.GetAddressOf())) && reference &&
        SUCCEEDED(reference->get_URI(referenceUri.Out())) && QzCompareNoCase(referenceUri.c_str(), uri.c_str()) == 0)
      return reference;
  }
  return nullptr;
}

// The map's metadata record as a metadata property set; null when the map names none, the document does
// not hold it or it is no metadata document.
ComPtr<IPropertySet> LoadMapMetadata(ICIMMapDocument* document, ICIMMapDefinition* map) {
  BString uri;
  if (map->get_MetadataURI(uri.Out()) != S_OK) return nullptr;
  const ComPtr<ICIMBinaryReference> reference = FindStoredItem(document, uri);
  if (!reference) return nullptr;
  Variant bytes;
  // The array is received directly in the Variant's parray. The type is set only after the check,
  // so the Variant is not marked as a byte array unless it holds one.
  if (FAILED(reference->get_Data(&bytes.parray)) || !bytes.parray) return nullptr;
  bytes.vt = VT_ARRAY | VT_UI1;

  // `metadata` and `persist` are two interfaces of one object: loading the stream through
  // `persist` fills the property set that is returned. When the load fails the result is null, and
  // the caller falls back to the map's own name and description instead of using a partly read
  // set.
  const ComPtr<IPropertySet> metadata = CreateAsPropertySet(CLSID_MetadataPropertySet);
  const ComPtr<IPersistStreamInit> persist = metadata ? Kesh::As<IPersistStreamInit>(metadata.get()) : nullptr;
  const ComPtr<IMemoryBlobStream> stream = CreateMemoryBlobStream();
  if (!persist || !stream || FAILED(stream->ImportFromVariant(bytes)) || FAILED(persist->Load(stream.get())))
    return nullptr;
  return metadata;
}

// A failed read gives VT_EMPTY. WriteMobileItemTags relies on this to tell a missing property from
// one of an unexpected type.
Variant ReadValue(IPropertySet* properties, const wchar_t* name) {
  Variant value;
  if (FAILED(properties->GetProperty(BString(name), &value))) value.Clear();
  return value;
}

// The text value; empty when it is missing or of another type.
std::wstring ReadText(IPropertySet* properties, const wchar_t* name) {
  const Variant value = ReadValue(properties, name);
  return value.vt == VT_BSTR && value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal))
                                              : std::wstring();
}

// Empty text is not filtered out: a missing metadata value is handed on as an empty string.
void AddText(JSONObj item, const wchar_t* key, const std::wstring& text) { item.AddProperty(key, text.c_str()); }

// The id is new on each call and not derived from the map, so describing the same document twice
// gives two different ids.
void AddGuid(JSONObj item) {
  BString guid;
  if (SUCCEEDED(Kesh::RepositoryUtil::CreateGUIDString(guid.Out(), true))) item.AddProperty(L"guid", guid.c_str());
}

// "created" and "modified": now, in milliseconds since 1970-01-01 UTC.
void AddTimes(JSONObj item) {
  const ComPtr<ITime> now = CreateTime();
  DATE value = 0;
  if (!now || FAILED(now->SetToCurrentTime()) || FAILED(now->get_Value(&value))) return;
  // Whole milliseconds, written without decimals.
  const double milliseconds = ConvertToJStime(value);
  // llround has no defined result for NaN or infinity, so such a time leaves both keys out.
  if (!std::isfinite(milliseconds)) return;
  // Rounds to the nearest integer: 1700000000000.4 becomes 1700000000000. Both keys get this one
  // value, so "created" and "modified" are equal.
  const Variant whole(static_cast<LONGLONG>(std::llround(milliseconds)));
  item.AddProperty(L"created", whole);
  item.AddProperty(L"modified", whole);
}

void AddThumbnail(JSONWebConverter& converter, JSONObj item, IPropertySet* metadata) {
  const ComPtr<IMetadataThumbnailReader> reader =
      CreateAs<IMetadataThumbnailReader>(CLSID_MetadataThumbnailReader);
  IByteEncoder* encoder = converter.ImageEncoder();
  SAFEARRAY* bytes = nullptr;
  if (!reader || !encoder || reader->ReadThumbnail(metadata, &bytes) != S_OK || !bytes) return;
  BString base64;
  const HRESULT hr = encoder->EncodeBytes(bytes, base64.Out());
  // The array is released before the result is looked at, so a failed encoding does not leak it.
  SafeArrayDestroy(bytes);
  if (SUCCEEDED(hr) && !base64.IsEmpty())
    AddText(item, L"thumbnail", L"data:image/png;base64," + base64.str());
}

// The map's default extent in longitudes and latitudes; nothing when it cannot be projected.
void AddExtent(JSONWebConverter& converter, const JSONObj& item, ICIMMapDefinition* map,
               ISpatialReference* mapReference) {
  BString text;
  ComPtr<IGeometry> geometry;
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  if (!geometries || map->get_DefaultExtent(text.Out()) != S_OK || text.IsEmpty() ||
      FAILED(geometries->ReadGeometryText(text, geometry.GetAddressOf())) || !geometry)
    return;
  ComPtr<IEnvelope> extent;
  if (FAILED(CopyEnvelope(geometry.get(), extent.GetAddressOf())) || !extent) return;
  // An extent without a reference of its own is given in the map's.
  ComPtr<ISpatialReference> own;
  // This has to come before Project, which needs to know the reference it converts from.
  if (extent->get_SpatialReference(own.GetAddressOf()) != S_OK || !own) extent->putref_SpatialReference(mapReference);

  const ComPtr<ISpatialReferenceFactory2> factory = CreateSpatialReferenceFactory();
  ComPtr<ISpatialReference> wgs84;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  VARIANT_BOOL empty = VARIANT_TRUE;
  // Project changes the envelope in place, so the coordinates queried afterwards are already in
  // degrees. An extent that is empty after projection is dropped.
  if (!factory || FAILED(factory->CreateSpatialReference(kGeographicWGS84, wgs84.GetAddressOf())) || !wgs84 ||
      FAILED(extent->Project(wgs84.get())) || FAILED(extent->get_IsEmpty(&empty)) || empty ||
      FAILED(extent->QueryCoords(&xmin, &ymin, &xmax, &ymax)))
    return;
  // JSON has no notation for NaN or infinity. All checks come before the array is created, so a
  // failed projection leaves no empty "extent" behind.
  if (!std::isfinite(xmin) || !std::isfinite(ymin) || !std::isfinite(xmax) || !std::isfinite(ymax)) return;

  const JSONArr corners = CreateChildArray(item, L"extent");
  if (!corners) return;
  // Lower left corner first, then upper right, each with x before y: an extent from -10, 40 to 5,
  // 50 becomes [[-10, 40], [5, 50]].
  for (const auto& [x, y] : {std::pair{xmin, ymin}, std::pair{xmax, ymax}}) {
    ComPtr<IJSONArray> corner;
    if (FAILED(corners.Get()->CreateArray(corner.GetAddressOf())) || !corner) continue;
    corner->AddDouble(x);
    corner->AddDouble(y);
  }
}

// The key is written even without a reference; its text is then empty.
void AddSpatialReference(const JSONObj& item, ISpatialReference* reference) {
  BString name;
  if (reference) reference->get_Name(name.Out());
  AddText(item, L"spatialReference", name.str());
}

void WriteItemType(const JSONObj& item, ICIMMap* map, const wchar_t* type, const wchar_t* kind,
                   const wchar_t* dimension) {
  AddText(item, L"type", type);
  const JSONArr keywords = CreateChildArray(item, L"typeKeywords");
  if (!keywords) return;
  LONG mapType = 0;
  // A missing map or a failed query counts as no basemap.
  const bool basemap = map && SUCCEEDED(map->get_MapType(&mapType)) && mapType == kBasemapMapType;
  for (const wchar_t* keyword : {type, kind, dimension, L"Zintar Orrin", L"Mobile", L"Basemap"}) {
    // Leaving the loop is right only while "Basemap" is the last entry: a keyword placed after it
    // would be lost for all other maps. The std::wstring makes this a comparison of texts, not of
    // pointers.
    if (keyword == std::wstring(L"Basemap") && !basemap) break;
    keywords.Get()->AddString(BString(keyword));
  }
}

}  // namespace

void WriteMobileItemTags(const JSONObj& item, IPropertySet* metadata) {
  if (!item || !metadata) return;
  Variant tags = ReadValue(metadata, ItemInfoConstants::c_iteminfo_tags);
  // The second name is tried only when the first gives VT_EMPTY. A value that is present but of an
  // unusable type does not lead to the fallback.
  if (tags.vt == VT_EMPTY) tags = ReadValue(metadata, ItemInfoConstants::c_iteminfo_tags_iso);

  if (tags.vt == VT_BSTR) {
    const JSONArr list = CreateChildArray(item, L"tags");
    if (!list) return;
    const DelimitedList parts(tags.bstrVal, L',');
    for (const std::wstring& tag : parts.Items()) list.Get()->AddString(BString(tag));
    return;
  }
  // SafeArrayGetElement reads one index per dimension, and the loop below supplies a single one,
  // so arrays of more dimensions are refused.
  if (tags.vt != (VT_ARRAY | VT_VARIANT) || !tags.parray || SafeArrayGetDim(tags.parray) != 1) return;
  LONG lower = 0, upper = -1;
  if (FAILED(SafeArrayGetLBound(tags.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(tags.parray, 1, &upper)))
    return;
  const JSONArr list = CreateChildArray(item, L"tags");
  if (!list) return;
  // The bounds come from the array because a SAFEARRAY need not start at 0. For an empty one the
  // upper bound lies below the lower, the loop does not run and "tags" stays an empty array.
  for (LONG i = lower; i <= upper; ++i) {
    Variant element;
    if (FAILED(SafeArrayGetElement(tags.parray, &i, &element))) continue;
    // Other types are converted in place: the number 7 becomes the text "7". An element that has
    // no text form, such as VT_NULL, is skipped and the rest still follow.
    if (element.vt != VT_BSTR && FAILED(VariantChangeType(&element, &element, 0, VT_BSTR))) continue;
    if (element.vt == VT_BSTR) list.Get()->AddString(element.bstrVal);
  }
}

void WriteMobileItemDescription(JSONWebConverter& converter, ICIMMapDocument* document, const JSONObj& item,
                                bool mobileMap) {
  if (!item || !document) return;
  const ComPtr<ICIMMapDefinition> map = FirstMapDefinition(document);
  if (!map) return;
  const ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(map.get());
  const ComPtr<IPropertySet> metadata = LoadMapMetadata(document, map.get());
  // Shared by both branches below, which each write the type between title and description.
  const auto writeType = [&] {
    if (mobileMap)
      WriteMobileMapItemType(item, view.get());
    else
      WriteMobileSceneItemType(item, view.get());
  };

  AddGuid(item);
  AddTimes(item);
  if (!metadata) {
    BString name, description;
    map->get_Name(name.Out());
    map->get_Description(description.Out());
    AddText(item, L"name", name.str());
    AddText(item, L"title", name.str());
    writeType();
    AddText(item, L"description", description.str());
  } else {
    const std::wstring title = ReadText(metadata.get(), ItemInfoConstants::c_iteminfo_title);
    const std::wstring description = ReadText(metadata.get(), ItemInfoConstants::c_iteminfo_desc);
    // With metadata, "name" comes from the converter's "BaseName" option and is left out when
    // there are no settings. Without metadata the map's name serves as both "name" and "title".
    if (IPropertySet* options = converter.Settings()) AddText(item, L"name", ReadText(options, L"BaseName"));
    AddText(item, L"title", title);
    writeType();
    AddText(item, L"description", description);
    WriteMobileItemTags(item, metadata.get());
    AddThumbnail(converter, item, metadata.get());
    AddText(item, L"snippet", ReadText(metadata.get(), ItemInfoConstants::c_iteminfo_snip));
    AddText(item, L"accessInformation", ReadText(metadata.get(), ItemInfoConstants::c_iteminfo_credits));
    AddText(item, L"licenseInfo", ReadText(metadata.get(), ItemInfoConstants::c_iteminfo_constrain));
  }

  // Read once for two uses: AddExtent assigns it to an extent that has no reference of its own,
  // and AddSpatialReference writes its name.
  const ComPtr<ISpatialReference> reference = ReadMapSpatialReference(converter, map.get());
  AddExtent(converter, item, map.get(), reference.get());
  AddSpatialReference(item, reference.get());
}

void WriteMobileMapItemType(const JSONObj& item, ICIMMap* map) {
  WriteItemType(item, map, L"Mobile Map", L"Map", L"2D");
}

void WriteMobileSceneItemType(const JSONObj& item, ICIMMap* map) {
  WriteItemType(item, map, L"Mobile Scene", L"Scene", L"3D");
}

}  // namespace ovra
