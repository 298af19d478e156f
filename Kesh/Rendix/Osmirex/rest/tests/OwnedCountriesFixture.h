// A copy of the samples whose countries carry an owner, served with ownership-based
// access control.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <Rendix/MapServiceHelpers.h>

#include "SampleMapFixture.h"
#include "service/ServiceInstance.h"

namespace ovra {

// A copy of the samples whose countries carry an owner: "ana" for the names beginning
// with F, "bob" for the rest, served with ownership-based access control as "ana". Ids of
// the unaltered document: 0 cities, 1 countries.
class OwnedCountries : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    ASSERT_FALSE(copy_.Path().empty());
    for (const char* name : {"countries.msd", "naturalearth.gpkg"})
      std::filesystem::copy_file(test::SamplesDir() / name, copy_ / name);
    GDALDatasetUniquePtr ds(GDALDataset::Open((copy_ / "naturalearth.gpkg").string().c_str(),
                                              GDAL_OF_VECTOR | GDAL_OF_UPDATE));
    ASSERT_TRUE(ds);
    for (const char* sql : {"ALTER TABLE countries ADD COLUMN created_user TEXT",
                            "UPDATE countries SET created_user = CASE WHEN name LIKE 'F%' THEN 'ana' ELSE 'bob' END"})
      ds->ReleaseResultSet(ds->ExecuteSQL(sql, nullptr, nullptr));
    ds.reset();
    document_ = CreateProjectDocument();
    ASSERT_EQ(S_OK, document_->Open(ole::FromUtf8((copy_ / "countries.msd").string()).c_str(), 0));
    ComPtr<IEnumCIMItems> items;
    document_->GetItems(ovraProjectItemMap, &items);
    ComPtr<IUnknown> item;
    items->Next(&item);
    ComPtr<IMEMap> map;
    ASSERT_EQ(S_OK, CreateMEMap(item.As<ICIMMapDefinition>(), document_.As<ICIMRepository>(), &map));
    instance_->engine = std::make_shared<DynamicMapService>(map, ConfigurationParameters{}, nullptr, false);
    instance_->ownershipBasedAccessControl = true;
    MapServiceHelpers::SetLoggedInUsername(L"ana");
  }
  void TearDown() override {
    MapServiceHelpers::SetLoggedInUsername(nullptr);
    instance_->engine.reset();
  }
  test::TempDir copy_{"ovra-owned"};
  ComPtr<IProjectDocument> document_;
};

}  // namespace ovra
