// Multipart/form-data bodies: boundaries, fields, files stored under fresh names inside the
// uploads folder (nothing of the client's path used), the size cap, and malformed bodies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "MultipartUpload.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Builds one part for the boundary "B". The closing line break belongs to the delimiter that
// follows, so a caller must append another part or "--B--" for the body to be complete.
std::string Part(const std::string& disposition, const std::string& content) {
  return "--B\r\nContent-Disposition: " + disposition + "\r\n\r\n" + content + "\r\n";
}

// An empty expected string means that no boundary can be used: another media type, no such
// parameter, or a parameter whose name merely ends in "boundary".
TEST(MultipartUpload, BoundariesTable) {
  const struct {
    const char* type;
    const char* boundary;
  } cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data; charset=utf-8; boundary=\"a b\"", "a b"},
      {"multipart/form-data", ""},
      {"multipart/mixed; boundary=abc", ""},
      {"application/x-www-form-urlencoded", ""},
      {"multipart/form-data; xboundary=abc", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MultipartUpload::Boundary(c.type), c.boundary) << c.type;
  // 71 characters is one past the longest boundary MIME allows.
  EXPECT_EQ(MultipartUpload::Boundary("multipart/form-data; boundary=" + std::string(71, 'x')), "");
}

TEST(MultipartUpload, FieldsAndFiles) {
  ovra::test::TempDir dir("ovra-multipart");
  std::string error;
  fs::path stored;
  {
    // The inner block ends the upload's life before the last check, while the path in stored
    // outlives it.
    MultipartUpload upload;
    const std::string body = Part("form-data; name=\"f\"", "json") +
                             Part("form-data; name=\"svgImage\"; filename=\"../../etc/evil.SVG\"", "<svg/>") +
                             "--B--\r\n";
    // The whole body is longer than 100 bytes and still passes, so the cap does not apply to the
    // body's total length.
    ASSERT_EQ(upload.Read(body, "B", dir.Path(), 100, &error), MultipartUpload::Result::Ok) << error;
    ASSERT_EQ(upload.Files().size(), 1u);
    stored = upload.Files()[0];
    EXPECT_EQ(stored.parent_path(), dir.Path());
    // The extension is the one piece of the client's file name seen to survive, its letter case
    // included.
    EXPECT_EQ(stored.extension(), ".SVG");
    std::ifstream in(stored, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "<svg/>");
    const std::string form = upload.FormText();
    // Only the start is compared, because the stored name differs from run to run. Decoded, the
    // second value begins {"uploadedFilePath":".
    EXPECT_EQ(form.rfind("f=json&svgImage=%7B%22uploadedFilePath%22%3A%22", 0), 0u) << form;
  }
  EXPECT_FALSE(fs::exists(stored));  // removed with the upload
}

TEST(MultipartUpload, RefusedBodiesTable) {
  ovra::test::TempDir dir("ovra-multipart");
  const struct {
    std::string body;
    MultipartUpload::Result result;
  } cases[] = {
      {"no delimiter", MultipartUpload::Result::Malformed},
      {"--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nopen", MultipartUpload::Result::Malformed},
      {"--B\r\nContent-Disposition: form-data; name=\"a\"\r\nno blank line", MultipartUpload::Result::Malformed},
      {Part("attachment; name=\"a\"", "x") + "--B--", MultipartUpload::Result::Malformed},
      {Part("form-data; filename=\"a.svg\"", "x") + "--B--", MultipartUpload::Result::Malformed},
      {"--Bjunk", MultipartUpload::Result::Malformed},
      // The first file is stored, the second is too large: neither stays.
      {Part("form-data; name=\"a\"; filename=\"a.svg\"", "small") +
           Part("form-data; name=\"b\"; filename=\"b.svg\"", std::string(101, 'x')) + "--B--",
       MultipartUpload::Result::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    MultipartUpload upload;
    std::string error;
    EXPECT_EQ(upload.Read(c.body, "B", dir.Path(), 100, &error), c.result);
    EXPECT_FALSE(error.empty());
    // The upload is still alive here, so the folder must have been emptied by the failed Read
    // itself and not by the destructor.
    EXPECT_TRUE(fs::is_empty(dir.Path()));
  }
  MultipartUpload upload;
  std::string error;
  // The body is well formed and within the cap, which leaves the nonexistent folder as the reason
  // for the result.
  EXPECT_EQ(upload.Read(Part("form-data; name=\"a\"; filename=\"a.svg\"", "x") + "--B--", "B", dir.Path() / "missing",
                        100, &error),
            MultipartUpload::Result::StoreFailed);
}

}  // namespace
