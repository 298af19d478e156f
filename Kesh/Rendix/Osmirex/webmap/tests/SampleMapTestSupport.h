// The first map of a map document file, opened with the engine's map over it.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include <Modelra/ProjectDocument.h>
#include <Servimo/MEMap.h>
#include <ole/comptr.h>

#include "frame/TypedCreators.h"

namespace webmaptest {

// The engine's map of the document's first map; null (with a test failure) when a step fails. The
// document and the map definition stay with the caller.
inline ComPtr<IMEMap> OpenFirstMap(const std::filesystem::path& file, ComPtr<IProjectDocument>& document,
                                   ComPtr<ICIMMapDefinition>& definition) {
  ComPtr<IMEMap> map;
  document = ovra::CreateProjectDocument();
  EXPECT_TRUE(document);
  if (!document) return map;
  EXPECT_EQ(document->Open(file.wstring().c_str(), 0), S_OK);
  ComPtr<IEnumCIMItems> items;
  ComPtr<IUnknown> item;
  EXPECT_EQ(document->GetItems(ovraProjectItemMap, &items), S_OK);
  if (!items || items->Next(&item) != S_OK || !item) {
    ADD_FAILURE() << "no map in " << file;
    return map;
  }
  definition = item.As<ICIMMapDefinition>();
  EXPECT_EQ(CreateMEMap(definition.get(), document.As<ICIMRepository>().get(), &map), S_OK);
  return map;
}

inline ComPtr<IMEMap> OpenFirstMap(const std::filesystem::path& file, ComPtr<IProjectDocument>& document) {
  ComPtr<ICIMMapDefinition> definition;
  return OpenFirstMap(file, document, definition);
}

}  // namespace webmaptest
