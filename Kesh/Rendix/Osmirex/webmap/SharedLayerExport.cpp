/*
 * Helpers for writing layers and tables as JSON that work independently of each other. What they
 * share is the converter, which supplies the document's definitions and the list of layer paths
 * and takes the messages. Data that cannot be reached is no error for them: the lookups then
 * answer with null or false, and the caller decides what to write.
 */
#include "webmap/SharedLayerExport.h"

#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/LayerRanges.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/MultidimensionalSource.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Tabulon/Table.h>

#include "json/JSONSerializerRendix.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

// The spatial reference of the dataset behind a layer that is no group; null at any missing step.
ComPtr<ISpatialReference> DataSpatialReference(ICIMLayerDefinition* layer) {
  ComPtr<ICIMDataConnection> connection;
  if (FAILED(Kesh::GetDataConnectionFromDataElement(layer, connection.GetAddressOf())) || !connection) return {};
  ComPtr<IUnknown> dataset;
  if (FAILED(Kesh::GetDatasetFromDataConnection(connection.get(), dataset.GetAddressOf())) || !dataset) {
    // Data that does not open has no spatial reference; that is no error of the export.
    SetErrorInfo(0, nullptr);
    return {};
  }
  // A dataset that is no geodataset, such as a plain table, ends here with null.
  auto geoDataset = Kesh::As<IGeoDataset>(dataset.get());
  ComPtr<ISpatialReference> reference;
  if (!geoDataset || FAILED(geoDataset->get_SpatialReference(reference.GetAddressOf()))) return {};
  return reference;
}

}  // namespace

void WriteLayerRangeInfos(IUnknown* definition, Kesh::JSONWrapper::JSONObj json) {
  if (!definition || !json) return;
  // The old member goes first, so a definition without ranges leaves no stale "rangeInfos" behind
  // when the function returns early.
  json.RemoveProperty(L"rangeInfos");
  ComPtr<IArrayOfCIMLayerRange> ranges = Kesh::GetLayerRanges(definition);
  LONG count = 0;
  if (!ranges || FAILED(ranges->get_Count(&count)) || count < 1) return;
  ComPtr<IJSONArray> infos;
  if (FAILED(json.Get()->CreateMemberArray(BString(L"rangeInfos"), infos.GetAddressOf())) || !infos) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMLayerRange> range;
    ranges->get_Item(i, range.GetAddressOf());
    ComPtr<IJSONObject> info = JSONSerializerRendix::QueryJSONRangeInfos(range.get());
    // A range without JSON keeps its place as null.
    infos->AddObject(info.get());
  }
}

void GetLayerDataSpatialReference(JSONWebConverter& converter, ISpatialReference** reference,
                                  ICIMLayerDefinition* layer) {
  // The result is set to null before anything else can return, so the caller may read it on each
  // path once it has passed a pointer. A reference found is detached to the caller, who has to
  // release it.
  if (!reference) return;
  *reference = nullptr;
  if (!layer) return;
  if (!Kesh::As<ICIMGroupLayerDefinition>(layer)) {
    *reference = DataSpatialReference(layer).Detach();
    return;
  }
  // A group refers to its members by URI, so the document's definitions are needed to find the
  // layers themselves.
  ComPtr<IArrayOfCIMDefinition> definitions = converter.GetDocumentDefinitions();
  ComPtr<ISpatialReference> found;
  Kesh::LayerUtil::ForEachLayer(Kesh::LayerUtil::GetGroupLayerURIs(layer), definitions.get(), true,
                                [&](ICIMLayerDefinition* member) {
                                  // A group has no data of its own to ask, so the walk goes on
                                  // past it.
                                  if (Kesh::As<ICIMGroupLayerDefinition>(member)) return true;
                                  found = DataSpatialReference(member);
                                  // The walk ends at the first member that yields a reference. If
                                  // the first of three layers has data that does not open, the
                                  // second is asked, and the third only if that one gives nothing
                                  // either.
                                  return !found;
                                });
  *reference = found.Detach();
}

// Compares the path with each listed one without regard to case. A null path is treated as empty
// text, and a list entry that cannot be read is skipped. The list is borrowed from the converter
// and not released here.
bool IsMode2FeatureServiceLayerPath(JSONWebConverter& converter, const wchar_t* path) {
  IStringArray* paths = converter.Mode2LayerPaths();
  LONG count = 0;
  if (!paths || FAILED(paths->get_Count(&count))) return false;
  const String text(path ? path : L"");
  for (LONG i = 0; i < count; ++i) {
    BString listed;
    if (SUCCEEDED(paths->get_Element(i, listed.Out())) && text.EqualsNoCase(listed.c_str())) return true;
  }
  return false;
}

void ReportNoDataLocation(JSONWebConverter& converter, IUnknown* definition) {
  BString name;
  // The kind chooses the wording below. A definition that is neither layer nor table would get the
  // layer text with an empty name.
  const bool table = static_cast<bool>(Kesh::As<ICIMStandaloneTableDefinition>(definition));
  if (auto layer = Kesh::As<ICIMLayerDefinition>(definition))
    layer->get_Name(name.Out());
  else if (auto standalone = Kesh::As<ICIMStandaloneTableDefinition>(definition))
    standalone->get_Name(name.Out());
  // A table is written with an empty "url"; a layer's local data goes by its data path, which it lacks.
  const std::wstring text = table ? L"The table " + name.str() +
                                        L" is written with an empty \"url\": it has no service URL."
                                  : L"The layer " + name.str() +
                                        L" is written without its data: it has no service URL and the document "
                                        L"keeps no data path for it.";
  converter.AddConverterMessage(text.c_str(), kConverterWarning);
}

}  // namespace ovra
