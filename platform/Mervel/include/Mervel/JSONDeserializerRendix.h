// Reading renderer JSON of a request back into CIM renderers: "simple", "uniqueValue"
// and "classBreaks" renderers with the classic simple symbols ("ovraSMS", "ovraSLS",
// "ovraSFS"), made as classic renderers and turned into CIM by the classic-to-CIM
// converter.
#pragma once

#include <string>
#include <utility>

#include <ole/comptr.h>

#include <Carto/ColorRamps.h>
#include <Formix/Geometry.h>
#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/Table.h>

namespace Kesh {

class JSONDeserializerRendix {
 public:
  // Callers may hand the JSON text they read from; the reader reads objects only.
  explicit JSONDeserializerRendix(const wchar_t* /*text*/ = nullptr) {}

  // The base that relative paths and URLs of the JSON read are resolved against; empty by default.
  const std::wstring& BaseUri() const { return baseUri_; }
  void SetBaseUri(std::wstring baseUri) { baseUri_ = std::move(baseUri); }
  // The repository that receives the binary references of what is read (null clears it).
  void SetRepository(ICIMRepository* repository) { repository_ = repository; }
  ICIMRepository* Repository() const { return repository_.get(); }
  // The options CIM JSON is read with: a set holding "Translator" (an ICIMJSONTranslator
  // prepared for the version the JSON was written in) has every CIM JSON this reader reads
  // brought into the platform's form first. The reader keeps the set; null clears it.
  void SetConversionOptions(IPropertySet* options) { conversionOptions_ = options; }
  IPropertySet* ConversionOptions() const { return conversionOptions_.get(); }
  // Tidies a bookmark or view extent in place: bounds that are not finite leave it empty, and
  // min and max are put in order. Null is allowed.
  static void ClearnBookmarkExtent(IEnvelope* envelope);
  // The polygons array of a scene layer's modification resource, a local JSON file at `fullPath`;
  // null when it cannot be read, is larger than c_maxModificationResourceBytes, nests deeper than
  // c_maxModificationResourceDepth or is no JSON array.
  static ComPtr<IJSONArray> GetModificationResource(const std::wstring& fullPath);
  static constexpr size_t c_maxModificationResourceBytes = 8u << 20;
  static constexpr int c_maxModificationResourceDepth = 32;

  // Fills `labelClass` from web label-class JSON for features of `geometryType`: its
  // expression, where clause, scales, name and priority, and standard and Corvane
  // placement properties that give the placement members back, and the text symbol of its
  // "symbol" (embedded CIM or "ovraTS"; one that does not read sets none). A member of the wrong
  // type or an unknown literal counts as absent. E_POINTER without `json` or
  // `labelClass`; E_FAIL when a placement object cannot be made. `flags` is kept for
  // callers and not read.
  HRESULT CreateCIMLabelProperties(IJSONObject* json, LONG flags, LONG geometryType, ICIMLabelClass* labelClass) const;

  // A new symbol reference of symbol JSON: an embedded CIM symbol or symbol reference
  // ("type" "CIM...", read by the CIM serializer with its depth limit) or a web picture
  // marker ("ovraPMS": its "imageData" as a data URL of its "contentType", "height" as the
  // size, "angle", "xoffset", "yoffset"). E_POINTER without `reference` or `json`;
  // E_INVALIDARG for other types, CIM text that reads to no symbol, a picture marker
  // without picture bytes (a "url" is never fetched) or without a positive size.
  // `resources` is kept for callers.
  HRESULT CreateCIMSymbolReference(IJSONObject* json, ICIMSymbolReference** reference,
                                   IUnknown* resources = nullptr) const;

  // A web "colorInfo" visual variable as a CIM colour visual variable: "field",
  // "normalizationField", "valueExpression" (with its title), and "stops" (non-decreasing finite
  // values with colours; at most 256) or "colors" over "minDataValue".."maxDataValue"; the data
  // range goes to the minimum and maximum value and the colours to a linear ramp (one or two
  // colours) or a multipart ramp weighted by the stops' spacing. S_FALSE, null, for JSON of
  // another "type"; E_INVALIDARG for stops or colours that do not read; E_POINTER without JSON or
  // output.
  static HRESULT CreateCIMColorInfo(IJSONObject* json, ICIMColorVisualVariable** variable);
  // A web "sizeInfo" visual variable as a CIM size visual variable: "stops" (finite values, non-
  // negative sizes, at most 256) become the stop values and sizes with the range of their ends;
  // else "minSize", "maxSize", "minDataValue", "maxDataValue" as numbers (all four unless a real-
  // world "valueUnit" is given); "valueUnit", "field", "normalizationField", "target" and
  // "valueExpression". `renderer` is kept for callers. S_FALSE, null, for another "type";
  // E_INVALIDARG for values that do not read; E_POINTER without JSON or output.
  HRESULT CreateCIMSizeInfo(IJSONObject* json, ICIMRenderer* renderer, ICIMSizeVisualVariable** variable) const;
  // A web "transparencyInfo" ("field", "normalizationField", "valueExpression", and "stops": ascending
  // finite values with transparencies from 0 to 100, at least one and at most 256) as a CIM
  // transparency visual variable, and a web "rotationInfo" ("field" or "valueExpression",
  // "rotationType" "geographic" (the default) or "arithmetic"; an "axis" other than "heading" does
  // not show on a map) as a CIM rotation visual variable about Z. S_FALSE, null, for another
  // "type"; E_INVALIDARG for what does not read; E_POINTER without JSON or output.
  static HRESULT CreateCIMTransparencyInfo(IJSONObject* json, ICIMTransparencyVisualVariable** variable);
  static HRESULT CreateCIMRotationInfo(IJSONObject* json, ICIMRotationVisualVariable** variable);
  // A renderer's "visualVariables" (colour, size, transparency and rotation entries, in order) as
  // its visual variables. E_INVALIDARG for an entry of another kind or one that does not read, or
  // a renderer that takes none; E_POINTER without JSON or renderer.
  HRESULT ReadVisualVariables(IJSONArray* json, ICIMRenderer* renderer) const;

  // The CIM renderer of `json` for features of `geometryType` (kept for the caller's
  // checks; the symbols say what they draw), with the "visualVariables" of a simple,
  // unique-value or class-breaks renderer (`ReadVisualVariables`). E_POINTER without
  // `renderer`; E_INVALIDARG, `*renderer` null, for another renderer type, a missing or
  // unreadable symbol or visual variable, picture symbols (their pictures are never fetched),
  // embedded CIM symbols, value expressions and normalisation, which this reader does not take.
  HRESULT CreateCIMRendererEx(IJSONObject* json, LONG geometryType, ICIMRenderer** renderer) const;
  // Renderer and label-class JSON in their own CIM form ("type" "CIM..."), as advanced layer
  // definitions write them, read by the CIM serializer. E_POINTER without JSON or output;
  // E_INVALIDARG for text that reads to no object of the kind. `options`: conversion options
  // as SetConversionOptions takes them (the members read with their reader's own); the
  // translator's failure is returned.
  static bool IsCIMForm(IJSONObject* json);
  static HRESULT ReadCIMRenderer(IJSONObject* json, ICIMRenderer** renderer, IPropertySet* options = nullptr);
  static HRESULT ReadCIMLabelClass(IJSONObject* json, ICIMLabelClass** labelClass, IPropertySet* options = nullptr);
  // Any CIM object in its own JSON form ("type" "CIM..."), read by the CIM serializer.
  // E_POINTER without output; E_INVALIDARG for JSON of another form or that reads to nothing.
  static HRESULT CreateCIMObjectFromJSON(IJSONObject* json, IUnknown** object, IPropertySet* options = nullptr);
  // The CIM JSON text of `json`, brought through the translator of `options` when they
  // hold one (the caller's JSON is left as it is). E_POINTER without JSON or text.
  static HRESULT TranslatedCIMText(IJSONObject* json, IPropertySet* options, std::wstring* text);
  // A web text symbol ("ovraTS": "color", "font" family, size, style and weight, the
  // alignments, "haloColor" with a positive "haloSize") as a CIM text symbol. E_POINTER
  // without JSON or output; E_INVALIDARG for another type.
  static HRESULT ReadWebTextSymbol(IJSONObject* json, ICIMSymbolReference** reference);
  // The same for renderer JSON that may end in the extrusion of polygons (`geometryType` 4): one
  // "visualVariables" entry {"type": "sizeInfo", "valueExpression": text, "valueUnit": text} and
  // nothing else, which becomes `*extrusion` (extruded from the base by the expression) and whose
  // unit, when given and not "unknown", sets `*realWorldSizes`. Without "visualVariables" the
  // renderer is read as above, with no extrusion and VARIANT_FALSE. E_POINTER for a null out
  // pointer; E_INVALIDARG, all outputs cleared, for any other visual variable.
  HRESULT CreateCIMRendererEx(IJSONObject* json, LONG geometryType, ICIMRenderer** renderer,
                              VARIANT_BOOL* realWorldSizes, ICIMExtrusion** extrusion) const;

  // The editing templates of layer or table JSON of a feature service: every entry of its
  // "templates" and then of the "templates" of each of its "types", in order, as a CIM row
  // template with the entry's "name" and "description" and the "attributes" of its
  // "prototype" as default values. S_OK with a null list when there are none. E_POINTER
  // without `json` or `templates`; E_INVALIDARG, nothing handed out, for an entry that is
  // no object or whose "prototype" or "attributes" is there but no object.
  // `subtypeCode` is kept for callers and not read.
  HRESULT CreateCIMEditingTemplates(IJSONObject* json, LONG subtypeCode, IArrayOfCIMEditingTemplate** templates) const;

  // A classic symbol (ISimpleMarkerSymbol, ISimpleLineSymbol or ISimpleFillSymbol) of
  // symbol JSON; E_INVALIDARG for anything else.
  static HRESULT CreateClassicSymbol(IJSONObject* json, IUnknown** symbol);

  // The ramp generated renderers take when their request brings none: `count` colours
  // (at least 1) walking the hue from a warm red to a violet, made and ready to read.
  // E_POINTER without `ramp`; E_FAIL when the ramp cannot be made.
  HRESULT CreateDefaultColorRamp(LONG count, IColorRamp** ramp) const;

  // Classifies the rows of `table` that `filter` selects (null: all) after the
  // classification definition `definition` and writes the renderer into `answer`:
  // {"type": "uniqueValueDef", "uniqueValueFields": [1 to 3 names], "fieldDelimiter"} gives
  // {"type": "uniqueValue", "field1".."field3", "fieldDelimiter", "uniqueValueInfos":
  // [{"value", "label", "description", "count"}]} over at most `maxSampleSize` rows (0 or
  // below: all); {"type": "classBreaksDef", "classificationField", "classificationMethod"
  // (the "ovraClassify..." names), "breakCount", "normalizationType", "normalizationField",
  // "standardDeviationInterval"} gives {"type": "classBreaks", "field",
  // "classificationMethod", "normalizationType", "normalizationField", "minValue",
  // "classBreakInfos": [{"classMaxValue", "label", "description"}]}. A "baseSymbol" is
  // copied into every class as its "symbol". `layer` is not read. E_POINTER without
  // `definition`, `table` or `answer`; E_INVALIDARG with `restMessage` for a definition
  // that cannot be read (and `errorText` naming it); E_FAIL with both when the data
  // gives no classes.
  static HRESULT ConvertRendererDefToRendererJSON(IJSONObject* definition, IUnknown* layer, ITable* table,
                                                  IQueryFilter* filter, IJSONObject* answer, BSTR* errorText,
                                                  BSTR* restMessage, LONG maxSampleSize);

  // Web map layer readers.

  // Web popup JSON ("title", "fieldInfos" with their "visible" flags, "mediaInfos",
  // "expressionInfos") as the layer's or the table's popup info. A member of the wrong kind
  // counts as absent. E_POINTER without JSON or target; E_FAIL when the popup info cannot be
  // made; the target keeps what it had then.
  HRESULT ReadPopupInfo(IJSONObject* json, ICIMLayerDefinition* layer) const;
  HRESULT ReadPopupInfo(IJSONObject* json, ICIMStandaloneTableDefinition* table) const;
  // Map service sublayers: the popup JSON as a new popup info of the sublayer; time options
  // ("useTime", "timeDataCumulative", "timeOffset", "timeOffsetUnits" as a time units literal)
  // as its time options; floor information ("floorField") as its floor filter settings (filter
  // type 3). E_POINTER without JSON or sublayer; S_FALSE, nothing set, for an empty object.
  HRESULT ReadPopupInfo(IJSONObject* json, ICIMServiceSubLayer* sublayer) const;
  static HRESULT ReadTimeOptions(IJSONObject* json, ICIMServiceSubLayer* sublayer);
  static HRESULT ReadFloorInfo(IJSONObject* json, ICIMServiceSubLayer* sublayer);
  // The layer JSON's "blendMode" (web names such as "multiply", "color-burn") as the layer's
  // blending mode ("Multiply", "ColorBurn"); "normal" gives "None". Absent or unknown: S_FALSE,
  // nothing set.
  HRESULT ReadBlendingMode(IJSONObject* layerJSON, ICIMLayerDefinition* layer) const;
  // The layer definition's "elevationInfo" ("mode", "offset", "featureExpressionInfo".
  // "expression", "unit" code) on the ground surface `groundSurfaceId` as the layer's
  // elevation. Absent: S_FALSE, nothing set. `unit` (0: none) stands for an absent "unit".
  HRESULT CreateLayerElevation(ICIMLayerDefinition* layer, IJSONObject* layerDefinition,
                               const wchar_t* groundSurfaceId, LONG unit) const;
  // Web "labelingInfo" entries (objects) as label classes for `geometryType`; entries that do
  // not read are left out. S_FALSE with a null array when none read.
  HRESULT CreateCIMLabelClasses(IJSONArray* json, LONG geometryType, IArrayOfCIMLabelClass** labelClasses) const;
  // Web "orderBy" entries ({"field", "order": "asc" | "desc"}) as sort keys; entries without a
  // field are left out. S_FALSE with a null array when none read.
  HRESULT CreateFeatureDrawingOrderArray(IJSONArray* json, IArrayOfCIMOrderByInfo** order) const;
  // A web "featureReduction" of "type" "cluster" (any case) as the layer's cluster reduction,
  // enabled: "clusterRadius" (the web's is twice the CIM's), "visibilityInfo" of "type" "scale"
  // with its "maxScale", "showLabels", "drawingInfo"."labelingInfo" (of points), "popupEnabled",
  // "popupInfo"; its renderer a simple one with a copy of the symbol of the layer's simple
  // renderer and, with "clusterMinSize" (and "clusterMaxSize"), a size visual variable of
  // "cluster_count" between them (the minimum alone fixes the size). S_FALSE, nothing set, for another type (the map engine draws
  // clusters only); E_INVALIDARG for a radius or size that is negative or not finite; E_POINTER
  // without layer or JSON.
  HRESULT ReadFeatureReduction(ICIMGeoFeatureLayerDefinition* layer, IJSONObject* json) const;

 private:
  std::wstring baseUri_;
  ComPtr<ICIMRepository> repository_;
  ComPtr<IPropertySet> conversionOptions_;
};

}  // namespace Kesh
