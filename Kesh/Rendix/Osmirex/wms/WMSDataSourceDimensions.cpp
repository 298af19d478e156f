#include <filesystem>
#include <set>
#include <vector>

#include <Mervel/MultidimensionalSource.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/XmlTextEscape.h>
#include <Servimo/MEMap.h>

#include "service/OsmirexInterfaces.h"
#include "wms/WMSLayerTree.h"
#include "wms/WMSServerX.h"

namespace ovra {
namespace {

bool SameName(const std::wstring& a, const std::wstring& b) { return QzCompareNoCase(a.c_str(), b.c_str()) == 0; }

std::wstring Property(IMultidimensionalDescription* source, const wchar_t* name) {
  BString value;
  if (FAILED(source->get_Property(BString(name), value.Out()))) return {};
  return value.c_str();
}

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
  const bool ranges = source->get_DimensionProperty(dimension, BString(L"HasRanges"), &value) == S_OK &&
                      value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE;
  VariantClear(&value);
  return ranges;
}

// The layer's data connection and the multidimensional description of its source.
ComPtr<IMultidimensionalDescription> SourceOf(WMSServerX& server, LONG layerId, std::wstring* startTimeField) {
  ComPtr<IMapServer> mapServer = server.MapServerObject();
  if (!mapServer) return nullptr;
  ComPtr<IOsmirexObjects> objects = mapServer.As<IOsmirexObjects>();
  ComPtr<IUnknown> object;
  if (!objects || FAILED(objects->GetLayer(BString(server.MapName().c_str()), layerId, &object)) || !object)
    return nullptr;
  ComPtr<IMELayer> layer = object.As<IMELayer>();
  ComPtr<ICIMLayerDefinition> definition;
  if (!layer || FAILED(layer->get_LayerDefinition(&definition)) || !definition) return nullptr;
  ComPtr<ICIMTimeDimension> time;
  if (SUCCEEDED(layer->get_TimeDimension(&time)) && time) {
    BString field;
    if (SUCCEEDED(time->get_StartTimeField(field.Out()))) *startTimeField = field.c_str();
  }
  ComPtr<ICIMDataConnection> connection;
  if (Kesh::GetDataConnectionFromDataElement(definition, &connection) != S_OK) return nullptr;
  BString path;
  mapServer->get_FilePath(path.Out());
  const std::wstring folder = std::filesystem::path(path.c_str()).parent_path().wstring();
  ComPtr<IUnknown> workspace;
  if (FAILED(Kesh::GetWorkspaceFromDataConn(connection, folder.c_str(), &workspace)) || !workspace) return nullptr;
  return workspace.As<IMultidimensionalDescription>();
}

}  // namespace

ComPtr<IMapServer> WMSServerX::MapServerObject() const { return ServerObject().As<IMapServer>(); }

// A multidimensional source gives one element per dimension of its variables; 1.1.x
// writes an empty Dimension with an Extent holding the values (the 1.1.1 DTD gives
// Dimension no content), all Dimension elements before the Extent elements.
void WriteDataSourceDimensions(WMSServerX& server, int version, IMapLayerInfo* layer, IMapServerInfo*,
                               std::wstring* elevation, std::wstring* others) {
  if (elevation) elevation->clear();
  if (others) others->clear();
  if (!layer || !others || (version != 110 && version != 111 && version != 130)) return;
  ComPtr<IMapTableInfo> table = ComPtr<IMapLayerInfo>(layer).As<IMapTableInfo>();
  LONG id = -1;
  if (!table || FAILED(table->get_ID(&id))) return;
  VARIANT_BOOL hasTime = VARIANT_FALSE;
  table->get_TimeEnabled(&hasTime);
  std::wstring startTimeField;
  ComPtr<IMultidimensionalDescription> source = SourceOf(server, id, &startTimeField);
  if (!source) return;
  if (hasTime == VARIANT_FALSE) startTimeField.clear();
  const std::wstring timeName = Property(source, L"StartTimeFieldName");
  const std::wstring verticalName = Property(source, L"VerticalDimension");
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
      bool seen = !startTimeField.empty() && SameName(own, startTimeField);
      for (const std::wstring& done : written) seen = seen || SameName(done, own);
      if (seen) continue;
      written.push_back(own);
      const std::wstring name = !timeName.empty() && SameName(own, timeName)          ? L"time"
                                : !verticalName.empty() && SameName(own, verticalName) ? L"elevation"
                                                                                       : own;
      const bool ranges = HasRanges(source, dimension);
      LONG values = 0;
      source->get_ValueCount(dimension, &values);
      std::wstring text;
      for (LONG i = 0; i < values; ++i) {
        BString value;
        if (FAILED(source->FormatValue(dimension, i, value.Out()))) continue;
        if (!text.empty()) text += L",";
        // Sources here hold points, so a range is the value to itself.
        text += ranges ? std::wstring(value.c_str()) + L" - " + value.c_str() : std::wstring(value.c_str());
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
  *others = dimensions + extents;
}

}  // namespace ovra
