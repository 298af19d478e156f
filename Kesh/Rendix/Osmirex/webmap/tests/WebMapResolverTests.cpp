/*
 * Opens the sample project, builds a map resolver over its document and checks what the resolver
 * hands out. The resolver is asked for two interfaces: IWebMapResolver for live objects and
 * definitions, and ICIMRepository, which the project supplies. A second resolver made without a
 * repository shows what is then no longer available.
 */
#include <string>

#include <gtest/gtest.h>

#include <Servimo/MEMap.h>

#include "ExportWritersTestSupport.h"

namespace {

using namespace webmaptest;

// The sample document opened as a project: its map, layers and repository.
struct SampleDocument {
  SampleDocument() {
    project = ovra::CreateProjectDocument();
    // The ASSERT macros of gtest return from the function and cannot be used in a constructor, so
    // EXPECT records a failed open.
    EXPECT_EQ(project->Open((ovra::test::SamplesDir() / "countries.msd").wstring().c_str(), 0), S_OK);
    project->get_Document(document.GetAddressOf());
    ComPtr<IArrayOfCIMDefinition> maps;
    ComPtr<ICIMDefinition> first;
    document->get_MapDefinitions(maps.GetAddressOf());
    maps->get_Item(0, first.GetAddressOf());
    map = first.As<ICIMMapDefinition>();
    document->get_LayerDefinitions(layers.GetAddressOf());
  }
  ComPtr<IProjectDocument> project;
  ComPtr<ICIMMapDocument> document;
  ComPtr<ICIMMapDefinition> map;
  ComPtr<IArrayOfCIMDefinition> layers;
};

// The resolver gives the engine's map of the document's map (with a repository), a live layer per layer
// definition with the fields of its data, definitions by URI, and answers as the repository only when it
// has one.
TEST(WebMapResolver, LiveObjectsOfTheDocument) {
  SampleDocument sample;
  ASSERT_TRUE(sample.map && sample.layers);
  const std::wstring folder = ovra::test::SamplesDir().wstring();
  ComPtr<IUnknown> resolver;
  ASSERT_EQ(ovra::CreateDocumentMapResolver(sample.document.get(), sample.project.As<ICIMRepository>().get(),
                                            folder.c_str(), resolver.GetAddressOf()),
            S_OK);
  ComPtr<IWebMapResolver> view = resolver.As<IWebMapResolver>();
  ASSERT_TRUE(view);
  EXPECT_TRUE(resolver.As<ICIMRepository>());

  ComPtr<IUnknown> live;
  ASSERT_EQ(view->ResolveDefinition(sample.map.get(), live.GetAddressOf()), S_OK);
  ComPtr<IMEMap> engineMap = live.As<IMEMap>();
  ASSERT_TRUE(engineMap);
  ComPtr<IUnknown> again;
  // Asking twice for the same definition gives the same engine map, so callers share one live
  // object instead of getting separate ones.
  ASSERT_EQ(view->ResolveDefinition(sample.map.get(), again.GetAddressOf()), S_OK);
  EXPECT_EQ(again.As<IMEMap>().get(), engineMap.get());

  ComPtr<ICIMDefinition> definition;
  ASSERT_EQ(sample.layers->get_Item(0, definition.GetAddressOf()), S_OK);
  ComPtr<IWebMapLiveLayer> layer = ovra::ResolveLiveLayer(resolver.get(), definition.get());
  ASSERT_TRUE(layer);
  BString uri, identifier;
  definition->get_URI(uri.Out());
  layer->get_Identifier(identifier.Out());
  EXPECT_EQ(identifier, uri.c_str());
  ComPtr<IArrayOfCIMFieldDescription> fields;
  ASSERT_EQ(layer->GetFieldDescriptions(fields.GetAddressOf()), S_OK);
  LONG count = 0;
  fields->get_Count(&count);
  EXPECT_GT(count, 1);
  ComPtr<ICIMDefinition> found;
  EXPECT_EQ(view->FindDefinition(uri.c_str(), found.GetAddressOf()), S_OK);
  EXPECT_EQ(found.get(), definition.get());
  // An unknown URI is not an error: the result is S_FALSE, and found, which held the first
  // definition, ends up empty.
  EXPECT_EQ(view->FindDefinition(L"CIMPATH=none.json", found.GetAddressOf()), S_FALSE);
  EXPECT_FALSE(found);

  ComPtr<IUnknown> bare;
  ASSERT_EQ(ovra::CreateDocumentMapResolver(sample.document.get(), nullptr, nullptr, bare.GetAddressOf()), S_OK);
  EXPECT_FALSE(bare.As<ICIMRepository>());
  // Without a repository the map has no live object. S_FALSE reports that, distinct from the
  // E_POINTER that a null document gives below.
  EXPECT_EQ(bare.As<IWebMapResolver>()->ResolveDefinition(sample.map.get(), live.GetAddressOf()), S_FALSE);
  EXPECT_EQ(ovra::CreateDocumentMapResolver(nullptr, nullptr, nullptr, bare.GetAddressOf()), E_POINTER);
  EXPECT_FALSE(ovra::ResolveLiveLayer(nullptr, definition.get()));
}

}  // namespace
