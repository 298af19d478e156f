/*
 * Checks the helpers that name, address and clean up swatch image files, and the pixel to point
 * conversion. Files are confined to a temporary directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <Rendix/MapServiceHelpers.h>

#include "TestSupport.h"
#include "drawing/SwatchFiles.h"

TEST(SwatchFiles, UniqueNamesUrlsAndPoints) {
  ovra::test::TempDir dir;
  String a = MapServiceHelpers::GenerateGUIDFileName(String(dir.Path().wstring()), String(L"MSLD"), String(L"bmp"));
  // The extension works with or without its dot: "bmp" and ".png" both end up with exactly one.
  String b = MapServiceHelpers::GenerateGUIDFileName(String(dir.Path().wstring()), String(L"_qvs_map"), String(L".png"));
  std::filesystem::path pa(a.str()), pb(b.str());
  EXPECT_EQ(dir.Path(), pa.parent_path());
  EXPECT_TRUE(std::regex_match(pa.filename().string(), std::regex("MSLD[0-9A-Fa-f]{32}\\.bmp"))) << pa;
  EXPECT_TRUE(std::regex_match(pb.filename().string(), std::regex("_qvs_map[0-9A-Fa-f]{32}\\.png"))) << pb;
  EXPECT_FALSE(std::filesystem::exists(pa));
  EXPECT_EQ(L"http://h/out/_qvs_mapX.png", ovra::SwatchURL(String(L"http://h/out/"), String(L"/srv/o/_qvs_mapX.png")).str());
  EXPECT_EQ(L"a_b_c_", MapServiceHelpers::FixInvalidFileName(String(L"a/b:c?")).str());
  EXPECT_EQ(12.0, ovra::PointsOfPixels(16));
  // At 0.75 points per pixel, 13.5 pixels are 10.125 points, expected here rounded to two
  // decimals.
  EXPECT_EQ(10.13, ovra::PointsOfPixels(13.5));
  {
    // The temporary stream closes at the end of this statement, before the remover deletes the
    // file.
    std::ofstream(dir / "gone.txt") << "x";
    ovra::FileRemover remover((dir / "gone.txt").wstring());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.txt"));
}
