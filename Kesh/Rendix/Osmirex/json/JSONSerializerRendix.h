// The JSON serializer of the service's REST resources: built on the stack for one
// request, configured by an option set, writing geometries through its geometry JSON
// converter, with the options that decide how symbols are embedded. It holds the service
// documents, the colour, symbol and text symbol writers and the renderer writers.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include <Formix/Geometry.h>
#include <Formix/JSONConverterGeometry.h>
#include <Formix/SpatialReference.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/TimeObjects.h>
#include <Servimo/MEMap.h>
#include <Servimo/CXMapView.h>
#include <Tabulon/Indexes.h>
#include <Tabulon/Object3DUtility.h>
#include <Tabulon/RelationshipClass.h>
#include <ole/comptr.h>

class DynamicMapService;

namespace ovra {

class Osmirex;
struct ServiceInstance;

class JSONSerializerRendix {
 public:
  JSONSerializerRendix();
  JSONSerializerRendix(const JSONSerializerRendix&) = delete;
  JSONSerializerRendix& operator=(const JSONSerializerRendix&) = delete;

  // Holds on to the set and reads "TARGETCIMVERSION" (text) and "WriteCIMSybolsToWebmaps"
  // (true only for -1) from it now; values of another type change nothing. E_POINTER
  // without a set.
  HRESULT SetOptions(IPropertySet* options);
  const BString& TargetCimVersion() const { return targetCimVersion_; }
  void SetTargetCimVersion(const wchar_t* version) { targetCimVersion_ = BString(version ? version : L""); }
  bool WriteCimSymbols() const { return writeCimSymbols_; }
  IJSONConverterGeometry* GeometryConverter() const { return geometry_.get(); }

  // The envelope's members (precision -1, with its spatial reference) into `into`.
  HRESULT WriteEnvelope(IEnvelope* envelope, IJSONObject* into) const;
  // The spatial reference's members into `into`.
  HRESULT WriteSpatialReference(ISpatialReference* reference, IJSONObject* into) const;
  // The unit's members into `into`, by the converter's unit writer.
  HRESULT WriteUnit(IUnit* unit, IJSONObject* into) const;

  // The service root document of the instance's map, appended to `out`: names and
  // description, layer and table summaries, spatial reference and extents, units,
  // formats, the capability list unchanged and the fixed feature flags. E_INVALIDARG
  // without an instance or object; E_FAIL when the map cannot be described.
  HRESULT QueryJSONMapService(Osmirex* object, ServiceInstance* instance, const wchar_t* capabilities,
                              IJSONObject* out) const;

  // --- Options, symbols and text symbols ------------------------------------------------
  virtual ~JSONSerializerRendix();

  // Portal version "major.minor" (10.3, 11.2.1, 9., .5); E_INVALIDARG for an empty text,
  // one without a point or a number beyond 32 bits, the version unchanged.
  HRESULT SetPortalVersion(BSTR version);
  LONG PortalVersionMajor() const { return portalVersionMajor_; }
  LONG PortalVersionMinor() const { return portalVersionMinor_; }
  // The option set for embedded CIM symbols, built on first need and then kept; with a
  // target CIM version it carries the version translator. Nothing for null arguments or
  // a supplied set that is none; E_OUTOFMEMORY when the default set cannot be named.
  HRESULT GetAdvancedSymbolSerializationOptions(IJSONObject* json, IPropertySet** options);

  // One symbol reference as web JSON into `target`: embedded CIM (translated to the
  // target CIM version), a web style reference for scene symbols, or the classic 2D
  // symbol. S_FALSE when the classic conversion simplified the symbol.
  HRESULT QueryJSONSymbol(LONG geometryType, ICIMSymbolReference* reference, IJSONObject* target,
                          bool embedCIMSymbol = false, bool skipMarkerConversion = false, bool sceneSymbol = false,
                          bool simpleMarkerFallback = false, bool extrudePolygons = false);
  // A text symbol: "ovraTS" (web map), "LabelSymbol3D" (web scene) or its CIM JSON.
  HRESULT QueryJSONTextSymbol(ICIMSymbolReference* textSymbol, bool writeCIMTextSymbols, IJSONObject* symbolJSON);
  // The "alternateSymbols" of a class, or null when nothing is to be written.
  ComPtr<IJSONArray> QueryJSONAlternateSymbols(IArrayOfCIMSymbolReference* symbolReferences, LONG geometryType,
                                               bool cimSymbols, bool sceneSymbols, bool lastOption);

  // --- Web scene symbols ------------------------------------------------------------------
  // The 3D writer for the symbol's kind and the geometry type (0 takes the symbol's own):
  // meshes, points, polygons (extruded with `extrudePolygons`) and polylines; E_FAIL when
  // none applies.
  HRESULT QueryJSONSymbol3D(LONG geometryType, ICIMSymbolReference* reference, IJSONObject* target,
                            bool extrudePolygons);
  // "LineSymbol3D" with one "Line" or "Path" layer; E_INVALIDARG for a missing argument.
  HRESULT QueryJSONLineSymbol3D(ICIMSymbolReference* reference, IJSONObject* target);
  // One "Line" or "Path" layer; S_FALSE (nothing written) for a symbol without a colour.
  HRESULT QueryJSONLineSymbolLayer3D(ICIMSymbolReference* reference, IJSONObject* layer);
  // Flat "PolygonSymbol3D": a "Fill" layer with material, pattern and outline, or a
  // "Water" layer.
  HRESULT QueryJSONPolygonSymbol3D(ICIMSymbolReference* reference, LONG geometryType, IJSONObject* target);
  // "PointSymbol3D" with one "Icon" or "Object" layer; S_FALSE for an "Object" symbol of
  // several layers. The symbol is only read.
  HRESULT QueryJSONPointSymbol3D(ICIMSymbolReference* reference, IJSONObject* json);
  // "PolygonSymbol3D" with one "Extrude" layer, and "MeshSymbol3D" with one "Fill" layer.
  HRESULT QueryJSONExtrudedPolygonSymbol3D(ICIMSymbolReference* reference, IJSONObject* json);
  HRESULT QueryJSONMeshSymbol3D(ICIMSymbolReference* reference, IJSONObject* json);
  // One glTF marker as a web style's "Object" layer. `anchorPoint` gets the marker's
  // anchor point when the caller has to place it itself. E_NOTIMPL for other layers.
  HRESULT QueryJSONObjectSymbolLayer(ICIMSymbolLayer* layer, bool relativeAnchor, IJSONObject* json,
                                     IPoint** anchorPoint);

  // 0 web map, 1 web scene, 2 mobile map (embeds CIM symbols), 3 mobile scene.
  LONG outputMode = 0;
  // Set whenever a CIM symbol was embedded; never cleared.
  bool wroteCIMSymbols = false;
  // Asked for a substitute of each scene symbol about to be written (a web style hands out
  // its own reference to the symbol); a substitute that differs is written instead. Optional.
  ComPtr<IUnknown> symbolResolver;

  // --- Renderers and their visual variables ---------------------------------------------
  // The web "renderer" object of any 2D CIM renderer: visual variables first, then the
  // renderer kind's members, then "visualVariables". S_FALSE when the renderer is of no
  // kind web JSON knows (`unsupported` is set); E_POINTER without an output.
  HRESULT QueryJSONRenderer(LONG geometryType, IUnknown* dataObject, const ServerLogger* logger,
                            IUnknown* renderer, IJSONObject* output, unsigned char* unsupported,
                            bool cimSymbols, bool scene, bool unqualify, const wchar_t* extrusionExpression,
                            LONG presetLayerType);
  HRESULT QueryJSONSimpleRenderer(LONG geometryType, const ServerLogger* logger, IUnknown* renderer,
                                  IJSONObject* output, bool cimSymbols, bool scene, bool extrudePolygons);
  HRESULT QueryJSONUniqueValueRenderer(LONG geometryType, IUnknown* dataObject, const ServerLogger* logger,
                                       IUnknown* renderer, IJSONObject* output, unsigned char* unsupported,
                                       bool cimSymbols, bool scene, bool unqualify, bool hasColorVariable,
                                       bool extrudePolygons);
  HRESULT QueryJSONClassBreaksRenderer(LONG geometryType, IUnknown* dataObject, const ServerLogger* logger,
                                       IUnknown* renderer, IJSONObject* output, unsigned char* unsupported,
                                       bool cimSymbols, bool scene, bool unqualify, bool hasColorVariable,
                                       bool extrudePolygons);
  HRESULT QueryJSONProportionalRenderer(LONG geometryType, IUnknown* dataObject, const ServerLogger* logger,
                                        IUnknown* renderer, IJSONObject* output, unsigned char* unsupported,
                                        bool cimSymbols, bool scene, bool unqualify, bool hasColorVariable);
  HRESULT QueryJSONHeatmapRenderer(LONG geometryType, IUnknown* dataObject, const ServerLogger* logger,
                                   IUnknown* renderer, IJSONObject* output, unsigned char* unsupported,
                                   bool cimSymbols, bool scene, bool unqualify);
  HRESULT QueryJSONDotDensityRenderer(IUnknown* dataObject, const ServerLogger* logger, IUnknown* renderer,
                                      IJSONObject* output, unsigned char* unsupported, bool, bool, bool);
  void QueryJSONPieChartRenderer(ICIMChartRenderer* renderer, IJSONObject* output, unsigned char* unsupported);
  HRESULT QueryJSONDictionaryRenderer(LONG geometryType, const ServerLogger* logger, IUnknown* renderer,
                                      IJSONObject* output, unsigned char* unsupported);
  // A rule renderer as "uniqueValue" on the rule-id field, one entry per rule. E_POINTER
  // without an output; S_FALSE, nothing written, when the layer has no rule renderer or a
  // part (rule class, rule-id field, rules, converter) is missing.
  HRESULT QueryJSONRuleRenderer(LONG geometryType, const ServerLogger* logger, IMELayer* layer,
                                IJSONObject* output, bool cimSymbols);
  // A point-cloud renderer of one of the four kinds as a new object in `out`. E_POINTER
  // for a missing argument, E_FAIL (out untouched) for other renderers.
  HRESULT QueryJSONPointCloudRenderer(IUnknown* renderer, IJSONObject** out) const;
  // The properties the four kinds share; false, nothing written, for a missing argument.
  static bool QueryJSONPointCloudRendererProps(ICIMPointCloudRenderer* renderer, IJSONObject* json);
  // --- Layer charts -----------------------------------------------------------------------
  // The statistics query of one chart series, the output name of each field and statistic
  // (key: field then statistic type, as the series spells them) and the object-id field
  // that COUNT of an empty field stands for.
  struct ChartSeriesQuery {
    ComPtr<IJSONObject> query;
    std::map<std::wstring, std::wstring> outputNames;
    std::wstring objectIdFieldName;
    // The "y" text of a field: its output name when it has one, else the field itself.
    std::wstring YText(const std::wstring& field, const std::wstring& statisticType) const;
  };
  // Chart symbols as "ovraSLS", "ovraSFS", "ovraSMS" and "ovraTS"; null for a null symbol.
  static ComPtr<IJSONObject> QueryJSONChartLineSymbol(ICIMChartLineSymbol* symbol);
  static ComPtr<IJSONObject> QueryJSONChartFillSymbol(ICIMChartFillSymbol* symbol);
  static ComPtr<IJSONObject> QueryJSONChartMarkerSymbol(ICIMChartMarkerSymbol* symbol);
  static ComPtr<IJSONObject> QueryJSONChartTextSymbol(ICIMChartTextSymbol* symbol, const wchar_t* text);
  // "ovraSLSNull" for a hidden line, else the style's name ("" for unknown styles).
  static const wchar_t* ChartLineStyleName(LONG lineStyle, bool visible);
  // "intlOptions" of a number format (any interface of it), or null for none.
  static ComPtr<IJSONObject> QueryJSONChartIntlOptions(IUnknown* numberFormat);
  // {"type": "chartOverlay", "created", "visible", "symbol"} ("symbol" null without one).
  static ComPtr<IJSONObject> QueryJSONChartOverlay(VARIANT_BOOL created, VARIANT_BOOL visible, IJSONObject* symbol);
  // {"type": "sizeScale", "minSize", "maxSize", "field"}; sizes that are no numbers are left out.
  static ComPtr<IJSONObject> QueryJSONChartSizeScale(const wchar_t* field, double minimumSize, double maximumSize);
  // Names of the chart enumerations; values outside a table give "" (legend: "right").
  static const wchar_t* ChartLegendPositionName(LONG value);
  static const wchar_t* ChartNullPolicyName(LONG value);
  static const wchar_t* ChartStackedTypeName(LONG value);
  static const wchar_t* ChartTimeAggregationName(LONG value);
  static const wchar_t* ChartTransformationName(LONG value);
  // E_POINTER without series or result; E_OUTOFMEMORY when a JSON part cannot be made.
  // `table` (may be null) gives the object-id field name.
  static HRESULT QueryJSONChartSeriesQuery(ICIMChartSeries* series, ITable* table, ChartSeriesQuery* result);
  // {"type": "chartText", "visible", "content"}; null for a null text symbol.
  static ComPtr<IJSONObject> QueryJSONChartText(ICIMChartTextSymbol* symbol, const wchar_t* text, VARIANT_BOOL visible);
  // {"type": "chartGuide", ...}; null for a null guide. A time, label or style that cannot be
  // read is left out.
  static ComPtr<IJSONObject> QueryJSONChartGuide(ICIMChartGuide* guide);
  // The chart document of one chart of a layer or table (`definition`, may be null), or null
  // when the chart's fields do not fit the data, a series is of no known kind, or the
  // document cannot be made.
  static ComPtr<IJSONObject> QueryJSONCharts(ICIMDefinition* definition, ICIMChart* chart);
  // {"expression", "title"}, or null for no info or an empty expression.
  static ComPtr<IJSONObject> QueryJSONExpressionInfo(ICIMExpressionInfo* info);
  // A CIM symbol of the class holding only `layer`, in a new symbol reference.
  static ComPtr<ICIMSymbolReference> CreateSingleLayerSymbolReference(REFCLSID symbolClass, ICIMSymbolLayer* layer);
  // The "visualVariables" of a pie chart renderer, or null.
  static ComPtr<IJSONArray> QueryJSONPieChartSizeInfo(ICIMChartRenderer* renderer);
  // Legend order of a renderer or variable: "legendOptions"."order".
  static void WriteLegendOrder(IJSONObject* object, VARIANT_BOOL ascending);
  // The delimiter that occurs in none of the groups' field values; false when all do.
  static bool ChooseFieldDelimiter(IArrayOfCIMUniqueValueGroup* groups, BString* delimiter);
  // Whether a renderer field may be written for the layer's data (joined tables: only
  // fields of the innermost source table, renamed to their unqualified form).
  static bool CheckRendererField(IUnknown* dataObject, BString* field, bool unqualify);
  HRESULT QueryJSONRelationshipAuthoringInfo(ICIMUniqueValueRenderer* renderer, IJSONObject* output) const;
  HRESULT QueryJSONColorRamp(ICIMColorRamp* ramp, LONG classCount, IJSONObject** out) const;

  // Visual variables and the parts the dispatch shares between them.
  HRESULT QueryJSONSizeInfo(ICIMSizeVisualVariable* variable, IJSONObject* object) const;
  HRESULT QueryJSONTransparencyInfo(ICIMTransparencyVisualVariable* variable, IJSONObject* object) const;
  HRESULT QueryJSONRotationInfo(ICIMVisualVariableInfo* info, LONG rotationType, const wchar_t* axis,
                                IJSONObject* object) const;
  HRESULT QueryJSONColorInfo(ICIMColorVisualVariable* variable, IJSONObject* object, bool withValues,
                             LONG presetLayerType) const;
  void AppendColorRampStops(ICIMColorRamp* ramp, const wchar_t* field, double start, double end,
                            IJSONArray* stops, bool withValues) const;
  HRESULT QueryJSONProportionalSizeInfo(ICIMProportionalRenderer* renderer, IUnknown* dataObject,
                                        IJSONObject* object, bool unqualify, bool scene,
                                        ICIMSizeVisualVariable* variable) const;
  static BString UnbracketFieldName(const wchar_t* field);
  static HRESULT WriteVisualVariableSliderInfo(ICIMVisualVariableAuthoringInfo* info, IJSONObject* object,
                                               const wchar_t* type);
  static HRESULT AddVisualVariableAuthoringInfo(IJSONObject* renderer, IJSONObject* entry);
  static HRESULT WriteVisualVariableLegendOptions(ICIMVisualVariableAuthoringInfo* info, IJSONObject* legend,
                                                  bool forceShow);
  static HRESULT AddProportionalSizeAuthoringInfo(ICIMProportionalRenderer* renderer, IJSONObject* authoringInfo);

  // --- Service root document and the parts the layer and table documents share ------
  // The root's layer entry of one engine layer: E_POINTER for a missing input, S_FALSE
  // (nothing written) for an invalid layer. `parent` is the map's layer container for a
  // top-level layer, else the group layer.
  HRESULT QueryJSONRootLayerEntry(ServiceInstance* instance, IMELayer* layer, IMELayerContainer* parent,
                                  IJSONObject* entry) const;
  // Appends the entries of the group's sublayers to `layers`, depth first. Nested groups
  // are walked with a stack of their own, so any depth is written.
  HRESULT AddJSONRootSubLayers(ServiceInstance* instance, IMELayerContainer* group, IJSONArray* layers) const;
  // The root's "singleFusedMapCache", "tileInfo" and "storageInfo" from a cache description
  // (an ICacheDescriptionInfo holder, or null for a map without a tile cache).
  void WriteRootTileInfo(IUnknown* cacheDescription, IJSONObject* root) const;
  // The root's "timeInfo" for a time-aware map whose definition has time properties.
  void WriteRootTimeInfo(IMEMap* map, ICIMMapDefinition* definition, IJSONObject* root) const;
  // [start, end] in milliseconds since 1970: S_FALSE without an extent, E_POINTER without
  // an array, E_FAIL when the start or the end is missing (nothing appended).
  static HRESULT AppendJSONTimeExtent(ITimeExtent* extent, IJSONArray* out);
  // The active range name of the first engine layer of the map (empty when it has none).
  static void GetActiveRangeName(IMEMap* map, BString& name);
  // Whether any layer, else any standalone table, of the map has archived data.
  static bool HasArchivedData(IMEMap* map, const DynamicMapService* engine);

  // Time: units literal ("ovraTimeUnitsDays" ...; "ovraTimeUnitsUnknown" outside 1..10).
  static BString GetTimeUnitsName(long units);
  // {"timeZone", "respectsDaylightSaving"}: S_FALSE for a null reference, E_POINTER
  // without an object.
  static HRESULT QueryJSONTimeReference(ITimeReference* reference, IJSONObject* out);
  // "timeExtent" of a layer's "timeInfo": S_FALSE when an input is null or the layer does
  // not use time; the array, or null when the extent lacks a start or an end.
  static HRESULT QueryJSONTimeExtent(IJSONObject* timeInfo, ICIMTimeDimension* time);
  // "dateFieldsTimeReference" (`preferred` false) or "preferredTimeReference" of the
  // service instance into a layer or table document.
  static void QueryJSONDateFieldsTimeReference(IJSONObject* out, const ServiceInstance* instance, bool preferred,
                                               bool suppressPreferred);

  // Extents: the map's full extent (the definition's own, else the engine map's; with
  // `unionOfLayers` the union of the layers' data extents in the map's spatial reference).
  // S_OK, nothing set, for a null map; E_FAIL for a union without a layer container.
  HRESULT QueryMapFullExtent(IMEMap* map, IEnvelope** extent, bool unionOfLayers) const;
  // The layer's "extent" (replacing one already there) with its "spatialReference",
  // projected into `reference`; S_FALSE for a null object or layer.
  HRESULT QueryJSONExtent(IJSONObject* out, IMELayer* layer, ISpatialReference* reference) const;
  // The envelope's members except its own spatial reference, then a member object
  // "spatialReference" holding `reference`.
  HRESULT WriteEnvelopeWithReference(IEnvelope* envelope, ISpatialReference* reference, IJSONObject* into) const;

  // Ranges: [lower, upper] (NaN as null), or null for a null range.
  static ComPtr<IJSONArray> QueryJSONRangeExtent(ICIMValueRange* range);
  static ComPtr<IJSONArray> QueryJSONRangeExtent(double lower, double upper);
  // One "rangeInfos" entry, or null for a null range definition.
  static ComPtr<IJSONObject> QueryJSONRangeInfos(ICIMLayerRange* range);
  // One "parameterInfos" entry, or null for a null parameter or when no JSON object can be made.
  static ComPtr<IJSONObject> QueryJSONParameterInfo(ICIMQueryParameter* parameter);
  // "mapRangeInfo" of the map over its member definitions (layers and tables, read by
  // index): null when an input is null or no member has an active range name.
  static ComPtr<IJSONObject> QueryJSONMapRangeInfo(ICIMMapDefinition* map, IArrayOfCIMDefinition* members);
  // The active range name of a layer or table definition (empty when it has none).
  static BString ActiveRangeNameOf(IUnknown* member);

  // "Raster Layer", "Network Analysis Layer" for "NALayer" (any case), else the engine
  // layer's type text. `layer` is never null.
  static void GetLayerTypeName(IMELayer* layer, BString& name);

  // --- Layer and table documents, data schema ---------------------------------------------
  // The layers-resource options: one byte each, 0 false, any other value true.
  struct LayerOptions {
    unsigned char returnAdvancedSymbols = 0;
    unsigned char rendererFlag = 0;
    unsigned char limitToLeftTable = 0;
    unsigned char returnDomainNames = 0;
    unsigned char returnAdvancedLayerDefinition = 0;
    unsigned char returnPbfFeatureEncodings = 0;
    unsigned char expose3DObjectLayers = 0;
  };
  // The document of one map layer into `out`. E_INVALIDARG without a layer, output,
  // instance or engine; S_FALSE, nothing written, for a layer the service leaves out;
  // E_FAIL when a feature layer yields no feature class (the members written so far
  // stay). `parent` is the container holding the layer (null for none); `view` (may be
  // null) gives the layer's current description; `layerInfos` (may be null) the per-layer
  // service settings by id.
  HRESULT QueryJSONLayer(ServiceInstance* instance, CXMapView* view, IMELayer* layer, IMELayerContainer* parent,
                         const ServerLogger* logger, const wchar_t* capabilities,
                         const std::map<long, ComPtr<IUnknown>>* layerInfos, IJSONObject* out,
                         const LayerOptions& options);
  // The document of one standalone table. E_POINTER without an instance, definition or
  // output; E_FAIL, nothing written, when the definition reaches no data table or the
  // service does not know the table.
  HRESULT QueryJSONTable(ServiceInstance* instance, ICIMStandaloneTableDefinition* table, const wchar_t* capabilities,
                         IJSONObject* out, bool limitToLeftTable, bool domainNamesOnly) const;
  // "cimVersion" from the option "TARGETCIMVERSION" (a non-empty text replaces an earlier
  // member); E_POINTER without an object.
  HRESULT QueryJSONCimVersion(IJSONObject* out) const;
  // "orderBy" of a feature layer definition (`layer` any CIM object; nothing for others).
  static void QueryJSONOrderByFields(IUnknown* layer, IJSONObject* out);
  // "displayFieldExpressionInfo" (a non-empty display expression) and "displayField".
  static void QueryJSONDisplayField(ICIMDisplayTableDefinition* definition, ITable* table, IJSONObject* out);

  // Fields in description order, then the indexes (`hasIndexes`: whether any was
  // written). S_FALSE, nothing written, when the definition reaches no data table;
  // E_POINTER without a fields array, indexes array or `hasIndexes`.
  static HRESULT QueryJSONFields(ServiceInstance* instance, ICIMDisplayTableDefinition* definition, IJSONArray* fields,
                                 IJSONArray* indexes, bool* hasIndexes, bool limitToLeftTable, bool domainNamesOnly,
                                 const wchar_t* geometryFieldName, IJSONObject* geometryField);
  // One field entry appended to `fields` (its "domain" when asked or enabled).
  static HRESULT QueryJSONLayerField(const DynamicMapService* engine, IJSONArray* fields, IField* field, ITable* table,
                                     const wchar_t* name, const wchar_t* alias, const wchar_t* geometryFieldName,
                                     bool domainNamesOnly, IJSONObject* geometryField);
  // A field entry without domain into `entry`; 0x80042616, nothing written, for a name
  // already in `written`.
  static HRESULT QueryJSONPlainField(IJSONObject* entry, IField* field, ICIMFieldDescription* description,
                                     std::set<std::wstring>& written, bool* isGeometry,
                                     const wchar_t* geometryFieldName, IJSONObject* geometryField);
  // The domain-name prefix of the workspace holding `fieldName` (empty unless the engine
  // prefixes domain names); E_POINTER without engine or table, E_FAIL when the holding
  // table is no dataset.
  static HRESULT GetFieldDomainNamePrefix(const DynamicMapService* engine, const wchar_t* fieldName, ITable* table,
                                          BString* prefix);
  static HRESULT GetPrefixedDomainName(const DynamicMapService* engine, const wchar_t* domainName, ITable* table,
                                       const wchar_t* fieldName, BString* name);
  // "indexes" entries of the definition's data table (and of its joined tables unless
  // `limitToLeftTable`); S_FALSE when the definition reaches no data table.
  static HRESULT QueryJSONIndexes(ICIMDisplayTableDefinition* definition, IJSONArray* indexes, bool limitToLeftTable);
  static HRESULT AppendTableIndexes(ITable* lookup, ITable* current, IJSONArray* indexes,
                                    IArrayOfCIMFieldDescription* descriptions, bool limitToLeftTable);
  // S_OK when written, S_FALSE when the index has a field that is not published.
  static HRESULT QueryJSONIndex(IIndex* index, IJSONObject* entry, IArrayOfCIMFieldDescription* descriptions,
                                ITable* current, ITable* lookup);
  // "types" and "subtypes" of the base table; S_OK when its subtype field is published,
  // S_FALSE without subtypes or with the subtype field hidden. The subtype field name and
  // the default code are handed out whenever the table has subtypes.
  static HRESULT QueryJSONTypesAndSubtypes(const DynamicMapService* engine, ICIMDisplayTableDefinition* definition,
                                           BString* subtypeFieldName, bool domainNamesOnly, IJSONArray* types,
                                           IJSONArray* subtypes, LONG* defaultSubtypeCode, const wchar_t* exclusion1,
                                           const wchar_t* exclusion2, const wchar_t* exclusion3);
  // The "relationships" entries of the layer or table `id` whose data `source` (an
  // IMETableDataSource) reaches.
  static void QueryJSONRelationships(ServiceInstance* instance, long id, IUnknown* source, IJSONArray* out);
  // The entries of one relationship class; false when the class is to be left out.
  static bool QueryJSONRelationshipClass(const DynamicMapService* engine, long id, IRelationshipClass* relationship,
                                         IJSONArray* entries, bool exactOriginOnly);
  // "attachmentProperties" and "attachmentFields" of a data source (IMETableDataSource);
  // the arrays are handed out only on S_OK.
  static HRESULT QueryJSONAttachmentProperties(IUnknown* source, bool exifInfoEnabled, IJSONArray** properties,
                                               IJSONArray** fields);
  // The "lodInfos" entries of a binning-capable layer (IMEBinningLayer) and whether it
  // supports levels of detail. E_FAIL without the binning interface, output array,
  // aggregation source, table or level-of-detail provider; S_OK, nothing appended, without
  // level-of-detail support.
  static HRESULT QueryJSONBinningReduction(IUnknown* layer, VARIANT_BOOL* supportsLOD, IJSONArray* lodInfos);

  // --- Labeling, cluster reduction and drawing information --------------------------------
  // One web label class: expression, placement members of the engine, where clause,
  // scales, name and priority. E_FAIL for a missing class, "FindLabel" in a script
  // expression or a script the converters refuse; the placement writer's failure.
  HRESULT QueryJSONLabelClass(int geometryKind, ICIMLabelClass* labelClass, bool useCorvane, bool convertExpression,
                              bool returnExtended, IJSONObject* labelClassJSON);
  // The label classes of a layer into `labelingInfo`. S_FALSE when nothing is labeled;
  // the first class that cannot be published ends the array with its HRESULT (the
  // classes before it stay, it leaves no element).
  HRESULT QueryJSONLabelingInfo(ICIMMapDefinition* map, ICIMFeatureLayerDefinition* layer, LONG geometryType,
                                bool writeCIMTextSymbols, bool returnExtended, bool writeCIMLabelClasses,
                                IJSONArray* labelingInfo);
  // The layer resource's entry: the layer's geometry type and the map definition (`map`).
  HRESULT QueryJSONLayerLabelingInfo(IMELayer* layer, IUnknown* map, bool returnAdvancedSymbols,
                                     bool returnAdvancedLayerDefinition, IJSONArray* labelingInfo);
  // The "featureReduction" object of an enabled cluster reduction, or null.
  void QueryJSONClusterReduction(IUnknown* layer, bool writeCIMTextSymbols, ComPtr<IJSONObject>& out);
  // "drawingInfo" and "featureReduction" of a layer document.
  void WriteLayerDrawingInfo(IMELayer* layer, ICIMGeoFeatureLayerDefinition* definition, ICIMMapDefinition* map,
                             LONG shapeType, double transparency,
                             const ServerLogger* logger, const LayerOptions& options, IJSONObject* out);

  // --- Layers resource lists and queryDomains ---------------------------------------------
  // Appends the documents of the container's layers to `layers`, depth first, each group
  // before its sublayers; a layer whose document is not S_OK is left out. Always S_OK.
  HRESULT AddJSONLayers(ServiceInstance* instance, IMELayerContainer* container, const ServerLogger* logger,
                        const wchar_t* capabilities, const std::map<long, ComPtr<IUnknown>>* layerInfos,
                        IJSONArray* layers, const LayerOptions& options);
  // The layer's 3D object information (its asset formats, field roles, hash algorithm and
  // asset tables). E_INVALIDARG for a null layer; S_OK, nothing written, for a layer of no
  // 3D objects or whose asset tables are not both published; the utility's failure.
  static HRESULT QueryJSONInfoFor3D(ServiceInstance* instance, IMELayer* layer, IJSONObject* out);
  // What the standalone-table walk of the layers resource shares between its tables.
  struct TableListState {
    ServiceInstance* instance = nullptr;
    const wchar_t* capabilities = nullptr;
    LayerOptions options;
    IJSONArray* tables = nullptr;
    HRESULT result = S_OK;  // the last table document's result
    ComPtr<I3DObjectUtility> utility;
    bool utilityFailed = false;
  };
  // Appends one table's document unless it serves 3D object layers (option 6 lists
  // all); a failed document is left out and its result returned.
  HRESULT AddJSONTable(TableListState& state, IMEStandaloneTable* table);
  // Domains written in one queryDomains request, by object identity.
  using DomainSet = std::map<IUnknown*, ComPtr<IUnknown>>;
  // The field and subtype domains of one layer or table not yet in `seen`. E_POINTER
  // without a definition or array; E_FAIL without data table or field list.
  static HRESULT QueryJSONFieldDomains(const DynamicMapService* engine, ICIMDisplayTableDefinition* definition,
                                       IJSONArray* domains, DomainSet& seen);
  // "layerDefinition"."displayFilterInfo" of a web map layer from a feature layer's display
  // filters (manual mode 0 or scale mode 1); nothing for other layers, modes or no filters.
  static void QueryJSONDisplayFilters(IUnknown* layer, IJSONObject* webLayer);

 private:
  ComPtr<IPropertySet> options_;
  BString targetCimVersion_;
  bool writeCimSymbols_ = false;
  ComPtr<IJSONConverterGeometry> geometry_;
  LONG portalVersionMajor_ = 3;
  LONG portalVersionMinor_ = 8;
  ComPtr<IPropertySet> advancedSymbolOptions_;
  ComPtr<IUnknown> versionTranslator_;
};

// --- Colours ------------------------------------------------------------------------
// [r, g, b] of a CIM colour and its transparency percentage (0 opaque). False, nothing
// written, for a null colour unless `whiteWhenMissing`; a colour that cannot be read is
// white with transparency 100.
bool QueryJSONColorAndTransparency(ICIMColor* color, IJSONArray** array, LONG* transparency, bool whiteWhenMissing);
// [r, g, b] or [r, g, b, a] (a 0 transparent .. 255 opaque); null for a null colour.
ComPtr<IJSONArray> QueryJSONColor(ICIMColor* color, bool withAlpha);
// Fill colour, outline colour and outline width of a callout's background symbol (a
// background or point-symbol callout); other callouts leave the outputs as preset.
HRESULT QueryCalloutColors(ICIMCallout* callout, ICIMColor** fillColor, ICIMColor** outlineColor, double* outlineWidth);

// --- Symbol layers ----------------------------------------------------------------------
// A web scene "Water" symbol layer.
HRESULT WriteWaterSymbolLayerJSON(IJSONObject* layerJSON, ICIMWaterFill* water);
// The first fill colour of the symbol's layers, or null.
ComPtr<ICIMColor> FindFirstFillColor(ICIMSymbol* symbol);
// The first layer answering `kind`, or null.
ComPtr<ICIMSymbolLayer> FindFirstSymbolLayer(ICIMSymbol* symbol, REFIID kind);
// The first layer of each kind, each or null (new references for the caller).
void FindFirstSymbolLayers(ICIMSymbol* symbol, REFIID kindA, REFIID kindB, ICIMSymbolLayer** firstA,
                           ICIMSymbolLayer** firstB);

// --- Web scene symbol parts --------------------------------------------------------------
// The anchor name of offsets in marker sizes ("center", "topLeft" ...), snapped to the
// nearest name for offsets in no row.
void QueryAnchorName(double h, double v, BSTR* name);
// Whether a vector marker is one solid fill under at most one solid stroke; the stroke's
// colour and width when it has one.
bool QueryVectorMarkerOutline(ICIMVectorMarker* marker, ICIMColor** strokeColor, double* strokeWidth);
// Whether a picture marker draws otherwise than its own picture (colour substitutions,
// a tint other than opaque white, geometric effects).
bool IsPictureMarkerModified(ICIMPictureMarker* marker);
// The symbol's PNG swatch at its patch size, rewound to its start.
HRESULT CreateSymbolImageStream(ICIMSymbolReference* reference, IUnknown** stream);
// A marker's anchor point (null without one, or when it is no point).
ComPtr<IPoint> QueryMarkerAnchorPoint(ICIMMarker* marker);
// x, y and z of an anchor point: z only for a point that is z-aware, 0 otherwise.
void QueryAnchorCoordinates(IPoint* point, double* x, double* y, double* z, bool* zAware);

// The unit keyword of a map unit code ("ovraMeters", "ovraDecimalDegrees" ...).
const wchar_t* UnitKeyword(long code);

}  // namespace ovra
