/*
 * Turns the dimensions of a layer's data into the Dimension and Extent markup of a capabilities
 * layer. WriteDataSourceDimensions goes from the layer id to the engine layer, its definition, its
 * data connection and the workspace, and writes an entry for each dimension it finds there. When
 * that way gives no multidimensional description, it tries the connection as an item collection
 * and leaves the markup to WriteCollectionDimensions. Names, units and values come from the data,
 * so they pass through the XML attribute escape before they are joined in.
 */
#include <filesystem>
#include <set>
#include <vector>

#include <Mervel/ItemCollection.h>
#include <Mervel/MultidimensionalSource.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/XmlTextEscape.h>
#include <Servimo/MEMap.h>

#include "service/OsmirexInterfaces.h"
#include "wms/WMSDimensionFilters.h"
#include "wms/WMSLayerTree.h"
#include "wms/WMSServerX.h"

namespace ovra {
namespace {

bool SameName(const std::wstring& a, const std::wstring& b) { return QzCompareNoCase(a.c_str(), b.c_str()) == 0; }

// A failed read gives empty text, which the callers take to mean that no dimension plays that
// role.
std::wstring Property(IMultidimensionalDescription* source, const wchar_t* name) {
  BString value;
  if (FAILED(source->get_Property(BString(name), value.Out()))) return {};
  return value.c_str();
}

// Only a string counts; a number or a missing property gives empty text. The variant owns its
// string, so the text is copied before VariantClear frees it.
std::wstring DimensionText(IMultidimensionalDescription* source, const BString& dimension, const wchar_t* name) {
  VARIANT value;
  VariantInit(&value);
  std::wstring text;
  if (source->get_DimensionProperty(dimension, BString(name), &value) == S_OK && value.vt == VT_BSTR && value.bstrVal)
    text = value.bstrVal;
  VariantClear(&value);
  return text;
}

bool HasRanges(IMultidimensionalDescription* source, const BString& dimension) {
  VARIANT value;
  VariantInit(&value);
  // VARIANT_TRUE is -1, so the flag is compared with VARIANT_FALSE. A missing property counts as
  // no ranges.
  const bool ranges = source->get_DimensionProperty(dimension, BString(L"HasRanges"), &value) == S_OK &&
                      value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE;
  VariantClear(&value);
  return ranges;
}

// The layer `layerId` of the server's map; null when the map has no such layer.
ComPtr<IMELayer> LayerOf(WMSServerX& server, IMapServer* mapServer, LONG layerId) {
  ComPtr<IOsmirexObjects> objects = ComPtr<IMapServer>(mapServer).As<IOsmirexObjects>();
  ComPtr<IUnknown> object;
  if (!objects || FAILED(objects->GetLayer(BString(server.MapName().c_str()), layerId, &object)) || !object)
    return nullptr;
  return object.As<IMELayer>();
}

// The folder of the map document, which relative data connections are read against.
std::wstring DocumentFolder(IMapServer* mapServer) {
  // A document at C:\maps\city.mxd gives the folder C:\maps.
  BString path;
  mapServer->get_FilePath(path.Out());
  return std::filesystem::path(path.c_str()).parent_path().wstring();
}

// The layer's data connection and the multidimensional description of its source.
ComPtr<IMultidimensionalDescription> SourceOf(WMSServerX& server, LONG layerId, std::wstring* startTimeField) {
  ComPtr<IMapServer> mapServer = server.MapServerObject();
  if (!mapServer) return nullptr;
  ComPtr<IMELayer> layer = LayerOf(server, mapServer.get(), layerId);
  ComPtr<ICIMLayerDefinition> definition;
  if (!layer || FAILED(layer->get_LayerDefinition(&definition)) || !definition) return nullptr;
  ComPtr<ICIMTimeDimension> time;
  // Read before the connection is looked up, so the field name reaches the caller even when this
  // function later returns null. The item collection branch depends on that.
  if (SUCCEEDED(layer->get_TimeDimension(&time)) && time) {
    BString field;
    if (SUCCEEDED(time->get_StartTimeField(field.Out()))) *startTimeField = field.c_str();
  }
  ComPtr<ICIMDataConnection> connection;
  // Anything but S_OK, a mere S_FALSE included, counts as no connection.
  if (Kesh::GetDataConnectionFromDataElement(definition, &connection) != S_OK) return nullptr;
  const std::wstring folder = DocumentFolder(mapServer.get());
  ComPtr<IUnknown> workspace;
  if (FAILED(Kesh::GetWorkspaceFromDataConn(connection, folder.c_str(), &workspace)) || !workspace) return nullptr;
  // Null when the workspace does not offer the interface, which sends the caller on to
  // CollectionOf.
  return workspace.As<IMultidimensionalDescription>();
}

// The item collection behind the layer's data connection.
ComPtr<IItemCollection> CollectionOf(WMSServerX& server, LONG layerId) {
  ComPtr<IMapServer> mapServer = server.MapServerObject();
  ComPtr<IMELayer> layer = LayerOf(server, mapServer.get(), layerId);
  ComPtr<ICIMLayerDefinition> definition;
  ComPtr<ICIMDataConnection> connection;
  if (!layer || FAILED(layer->get_LayerDefinition(&definition)) || !definition ||
      Kesh::GetDataConnectionFromDataElement(definition, &connection) != S_OK)
    return nullptr;
  const std::wstring folder = DocumentFolder(mapServer.get());
  ComPtr<IUnknown> collection;
  const HRESULT hr = Kesh::GetItemCollectionFromDataConn(connection, folder.c_str(), &collection);
  // A connection that names no item collection is an ordinary outcome here, so the thread's error
  // object is cleared instead of being left for a later caller to find.
  SetErrorInfo(0, nullptr);
  return hr == S_OK && collection ? collection.As<IItemCollection>() : nullptr;
}

}  // namespace

// The Dimension elements of an item collection: the elevation field's into `elevation`,
// the others joined by line feeds; 1.1.x Extent elements (the elevation's first) into
// `extents`.
void WriteCollectionDimensions(IItemCollection* collection, int version, const std::wstring& startTimeField,
                               std::wstring* elevation, std::wstring* others, std::wstring* extents) {
  const std::wstring elevationField = ElevationFieldOfCollection(collection);
  // Both interfaces are optional. Without them the units stay as read and no attribute counts as
  // indexed.
  ComPtr<IItemCollection2> second = ComPtr<IItemCollection>(collection).As<IItemCollection2>();
  ComPtr<IMultidimensionalIndexing> indexing = ComPtr<IItemCollection>(collection).As<IMultidimensionalIndexing>();
  std::wstring elevationExtent, otherExtents;
  LONG count = 0;
  collection->get_AttributeCount(&count);
  for (LONG i = 0; i < count; ++i) {
    BString attribute;
    if (FAILED(collection->get_AttributeName(i, attribute.Out())) || attribute.IsEmpty()) continue;
    const std::wstring own = attribute.c_str();
    // The caller empties startTimeField when the layer has no time enabled; an attribute called
    // "time" is then listed like the others.
    if (!startTimeField.empty() && (SameName(own, L"time") || SameName(own, startTimeField))) continue;
    const bool isElevation = !elevationField.empty() && SameName(own, elevationField);
    // Only the published name changes to "elevation"; the reads below go on using the collection's
    // own name.
    const std::wstring name = isElevation ? L"elevation" : own;
    VARIANT units;
    VariantInit(&units);
    std::wstring unitsText;
    if (collection->get_AttributeProperty(attribute, BString(L"units"), &units) == S_OK && units.vt == VT_BSTR &&
        units.bstrVal)
      unitsText = units.bstrVal;
    VariantClear(&units);
    // Starts as true so that a failing check keeps the units that were read.
    VARIANT_BOOL usable = VARIANT_TRUE;
    if (second && SUCCEEDED(second->CheckUnits(attribute, &usable)) && usable == VARIANT_FALSE) unitsText = L"ISO8601";
    VARIANT_BOOL indexed = VARIANT_FALSE;
    if (indexing && FAILED(indexing->get_IndexMode(attribute, &indexed))) indexed = VARIANT_FALSE;
    // The default is asked for in the form of the listed values: an index for an indexed
    // attribute, else the formatted value.
    const std::wstring current = CurrentValueOfCollection(collection, own, indexed != VARIANT_FALSE);
    const std::wstring defaultText = current.empty() ? L"" : L" default=\"" + QzXmlAttributeText(current) + L"\"";
    const std::wstring attributes =
        L"name=\"" + QzXmlAttributeText(name) + L"\" units=\"" + QzXmlAttributeText(unitsText) + L"\"";
    // A dimension whose values cannot be counted has no extent to offer; neither has an indexed one
    // without values (its index range would end below its start).
    LONG values = 0;
    if (FAILED(collection->get_AttributeValueCount(attribute, &values)) || values < 0 ||
        (values == 0 && indexed != VARIANT_FALSE)) {
      SetErrorInfo(0, nullptr);
      // Skipping before any markup is added means that a Dimension never appears without its
      // extent.
      continue;
    }
    std::wstring list;
    if (indexed != VARIANT_FALSE) {
      // Start, end and step of the index range: five values give 0/4/1.
      list = std::to_wstring(0) + L"/" + std::to_wstring(values - 1) + L"/1";
    } else {
      for (LONG k = 0; k < values; ++k) {
        BString value;
        // A value that cannot be formatted is left out and the rest of the list is kept.
        if (FAILED(collection->FormatAttributeValue(attribute, k, value.Out()))) continue;
        list += (list.empty() ? L"" : L",") + std::wstring(value.c_str());
      }
    }
    std::wstring element, extent;
    if (version == 130) {
      element = L"<Dimension " + attributes + defaultText + L">" + QzXmlAttributeText(list) + L"</Dimension>";
    } else {
      // The 1.1.1 DTD gives Dimension no content and no default: both go into an Extent.
      element = L"<Dimension " + attributes + L" />";
      extent = L"<Extent name=\"" + QzXmlAttributeText(name) + L"\"" + defaultText + L">" + QzXmlAttributeText(list) +
               L"</Extent>";
    }
    if (isElevation) {
      *elevation = element;
      elevationExtent = extent;
    } else {
      *others += (others->empty() ? L"" : L"\n") + element;
      if (!extent.empty()) otherExtents += (otherExtents.empty() ? L"" : L"\n") + extent;
    }
  }
  *extents = elevationExtent;
  // The line feed is added only between two non-empty parts, so the text never starts or ends with
  // a stray one.
  if (!elevationExtent.empty() && !otherExtents.empty()) *extents += L"\n";
  *extents += otherExtents;
}

ComPtr<IMapServer> WMSServerX::MapServerObject() const { return ServerObject().As<IMapServer>(); }

// A multidimensional source gives one element per dimension of its variables; 1.1.x
// writes an empty Dimension with an Extent holding the values (the 1.1.1 DTD gives
// Dimension no content), all Dimension elements before the Extent elements.
void WriteDataSourceDimensions(WMSServerX& server, int version, IMapLayerInfo* layer, IMapServerInfo*,
                               std::wstring* elevation, std::wstring* others, std::wstring* extentsOut) {
  // The outputs are cleared before any check, so each early return leaves them empty and not with
  // a previous layer's text.
  if (elevation) elevation->clear();
  if (others) others->clear();
  if (extentsOut) extentsOut->clear();
  // 1.0.0 gets no dimensions at all.
  if (!layer || !others || (version != 110 && version != 111 && version != 130)) return;
  ComPtr<IMapTableInfo> table = ComPtr<IMapLayerInfo>(layer).As<IMapTableInfo>();
  LONG id = -1;
  if (!table || FAILED(table->get_ID(&id))) return;
  VARIANT_BOOL hasTime = VARIANT_FALSE;
  table->get_TimeEnabled(&hasTime);
  std::wstring startTimeField;
  ComPtr<IMultidimensionalDescription> source = SourceOf(server, id, &startTimeField);
  // Has to follow SourceOf, which is what fills the field name.
  if (hasTime == VARIANT_FALSE) startTimeField.clear();
  if (!source) {
    ComPtr<IItemCollection> collection = CollectionOf(server, id);
    if (!collection || !elevation) return;
    std::wstring extents;
    WriteCollectionDimensions(collection, version, startTimeField, elevation, others, &extents);
    // A caller that takes no separate extents gets them appended behind the Dimension elements.
    if (extentsOut) {
      *extentsOut = extents;
    } else if (!extents.empty()) {
      *others += (others->empty() ? L"" : L"\n") + extents;
    }
    return;
  }
  const std::wstring timeName = Property(source, L"StartTimeFieldName");
  const std::wstring verticalName = Property(source, L"VerticalDimension");
  // Variables often share dimensions. This list of names, compared without case, lets each
  // dimension be written once however many variables have it.
  std::vector<std::wstring> written;
  std::wstring dimensions, extents;
  LONG variables = 0;
  source->get_VariableCount(&variables);
  for (LONG v = 0; v < variables; ++v) {
    LONG count = 0;
    source->get_VariableDimensionCount(v, &count);
    for (LONG d = 0; d < count; ++d) {
      BString dimension;
      if (FAILED(source->get_VariableDimension(v, d, dimension.Out())) || !dimension.get()) continue;
      const std::wstring own = dimension.c_str();
      // The layer's start time field counts as already written and is thus left out.
      bool seen = !startTimeField.empty() && SameName(own, startTimeField);
      for (const std::wstring& done : written) seen = seen || SameName(done, own);
      if (seen) continue;
      written.push_back(own);
      const std::wstring name = !timeName.empty() && SameName(own, timeName)          ? L"time"
                                : !verticalName.empty() && SameName(own, verticalName) ? L"elevation"
                                                                                       : own;
      // Stays null when the dimension has no ranges or the source lacks the interface; its values
      // are then written singly.
      ComPtr<IMultidimensionalRanges> ranges =
          HasRanges(source, dimension) ? ComPtr<IMultidimensionalDescription>(source).As<IMultidimensionalRanges>()
                                       : nullptr;
      LONG values = 0;
      source->get_ValueCount(dimension, &values);
      std::wstring text;
      for (LONG i = 0; i < values; ++i) {
        BString value, end;
        // Skipped before the comma is added, so an unreadable value leaves no gap in the list.
        if (FAILED(source->FormatValue(dimension, i, value.Out()))) continue;
        if (!text.empty()) text += L",";
        // With ranges, two values come out as "0 - 10,10 - 20", without them as "0,10".
        text += value.c_str() ? value.c_str() : L"";
        // A value of a dimension with ranges is written as its range.
        if (ranges && ranges->FormatRangeEnd(dimension, i, end.Out()) == S_OK)
          text += L" - " + std::wstring(end.c_str() ? end.c_str() : L"");
      }
      const std::wstring attributes = L"name=\"" + QzXmlAttributeText(name) + L"\" units=\"" +
                                      QzXmlAttributeText(DimensionText(source, dimension, L"Units")) + L"\"";
      if (version == 130) {
        dimensions += L"<Dimension " + attributes + L">" + QzXmlAttributeText(text) + L"</Dimension>";
      } else {
        dimensions += L"<Dimension " + attributes + L" />";
        extents += L"<Extent name=\"" + QzXmlAttributeText(name) + L"\">" + QzXmlAttributeText(text) + L"</Extent>";
      }
    }
  }
  // In this branch an elevation goes into `others` with the rest and `elevation` stays empty. For
  // 1.3.0 the extents are empty too, since the values already stand inside the Dimension elements.
  if (extentsOut) {
    *others = dimensions;
    *extentsOut = extents;
  } else {
    *others = dimensions + extents;
  }
}

}  // namespace ovra
