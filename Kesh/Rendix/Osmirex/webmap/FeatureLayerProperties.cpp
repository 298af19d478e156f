/*
 * Reads the web JSON of a layer back into its CIM definition, the counterpart of the layer
 * definition writers. ReadGeoFeatureLayerProperties first runs ReadFeatureLayerProperties for
 * table, fields, filters and selection, then reads renderer, labels and feature reduction, for
 * which it needs the geometry type. Scene layers have a reader of their own, and service layers
 * are passed on by the type of their connection. JSON that is missing or does not read mostly
 * leaves the CIM value as it was, so a layer can come in with settings from elsewhere.
 */
#include "webmap/FeatureLayerProperties.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/SLDUtil.h>
#include <Mervel/SymbolReaders.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/Variant.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/JSONDeserializerGdbImpl.h>
#include <Tabulon/JSONHandlerHelpersGDB.h>

#include "frame/TypedCreators.h"
#include "webmap/ConverterCurrentMap.h"
#include "webmap/DisplayFiltersAndScales.h"
#include "webmap/FeatureCollectionFeatures.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/MapServiceSublayers.h"
#include "webmap/WMSLayerReader.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Keys of a layer definition's spatial filter.
constexpr const wchar_t* kGeometryKey = L"geometry";
constexpr const wchar_t* kGeometryTypeKey = L"geometryType";
constexpr const wchar_t* kSpatialRelKey = L"spatialRel";

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The geometry the renderer's symbols draw: 1 points, 3 lines, 4 polygons, 0 unknown.
LONG GeometryTypeOfRenderer(const JSONObj& renderer) {
  // Takes the first symbol found: the renderer's single symbol, then the first unique value, then
  // the first class break, then the default symbol. One symbol is enough, as the symbols of a
  // renderer are taken to draw the same geometry.
  JSONObj symbol = renderer.GetChild(L"symbol");
  for (const wchar_t* list : {L"uniqueValueInfos", L"classBreakInfos"})
    if (!symbol) symbol = renderer.GetArray(list).GetObj(0).GetChild(L"symbol");
  if (!symbol) symbol = renderer.GetChild(L"defaultSymbol");
  std::wstring type = symbol.GetString(L"type").str();
  // An embedded CIM symbol: the reference's symbol says what it draws.
  if (type == L"CIMSymbolReference") type = symbol.GetChild(L"symbol").GetString(L"type").str();
  if (type == L"ovraSMS" || type == L"ovraPMS" || type == L"CIMPointSymbol") return 1;
  if (type == L"ovraSLS" || type == L"CIMLineSymbol") return 3;
  if (type == L"ovraSFS" || type == L"ovraPFS" || type == L"CIMPolygonSymbol") return 4;
  return 0;
}

// Empty for a null field or an unreadable name.
std::wstring FieldNameOf(ICIMFieldDescription* field) {
  BString name;
  if (!field || field->get_FieldName(name.Out()) != S_OK) return {};
  return name.str();
}

LONG FieldTypeOf(ICIMFieldDescription* field) {
  LONG type = -1;
  if (!field || field->get_FieldType(&type) != S_OK) return -1;
  return type;
}

// The shape type of the feature class behind the layer's feature table; none when its data cannot be opened.
std::optional<LONG> GeometryTypeOfData(JSONWebConverter& converter, ICIMGeoFeatureLayerDefinition* layer) {
  // Three outcomes matter to the caller: a shape type, 0 for data that opens but is no feature
  // class, and nothing when the layer has no table or connection or its data does not open. Only
  // the last one makes the caller look at the renderer instead.
  ComPtr<ICIMDisplayTableDefinition> table;
  ComPtr<ICIMDataConnection> connection;
  auto feature = Kesh::As<ICIMFeatureLayerDefinition>(layer);
  if (!feature || feature->get_FeatureTable(&table) != S_OK || !table ||
      table->get_DataConnection(&connection) != S_OK || !connection)
    return std::nullopt;
  const std::wstring folder = converter.LocalDataFolder();
  ComPtr<ITable> data;
  if (FAILED(Kesh::GetTableFromDataConnection(connection.get(), data.GetAddressOf(),
                                              folder.empty() ? nullptr : folder.c_str())) ||
      !data) {
    // The failure is handled here, so the thread's COM error object is cleared; otherwise a later
    // caller could report it as its own.
    SetErrorInfo(0, nullptr);
    return std::nullopt;
  }
  LONG shapeType = 0;
  if (auto featureClass = Kesh::As<IFeatureClass>(data.get())) featureClass->get_ShapeType(&shapeType);
  return shapeType;
}

// The ground surface of the map of the converter's current document, else of the converter's setting;
// empty when neither names one.
std::wstring GroundSurfaceId(JSONWebConverter& converter) {
  // A map without a ground surface does not end the search; it goes on to the setting.
  if (ComPtr<ICIMMap> map = CurrentMap(converter)) {
    BString surface;
    if (SUCCEEDED(map->get_GroundSurfaceURI(surface.Out())) && !surface.IsEmpty()) return surface.str();
  }
  IPropertySet* settings = converter.Settings();
  Variant value;
  // A setting of another variant type is ignored, as reading `bstrVal` from it would take other
  // data for a pointer.
  if (!settings || FAILED(settings->GetProperty(BString(WebMapConstants::c_groundSurfaceID), &value)) ||
      value.vt != VT_BSTR || !value.bstrVal)
    return {};
  return value.bstrVal;
}

void ReadElevation(JSONWebConverter& converter, ICIMLayerDefinition* layer, const JSONObj& definition) {
  // Stops for a missing definition but not for an empty one, which still goes to
  // CreateLayerElevation.
  if (!layer || !definition) return;
  const std::wstring ground = GroundSurfaceId(converter);
  converter.JSONReader().CreateLayerElevation(layer, definition.Get(), ground.c_str(), 0);
}

// Stores the filter geometry as JSON text in the table, not as a geometry object. Without a
// geometry the table keeps the filter it has.
void ReadSpatialFilter(JSONWebConverter& converter, const JSONObj& definition, ICIMDisplayTableDefinition* table) {
  const JSONObj geometry = definition.GetChild(kGeometryKey);
  if (!geometry || geometry.IsEmpty()) return;
  const BString typeName = definition.GetString(kGeometryTypeKey);
  // A missing type is reported, but reading goes on to the relation below.
  if (typeName.IsEmpty())
    converter.AddMissingPropertyMessage(
        WebMapConstants::MakeJSONPath({WebMapConstants::c_layerDefinition, kGeometryTypeKey}).c_str());
  // A geometry of no known type reads to none, which is stored all the same.
  BString text;
  if (JSONDeserializerGdbImpl::ToGeometryType(typeName.c_str()) != 0) text = geometry.ToJSONString();
  if (table) {
    // Passing null replaces a filter the table had before, so an old geometry cannot stay beside
    // the new relation.
    table->put_FilterGeometry(text.IsEmpty() ? nullptr : text.c_str());
    const BString relation = definition.GetString(kSpatialRelKey);
    LONG code = 0;
    // A relation that is missing or does not parse leaves the table's own.
    if (!relation.IsEmpty() && SUCCEEDED(JSONHandlerHelpersGDB::ParseSpatialRel(BString(relation.c_str()), &code)))
      table->put_SpatialRelationship(code);
  }
}

// An expression wins over a field name. When one is given, the display field is left alone, even
// if the expression object cannot be created.
void ReadDisplayField(const JSONObj& layer, const JSONObj& definition, ICIMDisplayTableDefinition* table) {
  if (!table) return;
  const JSONObj expression = layer.GetChild(L"displayFieldExpressionInfo");
  if (expression && !expression.IsEmpty()) {
    auto info = CreateAs<ICIMExpressionInfo>(CLSID_CIMExpressionInfo);
    if (!info) return;
    info->put_Expression(expression.GetString(L"expression").c_str());
    info->put_Title(expression.GetString(L"title").c_str());
    table->putref_DisplayExpressionInfo(info.get());
    return;
  }
  std::wstring field = definition.GetString(L"displayField").str();
  // No field named: the choice falls to the field descriptions, and if these offer none, the table
  // keeps its display field.
  if (field.empty()) {
    ComPtr<IArrayOfCIMFieldDescription> fields;
    if (table->get_FieldDescriptions(&fields) == S_OK && fields) field = DefaultDisplayFieldOf(fields.get());
  }
  if (!field.empty()) table->put_DisplayField(field.c_str());
}

}  // namespace

// Picks by preference: the first text field with "name" in its name in any case, then the first
// text field, then the first object id field, else an empty text. For OBJECTID, STATUS, CityName
// the result is CityName; without CityName it is STATUS, and with OBJECTID alone it is OBJECTID.
std::wstring DefaultDisplayFieldOf(IArrayOfCIMFieldDescription* fields) {
  LONG count = 0;
  if (!fields || FAILED(fields->get_Count(&count))) return {};
  std::wstring firstText, objectId;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> field;
    if (FAILED(fields->get_Item(i, &field)) || !field) continue;
    const std::wstring name = FieldNameOf(field.get());
    const LONG type = FieldTypeOf(field.get());
    if (type == tabulon::kFieldString) {
      // Returns at once, since nothing later can beat this match; the other two candidates are
      // only remembered until the loop ends.
      if (Lower(name).find(L"name") != std::wstring::npos) return name;
      if (firstText.empty()) firstText = name;
    } else if (type == tabulon::kFieldOID && objectId.empty()) {
      objectId = name;
    }
  }
  return firstText.empty() ? objectId : firstText;
}

// Moves the named field from `remaining` to the end of `result` and shows it. As the field leaves
// the map, a name that is repeated has no effect the second time; unknown and empty names have
// none either. Names must match exactly, case included.
void ApplyFieldOverride(std::map<std::wstring, ComPtr<ICIMFieldDescription>>& remaining,
                        IArrayOfCIMFieldDescription* result, const JSONObj& override) {
  const std::wstring name = override.GetString(L"name").str();
  auto found = name.empty() ? remaining.end() : remaining.find(name);
  if (found == remaining.end() || !result) return;
  found->second->put_Visible(VARIANT_TRUE);
  // Must come before the erase, which destroys the map's reference and makes `found` invalid.
  result->Add(found->second.get());
  remaining.erase(found);
}

// Builds a new array: first the overridden fields, visible and in the order of the overrides, then
// the others, hidden and sorted by name. Fields A, B, C, D with overrides for C and A give C, A,
// B, D, with B and D hidden. Null only when the array cannot be created.
ComPtr<IArrayOfCIMFieldDescription> ApplyFieldOverrides(IArrayOfCIMFieldDescription* fields, const JSONArr& overrides) {
  auto result = CreateAs<IArrayOfCIMFieldDescription>(CLSID_ArrayOfCIMFieldDescription);
  if (!result) return nullptr;
  // Ordinal order of UTF-16 code units, which std::wstring compares by on this platform only
  // for code points below U+10000; compare the encoded units to be exact.
  auto utf16Less = [](const std::wstring& a, const std::wstring& b) {
    auto units = [](const std::wstring& text) {
      std::u16string out;
      for (wchar_t c : text) {
        char32_t cp = static_cast<char32_t>(c);
        if (cp >= 0x10000) {
          // Splits a code point into its surrogate pair: U+1F600 leaves 0xF600, whose upper part
          // 0x3D gives 0xD83D and whose lower ten bits 0x200 give 0xDE00. Such a pair sorts before
          // U+E000, although the code point itself is higher.
          cp -= 0x10000;
          out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
          out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
          out.push_back(static_cast<char16_t>(cp));
        }
      }
      return out;
    };
    return units(a) < units(b);
  };
  std::map<std::wstring, ComPtr<ICIMFieldDescription>> remaining;
  LONG count = 0;
  if (fields && SUCCEEDED(fields->get_Count(&count))) {
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMFieldDescription> field;
      if (FAILED(fields->get_Item(i, &field)) || !field) continue;
      // Hidden up front, so that the overrides only have to show what they name.
      field->put_Visible(VARIANT_FALSE);
      remaining.emplace(FieldNameOf(field.get()), field);  // the first of equal names stays
    }
  }
  overrides.ForEachObject([&](const JSONObj& override) { ApplyFieldOverride(remaining, result.get(), override); });
  // The map is ordered by std::wstring, which may differ from the UTF-16 order, so what is left is
  // copied out and sorted again.
  std::vector<std::pair<std::wstring, ComPtr<ICIMFieldDescription>>> rest(remaining.begin(), remaining.end());
  std::stable_sort(rest.begin(), rest.end(), [&](const auto& a, const auto& b) { return utf16Less(a.first, b.first); });
  for (const auto& [name, field] : rest) result->Add(field.get());
  return result;
}

// Set the same for every layer read, whatever its JSON holds.
void PutFixedFeatureSettings(ICIMFeatureLayerDefinition* layer) {
  if (!layer) return;
  layer->put_FeatureLayerSetting(1);
  layer->put_BaseLayerSetting(VARIANT_FALSE);
}

// The order counts in places: settings, subtype and elevation come before the test for an empty
// definition, and the display field is chosen before the overrides reorder the fields. All that
// follows the test, even the keys of `layer` itself such as the selection symbol and display
// filters, is read only with a filled definition.
void ReadFeatureLayerProperties(JSONWebConverter& converter, const JSONObj& layer, ICIMFeatureLayerDefinition* cimLayer) {
  if (!cimLayer || !layer || layer.IsEmpty()) return;
  PutFixedFeatureSettings(cimLayer);
  ComPtr<ICIMDisplayTableDefinition> table;
  // A layer without a table still gets its other properties; the steps that need the table are
  // skipped.
  if (cimLayer->get_FeatureTable(&table) != S_OK) table = nullptr;
  auto definitionLayer = Kesh::As<ICIMLayerDefinition>(cimLayer);

  // The code alone would not limit the layer, so the flag is set along with it; the writer too
  // writes a code only when the flag is on.
  if (auto subtype = layer.GetLong(L"subtypeCode"); subtype && table) {
    table->put_UseSubtypeValue(VARIANT_TRUE);
    table->put_SubtypeValue(*subtype);
  }
  const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
  ReadElevation(converter, definitionLayer.get(), definition);
  if (!definition || definition.IsEmpty()) return;

  // Has to precede the field overrides: the fallback takes the first suitable field, and the
  // overrides change which field is first.
  ReadDisplayField(layer, definition, table.get());

  const BString expression = definition.GetString(WebMapConstants::c_definitionExpression);
  if (!expression.IsEmpty() && table) table->put_DefinitionExpression(expression.c_str());

  // Only presence is tested here, not emptiness, so an empty list still rebuilds the descriptions,
  // with each field hidden.
  if (JSONArr overrides = definition.GetArray(L"fieldOverrides"); overrides && table) {
    ComPtr<IArrayOfCIMFieldDescription> fields;
    if (table->get_FieldDescriptions(&fields) != S_OK) fields = nullptr;
    if (auto result = ApplyFieldOverrides(fields.get(), overrides)) table->putref_FieldDescriptions(result.get());
  }

  // The rows the layer is limited to and those selected, as object id sets kept beside the document.
  if (table) {
    BString uri;
    if (SUCCEEDED(CreateObjectIdSetReference(converter, definition.GetArray(L"objectIds"), cimLayer, uri.Out())))
      table->put_ObjectIDFilter(uri.c_str());
    // The same string takes the second reference, so the first is released before its address is
    // handed out again.
    uri.Clear();
    if (SUCCEEDED(CreateObjectIdSetReference(converter, layer.GetArray(L"selectionObjectIds"), cimLayer, uri.Out())))
      table->put_SelectionSet(uri.c_str());
  }

  const JSONObj selectionSymbol = layer.GetChild(L"selectionSymbol");
  auto geoFeature = Kesh::As<ICIMGeoFeatureLayerDefinition>(cimLayer);
  if (selectionSymbol && !selectionSymbol.IsEmpty() && geoFeature) {
    ComPtr<ICIMSymbolReference> reference;
    // The symbol, its use flag and the selection color change together, and only when the symbol
    // converts; otherwise the layer keeps its own selection look.
    if (SUCCEEDED(converter.ConvertSymbolJSONToCIM(selectionSymbol.Get(), &reference)) && reference) {
      geoFeature->putref_SelectionSymbol(reference.get());
      geoFeature->put_UseSelectionSymbol(VARIANT_TRUE);
      ComPtr<ICIMSymbol> symbol;
      if (reference->get_Symbol(&symbol) == S_OK && symbol)
        if (ComPtr<ICIMColor> color = Kesh::GetSymbolColor(symbol.get(), true, false, true, false))
          geoFeature->putref_SelectionColor(color.get());
    }
  }

  ReadSpatialFilter(converter, definition, table.get());

  ComPtr<IArrayOfCIMEditingTemplate> templates;
  if (SUCCEEDED(converter.JSONReader().CreateCIMEditingTemplates(definition.Get(), INT32_MIN, &templates)) && templates)
    cimLayer->putref_FeatureTemplates(templates.get());

  ReadDisplayFilters(layer, definitionLayer.get());
}

// Runs the feature layer reader first, then sets what is drawn. Label visibility is set even
// without a definition.
void ReadGeoFeatureLayerProperties(JSONWebConverter& converter, const JSONObj& layer,
                                   ICIMGeoFeatureLayerDefinition* cimLayer) {
  if (!cimLayer || !layer || layer.IsEmpty()) return;
  if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(cimLayer)) ReadFeatureLayerProperties(converter, layer, feature.get());

  const auto showLabels = layer.GetBool(L"showLabels");
  // A missing key turns labels off, matching the writer, which writes "showLabels" only when it is
  // true. ReadSceneLayerProperties differs: there a missing key changes nothing.
  cimLayer->put_LabelVisibility(showLabels.value_or(VARIANT_FALSE) != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);

  // The layer may hold a renderer from elsewhere (a layer template, a portal item) that SLD cannot address.
  auto checkSld = [cimLayer] {
    // Only ever clears the flag; identifiers that pass do not set it.
    if (SLDUtil::CheckInvalidSldIdentifiersFeatureLayer(cimLayer)) cimLayer->put_SLDCompatible(VARIANT_FALSE);
  };
  const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
  // The renderer the layer came with stays in this case and still needs the check.
  if (!definition || definition.IsEmpty()) return checkSld();
  const JSONObj drawingInfo = definition.GetChild(WebMapConstants::c_drawingInfo);
  const JSONObj renderer = drawingInfo.GetChild(WebMapConstants::c_renderer);
  // The data's shape type; data this host cannot open (a service's, without the network) is taken to draw
  // what its renderer's symbols draw.
  const LONG geometryType = GeometryTypeOfData(converter, cimLayer).value_or(GeometryTypeOfRenderer(renderer));
  if (renderer && !renderer.IsEmpty()) {
    // A renderer that does not read leaves the layer's as it was.
    ComPtr<ICIMRenderer> cimRenderer;
    ComPtr<ICIMExtrusion> extrusion;
    VARIANT_BOOL realWorldSizes = VARIANT_FALSE;
    // Extrusion and real-world sizes come out of the same call and are applied only along with the
    // renderer they belong to.
    if (SUCCEEDED(converter.JSONReader().CreateCIMRendererEx(renderer.Get(), geometryType, &cimRenderer,
                                                             &realWorldSizes, &extrusion)) &&
        cimRenderer) {
      cimLayer->putref_Renderer(cimRenderer.get());
      if (extrusion) cimLayer->putref_Extrusion(extrusion.get());
      cimLayer->put_UseRealWorldSymbolSizes(realWorldSizes != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);
      checkSld();
    }
  }
  if (JSONArr labels = drawingInfo.GetArray(WebMapConstants::c_labelingInfo); labels && !labels.IsEmpty()) {
    ComPtr<IArrayOfCIMLabelClass> classes;
    // Asks for S_OK, not just success, so another success code leaves the label classes as they
    // were.
    if (converter.JSONReader().CreateCIMLabelClasses(labels.Get(), geometryType, &classes) == S_OK && classes)
      cimLayer->putref_LabelClasses(classes.get());
  }
  if (auto scaleSymbols = drawingInfo.GetBool(L"scaleSymbols"))
    cimLayer->put_ScaleSymbols(*scaleSymbols != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);
  // A reduction that does not read leaves the layer's features drawn one by one.
  if (const JSONObj reduction = definition.GetChild(L"featureReduction"); reduction && !reduction.IsEmpty())
    if (FAILED(converter.JSONReader().ReadFeatureReduction(cimLayer, reduction.Get()))) SetErrorInfo(0, nullptr);
  // Checks the layer in its final state, whether or not a renderer was read above.
  checkSld();
}

// Works directly on the scene layer, with no feature table and no geometry type from data. Apart
// from label visibility, everything needs a filled definition, elevation included.
void ReadSceneLayerProperties(JSONWebConverter& converter, const JSONObj& layer,
                              ICIMIndexedSceneLayerDefinition* cimLayer) {
  if (!cimLayer || !layer || layer.IsEmpty()) return;
  if (auto showLabels = layer.GetBool(L"showLabels"))
    cimLayer->put_LabelVisibility(*showLabels != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);
  const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
  if (!definition || definition.IsEmpty()) return;

  const BString expression = definition.GetString(WebMapConstants::c_definitionExpression);
  if (!expression.IsEmpty()) cimLayer->put_DefinitionExpression(expression.c_str());

  const BString floorField = definition.GetChild(WebMapConstants::c_floorInfo).GetString(L"floorField");
  if (!floorField.IsEmpty()) {
    auto settings = CreateAs<ICIMLayerFloorFilterSettings>(CLSID_CIMLayerFloorFilterSettings);
    // Attached only once both values are set, so the layer does not get half-filled floor
    // settings.
    if (settings && SUCCEEDED(settings->put_FloorField(floorField.c_str())) && SUCCEEDED(settings->put_FilterType(3)))
      cimLayer->putref_LayerFloorFilterSettings(settings.get());
  }

  const JSONObj drawingInfo = definition.GetChild(WebMapConstants::c_drawingInfo);
  const JSONObj renderer = drawingInfo.GetChild(WebMapConstants::c_renderer);
  if (renderer && !renderer.IsEmpty()) {
    ComPtr<ICIMRenderer> cimRenderer;
    // Passes 0 as the geometry type, where feature layers ask the data or the symbols first; the
    // label classes below get the same.
    if (SUCCEEDED(converter.JSONReader().CreateCIMRendererEx(renderer.Get(), 0, &cimRenderer)) && cimRenderer)
      cimLayer->putref_Renderer(cimRenderer.get());
  }
  if (JSONArr labels = drawingInfo.GetArray(WebMapConstants::c_labelingInfo); labels && !labels.IsEmpty()) {
    ComPtr<IArrayOfCIMLabelClass> classes;
    if (converter.JSONReader().CreateCIMLabelClasses(labels.Get(), 0, &classes) == S_OK && classes)
      cimLayer->putref_LabelClasses(classes.get());
  }

  ReadElevation(converter, Kesh::As<ICIMLayerDefinition>(cimLayer).get(), definition);

  if (JSONArr excluded = definition.GetArray(WebMapConstants::c_excludeObjectIds); excluded && !excluded.IsEmpty()) {
    std::vector<std::wstring> ids;
    // The layer keeps these ids as decimal texts, the form WriteIndexedSceneLayerDefinition parses
    // back to 64-bit numbers.
    excluded.ForEachInt64([&](LONGLONG id) { ids.push_back(std::to_wstring(id)); });
    if (SAFEARRAY* array = Kesh::NewTextsArray(ids)) {
      cimLayer->put_ExcludedObjectIDs(array);
      // The array belongs to this function and is freed whether or not the layer accepted it.
      SafeArrayDestroy(array);
    }
  }
}

void ReadServiceLayerProperties(JSONWebConverter& converter, const JSONObj& layer,
                                ICIMServiceLayerDefinition* cimLayer) {
  // WMS and map service layers take their sublayers from readers of their own.
  ComPtr<ICIMDataConnection> connection;
  // The connection is fetched once and decides both tests. Without a layer or a readable
  // connection it stays null, and for a connection of any other type nothing is read here.
  if (cimLayer && cimLayer->get_DataConnection(connection.GetAddressOf()) == S_OK &&
      Kesh::As<ICIMQVSServiceConnection>(connection.get()))
    ReadMapServiceLayerProperties(converter, layer, cimLayer);
  if (Kesh::As<ICIMWMSServiceConnection>(connection.get())) ReadWMSLayerProperties(converter, layer, cimLayer);
}

}  // namespace ovra
