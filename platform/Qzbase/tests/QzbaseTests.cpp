/*
 * Tests the base library's strings, string tables, class registry and server log through their
 * public calls. The string tables, the class registry, the log sink and the log level are
 * process-wide state, so the tests that change them set them back or unregister at their end. The
 * file sink is checked by writing records to a temporary file and reading its lines back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <ole/stream.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/String.h>
#include <Qzbase/StringTable.h>

namespace {

// Here %s takes wide text, while %S and %hs take narrow text. 1 << 40 does not fit into 32 bits,
// so its case shows that %I64d reads the full 64-bit argument, and the null pointer must print as
// "(null)" instead of being read.
TEST(String, FormatUsesThePlatformConventions) {
  struct Case {
    String actual;
    const wchar_t* expected;
  } cases[] = {
      {String::Format(L"Unable to connect to cache '%s'.", L"C:\\cache"), L"Unable to connect to cache 'C:\\cache'."},
      {String::Format(L"%S and %hs", "narrow", "also"), L"narrow and also"},
      {String::Format(L"%ld|%5d|%-4d|%03d", LONG(-7), 42, 1, 5), L"-7|   42|1   |005"},
      {String::Format(L"%I64d %lld %zu", LONGLONG(1) << 40, -1LL, size_t(3)), L"1099511627776 -1 3"},
      {String::Format(L"%08lX-%04X", 0x84336D19u, 0x721Eu), L"84336D19-721E"},
      {String::Format(L"%.3f %g %%", 1.23456, 0.5), L"1.235 0.5 %"},
      {String::Format(L"%.2s|%5s|%c", L"abc", L"ab", L'z'), L"ab|   ab|z"},
      {String::Format(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual.str(), c.expected);
}

TEST(String, StringTablesCaseAndLists) {
  // No module is loaded at this address; the handle serves purely as the key under which the table
  // is found.
  HMODULE module = reinterpret_cast<HMODULE>(0x1234);
  const QzStringTableEntry entries[] = {{7009, L"Table text"}};
  QzRegisterStringTable(module, entries, 1);
  String loaded(7009, module);
  EXPECT_TRUE(loaded.IsLoaded());
  EXPECT_EQ(loaded.str(), L"Table text");
  EXPECT_FALSE(String(7010, module).IsLoaded());
  // A missing id leaves the BString null, not an allocated empty string.
  EXPECT_EQ(BString(7010, module).get(), nullptr);
  QzUnregisterStringTable(module);
  EXPECT_FALSE(String(7009, module).IsLoaded());

  EXPECT_TRUE(String(L"TRUE").EqualsNoCase(L"true"));
  // Items are trimmed and the empty one between the two commas is dropped, which leaves map, Query
  // and data.
  DelimitedList list(L" map, Query ,,data ");
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list[1], L"Query");
  EXPECT_TRUE(list.ContainsNoCase(L"query"));
  EXPECT_FALSE(list.ContainsNoCase(L"feature"));
}

// The protected destructor keeps callers from deleting through the interface; lifetime goes
// through Release.
struct IThing : IUnknown {
  virtual int Id() = 0;

 protected:
  ~IThing() = default;
};
}  // namespace
OLE_DECLARE_IID(IThing, "{0A0A0A0A-0000-0000-0000-000000000001}");

namespace {
class Thing final : public QzObject<IThing> {
 public:
  int Id() override { return 5; }
};

// The steps build on each other: the same class id is first unknown, then creates a Thing, then is
// registered again with a creator that throws.
TEST(ClassRegistry, CreatesRegisteredClassesOnly) {
  const CLSID clsid = OLE_GUID("{0A0A0A0A-0000-0000-0000-0000000000FF}");
  ComPtr<IThing> thing;
  EXPECT_EQ(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IThing, thing.OutVoid()), REGDB_E_CLASSNOTREG);
  QzRegisterClass(clsid, L"Thing", &QzCreateObjectOf<Thing>);
  ASSERT_EQ(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IThing, thing.OutVoid()), S_OK);
  EXPECT_EQ(thing->Id(), 5);
  ComPtr<IUnknown> unknown;
  // A non-null outer object asks for aggregation, which is refused even though the class is
  // registered.
  EXPECT_EQ(QzCreateInstance(clsid, thing, CLSCTX_ALL, IID_IUnknown, unknown.OutVoid()), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IStream, unknown.OutVoid()), E_NOINTERFACE);
  // Registering an id again replaces its creator. The exception must not leave QzCreateInstance,
  // so bad_alloc arrives as E_OUTOFMEMORY.
  QzRegisterClass(clsid, L"Throws", [](IUnknown*, REFIID, void**) -> HRESULT { throw std::bad_alloc(); });
  EXPECT_EQ(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IThing, thing.OutVoid()), E_OUTOFMEMORY);
  QzUnregisterClass(clsid);
}

// With level 2 configured, a message of level 1 or 2 is logged and one of level 4 is dropped
// before it reaches the sink. The second LogMessage form also takes an elapsed time, which the
// record marks with hasElapsed.
TEST(ServerLogger, DropsLevelsAboveTheConfiguredOne) {
  struct Capture : QzLogSink {
    std::vector<QzLogRecord> records;
    void Write(const QzLogRecord& r) override { records.push_back(r); }
  };
  auto sink = std::make_shared<Capture>();
  QzSetLogSink(sink);
  QzSetLogLevel(2);
  ServerLogger logger(L"MapServer");
  EXPECT_TRUE(logger.WillLog(2));
  EXPECT_FALSE(logger.WillLog(4));
  logger.LogMessage(4, L"MapServer.Export", 10010, L"dropped");
  logger.LogMessage(1, L"MapServer.Export", 10011, 0.25, L"kept");
  ASSERT_EQ(sink->records.size(), 1u);
  EXPECT_EQ(sink->records[0].code, 10011);
  EXPECT_TRUE(sink->records[0].hasElapsed);
  QzSetLogSink(nullptr);
  QzSetLogLevel(1);
}

// A text holding line breaks or other controls stays one line of the file, its fields apart.
TEST(ServerLogger, FileSinkEscapesControlCharacters) {
  // Line feed, carriage return and tab become two-character escapes, other controls \x and two
  // uppercase hex digits. Printable characters, the backslash among them, pass unchanged, and
  // letters beyond ASCII are written as UTF-8. The first case would otherwise add a second,
  // complete-looking log line.
  struct Case {
    std::wstring text;
    const char* written;
  } cases[] = {
      {L"f=x\n2024-01-01T00:00:00Z\t1\tmessage\tAdmin\tLogin\t0\t-\tforged",
       "f=x\\n2024-01-01T00:00:00Z\\t1\\tmessage\\tAdmin\\tLogin\\t0\\t-\\tforged"},
      {L"a\r\nb", "a\\r\\nb"},
      {std::wstring(L"nul") + L'\0' + L"bell\x07" L"esc\x1b\x1f del\x7f", "nul\\x00bell\\x07esc\\x1B\\x1F del\\x7F"},
      {L"k\u00e4rtchen \\ ~", "k\xc3\xa4rtchen \\ ~"},
  };
  // The process id in the name keeps test runs going on at the same time out of each other's file.
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("ovra-log-" + std::to_string(::getpid()) + ".txt");
  std::filesystem::remove(path);
  {
    // The enclosing block destroys the sink before the file is read back.
    QzFileLogSink sink(path.string());
    ASSERT_TRUE(sink.IsOpen());
    for (const Case& c : cases) {
      QzLogRecord record;
      record.level = 1;
      record.component = L"Map\nServer";
      record.method = L"Export";
      record.text = c.text;
      sink.Write(record);
    }
  }
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::filesystem::remove(path);
  // One line per record: a line break that got through would raise this count.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> fields;
    std::string field;
    for (std::istringstream split(lines[i]); std::getline(split, field, '\t');) fields.push_back(field);
    // Eight fields mean exactly seven tabs, all of them separators, so no tab from a text
    // survived. Field 3 is the component, whose own line break must be escaped too, and field 7
    // the text.
    ASSERT_EQ(fields.size(), 8u) << lines[i];
    EXPECT_EQ(fields[3], "Map\\nServer");
    EXPECT_EQ(fields[7], cases[i].written);
  }
}

}  // namespace
