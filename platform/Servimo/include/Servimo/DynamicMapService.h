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
  std::vector<String> values;
  ComPtr<ICIMSymbolReference> symbol;
};
struct LegendGroupInfo {
  String heading;
  std::vector<LegendClassInfo> classes;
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
  // The stand-in data is not versioned: only checks the arguments' form.
  HRESULT RefreshDatabaseVersions(long layerId, const wchar_t* versionName, long tableId);
  void ResetToDefaultView();

  bool QueryDefaultLayerDescription(long id, LayerDescription& out) const;
  bool QueryLayerDescription(long id, LayerDescription& out) const;
  HRESULT ApplyMapDescription(const MapDescription& description);
  HRESULT ApplyLayerDescription(const LayerDescription& description);
  void SetAllLayersInvisible();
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
  // Draws one legend class's symbol into `stream` in the record's format. Without a
  // patch size the patch is 20 x 20 pixels; `patchGeometry` (points in pixels, may be
  // null) is the line or area the symbol is drawn along or in.
  HRESULT CreateLegendPatch(IMELayer* layer, const LegendClassInfo& legendClass, double scale, const SIZE* patchSize,
                            IGeometry* patchGeometry, IKRGColor* background, _ImageDescriptionDef& image,
                            SIZE* outputSize, double viewLayerNumber, IStream* stream);

  double ComputeScale(const MapDescription& map, const _ImageDescriptionDef& image) const;
  // Screen pixel to map coordinates and back, for the extent as drawn.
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
  bool IsDataVersioned(ITable*) const { return false; }
  bool IsDataArchived(ITable*) const { return false; }
  bool IsDataArchived(long) const { return false; }
  LONGLONG GetStartArchivingMoment(ITable*) const { return 0; }
  bool HasVersionedData() const { return false; }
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

 private:
  ConfigurationParameters parameters_;
  ComPtr<ICIMRepository> repository_;
  bool standardizedQueries_;
  String physicalOutput_, virtualOutput_;
  std::unique_ptr<CXMapView> defaultView_;
  LabelResults labels_;
};
