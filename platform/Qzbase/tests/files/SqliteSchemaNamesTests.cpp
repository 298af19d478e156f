// Names of an SQLite file's tables kept for the file as one stamp gives it.
#include <gtest/gtest.h>

#include <Qzbase/SqliteSchemaNames.h>

namespace {

SqliteFileStamp Stamp(ino_t inode, unsigned char counter) {
  SqliteFileStamp stamp;
  stamp.device = 7;
  stamp.inode = inode;
  stamp.size = 4096;
  stamp.counters[3] = counter;
  return stamp;
}

TEST(SqliteSchemaNames, KeptForTheFileAsItWas) {
  const SqliteFileStamp first = Stamp(901, 1), changed = Stamp(901, 2), other = Stamp(902, 1);
  KeepSqliteSchemaNames(first, {1, {"a", "b"}});
  KeepSqliteSchemaNames(other, {2, {"c"}});
  ASSERT_TRUE(FindSqliteSchemaNames(first));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), FindSqliteSchemaNames(first)->names);
  EXPECT_EQ(1, FindSqliteSchemaNames(first)->applicationId);
  EXPECT_FALSE(FindSqliteSchemaNames(changed));
  // The file's newer state replaces the older; other files keep theirs.
  KeepSqliteSchemaNames(changed, {1, {"a"}});
  EXPECT_FALSE(FindSqliteSchemaNames(first));
  ASSERT_TRUE(FindSqliteSchemaNames(changed));
  EXPECT_EQ(std::vector<std::string>{"a"}, FindSqliteSchemaNames(changed)->names);
  ASSERT_TRUE(FindSqliteSchemaNames(other));
  EXPECT_EQ(std::vector<std::string>{"c"}, FindSqliteSchemaNames(other)->names);
}

}  // namespace
