// The map engine of one map: its default view (the current map and layer descriptions,
// reset after each request), drawing and exporting images, legend patches, scales and
// point conversions, and the metadata the writers ask for.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Krgapi/KRGColor.h>
#include <ole/stream.h>
#include <Servimo/CXMapView.h>
#include <Servimo/EngineRecords.h>
#include <Servimo/ImageResults.h>
#include <Servimo/LabelResults.h>
#include <Servimo/MapLayerIDs.h>
#include <Servimo/AnalyticRequest.h>
#include <Servimo/BinningParameters.h>
#include <Servimo/StatisticsRequest.h>
#include <Servimo/QueryRecords.h>
#include <Servimo/LookupResults.h>
#include <Servimo/RelateDescription.h>
#include <Servimo/SearchResults.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/Variant.h>
#include <Tabulon/FIDSet.h>

struct ConfigurationParameters {
  int32_t maxDomainCodeCount = 0;
  int32_t maxRecordCount = 0;
  VARIANT_BOOL ensureUniqueRelationshipIds = VARIANT_FALSE;
  VARIANT_BOOL useGdbRelationshipIds = VARIANT_FALSE;
};

// One class of a layer's legend, with the symbol its patch shows.
struct LegendClassInfo {
  String label;
  String description;
  // What the class stands for: a unique value's texts (joined by "," over several fields),
  // a class break's upper bound and a variable's stop as doubles, a field's name.
  std::vector<Variant> values;
  ComPtr<ICIMSymbolReference> symbol;
};
struct LegendGroupInfo {
  String heading;
  std::vector<LegendClassInfo> classes;
};

// A legend limited to what a view shows of a layer.
struct LegendAreaRequest {
  IGeometry* area = nullptr;  // in the map's spatial reference when it has none of its own
  // The area is a clip shape, taken as it is; otherwise it is the view's box, turned by
  // `rotation` (degrees, counter-clockwise) about its centre as the image shows it.
  bool clip = false;
  double rotation = 0.0;
  double scale = 0.0;  // the map scale
  // (u, 0, 0, 0, u, 0): map units per point, by which markers reach into the area.
  const double* transform = nullptr;
  // Only the classes of features inside the area; otherwise the whole legend.
  bool visibleOnly = true;
  const MapDescription* map = nullptr;  // its time and parameter values select the features
};

class DynamicMapService : public MapLayerIDs, public MapLayerRelationships {
 public:
  // `repository` (the document, may be null) resolves the layers of dynamic requests.
  DynamicMapService(IMEMap* map, ConfigurationParameters parameters, ICIMRepository* repository,
                    bool standardizedQueries);
  ~DynamicMapService() override;

  void SetPhysicalOutputDirectory(const wchar_t* directory) { physicalOutput_ = directory ? directory : L""; }
  void SetVirtualOutputDirectory(const wchar_t* directory) { virtualOutput_ = directory ? directory : L""; }
  const String& PhysicalOutputDirectory() const { return physicalOutput_; }
  const String& VirtualOutputDirectory() const { return virtualOutput_; }

  // Re-reads the map's layers and tables (ids are rebuilt; invalid layers reconnect).
  HRESULT RefreshSchema();
  // The version lists of the workspaces of `layerId` (-1: every one of the map) read again.
  HRESULT RefreshDatabaseVersions(long layerId, const wchar_t* versionName, long tableId);
  void ResetToDefaultView();
  // The rotation of the map as its default view shows it (degrees, counter-clockwise).
  double MapRotation() const;

  bool QueryDefaultLayerDescription(long id, LayerDescription& out) const;
  bool QueryLayerDescription(long id, LayerDescription& out) const;
  HRESULT ApplyMapDescription(const MapDescription& description);
  HRESULT ApplyLayerDescription(const LayerDescription& description);
  void SetAllLayersInvisible();
  // Every layer of the default view shown, group layers and their members alike.
  void SetAllLayersVisible();
  long GetLayerID(IMELayer* layer) const { return LayerID(layer); }

  // Draws `view` (the default view when null) into the image the record describes:
  // written to `image.outputPath`, else to a new file in the physical output directory,
  // or handed back as bytes for a MIME-data return. `tileCache` is not used. A layer that
  // fails to draw is left out and logged (code 10837): the result is then S_FALSE, or the
  // layer's failure when no layer could be drawn.
  HRESULT ExportMapImage(CXMapView* view, IUnknown* tileCache, _ImageDescriptionDef& image, _MapImageDef* result);
  // What the label placement of the last drawn image did.
  const LabelResults& LastLabels() const { return labels_; }
  // The legend groups of a layer from its renderer; false when it has none.
  bool GetLegend(IMELayer* layer, std::vector<LegendGroupInfo>* groups) const;
  // Whether a legend of `layer` can be limited to an area: the layer says so
  // (IMEDynamicLegend, Servimo/LayerLegend.h), as feature layers with data do.
  bool CanLimitLegend(IMELayer* layer) const;
  // The legend groups of `layer` holding only the classes of the features that `request`
  // shows (the layer's current description in the default view, its definition bound to
  // the request's map description); false, with error info, when the area cannot be read
  // or taken into the data's reference or the features cannot be read, and false without
  // any class to list.
  bool GetLegend(IMELayer* layer, const LegendAreaRequest& request, std::vector<LegendGroupInfo>* groups) const;
  // Draws one legend class's symbol into `stream` in the record's format. Without a
  // patch size the patch is 20 x 20 pixels; `patchGeometry` (points in pixels, may be
  // null) is the line or area the symbol is drawn along or in. When the layer scales its
  // symbols, they are drawn at `scale` (0: none) against the map's reference scale.
  HRESULT CreateLegendPatch(IMELayer* layer, const LegendClassInfo& legendClass, double scale, const SIZE* patchSize,
                            IGeometry* patchGeometry, IKRGColor* background, _ImageDescriptionDef& image,
                            SIZE* outputSize, double viewLayerNumber, IStream* stream);

  double ComputeScale(const MapDescription& map, const _ImageDescriptionDef& image) const;
  // Screen pixel to map coordinates and back, for the extent as drawn (turned by the
  // description's rotation).
  HRESULT ToMap(const MapDescription& map, const _ImageDescriptionDef& image, long x, long y, WKSPoint* out) const;
  HRESULT ToMapPoints(const MapDescription& map, const _ImageDescriptionDef& image, const std::vector<WKSPoint>& in,
                      std::vector<WKSPoint>& out) const;
  HRESULT FromMapPoints(const MapDescription& map, const _ImageDescriptionDef& image, const std::vector<WKSPoint>& in,
                        std::vector<WKSPoint>& out) const;

  // Metadata.
  VARIANT_BOOL SupportsStatistics(long id) const;
  VARIANT_BOOL SupportsAdvancedQueries(long id) const;
  VARIANT_BOOL SupportsPagination(long id) const;
  VARIANT_BOOL SupportsSqlExpression(long id) const;
  void SupportsAnalyticAndPercentileAnalytic(long id, VARIANT_BOOL* analytic, VARIANT_BOOL* percentile) const;
  long GetMaxRecordCount() const { return parameters_.maxRecordCount; }
  // Whether the table keeps rows of its own in named versions (Tabulon's IVersionedWorkspace).
  bool IsDataVersioned(ITable* table) const;
  // Whether the table's workspace keeps an archive of it (Tabulon's IHistoricalWorkspace).
  bool IsDataArchived(ITable* table) const;
  bool IsDataArchived(long id) const { return IsDataArchived(Table(id)); }
  LONGLONG GetStartArchivingMoment(ITable*) const { return 0; }
  // Whether any table of the map is versioned.
  bool HasVersionedData() const;
  HRESULT DocumentSupportsMetadata(VARIANT_BOOL* supports) const;
  ITable* GetVirtualTable(long tableId) const { return Table(tableId); }
  ITable* GetVirtualTable(IMELayer* layer) const;
  String GetDomainNamePrefix(IUnknown* workspace) const;
  bool TablesShareSameDataSource(long a, long b) const;
  bool PrefixDomainNames() const { return false; }
  bool StandardizedQueries() const { return standardizedQueries_; }

  // The extent a request draws: the description's (the map's default when empty), in
  // the description's spatial reference, widened to the image's aspect ratio.
  HRESULT DrawnExtent(const MapDescription& map, const _ImageDescriptionDef& image, WKSEnvelope* extent) const;

  // Queries: counts, ids, rows and extents of a layer or standalone table. `where` (null
  // or empty for none) is joined by AND with the filter's own clause; the filter may be
  // null. Failures post error info and write `QueryResult::errorText` where there is one.
  HRESULT QueryRowCount(long id, const wchar_t* where, IQueryFilter* filter, LONG* count);
  // `format` 0: an IFIDSet; 1: an IFIDSet that is also an ILongArray (ids in row order).
  HRESULT QueryRowIDs(const wchar_t* method, long id, const wchar_t* where, IQueryFilter* filter, long format,
                      IUnknown** ids);
  // The rows as the record's format code asks: 0 a record set (IRecordSet), 1 KMZ bytes,
  // 3 JSON feature set, 7 GeoJSON, 9 protocol buffer feature collection (bytes).
  HRESULT QueryData(const wchar_t* method, long id, const wchar_t* where, IQueryFilter* filter,
                    const QueryResultFormat& format, IUnknown* mapServer, QueryResult& result, bool flag);
  // The count and envelope of the selected features, in the filter's output spatial
  // reference of `shapeField` (the data's without one), through `datumTransformation`
  // (an IGeoTransformation, may be null). No feature gives count 0 and an empty envelope.
  HRESULT QueryExtent(const wchar_t* method, long id, const wchar_t* where, IQueryFilter* filter, LONG* count,
                      const wchar_t* shapeField, IUnknown* datumTransformation, IEnvelope** extent);

  // Statistics, binning and analytics. Each answers JSON bytes in `result` (format code 3;
  // binning and analytics also protocol buffers, 9) over the rows of the layer or table
  // `id` that pass `whereClause` (the layer's definition expression, may be empty) and
  // `filter` (may be null); a refusal fails with error info and the message in
  // `result.errorText`.
  HRESULT QueryStatistics(long id, const wchar_t* whereClause, IQueryFilter* filter, const StatisticsRequest& request,
                          const QueryResultFormat& format, QueryResult& result);
  // The statistics of the request per cell; its rows are the cells holding features, with
  // the cell polygon when the format returns geometry.
  HRESULT QueryBinning(long id, const wchar_t* whereClause, IQueryFilter* filter, const StatisticsRequest& request,
                       const QueryResultFormat& format, QueryResult& result, const BinningParameters& binning);
  // The rows (or, with `request.hasStatistics`, the rows of `statistics`) with the window
  // functions of `request` added.
  HRESULT QueryAnalytic(long id, const wchar_t* whereClause, IQueryFilter* filter, const AnalyticRequest& request,
                        const StatisticsRequest& statistics, const QueryResultFormat& format, QueryResult& result);
  // The least-squares line of `y` over `x`: one row of "Slope", "Intercept" and "R2".
  HRESULT QueryRegression(long id, const wchar_t* whereClause, const wchar_t* x, const wchar_t* y, IQueryFilter* filter,
                          bool standardizedQueries, const QueryResultFormat& format, QueryResult& result);

  // Dynamic items: layers, tables, providers and custom graphics of a request.
  // ClearDynamicItems drops the dynamic layers and tables; ResetToDefaultView drops them
  // and the custom graphics (registered providers stay). A dynamic layer whose description
  // names a layer of the map stands in for that layer (same id, same place); any other gets
  // a new id and is drawn above the map's layers. Failures post error info and leave no
  // item behind.
  // A new dynamic layer drawing what `layer` (a layer of the map) draws; `id` is the
  // client's id for it.
  HRESULT CreateDynamicLayer(IMELayer* layer, long id, IMELayer** newLayer);
  // The id by which the map's relationships know a layer: the map layer that a request's
  // copy (the call above) was made from, else `id` itself.
  long RelationshipEndId(long id) const;
  // A layer drawing `dataSource` (a table or feature class with a shape field) with
  // `renderer` (ICIMRenderer; when null the layer it stands in for keeps its own, a new
  // one draws with a plain symbol of its geometry type). Fills `description` (id,
  // renderer, data source, feature table with the table's field descriptions).
  HRESULT CreateDynamicLayer(IUnknown* dataSource, IUnknown* renderer, IUnknown* featureReduction,
                             LayerDescription& description);
  // The layer `layerName` of the provider registered under `workspaceId`, its data opened
  // in the dynamic workspace of that id when one is declared, else through its own
  // connection (an absolute path).
  HRESULT CreateDynamicLayer(const wchar_t* workspaceId, const wchar_t* layerName, LayerDescription& description);
  // A standalone table reading `dataSource` (ITable). `tableDescription`
  // (IStandaloneTableDescription): a table id of the map is stood in for, any other
  // gets a new id, written back into it.
  HRESULT CreateDynamicTable(IUnknown* dataSource, IUnknown* tableDescription);
  void ClearDynamicItems();
  // `provider` (IDynamicLayerProvider) serves the layers of the workspace id that is its
  // name; a later one of the same name replaces it.
  HRESULT RegisterDynamicLayerProvider(IUnknown* provider);
  // A CIM graphic (ICIMGraphic: polygon, line, point or text, in the map's spatial
  // reference) drawn above the layers and labels of the next exports.
  HRESULT AddCustomGraphic(IUnknown* graphic);
  size_t CustomGraphicCount() const;

  // Search: find, identify, related records, raster values, attachments, popups.
  // Find: the text in the fields of the layers searched (`fields` empty: every field),
  // text fields holding it (`contains`: anywhere, case ignored; else the whole value) and
  // number fields equal to it (whole values only); option 0 all layers (of `layerIds` when
  // not empty), 1 the shown ones. Null on failure, with the failure (also posted as error
  // info) in `status`.
  std::unique_ptr<EnumSearchResult> Find(CXMapView* view, const wchar_t* searchText, bool contains,
                                         const std::vector<std::wstring>& fields, const SearchResultFormat& format,
                                         long option, const std::vector<long>& layerIds, double scale,
                                         long maxRecordCount, HRESULT* status);
  // Identify: the features meeting `shape` (a point grown by `tolerance` pixels of the
  // image over the view's extent) and the pixel of raster layers under its centre. Option
  // 0 all layers, 1 visible ones, 2 the top-most visible layer with a hit, 3 the same among
  // layers with popups, 4 the visible layers with popups. Null on failure (error info).
  std::unique_ptr<EnumSearchResult> Identify(CXMapView* view, const _ImageDescriptionDef& image, double scale,
                                             IGeometry* shape, long tolerance, long option,
                                             const SearchResultFormat& format, const std::vector<long>& layerIds,
                                             long maxRecordCount, HRESULT* status = nullptr);
  // The rows related through `relationshipId` to the rows `sourceIds` (all when null) of
  // `sourceId`, in the relate description's form; at most `maxRecordCount` related rows.
  HRESULT QueryRelatedRecords(long sourceId, IFIDSet* sourceIds, long relationshipId, const RelateDescription& relate,
                              QueryResult& result, long maxRecordCount, IUnknown* mapServer, bool flag);
  // The pixels of raster layer `id` at the (column, row) pairs of `ids`; `bands` empty for
  // every band, else "Pixel Value" or "Band_<n>". The image type is not read.
  HRESULT QueryRasterValue(long id, ILongArray* ids, const String& bands, IUnknown* imageType, long maxRecordCount,
                           IImageResults** results);
  // The attachments of the rows `objectIds` of layer or table `id`; with `ownership`, only
  // of the rows `userName` owns.
  HRESULT QueryAttachmentInfos(long id, ILongArray* objectIds, const String& userName, bool ownership,
                               IAttachmentInfoArray** infos);
  // The attachments `attachmentIds`: transport 1 with their bytes, 2 written to new files
  // in the physical output directory.
  HRESULT QueryAttachmentData(long id, ILongArray* attachmentIds, long transportType, const String& userName,
                              bool ownership, IAttachmentDataArray** data);
  // One HTML document per row of `objectIds` found, from the layer's popup settings.
  HRESULT QueryHTMLPopups(long id, ILongArray* objectIds, IStringArray** popups);
  // "Name", "Description" and, for layers, "Attribution" of the layer or table.
  HRESULT GetMetadata(long id, IPropertySet** metadata) const;

 private:
  ConfigurationParameters parameters_;
  ComPtr<ICIMRepository> repository_;
  bool standardizedQueries_;
  String physicalOutput_, virtualOutput_;
  std::unique_ptr<CXMapView> defaultView_;
  LabelResults labels_;
  // The dynamic items of the request (DynamicItems.cpp).
  struct DynamicState;
  std::shared_ptr<DynamicState> dynamic_;
  DynamicState& Dynamic();
};
