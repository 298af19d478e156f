// layers/{id}/metadata, iteminfo and thumbnail through ovra-host serve on the sample
// service (1 is the countries layer, which carries the GeoPackage's metadata document;
// 0 the cities, which carry none): well-formed XML (xmllint), the item description and
// a PNG thumbnail that GDAL decodes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpGet;

// Runs one host per test: SetUp writes settings into the fixture's temporary directory, starts the
// server from them and keeps its port. Get then puts kLayers before a path that begins with the
// layer id, as in "1/metadata". Each reply is checked for its status before its content, and
// WellFormed passes XML to the external xmllint through a file in that same directory. The two
// tests mirror each other: what the first finds for layer 1, the second expects to be missing or
// replaced by a plain default for layer 0.
constexpr char kLayers[] = "/rest/services/Countries/MapServer/layers/";

class HostMetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QzRegisterGdalDrivers();
    ASSERT_TRUE(server_.Start(ovra::test::WriteCountriesSettings(dir_.Path()))) << server_.Output();
    port_ = server_.Port();
  }
  Reply Get(const std::string& path) { return HttpGet(port_, kLayers + path); }

  // Whether xmllint finds the text well-formed.
  bool WellFormed(const std::string& xml) {
    const std::filesystem::path file = dir_.Path() / "metadata.xml";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // xmllint reads it. Each call overwrites the file.
    std::ofstream(file, std::ios::binary) << xml;
    const std::string command = "/usr/bin/xmllint --noout --nonet '" + file.string() + "' 2>/dev/null";
    // A missing xmllint also ends in a nonzero status and so counts as not well-formed.
    return std::system(command.c_str()) == 0;
  }

  ovra::test::TempDir dir_{"ovra-metadata"};
  ovra::test::HostServer server_;
  unsigned short port_ = 0;
};

TEST_F(HostMetadataTest, TheCountriesDocumentItemAndThumbnail) {
  Reply xml = Get("1/metadata");
  ASSERT_EQ(200u, xml.status) << xml.body;
  EXPECT_EQ("text/xml", xml.contentType);
  EXPECT_TRUE(WellFormed(xml.body)) << xml.body;
  EXPECT_NE(std::string::npos, xml.body.find("<title>Countries of the world</title>"));
  EXPECT_EQ(std::string::npos, xml.body.find("layerFile"));

  Reply item = Get("1/iteminfo?f=json");
  ASSERT_EQ(200u, item.status) << item.body;
  rapidjson::Document doc;
  doc.Parse(item.body.c_str());
  ASSERT_TRUE(doc.IsObject()) << item.body;
  EXPECT_STREQ("Countries of the world", doc["title"].GetString());
  EXPECT_STREQ("Natural Earth", doc["accessInformation"].GetString());
  ASSERT_TRUE(doc["tags"].IsArray());
  EXPECT_EQ(3u, doc["tags"].Size());

  Reply thumbnail = Get("1/thumbnail");
  ASSERT_EQ(200u, thumbnail.status) << thumbnail.body;
  EXPECT_EQ("image/png", thumbnail.contentType);
  const std::string name = "/vsimem/ovra-thumbnail.png";
  // FALSE leaves ownership with thumbnail.body: GDAL reads those bytes in place, so the string
  // must stay alive and unchanged until VSIUnlink. Closing the handle keeps the memory file, which
  // Open then finds by name.
  VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(thumbnail.body.data()),
                                  static_cast<vsi_l_offset>(thumbnail.body.size()), FALSE));
  {
    GDALDatasetUniquePtr png(GDALDataset::Open(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(png);
    EXPECT_STREQ("PNG", png->GetDriver()->GetDescription());
    EXPECT_EQ(100, png->GetRasterXSize());
    EXPECT_EQ(50, png->GetRasterYSize());
  }
  // The block above has closed the dataset by now, so nothing still reads the file when its name
  // is removed.
  VSIUnlink(name.c_str());
}

TEST_F(HostMetadataTest, ALayerWithoutMetadata) {
  Reply xml = Get("0/metadata");
  ASSERT_EQ(200u, xml.status) << xml.body;
  EXPECT_EQ("text/xml", xml.contentType);
  EXPECT_TRUE(WellFormed(xml.body)) << xml.body;
  EXPECT_EQ(std::string::npos, xml.body.find("<thumbnail>"));

  Reply item = Get("0/iteminfo?f=json");
  ASSERT_EQ(200u, item.status) << item.body;
  rapidjson::Document doc;
  doc.Parse(item.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("title")) << item.body;
  EXPECT_STREQ("Cities", doc["title"].GetString());  // the map's name of the layer
  EXPECT_FALSE(doc.HasMember("tags"));

  Reply thumbnail = Get("0/thumbnail");
  EXPECT_EQ(404u, thumbnail.status) << thumbnail.body;
  EXPECT_NE(std::string::npos, thumbnail.body.find("Thumbnail not found.")) << thumbnail.body;
  // Only success is ruled out for this id; the exact error status is left open.
  EXPECT_NE(200u, Get("77/metadata").status);
}

}  // namespace
