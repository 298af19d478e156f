// An engine over the sample document's map after a test edits its definitions.
#pragma once

#include <functional>
#include <memory>

#include "SampleMapFixture.h"

namespace ovra {

// `change` edits the map definition (and, through the repository, its layers) before
// the map opens; `document` keeps the document alive. Null when the sample fails to open.
inline std::shared_ptr<DynamicMapService> OpenEditedSampleEngine(
    const std::function<void(ICIMMapDefinition*, ICIMRepository*)>& change, ComPtr<IProjectDocument>& document) {
  document = CreateProjectDocument();
  if (!document || FAILED(document->Open(SamplePath("countries.msd").c_str(), 0))) return nullptr;
  ComPtr<IEnumCIMItems> items;
  document->GetItems(ovraProjectItemMap, &items);
  ComPtr<IUnknown> item;
  if (!items || items->Next(&item) != S_OK) return nullptr;
  ComPtr<ICIMMapDefinition> definition = item.As<ICIMMapDefinition>();
  ComPtr<ICIMRepository> repository = document.As<ICIMRepository>();
  change(definition, repository);
  ComPtr<IMEMap> map;
  if (FAILED(CreateMEMap(definition, repository, &map))) return nullptr;
  return std::make_shared<DynamicMapService>(map, ConfigurationParameters{}, repository, false);
}

}  // namespace ovra
