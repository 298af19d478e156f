#include "webmap/VoxelLayerWriter.h"

#include <sstream>

#include <Mervel/CIMValues.h>
#include <Mervel/VoxelArchiveOutJSON.h>
#include <Mervel/VoxelLayerDescription.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "webmap/ExportJSONMembers.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

bool IsEmptyArray(const JSONObj& json, const wchar_t* key) {
  const JSONArr array = json.GetArray(key);
  return array && array.GetCount() == 0;
}

void Prune(const JSONObj& parsed) {
  if (const JSONArr sections = parsed.GetArray(L"sections"))
    sections.ForEachObject([](const JSONObj& constSection) {
      JSONObj section = constSection;
      section.RemoveProperty(L"renderingFormat");
    });
  const JSONObj style = parsed.GetChild(L"style");
  if (!style) return;
  if (const JSONArr variables = style.GetArray(L"variableStyles")) {
    variables.ForEachObject([](const JSONObj& constVariable) {
      JSONObj variable = constVariable;
      if (const JSONArr values = variable.GetArray(L"uniqueValues")) {
        if (values.GetCount() == 0) {
          variable.RemoveProperty(L"uniqueValues");
          if (JSONObj transfer = variable.GetChild(L"transferFunction")) {
            if (IsEmptyArray(transfer, L"alphaStops")) transfer.RemoveProperty(L"alphaStops");
            if (IsEmptyArray(transfer, L"colorStops")) transfer.RemoveProperty(L"colorStops");
          }
        } else {
          variable.RemoveProperty(L"isosurfaces");
          variable.RemoveProperty(L"transferFunction");
        }
      }
      if (IsEmptyArray(variable, L"isosurfaces")) variable.RemoveProperty(L"isosurfaces");
    });
  }
  if (const JSONArr volumes = style.GetArray(L"volumeStyles")) {
    volumes.ForEachObject([](const JSONObj& constVolume) {
      JSONObj volume = constVolume;
      if (IsEmptyArray(volume, L"dynamicSections")) volume.RemoveProperty(L"dynamicSections");
      if (IsEmptyArray(volume, L"slices")) volume.RemoveProperty(L"slices");
    });
  }
}

// A named entry "skip_writing_layer_definition" (any case) keeps the voxel members out.
bool SkipsWritingLayerDefinition(ICIMVoxelLayerDefinition* layer) {
  ComPtr<IArrayOfCIMStringMap> entries;
  LONG count = 0;
  if (layer->get_NamedEntries(entries.GetAddressOf()) != S_OK || !entries || FAILED(entries->get_Count(&count)))
    return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMStringMap> entry;
    BString name;
    if (SUCCEEDED(entries->get_Item(i, entry.GetAddressOf())) && entry && SUCCEEDED(entry->get_Key(name.Out())) &&
        QzCompareNoCase(name.c_str(), L"skip_writing_layer_definition") == 0)
      return true;
  }
  return false;
}

// A voxel layer written without its style and static sections is named in the converter's messages.
void ReportUnwrittenStyle(JSONWebConverter& converter, ICIMVoxelLayerDefinition* layer, const std::wstring& why) {
  BString name;
  if (ComPtr<ICIMDefinition> definition = Kesh::As<ICIMDefinition>(layer)) definition->get_Name(name.Out());
  converter.AddConverterMessage((L"The voxel layer " + name.str() + L" is written without its style and static "
                                 L"sections: " + why)
                                    .c_str(),
                                kConverterWarning);
}

}  // namespace

void WriteVoxelLayerDefinition(JSONWebConverter& converter, ICIMVoxelLayerDefinition* layer, IUnknown*,
                               JSONObj layerJSON) {
  if (!layer || !layerJSON) return;
  if (SkipsWritingLayerDefinition(layer)) return;

  // The record of the layer's model, its style and its static sections.
  ComPtr<ICIMDataConnection> connection;
  layer->get_DataConnection(connection.GetAddressOf());
  Lumisk::i3s::Vxl_layer_model_desc model;
  std::string error;
  if (!VoxelLayerUtil::GetLayerModelDesc(connection.get(), model, error, nullptr)) {
    ReportUnwrittenStyle(converter, layer, error.empty() ? L"its data cannot be read" : String::FromUtf8(error).str());
    return;
  }
  if (!Lumisk::vxl::from_cim::get_layer_description_from_partial_layer_description(false, layer, nullptr, model,
                                                                                   nullptr, nullptr)) {
    ReportUnwrittenStyle(converter, layer, L"its description cannot be made");
    return;
  }
  model.static_sections.clear();
  VoxelLayerUtil::ForEachStaticSection(layer, [&](ICIMVoxelStaticSection* section) {
    model.static_sections.push_back(Lumisk::vxl::from_cim::populate_section_desciption(layer, section, model.layer));
    return true;
  });

  Lumisk::i3s::Vxl_operational_layer_desc operational;
  operational.sections = model.static_sections;
  operational.style = model.style;
  std::ostringstream text;
  Lumisk::utl::Archive_out_json archive(text, 0);
  archive.write("Vxl_operational_layer_desc", operational);

  // Parsed again by the JSON component (its depth limit holds), then pruned and merged.
  auto scratch = CreateAs<IJSONObjectEx>(CLSID_JSONObject);
  if (!scratch ||
      FAILED(scratch->AddMemberFromString(BString(L"voxel"), BString(ole::FromUtf8(text.str()).c_str()))))
    return;
  const JSONObj parsed = JSONObj(scratch.get()).GetChild(L"voxel");
  if (!parsed) return;
  Prune(parsed);

  JSONObj definition = GetOrCreateChild(layerJSON, WebMapConstants::c_layerDefinition);
  for (LONG i = 0; definition && i < parsed.GetMemberCount(); ++i) {
    BString name;
    const Variant value = parsed.GetMemberAt(i, name.Out());
    definition.RemoveProperty(name.c_str());
    definition.AddProperty(name.c_str(), value);
  }

  // The host's voxel resource writes the section data the "href" members name; its result is not ours.
  ComPtr<IWebVoxelStaticSectionResource> sections;
  if (ComPtr<IWebResourceWrapper> provider = converter.ResolverProvider();
      provider && SUCCEEDED(provider->get_VoxelResource(sections.GetAddressOf())) && sections)
    sections->Write(layer);
}

}  // namespace ovra
