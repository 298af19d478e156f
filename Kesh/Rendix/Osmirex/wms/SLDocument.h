// An SLD 1.0.0 document's styles by named layer: user styles (one drawing description per
// kept rule) and named styles. The records are found by layer name and style name.
#pragma once

#include <locale.h>

#include <memory>
#include <string>
#include <vector>

#include <ole/comptr.h>

#include <Formix/SpatialReference.h>
#include <Modelra/CIM.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/XMLDocument.h>

#include "wms/WMSInterfaces.h"

struct IMapServer;
struct IDoubleArray;
struct IFontDisp;
struct IFontConverter;

namespace ovra {

struct WMSLayerTable;

struct SLDStyle {
  std::wstring name;
  std::wstring title;
  std::wstring xmlText;  // the whole style element, as serialised
  std::vector<std::wstring> ruleNames;
  std::vector<ComPtr<IMEFeatureLayerDrawingDescription>> drawingDescriptions;  // parallel to ruleNames
  ComPtr<IUnknown> constraintFilter;  // the named layer's constraint filter, shared by its styles
};

struct SLDNamedLayer {
  std::wstring name;
  std::vector<std::unique_ptr<SLDStyle>> styles;  // user styles, then named styles
};

// How the symbolizer readers fetch external graphics: only http(s) from the listed hosts
// (none by default), with a size cap and a timeout.
struct SLDFetchOptions {
  std::vector<std::wstring> allowedHosts;
  long timeoutSeconds = 20;
  size_t maxBytes = 4 * 1024 * 1024;
};

class SLDocument {
 public:
  SLDocument();
  ~SLDocument();
  SLDocument(const SLDocument&) = delete;
  SLDocument& operator=(const SLDocument&) = delete;

  std::vector<std::unique_ptr<SLDNamedLayer>>& NamedLayers() { return namedLayers_; }
  const std::vector<std::unique_ptr<SLDNamedLayer>>& NamedLayers() const { return namedLayers_; }
  bool Empty() const { return namedLayers_.empty(); }
  void Clear() { namedLayers_.clear(); }
  const ServerLogger& Logger() const { return logger_; }
  // Hosts external graphics may come from; empty (the default) fetches nothing.
  void SetFetchOptions(SLDFetchOptions options) { fetch_ = std::move(options); }

  // False (logged, code 16006) when the text is no well-formed XML; true otherwise,
  // whatever it held. The layer table is the map's, for the layer ids of the names.
  bool parse(IMapServer* mapServer, const WMSLayerTable& layerTable, const std::wstring& sldText);

  // The first named layer of that name (ignoring case), or null.
  const SLDNamedLayer* findNamedLayer(const std::wstring& layerName) const;
  // In the first named layer of that name, the first style of that name (both ignoring
  // case), or null; later named layers of the same name are not searched.
  const SLDStyle* findStyle(const std::wstring& layerName, const std::wstring& styleName) const;

  // Steps of parse.
  ComPtr<IUnknown> parseLayerFeatureConstraints(IXMLDOMNode* namedLayer, IMapServer* mapServer, LONG layerId);
  void parseUserStyles(IXMLDOMNode* namedLayer, IUnknown* constraintFilter, IMapServer* mapServer, LONG layerId,
                       SLDNamedLayer& record);
  void parseNamedStyles(IXMLDOMNode* namedLayer, IUnknown* constraintFilter, SLDNamedLayer& record);

  // CSS parameters, attributes, numbers, colours, dash arrays and strokes.
  bool parseStroke(IXMLDOMNode* node, double mitreLimit, ComPtr<ICIMSolidStroke>& stroke) const;
  std::wstring getCssParameter(IXMLDOMNode* node, const std::wstring& name, const std::wstring& fallback) const;
  static std::wstring getAttribute(IXMLDOMNode* node, const std::wstring& name, const std::wstring& fallback);
  double toDouble(const std::wstring& text) const;
  static std::vector<double> parseDashArray(const std::wstring& text);
  ComPtr<ICIMColor> parseColor(const std::wstring& color, const std::wstring& opacity) const;

  // Marks and their shapes (geometry as the CIM marker graphic's JSON text).
  bool parseMark(IXMLDOMNode* graphic, ComPtr<ICIMMarker>& marker);
  static bool createMarkGeometry(const std::wstring& name, std::wstring* geometryJson);

  // Graphics: the mark first, then the external graphic.
  bool parseGraphic(IXMLDOMNode* graphic, ComPtr<ICIMMarker>& marker);
  bool parseExternalGraphic(IXMLDOMNode* graphic, ComPtr<ICIMMarker>& marker);
  // The bytes behind the URL, within the fetch options; false on any failure or refusal.
  bool downloadFileFromUrl(const std::wstring& url, std::string* bytes) const;

  // The nine symbolizer readers: one symbol of the layer's kind from the rule's symbolizers.
  bool parsePointSymbolizerForPoints(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& symbol);
  bool parseLineSymbolizerForPoints(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& symbol);
  bool parsePolygonSymbolizerForPoints(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& symbol);
  bool parsePointSymbolizerForLines(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& symbol);
  bool parseLineSymbolizerForLines(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& symbol);
  bool parsePolygonSymbolizerForLines(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& symbol);
  bool parsePointSymbolizerForPolygons(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& symbol);
  bool parseLineSymbolizerForPolygons(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& symbol);
  bool parsePolygonSymbolizerForPolygons(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& symbol);

  // The rule's text symbolizer as a label class.
  bool parseTextSymbolizer(IXMLDOMNode* rule, ComPtr<ICIMLabelClass>& labelClass);
  static std::wstring getLabelText(IXMLDOMNode* label);
  ComPtr<IFontDisp> createFont(const std::wstring& family, const std::wstring& size, const std::wstring& style,
                               const std::wstring& weight) const;

  // A query filter from an ogc:Filter and an sld:Extent; null when neither converts.
  ComPtr<IUnknown> parseFilter(IXMLDOMNode* filter, IXMLDOMNode* extent, IMapServer* mapServer, LONG layerId);

 private:
  // Markers of one sld:Graphic: the mark, else the external graphic.
  bool readMarker(IXMLDOMNode* symbolizer, ComPtr<ICIMMarker>& marker);
  // The stroke, fill and graphic fill layers of one PolygonSymbolizer; true when any was added.
  bool addPolygonLayers(IXMLDOMNode* symbolizer, IArrayOfCIMSymbolLayer* layers);

  std::vector<std::unique_ptr<SLDNamedLayer>> namedLayers_;
  ServerLogger logger_{L"WMSServer"};
  SLDFetchOptions fetch_;
  ComPtr<ISpatialReference> wgs84_;
  ComPtr<IFontConverter> fontConverter_;  // made on the first text symbolizer
  locale_t numeric_ = nullptr;
};

}  // namespace ovra
