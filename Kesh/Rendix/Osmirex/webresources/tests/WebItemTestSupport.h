// What the web item resource tests share: a document repository in a private folder, CIM objects read
// from JSON text, and reading back gzip files.
#pragma once

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <optional>

#include <string>

#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/comptr.h>

#include "webresources/SafeArrayOfBSTR.h"
#include "WebStyleTestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace webitemtest {

using namespace webstyletest;

// Parses the JSON with a serializer made for this one call and asks the result for interface I.
// Both HRESULTs are dropped, so a null return is the only sign of a failed parse or a missing
// interface, and a caller has to test for it as AddDefinition does.
template <class I>
ComPtr<I> Read(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  ComPtr<IUnknown> object;
  QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid());
  if (serializer) serializer->FromJSON(ole::FromUtf8(json).c_str(), &object);
  return object.As<I>();
}

// Lists the regular files at any depth as paths relative to the folder; directories themselves are
// skipped. The order in which a directory is iterated is unspecified, so the list is sorted to let
// a test compare it with a fixed one.
inline std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code overloads end the loop at the first error instead of throwing, so a folder that
  // cannot be opened gives an empty list.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

// The gunzipped content of a file ("<not gzip>" when it is not).
inline std::string Gunzip(const fs::path& file) {
  int status = -1;
  const std::string text = Shell("gzip -dc '" + file.string() + "'", &status);
  return status == 0 ? text : "<not gzip>";
}

// One row of a test table. An empty optional becomes a null field, which is not the same as a
// stored 0.
struct Feature {
  std::optional<int> modifier, mask;
  double z;
};

// The table "parts" of scene.gpkg: one square per feature, at height z, shifted along x by its index.
inline void WriteParts(const fs::path& file, const std::string& table, const std::vector<Feature>& features) {
  QzRegisterGdalDrivers();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
  ASSERT_TRUE(driver);
  // An existing file is opened for update, so a second call with another table name adds a layer
  // to the same geopackage instead of replacing it.
  GDALDataset* dataset = fs::exists(file) ? GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE)
                                          : driver->Create(file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_TRUE(dataset);
  OGRSpatialReference sr;
  sr.importFromEPSG(4326);
  OGRLayer* layer = dataset->CreateLayer(table.c_str(), &sr, wkbPolygon25D, nullptr);
  ASSERT_TRUE(layer);
  OGRFieldDefn modifier("ovra_im_modifier", OFTInteger), mask("ovra_mask", OFTInteger);
  ASSERT_EQ(OGRERR_NONE, layer->CreateField(&modifier));
  ASSERT_EQ(OGRERR_NONE, layer->CreateField(&mask));
  for (size_t i = 0; i < features.size(); ++i) {
    OGRFeature feature(layer->GetLayerDefn());
    if (features[i].modifier) feature.SetField("ovra_im_modifier", *features[i].modifier);
    else feature.SetFieldNull(feature.GetFieldIndex("ovra_im_modifier"));
    if (features[i].mask) feature.SetField("ovra_mask", *features[i].mask);
    else feature.SetFieldNull(feature.GetFieldIndex("ovra_mask"));
    // The squares are 5 wide and start 10 apart, so they never touch: feature 0 spans x 0 to 5,
    // feature 1 spans 10 to 15. The side at x + 5 lies one higher, so z = 1 gives a face that
    // rises from 1 to 2.
    const double x = static_cast<double>(i) * 10, z = features[i].z;
    OGRLinearRing ring;
    ring.addPoint(x, 0, z);
    ring.addPoint(x, 5, z);
    ring.addPoint(x + 5, 5, z + 1);
    ring.addPoint(x + 5, 0, z + 1);
    // The first point is repeated because a polygon ring has to be closed.
    ring.addPoint(x, 0, z);
    OGRPolygon polygon;
    polygon.addRing(&ring);
    // SetGeometry stores a copy, so the local polygon may go at the end of the pass.
    feature.SetGeometry(&polygon);
    ASSERT_EQ(OGRERR_NONE, layer->CreateFeature(&feature));
  }
  // Closing flushes the table to disk; readers of the file should come after it.
  GDALClose(dataset);
}

// A scene layer over a table of scene.gpkg beside the document.
inline std::string SceneLayer(const std::string& table) {
  // The table name serves as layer name and as dataset. It goes into the JSON unescaped, so it
  // must hold no quote or backslash.
  return R"({"type":"CIMSceneFeatureLayer","name":")" + table +
         R"(","featureTable":{"type":"CIMFeatureTable","dataConnection":{"type":"CIMStandardDataConnection",)"
         R"("workspaceConnectionString":"DATABASE=scene.gpkg","dataset":")" +
         table + R"("}}})";
}

// A new document (doc.msd in the test folder, not saved) as the repository.
class RepositoryTest : public TempDir {
 protected:
  // The base SetUp has to run first, because the paths below are built from dir_.
  void SetUp() override {
    TempDir::SetUp();
    out_ = dir_ / "out";
    fs::create_directories(out_);
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument,
                                     document_.OutVoid()));
    ASSERT_EQ(S_OK, document_->New(BString((dir_ / "doc.msd").wstring()).get()));
    // The repository is another interface of the same document, so what a test adds through
    // repository_ belongs to document_.
    repository_ = document_.As<ICIMRepository>();
    ASSERT_TRUE(repository_);
  }
  void AddDefinition(const std::wstring& uri, const std::string& json) {
    ComPtr<ICIMDefinition> definition = Read<ICIMDefinition>(json), stored;
    ASSERT_TRUE(definition) << json;
    ASSERT_EQ(S_OK, repository_->AddDefinition(uri.c_str(), definition, &stored));
  }
  fs::path out_;
  ComPtr<IProjectDocument> document_;
  ComPtr<ICIMRepository> repository_;
};

}  // namespace webitemtest
