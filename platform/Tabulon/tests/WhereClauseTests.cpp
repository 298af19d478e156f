#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include <Rendix/MapServiceHelpers.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/GdbCoreUtil.h"
#include "Tabulon/StatisticsSession.h"
#include "TestData.h"

namespace {

HRESULT Validate(ITable* table, const std::wstring& clause, bool standardized = false) {
  String out;
  HRESULT hr = GdbCoreUtil::ValidateWhereClauseEx(standardized, nullptr, table, clause.c_str(), out);
  if (SUCCEEDED(hr)) EXPECT_EQ(clause, out.str());
  else EXPECT_TRUE(out.str().empty());
  return hr;
}

TEST(WhereClause, ValidClausesPassUnchanged) {
  auto table = OpenCountries();
  for (const wchar_t* clause : {
           L"", L"1=1", L"pop_est > 1000000", L"name = 'France'", L"name = 'Cote d''Ivoire'", L"continent IN ('Asia', 'Europe')",
           L"continent NOT IN ('Asia')", L"name LIKE 'A%'", L"name LIKE 'A!_%' ESCAPE '!'", L"name NOT LIKE '%land'",
           L"pop_est BETWEEN 1000 AND 2000000", L"iso_a3 IS NULL", L"iso_a3 IS NOT NULL",
           L"(pop_est + gdp_md_est) * 2 / 3 - 1 >= -5", L"NOT (continent = 'Asia' OR continent = 'Africa')",
           L"UPPER(name) = 'FRANCE'", L"CHAR_LENGTH(name) < 5", L"SUBSTRING(name FROM 1 FOR 2) = 'Fr'",
           L"CAST(pop_est AS INTEGER) > 3", L"EXTRACT(YEAR FROM CURRENT_DATE) > 2000", L"\"name\" <> 'x'",
           L"countries.name = 'France'", L"fid = 3", L"pop_est > 1.5e6", L"name = DATE '2020-01-31'",
           L"((((name = 'a'))))", L"TRIM(BOTH ' ' FROM name) = 'x'", L"POSITION('a' IN name) > 0", L"COALESCE(iso_a3, 'x') = 'x'"}) {
    EXPECT_EQ(S_OK, Validate(table, clause)) << clause;
  }
  // Data-source functions pass only outside standardized queries.
  EXPECT_EQ(S_OK, Validate(table, L"LENGTH(name) > 3"));
  EXPECT_EQ(E_INVALIDARG, Validate(table, L"LENGTH(name) > 3", true));
}

// Attacks, tricks and malformed clauses: every one is refused.
const wchar_t* const kHostile[] = {
    L"1=1; DROP TABLE countries", L"name = 'a'; DELETE FROM countries", L"1=1 --", L"name = 'x' -- comment",
    L"name = 'x' /* comment */", L"/**/1=1", L"name = 'x' #", L"1=1 UNION SELECT * FROM gpkg_contents",
    L"fid IN (SELECT fid FROM countries)", L"EXISTS (SELECT 1)", L"name = 'unterminated", L"name = 'a'' OR ''1''=''1",
    L"name = \"unterminated", L"(name = 'a'", L"name = 'a')", L"load_extension('x') = 1", L"sqlite_version() = 1",
    L"unknownfield = 1", L"name = 1 OR secret = 2", L"SLEEP(5) = 0", L"name = 'a' OR", L"AND name = 'a'", L"name",
    L"name = ", L"= 1", L"name LIKE 'a' ESCAPE 'ab'", L"name == 'a'", L"name = 'a' || 'b'", L"name = x'00'", L"name = `a`",
    L"name = [a]", L"pop_est > 1 ORDER BY name", L"pop_est > 1 LIMIT 1", L"CASE WHEN 1 THEN 1 END = 1",
    L"name = 'a' AND 1=1; --", L"\x01name = 1", L"name = 'x'\n;\nDROP TABLE x", L"pragma_table_info('x') = 1", L"\"\" = 1",
    L"\"na\"\"me\" = 1", L"name = DATE 'x; DROP'", L"CAST(name AS BLOB) = 1", L"1 = 1e", L"name = 'a' OR 1=1 INTO OUTFILE 'x'",
    L"name%2 = 1", L"name = @var", L"name = ?", L"name = :p", L"name = $1", L"name = 'a' \\", L"{fn user()} = 1",
};

TEST(WhereClause, HostileCorpusIsRefused) {
  auto table = OpenCountries();
  for (const wchar_t* clause : kHostile) {
    std::wstring text(clause);
    EXPECT_EQ(E_INVALIDARG, Validate(table, text)) << clause;
    EXPECT_FALSE(LastError().empty()) << clause;
    String out;
    EXPECT_TRUE(FAILED(MapServiceHelpers::GetSafeWhereClause(true, table, text.c_str(), out))) << clause;
  }
  // An embedded NUL would cut the clause short in a C interface.
  EXPECT_EQ(E_INVALIDARG, Validate(table, std::wstring(L"name = 'a\0' OR 1=1", 19)));
  // Huge inputs: deep nesting and oversized text.
  EXPECT_EQ(E_INVALIDARG, Validate(table, std::wstring(5000, L'(') + L"1=1" + std::wstring(5000, L')')));
  EXPECT_EQ(E_INVALIDARG, Validate(table, L"name = '" + std::wstring(70000, L'a') + L"'"));
  std::wstring longOr = L"fid = 1";
  for (int i = 0; i < 2000; ++i) longOr += L" OR fid = " + std::to_wstring(i);
  EXPECT_EQ(S_OK, Validate(table, longOr));
  // Without a table names are checked for form only; statements are still refused.
  EXPECT_EQ(S_OK, Validate(nullptr, L"anything = 1"));
  EXPECT_EQ(E_INVALIDARG, Validate(nullptr, L"1=1; DROP TABLE x"));
}

// Random mutations of valid clauses: what passes must run against the data without
// changing the file.
TEST(WhereClause, MutatedClausesAreRefusedOrHarmless) {
  // One copy per process: test runs of several builds may overlap.
  std::string copy = (std::filesystem::temp_directory_path() / ("tabulon_fuzz_" + std::to_string(getpid()) + ".gpkg")).string();
  std::filesystem::copy_file(SamplePath(), copy, std::filesystem::copy_options::overwrite_existing);
  auto before = std::filesystem::file_size(copy);
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  ComPtr<IWorkspace> ws;
  ASSERT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8(copy)), &ws));
  ComPtr<ITable> table;
  ASSERT_EQ(S_OK, ws->OpenTable(BString(L"countries"), &table));
  const std::wstring seeds[] = {L"name = 'France'", L"pop_est > 100 AND continent IN ('Asia','Europe')",
                                L"name LIKE 'A%' OR fid BETWEEN 1 AND 5"};
  const std::wstring pieces[] = {L";", L"--", L"/*", L"*/", L"'", L"\"", L"(", L")", L" OR 1=1", L" UNION SELECT 1",
                                 L" DROP TABLE countries", L"\\", L"%", L"#", L"\n", L"''", L" AND ", L"SELECT"};
  std::mt19937 random(1234);
  int accepted = 0;
  auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
  for (int i = 0; i < 3000; ++i) {
    std::wstring clause = seeds[random() % 3];
    for (int k = 0, n = 1 + random() % 3; k < n; ++k) {
      clause.insert(random() % (clause.size() + 1), pieces[random() % (sizeof(pieces) / sizeof(pieces[0]))]);
    }
    String out;
    if (FAILED(GdbCoreUtil::ValidateWhereClauseEx(false, nullptr, table, clause.c_str(), out))) continue;
    ++accepted;
    // Outside quoted texts nothing of a statement or comment is left.
    std::wstring bare;
    bool quoted = false;
    for (wchar_t c : out.str()) {
      if (c == L'\'') quoted = !quoted;
      else if (!quoted) bare += c;
    }
    for (const wchar_t* bad : {L";", L"--", L"/*", L"SELECT", L"DROP", L"UNION"}) EXPECT_EQ(std::wstring::npos, bare.find(bad)) << clause;
    filter->put_WhereClause(BString(out.str()));
    LONGLONG count = 0;
    HRESULT hr = table->RowCount(filter, &count);
    EXPECT_TRUE(SUCCEEDED(hr) || LastError().find(L"refused") != std::wstring::npos) << clause;
  }
  EXPECT_GT(accepted, 0);
  LONGLONG count = 0;
  filter->put_WhereClause(BString(L""));
  table->RowCount(filter, &count);
  EXPECT_EQ(177, count);
  table = nullptr;
  ws = nullptr;
  EXPECT_EQ(before, std::filesystem::file_size(copy));
  std::filesystem::remove(copy);
}

TEST(OrderByAndFieldLists, OnlyKnownNamesWithDirections) {
  auto table = OpenCountries();
  auto exists = [&](const wchar_t* name) {
    LONG index = -1;
    table->FindField(BString(name), &index);
    return index >= 0;
  };
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"ORDER BY name DESC, pop_est", L"ORDER BY name DESC, pop_est"},
      {L"name asc", L"name ASC"},
      {L"ORDER BY name; DROP TABLE x", L""},
      {L"ORDER BY nosuchfield, name", L"ORDER BY name"},
      {L"name DESC -- x", L""},
      {L"(SELECT 1)", L""},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.out, StatisticsSession::SanitizeOrderByClause(c.in, nullptr, false, exists, nullptr, nullptr, nullptr).str()) << c.in;
  }
  std::vector<StatisticsSession::Statistic> stats = {{StatisticsSession::kSum, L"pop_est", L"total"}};
  std::map<std::wstring, std::wstring> aliases = {{L"Country", L"name"}};
  EXPECT_EQ(L"total DESC, name",
            StatisticsSession::SanitizeOrderByClause(L"total DESC, Country", nullptr, false, exists, &stats, &aliases, nullptr).str());

  auto checker = Make<ISQLCheck>(tabulon::CLSID_QueryTextChecker);
  for (const wchar_t* ok : {L"*", L"", L"name,pop_est", L" name , countries.iso_a3 ", L"\"name\""}) {
    EXPECT_EQ(S_OK, checker->CheckFieldList(BString(ok))) << ok;
  }
  for (const wchar_t* bad : {L"name;drop", L"name, (SELECT 1)", L"name,,pop", L"name--", L"count(*)", L"name pop", L"a.", L"\"a\"\"b\""}) {
    EXPECT_EQ(E_INVALIDARG, checker->CheckFieldList(BString(bad))) << bad;
  }
  EXPECT_EQ(S_OK, checker->CheckOrderByClause(BString(L"ORDER BY a DESC, b")));
  EXPECT_EQ(E_INVALIDARG, checker->CheckOrderByClause(BString(L"a; DROP")));
  EXPECT_EQ(S_OK, checker->CheckWhereClause(BString(L"a = 1")));
  EXPECT_EQ(E_INVALIDARG, checker->CheckWhereClause(BString(L"a = 1; DROP TABLE t")));
}

TEST(WhereClauseHelpers, CombineQualifyAndOwnership) {
  EXPECT_EQ(L"(a = 1) AND (b = 2)", GdbCoreUtil::CombineWhereClausesByANDCondition({L"a = 1", L"", L"b = 2"}).str());
  EXPECT_EQ(L"a = 1", GdbCoreUtil::CombineWhereClausesByANDCondition({L"a = 1", L" "}).str());
  auto table = OpenCountries();
  EXPECT_EQ(L"countries.name", GdbCoreUtil::QualifyFieldName(table, L"name").str());
  EXPECT_EQ(L"t.name", GdbCoreUtil::QualifyFieldName(table, L"t.name").str());

  // Ownership needs an owner field: the countries have none.
  String out;
  EXPECT_FALSE(MapServiceHelpers::UpdateWhereClauseForOwnershipAccessControl(table, L"a = 1", L"bob", out, false));
  EXPECT_EQ(L"a = 1", out.str());

  MapServiceHelpers::SetLoggedInUsername(L"o'brien");
  BString user;
  MapServiceHelpers::GetLoggedInUsername(&user);
  EXPECT_EQ(L"o'brien", user.str());
  MapServiceHelpers::SetLoggedInUsername(nullptr);
}

}  // namespace
