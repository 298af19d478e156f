/*
 * Turns the text of an SLD document into named-layer records holding styles, and looks those
 * records up by name. parse loads the XML and, for a NamedLayer with a name, builds the constraint
 * filter, reads the user styles, then the named styles, and appends the record to namedLayers_.
 * Rules of a user style go through the symbolizer readers and parseTextSymbolizer; a rule that
 * yields a symbol or a label class becomes a drawing description. The layer id found for the name
 * selects the readers and goes into the filter conversions. The lookups return pointers into
 * namedLayers_, so parse has to run first.
 */
#include "wms/SLDocument.h"

#include <cmath>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Formix/SpatialReference.h>
#include <Mervel/FontConverter.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Qzbase/String.h>
#include <Qzbase/UrlFetch.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/Table.h>

#include "frame/TypedCreators.h"
#include "wms/MEFeatureLayerDrawingDescription.h"
#include "wms/SLDNodeAccess.h"
#include "wms/WMSLayerTable.h"

namespace ovra {
namespace {

using sld::Create;
using sld::Select;
using sld::SelectAll;
using sld::Text;

constexpr const wchar_t* kParse = L"SLDocument.parse";
// Declarations in the form MSXML expects for SelectionNamespaces, separated by spaces. The
// prefixes here are the ones the XPath queries below use; a document may bind other prefixes to
// the same URIs and still match.
constexpr const wchar_t* kNamespaces =
    L" xmlns:sld='http://www.opengis.net/sld' xmlns:ogc='http://www.opengis.net/ogc'"
    L" xmlns:se='http://www.opengis.net/se' xmlns:gml='http://www.opengis.net/gml'";

// A 0.28 mm pixel's scale denominator as one for a 96 dots-per-inch pixel.
double ScaleFor96Dpi(double value) { return value * 96.0 * 0.28 / 25.4; }

ComPtr<ISpatialReference> CreateWGS84SpatialReference() {
  ComPtr<ISpatialReferenceFactory> factory = Create<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment);
  if (!factory) return nullptr;
  ComPtr<ISpatialReference> reference;
  if (FAILED(factory->CreateGeographicCoordinateSystem(4326, &reference)) || !reference) {
    // Second way to the same code, through the newer factory interface, when the first call fails
    // or gives nothing. If both fail the caller gets null, and parse then tries again on its next
    // call.
    ComPtr<ISpatialReferenceFactory2> second = factory.As<ISpatialReferenceFactory2>();
    if (!second || FAILED(second->CreateSpatialReference(4326, &reference))) reference.Reset();
  }
  return reference;
}

// The shape type of the layer's feature class; 0 for a layer that is not in the map or
// has no feature class.
LONG LayerGeometryType(IMapServer* mapServer, LONG layerId) {
  // The way to the type is default map name, then the layer's data source, then its feature class.
  // A break at any step ends in 0, for which parseUserStyles has no symbolizer readers.
  if (!mapServer || layerId == -1) return 0;
  ComPtr<IMapServerDataAccess> access;
  mapServer->QueryInterface(IID_IMapServerDataAccess, access.OutVoid());
  BString mapName;
  ComPtr<IUnknown> source;
  if (!access || FAILED(mapServer->get_DefaultMapName(mapName.Out())) ||
      FAILED(access->GetDataSource(mapName, layerId, &source)) || !source)
    return 0;
  ComPtr<IFeatureClass> featureClass;
  source->QueryInterface(IID_IFeatureClass, featureClass.OutVoid());
  LONG type = 0;
  if (!featureClass || FAILED(featureClass->get_ShapeType(&type))) return 0;
  return type;
}

// Gives an empty string for a null filter, for an object that is no query filter and for a failed
// read alike, so a caller can't tell these from a filter without a clause.
std::wstring WhereClauseOf(IUnknown* filter) {
  ComPtr<IQueryFilter> query;
  if (filter) filter->QueryInterface(IID_IQueryFilter, query.OutVoid());
  BString where;
  if (!query || FAILED(query->get_WhereClause(where.Out()))) return std::wstring();
  return where.c_str();
}

// The geometry of a spatial filter as geometry JSON with its spatial reference; empty when
// the filter has none.
std::wstring FilterGeometryOf(IUnknown* filter) {
  ComPtr<ISpatialFilter> spatial;
  if (filter) filter->QueryInterface(IID_ISpatialFilter, spatial.OutVoid());
  ComPtr<IGeometry> geometry;
  if (!spatial || FAILED(spatial->get_Geometry(&geometry)) || !geometry) return std::wstring();
  ComPtr<IJSONConverterGeometry> converter = Create<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  BString json;
  if (!converter || FAILED(converter->WriteGeometryText(geometry.get(), -1, json.Out()))) return std::wstring();
  return json.c_str();
}

}  // namespace

SLDocument::SLDocument() {
  // SetFetchOptions replaces the whole structure, these hosts included.
  fetch_.allowedHosts = QzAllowedFetchHosts();
  // A locale object of its own, with a point as the decimal separator, so the process locale stays
  // untouched. newlocale returns zero on failure, hence the test in the destructor.
  numeric_ = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
}

SLDocument::~SLDocument() {
  namedLayers_.clear();
  if (numeric_) freelocale(numeric_);
  wgs84_.Reset();
  fontConverter_.Reset();
}

bool SLDocument::parse(IMapServer* mapServer, const WMSLayerTable& layerTable, const std::wstring& sldText) {
  // All layer ids of one parse come from this one copy of the table.
  const WMSLayerTable table = CopyWMSLayerTable(layerTable);
  // Made on the first parse: a request's documents are mostly never parsed.
  if (!wgs84_) wgs84_ = CreateWGS84SpatialReference();
  ComPtr<IXMLDOMDocument> dom;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // The order in this chain matters: validation, external resources and asynchronous loading are
  // switched off before loadXML, so the call neither follows a DTD nor returns before the tree is
  // complete. loadXML reports malformed text with S_FALSE, which FAILED would let through, so the
  // result is compared with S_OK.
  if (FAILED(QzCreateXML(CLSID_DOMDocument60, IID_IXMLDOMDocument, dom.OutVoid())) || !dom ||
      FAILED(dom->put_validateOnParse(VARIANT_FALSE)) || FAILED(dom->put_resolveExternals(VARIANT_FALSE)) ||
      FAILED(dom->put_preserveWhiteSpace(VARIANT_FALSE)) || FAILED(dom->put_async(VARIANT_FALSE)) ||
      dom->loadXML(BString(sldText), &loaded) != S_OK || loaded != VARIANT_TRUE) {
    logger_.LogMessage(100, kParse, 16006, L"Xml parser error.");
    return false;
  }
  // The prefixed queries below need this property. The string stays owned here and is freed after
  // the call, whether or not the call succeeded.
  VARIANT namespaces;
  namespaces.vt = VT_BSTR;
  namespaces.bstrVal = SysAllocString(kNamespaces);
  const HRESULT set = dom->setProperty(BString(L"SelectionNamespaces"), namespaces);
  SysFreeString(namespaces.bstrVal);
  if (FAILED(set)) {
    logger_.LogMessage(100, kParse, 16006, L"Xml parser error.");
    return false;
  }
  // Only NamedLayer elements directly under the root are read. Well-formed XML with another root
  // adds no record and still returns true. Records are appended, so a second parse without Clear
  // keeps the earlier ones, and they win in the lookups.
  for (const auto& node : SelectAll(dom.get(), L"sld:StyledLayerDescriptor/sld:NamedLayer")) {
    ComPtr<IXMLDOMNode> nameNode = Select(node.get(), L"sld:Name");
    if (!nameNode) continue;
    auto record = std::make_unique<SLDNamedLayer>();
    record->name = Text(nameNode.get());
    const LONG layerId = FindLayerIdByName(table, record->name.c_str());
    ComPtr<IUnknown> constraint = parseLayerFeatureConstraints(node.get(), mapServer, layerId);
    // User styles go in before named styles. findStyle returns the first match, so a user style
    // hides a named style of the same name.
    parseUserStyles(node.get(), constraint.get(), mapServer, layerId, *record);
    parseNamedStyles(node.get(), constraint.get(), *record);
    namedLayers_.push_back(std::move(record));
  }
  return true;
}

// Reads the first FeatureTypeConstraint only. Its Extent and Filter are joined into one filter
// that all styles of the named layer share.
ComPtr<IUnknown> SLDocument::parseLayerFeatureConstraints(IXMLDOMNode* namedLayer, IMapServer* mapServer,
                                                          LONG layerId) {
  ComPtr<IXMLDOMNode> constraints = Select(namedLayer, L"sld:LayerFeatureConstraints");
  if (!constraints) return nullptr;
  auto types = SelectAll(constraints.get(), L"sld:FeatureTypeConstraint");
  if (types.empty()) return nullptr;
  ComPtr<IXMLDOMNode> extent = Select(types.front().get(), L"sld:Extent");
  ComPtr<IXMLDOMNode> filter = Select(types.front().get(), L"ogc:Filter");
  return parseFilter(filter.get(), extent.get(), mapServer, layerId);
}

// Builds one SLDStyle per UserStyle element. The layer's geometry type picks three readers, tried
// per rule in the order point, line, polygon. Any other type leaves the list empty, so no rule
// gets a symbol, but a rule with a text symbolizer can still be kept for its labels.
void SLDocument::parseUserStyles(IXMLDOMNode* namedLayer, IUnknown* constraintFilter, IMapServer* mapServer,
                                 LONG layerId, SLDNamedLayer& record) {
  const LONG geometryType = LayerGeometryType(mapServer, layerId);
  using Reader = bool (SLDocument::*)(IXMLDOMNode*, ComPtr<ICIMSymbolReference>&);
  std::vector<Reader> readers;
  if (geometryType == 1 || geometryType == 2)
    readers = {&SLDocument::parsePointSymbolizerForPoints, &SLDocument::parseLineSymbolizerForPoints,
               &SLDocument::parsePolygonSymbolizerForPoints};
  else if (geometryType == 3 || geometryType == 13)
    readers = {&SLDocument::parsePointSymbolizerForLines, &SLDocument::parseLineSymbolizerForLines,
               &SLDocument::parsePolygonSymbolizerForLines};
  else if (geometryType == 4 || geometryType == 5)
    readers = {&SLDocument::parsePointSymbolizerForPolygons, &SLDocument::parseLineSymbolizerForPolygons,
               &SLDocument::parsePolygonSymbolizerForPolygons};

  for (const auto& styleNode : SelectAll(namedLayer, L"sld:UserStyle")) {
    auto style = std::make_unique<SLDStyle>();
    BString xml;
    if (SUCCEEDED(styleNode->get_xml(xml.Out()))) style->xmlText = xml.c_str();
    style->name = sld::TextOr(styleNode.get(), L"sld:Name", L"");
    style->title = sld::TextOr(styleNode.get(), L"sld:Title", L"");
    // Counts label classes, not rules, and starts again for each style. In a style named roads
    // whose second of three rules has no text, the classes are roads_0 and roads_1.
    long labelCounter = 0;
    ComPtr<IXMLDOMNode> featureTypeStyle = Select(styleNode.get(), L"sld:FeatureTypeStyle");
    for (const auto& rule : SelectAll(featureTypeStyle.get(), L"sld:Rule")) {
      ComPtr<ICIMSymbolReference> symbol;
      // The first reader that succeeds supplies the symbol. Each gets a fresh candidate, so
      // whatever a failing reader left behind is dropped.
      for (Reader reader : readers) {
        ComPtr<ICIMSymbolReference> candidate;
        if ((this->*reader)(rule.get(), candidate)) {
          symbol = candidate;
          break;
        }
      }
      ComPtr<ICIMRuleClass> ruleClass;
      if (symbol) {
        ruleClass = Create<ICIMRuleClass>(CLSID_CIMRuleClass);
        // A rule class that can't take the symbol is given up, and the rule then counts as one
        // without a symbol.
        if (ruleClass && FAILED(ruleClass->putref_Symbol(symbol.get()))) ruleClass.Reset();
      }
      ComPtr<IXMLDOMNode> filterNode = Select(rule.get(), L"ogc:Filter");
      ComPtr<IUnknown> ruleFilter = parseFilter(filterNode.get(), nullptr, mapServer, layerId);
      ComPtr<IXMLDOMNode> maxScale = Select(rule.get(), L"sld:MaxScaleDenominator");
      ComPtr<IXMLDOMNode> minScale = Select(rule.get(), L"sld:MinScaleDenominator");

      bool kept = static_cast<bool>(ruleClass);
      ComPtr<IArrayOfCIMLabelClass> labelClasses = Create<IArrayOfCIMLabelClass>(CLSID_ArrayOfCIMLabelClass);
      ComPtr<ICIMLabelClass> labelClass;
      if (labelClasses && parseTextSymbolizer(rule.get(), labelClass) && labelClass &&
          SUCCEEDED(labelClasses->Add(labelClass.get()))) {
        if (ruleFilter) labelClass->put_WhereClause(WhereClauseOf(ruleFilter.get()).c_str());
        labelClass->put_Name(String::Format(L"%s_%ld", style->name.c_str(), labelCounter).c_str());
        ++labelCounter;
        kept = true;
      } else {
        // Without this, a class that was read but not added to the array would still receive scale
        // limits below.
        labelClass.Reset();
      }

      // Scale limits: a rule class takes them in SLD's sense; without one the label class
      // takes them in the labeling sense (its minimum scale is the most zoomed-out one).
      const auto limit = [&](IXMLDOMNode* node, double* value) {
        // A missing element or a value that isn't finite leaves that limit unset.
        if (!node) return false;
        *value = ScaleFor96Dpi(toDouble(Text(node)));
        return std::isfinite(*value);
      };
      double value = 0;
      // With a maximum of 100000 and a minimum of 25000, a rule class gets about 105827 and 26457
      // under the same names. A label class on its own gets 105827 as its minimum scale and 26457
      // as its maximum.
      if (ruleClass) {
        if (limit(maxScale.get(), &value)) ruleClass->put_MaxScaleDenominator(value);
        if (limit(minScale.get(), &value)) ruleClass->put_MinScaleDenominator(value);
      } else if (labelClass) {
        if (limit(maxScale.get(), &value)) labelClass->put_MinimumScale(value);
        if (limit(minScale.get(), &value)) labelClass->put_MaximumScale(value);
      }
      if (!kept) continue;

      const std::wstring ruleName = sld::TextOr(rule.get(), L"sld:Name", L"");
      const std::wstring ruleTitle = sld::TextOr(rule.get(), L"sld:Title", L"");
      ComPtr<IMEFeatureLayerDrawingDescription> description =
          Create<IMEFeatureLayerDrawingDescription>(CLSID_MEFeatureLayerDrawingDescription);
      if (!description) {
        // The class may not be registered where the reader runs alone.
        auto* object = new MEFeatureLayerDrawingDescription(nullptr);
        // The query takes its own reference before InternalRelease gives up the one from
        // construction, which leaves description as the owner. In the opposite order the object
        // could be gone before the query.
        object->InternalQueryInterface(IID_IMEFeatureLayerDrawingDescription, description.OutVoid());
        object->InternalRelease();
      }
      // Leaves before either list is touched, so ruleNames and drawingDescriptions stay parallel.
      if (!description) continue;
      if (ruleClass) {
        ruleClass->put_WhereClause(WhereClauseOf(ruleFilter.get()).c_str());
        if (const std::wstring within = FilterGeometryOf(ruleFilter.get()); !within.empty())
          ruleClass->put_FilterGeometry(within.c_str());
        ruleClass->put_Label((ruleTitle.empty() ? ruleName : ruleTitle).c_str());
        ComPtr<IArrayOfCIMRuleClass> classes = Create<IArrayOfCIMRuleClass>(CLSID_ArrayOfCIMRuleClass);
        ComPtr<ICIMRuleRenderer> renderer = Create<ICIMRuleRenderer>(CLSID_CIMRuleRenderer);
        LONG count = 0;
        // A failure here only leaves the description without a renderer; the rule itself is still
        // recorded.
        if (classes && renderer && SUCCEEDED(classes->Add(ruleClass.get())) &&
            SUCCEEDED(renderer->putref_RuleClasses(classes.get())) && SUCCEEDED(classes->get_Count(&count)) &&
            count > 0)
          description->put_Renderer(renderer.As<ICIMRenderer>().get());
      }
      LONG labels = 0;
      if (labelClasses && SUCCEEDED(labelClasses->get_Count(&labels)) && labels > 0)
        description->put_LabelClasses(labelClasses.get());
      style->ruleNames.push_back(ruleName);
      style->drawingDescriptions.push_back(description);
    }
    style->constraintFilter = ComPtr<IUnknown>(constraintFilter);
    record.styles.push_back(std::move(style));
  }
}

// Records name, title, XML text and constraint filter. A named style has no rules of its own, so
// its ruleNames and drawingDescriptions stay empty.
void SLDocument::parseNamedStyles(IXMLDOMNode* namedLayer, IUnknown* constraintFilter, SLDNamedLayer& record) {
  for (const auto& styleNode : SelectAll(namedLayer, L"sld:NamedStyle")) {
    auto style = std::make_unique<SLDStyle>();
    BString xml;
    if (SUCCEEDED(styleNode->get_xml(xml.Out()))) style->xmlText = xml.c_str();
    style->name = sld::TextOr(styleNode.get(), L"sld:Name", L"");
    style->title = sld::TextOr(styleNode.get(), L"sld:Title", L"");
    style->constraintFilter = ComPtr<IUnknown>(constraintFilter);
    record.styles.push_back(std::move(style));
  }
}

// The pointer belongs to namedLayers_ and ends with Clear or the document. A later parse only
// moves the owning pointers, so it doesn't disturb the record.
const SLDNamedLayer* SLDocument::findNamedLayer(const std::wstring& layerName) const {
  if (layerName.empty()) return nullptr;
  for (const auto& layer : namedLayers_)
    if (layer && String(layer->name).EqualsNoCase(layerName.c_str())) return layer.get();
  return nullptr;
}

const SLDStyle* SLDocument::findStyle(const std::wstring& layerName, const std::wstring& styleName) const {
  const SLDNamedLayer* layer = findNamedLayer(layerName);
  if (!layer) return nullptr;
  // A style without a Name element is stored under an empty name, so an empty styleName finds the
  // first such style.
  for (const auto& style : layer->styles)
    if (style && String(style->name).EqualsNoCase(styleName.c_str())) return style.get();
  return nullptr;
}

}  // namespace ovra
