// The map engine's request records: a map description, per-layer descriptions and an
// image description. Requests build them on the stack with these defaults, fill them,
// hand them to the engine and let them go out of scope. Interface fields are owned by
// the record (copies take a reference; destruction releases each set field once, in
// reverse order of declaration).
#pragma once

#include <cstdint>

#include <Krgapi/ImageFormats.h>
#include <Qzbase/String.h>
#include <Servimo/WKSEnvelope.h>
#include <ole/comptr.h>
#include <ole/guid.h>

struct MapDescription {
  ComPtr<IUnknown> spatialReference;
  WKSEnvelope extent;
  double rotation = 0.0;
  ComPtr<IUnknown> datumTransformations;
  ComPtr<IUnknown> backgroundColor;  // ICIMColor
  ComPtr<IUnknown> timeValue;        // ITimeValue
  ComPtr<IUnknown> timeReference;    // time-zone object
  ComPtr<IUnknown> layerRanges;      // IArrayOfCIMLayerRange
  ComPtr<IUnknown> layerParameterValues;  // IPropertySet
  // Copied unchanged from the client's map description.
  ComPtr<IUnknown> directValue;
  // The scale the map area asks for (a centre-and-scale area's); drawn when `scale` is 0.
  double mapAreaScale = 0.0;
  double scale = 0.0;
  int32_t timeRelation = 0;
  ComPtr<IUnknown> clipGeometry;        // IGeometry
  ComPtr<IUnknown> clipExcludedLayers;  // IStringArray of layer keys
  ComPtr<IUnknown> spatialFilter;       // IGeometry
  int32_t spatialRelation = 0;
  String spatialRelationDescription;  // the DE-9IM pattern of relation 9
  // The export object the host gave the service (an image export object): an image of its
  // format is encoded with its quality.
  ComPtr<IUnknown> hostOptions;
};

struct LayerDescription {
  int32_t layerId = -1;
  bool visible = true;
  bool showLabels = false;
  bool scaleSymbols = false;
  double transparency = -1.0;  // -1.0: not set
  String definitionExpression;
  // Result options of a query: a marker byte, a geometry mode and two switches.
  uint8_t resultOptionsSet = 0;
  int32_t resultOptionsMode = 256;
  bool resultOptionsNoGeometry = false;
  bool resultOptionsFlag = false;
  bool disableIdentifyRelates = false;
  ComPtr<IUnknown> objectReference;
  ComPtr<IUnknown> symbol;
  ComPtr<IUnknown> cimSymbolReference;
  double floatingSetting = 0.0;
  bool floatingSettingFlag = false;
  ComPtr<IUnknown> renderer;              // ICIMRenderer
  ComPtr<IUnknown> labelClasses;          // IArrayOfCIMLabelClass
  ComPtr<IUnknown> featureTableOverride;  // CIM feature table description
  ComPtr<IUnknown> dataSource;            // the layer's dataset object
  ComPtr<IUnknown> featureReduction;      // ICIMFeatureReduction
  ComPtr<IUnknown> drawingOrder;          // IArrayOfCIMFeatureSortInfo
  int32_t sourceId = -1;  // the id the client used (its dynamic layer id); -1: none
  bool useTime = false;
  double timeOffset = 0.0;
  int32_t timeOffsetUnits = 0;
  bool timeDataCumulative = false;
  int32_t parentLayerId = -1;  // -1: top level
  bool engineFlag = false;
  bool defaultDrawing = true;
  ComPtr<IUnknown> spatialFilter;  // IGeometry
  int32_t spatialRelation = 0;
  String spatialRelationDescription;  // the DE-9IM pattern of relation 9
};

struct _ImageDescriptionDef {
  int32_t formatCode = 0;
  ComPtr<IUnknown> exportObject;  // the configured export object, owned by the record; the engine never reads it
  GUID formatClassId{};
  int32_t colorDepth = 24;
  String outputPath;
  int32_t height = 512;
  int32_t width = 512;
  double dpi = 96.0;
  double outputDpi = 96.0;
  int32_t antialiasingMode = 0;
  int32_t textAntialiasingMode = 2;
  String formatKeyword;  // also the file extension
  int32_t returnType = 0;  // 0: URL, 1: image data
  int32_t transparentBackground = 0;
  KRG::ExportOptions exportOptions;  // what the engine encodes the format code's row with
};
