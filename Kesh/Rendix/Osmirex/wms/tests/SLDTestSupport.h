// What the SLD reader tests share: a map service over the sample GeoPackage (layer 0 the
// countries, 1 the cities), its layer table, SLD texts and the DOM nodes of fragments.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Modelra/CIM.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/XMLDocument.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Workspace.h>

#include "TestSupport.h"
#include "frame/TypedCreators.h"
#include "wms/WMSLayerTable.h"

namespace ovra::sld_test {

// The macro supplies `override` and the whole body, so the declarations that use it end without a
// semicolon. Their out parameters are left untouched, so a caller has to look at the result before
// it reads one.
#define SLD_TEST_NOTIMPL(...) \
  override { return E_NOTIMPL; }

// IMapServer answers only its default map name; the data access gives the layers' classes.
class FakeMapServer final : public QzObject<IMapServer, IMapServerDataAccess> {
 public:
  // The position in the vector is the layer id, and a null entry stands for a layer that has no
  // data.
  explicit FakeMapServer(std::vector<ComPtr<IFeatureClass>> layers) : layers_(std::move(layers)) {}
  HRESULT get_DefaultMapName(BSTR* name) override { return BString(L"Layers").CopyTo(name); }
  // The out pointer is cleared before the id is checked, so a refused id leaves null and not an
  // old value. The map name is ignored. An id outside the vector and an id whose entry is null
  // give the same E_INVALIDARG: with the four entries of the sample map, -1 and 4 fail by range
  // and 2 fails because it is null.
  HRESULT GetDataSource(BSTR, LONG layerId, IUnknown** source) override {
    *source = nullptr;
    if (layerId < 0 || layerId >= static_cast<LONG>(layers_.size()) || !layers_[layerId]) return E_INVALIDARG;
    // QueryInterface adds a reference for the caller, who has to release it; the fake keeps its
    // own.
    return layers_[layerId]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(source));
  }
  HRESULT GetDisplayDataSource(BSTR map, LONG layerId, IUnknown** source) override {
    return GetDataSource(map, layerId, source);
  }
  HRESULT GetDocumentInfo(IPropertySet**) SLD_TEST_NOTIMPL()
  HRESULT get_MapCount(LONG*) SLD_TEST_NOTIMPL()
  HRESULT get_MapName(LONG, BSTR*) SLD_TEST_NOTIMPL()
  HRESULT GetServerInfo(BSTR, IMapServerInfo**) SLD_TEST_NOTIMPL()
  HRESULT ExportMapImage(IUnknown*, IUnknown*, IUnknown**) SLD_TEST_NOTIMPL()
  HRESULT Find(IUnknown*, IUnknown*, BSTR, VARIANT_BOOL, BSTR, LONG, ILongArray*, IUnknown**) SLD_TEST_NOTIMPL()
  HRESULT Identify(IUnknown*, IUnknown*, IGeometry*, LONG, LONG, ILongArray*, IUnknown**) SLD_TEST_NOTIMPL()
  HRESULT ComputeScale(IUnknown*, IUnknown*, double*) SLD_TEST_NOTIMPL()
  HRESULT ComputeDistance(BSTR, IPoint*, IPoint*, LONG, double*) SLD_TEST_NOTIMPL()
  HRESULT ToMapPoints(IUnknown*, IUnknown*, ILongArray*, ILongArray*, IUnknown**) SLD_TEST_NOTIMPL()
  HRESULT FromMapPoints(IUnknown*, IUnknown*, IUnknown*, ILongArray**, ILongArray**) SLD_TEST_NOTIMPL()
  HRESULT GetLegendInfo(IUnknown*, BSTR, ILongArray*, IUnknown*, IUnknown*, IUnknown**) SLD_TEST_NOTIMPL()
  HRESULT GetSQLSyntaxInfo(BSTR, LONG, IUnknown**) SLD_TEST_NOTIMPL()
  HRESULT GetSupportedImageReturnTypes(LONG*) SLD_TEST_NOTIMPL()
  HRESULT QueryDataStatistics(BSTR, IUnknown*, IUnknown*, IQueryFilter*, IUnknown**) SLD_TEST_NOTIMPL()
  HRESULT QueryData(BSTR, IUnknown*, IQueryFilter*, IUnknown*, IUnknown**) SLD_TEST_NOTIMPL()
  HRESULT QueryRowCount(BSTR, IUnknown*, IQueryFilter*, LONG*) SLD_TEST_NOTIMPL()
  HRESULT QueryRowIDs(BSTR, IUnknown*, IQueryFilter*, ILongArray**) SLD_TEST_NOTIMPL()
  HRESULT QueryRelatedRecords(BSTR, IUnknown*, IFIDSet*, IUnknown*, IUnknown**) SLD_TEST_NOTIMPL()
  HRESULT QueryRasterValue(BSTR, IUnknown*, ILongArray*, BSTR, IUnknown*, IUnknown**) SLD_TEST_NOTIMPL()
  HRESULT get_FilePath(BSTR*) SLD_TEST_NOTIMPL()
  HRESULT get_PhysicalOutputDirectory(BSTR*) SLD_TEST_NOTIMPL()
  HRESULT get_PhysicalCacheDirectory(BSTR*) SLD_TEST_NOTIMPL()

 private:
  std::vector<ComPtr<IFeatureClass>> layers_;
};

// The sample's countries (polygons, layer 0, "Countries"), cities (points, layer 1, "Cities")
// and boundaries (lines, layer 3, "Boundaries"); "Nowhere" is layer 2 with no data.
struct SampleMap {
  // Failures here are non-fatal: if the GeoPackage doesn't open, the expectation reports it and
  // the server is still built, with null classes that it answers like layers without data. Later
  // failures in the same test may then be mere consequences.
  SampleMap() {
    ComPtr<IWorkspaceFactory> factory = CreateAs<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
    ComPtr<IWorkspace> workspace;
    ComPtr<IFeatureClass> countries, cities, boundaries;
    if (factory && SUCCEEDED(factory->OpenFromFile(BString((test::SamplesDir() / "naturalearth.gpkg").wstring()),
                                                   &workspace))) {
      // The results of the three opens are dropped on purpose of the check below: a class that
      // didn't open is expected to show as a null pointer there.
      workspace->OpenFeatureClass(BString(L"countries"), &countries);
      workspace->OpenFeatureClass(BString(L"cities"), &cities);
      workspace->OpenFeatureClass(BString(L"boundaries"), &boundaries);
    }
    EXPECT_TRUE(countries && cities && boundaries) << "the sample GeoPackage did not open";
    // The order has to match the names in the loop below, since the layer table and the server are
    // tied together by nothing but the index. The null at index 2 is what makes "Nowhere" a known
    // layer without a feature class.
    mapServer = QzMakeObject<FakeMapServer, IMapServer>(std::vector<ComPtr<IFeatureClass>>{countries, cities, nullptr, boundaries});
    int id = 0;
    for (const wchar_t* name : {L"Countries", L"Cities", L"Nowhere", L"Boundaries"}) {
      WMSLayerInfo entry;
      // Both fields take the value from before the increment, so the entries are numbered 0 to 3
      // like the positions in the server's vector.
      entry.id = entry.number = id++;
      entry.name = entry.title = name;
      table.entries.push_back(entry);
    }
    table.inheritNames = true;
  }
  ComPtr<IMapServer> mapServer;
  WMSLayerTable table;
};

// Widens char by char without decoding, so it suits ASCII text; a multi-byte UTF-8 character would
// come out as several wrong characters.
inline std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// An SLD 1.0.0 document around the named layers' XML.
inline std::string Document(const std::string& layers) {
  // The default namespace is the sld one, so elements without a prefix in the tests' fragments
  // belong to it, while filter parts need the ogc prefix and boxes the gml prefix. The layers'
  // text is pasted in as it is, so it must be well-formed for the whole to be.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<StyledLayerDescriptor version=\"1.0.0\" xmlns=\"http://www.opengis.net/sld\" "
         "xmlns:ogc=\"http://www.opengis.net/ogc\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "xmlns:gml=\"http://www.opengis.net/gml\">" +
         layers + "</StyledLayerDescriptor>";
}

// A named layer with one user style of the rules.
inline std::string Layer(const std::string& layer, const std::string& style, const std::string& rules) {
  // Neither name is escaped, so an ampersand or an angle bracket in one would change the markup.
  // The rules go into a single FeatureTypeStyle; a test that needs two has to write its layer out
  // by hand.
  return "<NamedLayer><Name>" + layer + "</Name><UserStyle><Name>" + style + "</Name><FeatureTypeStyle>" + rules +
         "</FeatureTypeStyle></UserStyle></NamedLayer>";
}

// The element of an SLD fragment (in the sld namespace, ogc and xlink bound), kept with its
// document; selections see the prefixes sld, ogc and gml.
class Fragment {
 public:
  // The wrapper element binds the prefixes, so a fragment can use them without declaring them. A
  // failed load is reported with the full text, but construction goes on to the selection.
  explicit Fragment(const std::string& xml) {
    const std::string text = "<Root xmlns=\"http://www.opengis.net/sld\" xmlns:sld=\"http://www.opengis.net/sld\" "
                             "xmlns:ogc=\"http://www.opengis.net/ogc\" xmlns:gml=\"http://www.opengis.net/gml\" "
                             "xmlns:xlink=\"http://www.w3.org/1999/xlink\">" + xml + "</Root>";
    VARIANT_BOOL loaded = VARIANT_FALSE;
    EXPECT_EQ(S_OK, QzCreateXML(CLSID_DOMDocument60, IID_IXMLDOMDocument, document_.OutVoid()));
    EXPECT_EQ(S_OK, document_->loadXML(BString(Wide(text)), &loaded)) << text;
    VARIANT namespaces;
    namespaces.vt = VT_BSTR;
    namespaces.bstrVal = SysAllocString(
        L"xmlns:sld='http://www.opengis.net/sld' xmlns:ogc='http://www.opengis.net/ogc' "
        L"xmlns:gml='http://www.opengis.net/gml'");
    // XPath has no default namespace: a bare Root in a query would mean an element in no namespace
    // and match nothing. The prefixes must therefore be set before the first selection, and tests
    // that select from the node rely on them too.
    document_->setProperty(BString(L"SelectionNamespaces"), namespaces);
    SysFreeString(namespaces.bstrVal);
    // Takes the first element below the wrapper; further ones in the fragment stay in the document
    // but aren't returned.
    document_->selectSingleNode(BString(L"/sld:Root/*"), &node_);
    EXPECT_TRUE(node_) << text;
  }
  // The pointer is borrowed: no reference is added, so the Fragment has to outlive its use.
  IXMLDOMNode* get() const { return node_.get(); }

 private:
  ComPtr<IXMLDOMDocument> document_;
  ComPtr<IXMLDOMNode> node_;
};

// The doubles of an array, which is destroyed; empty without one.
inline std::vector<double> Doubles(SAFEARRAY* array) {
  // Ownership of the array passes to this function, so a caller mustn't destroy or read it
  // afterwards. The elements have to be doubles, because SafeArrayGetElement copies one element of
  // the array's own type into the variable.
  std::vector<double> values;
  if (!array) return values;
  // These starting bounds describe an empty range, so the loop doesn't run if the bounds can't be
  // read. The upper bound is inclusive: bounds 0 and 3 give four values.
  LONG low = 0, high = -1;
  SafeArrayGetLBound(array, 1, &low);
  SafeArrayGetUBound(array, 1, &high);
  for (LONG i = low; i <= high; ++i) {
    double v = 0;
    SafeArrayGetElement(array, &i, &v);
    values.push_back(v);
  }
  SafeArrayDestroy(array);
  return values;
}

// The four values of a CIM colour (red, green, blue, alpha); empty without one.
inline std::vector<double> ColorValues(ICIMColor* color) {
  SAFEARRAY* array = nullptr;
  // Compares with S_OK and not with FAILED, so a success code such as S_FALSE, used for a value
  // that isn't set, also gives the empty result.
  if (!color || color->get_Values(&array) != S_OK || !array) return {};
  return Doubles(array);
}

// The layers of a symbol reference's multi-layer symbol.
inline std::vector<ComPtr<ICIMSymbolLayer>> Layers(ICIMSymbolReference* reference) {
  std::vector<ComPtr<ICIMSymbolLayer>> layers;
  ComPtr<ICIMSymbol> symbol;
  if (!reference || FAILED(reference->get_Symbol(&symbol)) || !symbol) return layers;
  // A symbol that isn't a multi-layer one gives the same empty vector as a missing reference, so a
  // test can't tell the two apart by the size.
  ComPtr<ICIMMultiLayerSymbol> multi = symbol.As<ICIMMultiLayerSymbol>();
  ComPtr<IArrayOfCIMSymbolLayer> array;
  LONG count = 0;
  if (!multi || FAILED(multi->get_SymbolLayers(&array)) || !array || FAILED(array->get_Count(&count))) return layers;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    // The item's result isn't checked: a layer that can't be read goes in as null, which keeps the
    // size equal to the count and the positions unchanged.
    array->get_Item(i, &layer);
    layers.push_back(layer);
  }
  return layers;
}

}  // namespace ovra::sld_test
