/*
 * Checks how a path string is split into folder, file name and extension, first from a table of
 * strings and then against a real temporary folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "Qzbase/FileSystem.h"

namespace {

TEST(FileSystemPath, PartsOfAPath) {
  // The last dot starts the extension, so archive.tar.gz gives .gz. The leading dot of .hidden
  // starts none, and a trailing slash leaves the file name empty.
  struct Case {
    const char* path;
    const wchar_t* extension;
    const char* folder;
    const wchar_t* file;
  } cases[] = {
      {"/data/styles/roads.stylx", L".stylx", "/data/styles", L"roads.stylx"},
      {"/data/styles/roads.style", L".style", "/data/styles", L"roads.style"},
      {"relative/archive.tar.gz", L".gz", "relative", L"archive.tar.gz"},
      {"/data/noextension", L"", "/data", L"noextension"},
      {"/data/.hidden", L"", "/data", L".hidden"},
      {"/data/folder/", L"", "/data/folder", L""},
      {"/data/Straße.json", L".json", "/data", L"Straße.json"},
      {"", L"", "", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const FileSystemPath path(c.path);
    EXPECT_EQ(path.GetExtension(), c.extension);
    EXPECT_EQ(path.GetPath().string(), c.folder);
    EXPECT_EQ(path.GetFile(), c.file);
  }
}

TEST(FileSystemPath, IsFileOnlyForExistingRegularFiles) {
  // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/qz-path-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const FileSystemPath folder(pattern);
  const FileSystemPath file = folder / "a.json";
  std::ofstream(file) << "{}";
  EXPECT_TRUE(file.IsFile());
  EXPECT_FALSE(folder.IsFile());
  EXPECT_FALSE(FileSystemPath(folder / "missing.json").IsFile());
  EXPECT_FALSE(FileSystemPath().IsFile());
  std::filesystem::remove_all(folder);
}

}  // namespace
