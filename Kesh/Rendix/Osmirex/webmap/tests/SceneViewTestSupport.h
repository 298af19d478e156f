// Shared helpers of the map-level reader tests: a repository in a temporary folder, a converter
// with a base URI, and readers of CIM lists.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Modelra/ProjectDocument.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <TestSupport.h>

#include "WebMapTestSupport.h"

namespace webmaptest {

// A new, empty project document saved nowhere until asked; its repository receives definitions
// and binary references.
struct TempRepository {
  TempRepository() {
    document = ovra::CreateProjectDocument();
    EXPECT_TRUE(document);
    if (document) {
      EXPECT_EQ(document->New(ole::FromUtf8((folder / "scene.msd").string()).c_str()), S_OK);
    }
    repository = document ? document.As<ICIMRepository>() : nullptr;
  }
  ovra::test::TempDir folder;
  ComPtr<IProjectDocument> document;
  ComPtr<ICIMRepository> repository;
};

inline void SetBaseUri(Converter& converter, const std::wstring& baseUri) {
  ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
  settings->SetProperty(BString(Kesh::WebMapConstants::c_baseUri), Variant(baseUri.c_str()));
  ASSERT_EQ(converter.converter->put_Settings(settings.get()), S_OK);
}

inline std::vector<double> Doubles(SAFEARRAY* array) {
  std::vector<double> values;
  if (!array) return values;
  for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
    double value = 0;
    LONG index = static_cast<LONG>(i);
    SafeArrayGetElement(array, &index, &value);
    values.push_back(value);
  }
  SafeArrayDestroy(array);
  return values;
}

// A new map definition of the converter's own document, so that readers that add layer
// definitions find the document.
inline ComPtr<ICIMMapDefinition> NewCurrentMap(Converter& converter) {
  ComPtr<ICIMMapDocument> document;
  EXPECT_EQ(ovra::CreateCIMMapDocument(document), S_OK);
  ComPtr<IArrayOfCIMDefinition> layers = ovra::CreateCIMDefinitionArray();
  document->putref_LayerDefinitions(layers.get());
  converter->CurrentMapDocument() = document;
  return ovra::CreateCIMMapDefinition();
}

inline ComPtr<ICIMMap> MapView(ICIMMapDefinition* map) { return ComPtr<ICIMMapDefinition>(map).As<ICIMMap>(); }

}  // namespace webmaptest
