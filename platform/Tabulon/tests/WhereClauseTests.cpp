/*
 * Tests the where-clause check from both sides: what it accepts has to run and select the expected
 * rows, and what it refuses has to fail with a message. Validate calls the check alone, while
 * RunClause sends a clause through a cursor without calling the check first. Two tables of
 * clauses, one accepted and one refused, feed the main tests, and a run of random mutations
 * compares row counts with SQLite queried directly through GDAL. The last tests cover order-by
 * clauses, field lists and the helpers that combine clauses and qualify names.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>

#include <Rendix/MapServiceHelpers.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/GdbCoreUtil.h"
#include "Tabulon/StatisticsSession.h"
#include "TestData.h"
#include <Qzbase/GdalDrivers.h>

namespace {

// Also holds the check to its output contract for each clause tested: an accepted clause comes
// back character for character, and a refused one leaves the output empty, so a caller that
// ignores the result has no clause to run.
HRESULT Validate(ITable* table, const std::wstring& clause, bool standardized = false) {
  String out;
  // c_str() ends at the first NUL for the callee, so a clause with an embedded NUL arrives cut
  // short: "name = 'a", NUL, "' OR 1=1" is seen as "name = 'a", whose quote never closes.
  HRESULT hr = GdbCoreUtil::ValidateWhereClauseEx(standardized, nullptr, table, clause.c_str(), out);
  if (SUCCEEDED(hr)) EXPECT_EQ(clause, out.str());
  else EXPECT_TRUE(out.str().empty());
  return hr;
}

// The rows a clause selects, through a cursor; -1 when the search or a read fails.
long long RunClause(ITable* table, const std::wstring& clause) {
  auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
  filter->put_WhereClause(BString(clause));
  ComPtr<ICursor> cursor;
  // The result feeds the loop condition below, so after a failed search the loop is not entered
  // and the null cursor is not touched.
  HRESULT hr = table->Search(filter, VARIANT_TRUE, &cursor);
  long long rows = 0;
  ComPtr<IRow> row;
  while (SUCCEEDED(hr) && (hr = cursor->NextRow(&row)) == S_OK) ++rows;
  // The normal end of a cursor is S_FALSE, a success code, so only a real error turns the count
  // into -1. Rows counted before such an error are dropped.
  return FAILED(hr) ? -1 : rows;
}

// Every form of the grammar, with whether it selects rows and whether OGR's SQL (the
// shapefiles) has a form for it; what OGR cannot run is refused with a message.
struct Accepted {
  const wchar_t* layer;
  const wchar_t* clause;
  // Says only whether at least one row is selected, so the table does not depend on exact counts
  // in the sample.
  bool matches;
  // False means that the clause passes the check on a shapefile table too but its search must be
  // refused.
  bool ogr;
};
// Many cases are picked so that a wrong translation changes the answer. In "France", 'an' starts
// at position 3, SUBSTRING(name FROM 3) leaves 'ance', and TRIM(LEADING 'F' FROM name) leaves
// 'rance'. 'A!_%' ESCAPE '!' makes the underscore literal, so it needs a name starting with "A_"
// and selects none. A doubled quote stands for one quote, and a backslash is an ordinary character
// that does not escape the quote after it.
const Accepted kAccepted[] = {
    {L"countries", L"", true, true},
    {L"countries", L"1=1", true, true},
    {L"countries", L"pop_est > 1000000", true, true},
    {L"countries", L"name = 'France'", true, true},
    {L"countries", L"name = 'Cote d''Ivoire'", false, true},
    {L"countries", L"name = 'C\u00f4te d''Ivoire'", true, true},
    {L"countries", L"continent IN ('Asia', 'Europe')", true, true},
    {L"countries", L"continent NOT IN ('Asia')", true, true},
    {L"countries", L"name LIKE 'A%'", true, true},
    {L"countries", L"name LIKE 'A!_%' ESCAPE '!'", false, true},
    {L"countries", L"name NOT LIKE '%land'", true, true},
    {L"countries", L"pop_est BETWEEN 1000 AND 2000000", true, true},
    {L"countries", L"pop_est NOT BETWEEN 1000 AND 2000000", true, true},
    {L"countries", L"iso_a3 IS NULL", false, true},
    {L"countries", L"iso_a3 IS NOT NULL", true, true},
    {L"countries", L"(pop_est + gdp_md_est) * 2 / 3 - 1 >= -5", true, true},
    {L"countries", L"NOT (continent = 'Asia' OR continent = 'Africa')", true, true},
    {L"countries", L"((((name = 'France'))))", true, true},
    {L"countries", L"name <> 'x' AND name != 'y'", true, true},
    {L"countries", L"\"name\" <> 'x'", true, true},
    {L"countries", L"countries.name = 'France'", true, true},
    {L"countries", L"fid = 3", true, true},
    {L"countries", L"pop_est > 1.5e6", true, true},
    {L"countries", L"pop_est > .5 AND - pop_est < -5.", true, true},
    {L"countries", L"name = 'x\\y' OR name = 'France'", true, true},
    {L"countries", L"name = 'a\\' OR name = 'France'", true, false},
    {L"countries", L"UPPER(name) = 'FRANCE'", true, false},
    {L"countries", L"LOWER(name) = 'france'", true, false},
    {L"countries", L"CHAR_LENGTH(name) < 5", true, false},
    {L"countries", L"CHARACTER_LENGTH(name) = 6", true, false},
    {L"countries", L"SUBSTRING(name FROM 1 FOR 2) = 'Fr'", true, true},
    {L"countries", L"SUBSTRING(name FROM 3) = 'ance'", true, true},
    {L"countries", L"SUBSTRING(name, 1, 2) = 'Fr'", true, true},
    {L"countries", L"TRIM(name) = 'France'", true, false},
    {L"countries", L"TRIM(BOTH ' ' FROM name) = 'France'", true, false},
    {L"countries", L"TRIM(LEADING 'F' FROM name) = 'rance'", true, false},
    {L"countries", L"TRIM(TRAILING FROM name) = 'France'", true, false},
    {L"countries", L"TRIM('e' FROM name) = 'Franc'", true, false},
    {L"countries", L"POSITION('an' IN name) = 3", true, false},
    {L"countries", L"ABS(-pop_est) = pop_est", true, false},
    {L"countries", L"CEILING(pop_est / 3) >= pop_est / 3", true, false},
    {L"countries", L"FLOOR(pop_est / 3) <= pop_est / 3", true, false},
    {L"countries", L"ROUND(pop_est / 3) >= 0 AND ROUND(pop_est, 1) = pop_est", true, false},
    {L"countries", L"MOD(gdp_md_est, 2) = 0", true, true},
    {L"countries", L"POWER(size_class, 2) >= 1", true, false},
    {L"countries", L"SQRT(pop_est) > 1000", true, false},
    {L"countries", L"CAST(pop_est AS INTEGER) > 3 AND CAST(pop_est AS INT) > 3", true, true},
    {L"countries", L"CAST(size_class AS SMALLINT) >= 0 AND CAST(gdp_md_est AS BIGINT) > 0", true, true},
    {L"countries", L"CAST(gdp_md_est AS REAL) > 0.5 AND CAST(gdp_md_est AS FLOAT) > 0 AND CAST(gdp_md_est AS DOUBLE) > 0", true, true},
    {L"countries", L"CAST(pop_est AS NUMERIC) > 3 AND CAST(pop_est AS DECIMAL(12, 2)) > 3", true, true},
    {L"countries", L"CAST(name AS CHAR(10)) = 'France' AND CAST(name AS VARCHAR) = 'France' AND CAST(name AS TEXT) = 'France'", true, true},
    {L"countries", L"CAST(DATE '2020-01-31' AS DATE) IS NOT NULL AND CAST(TIME '10:00' AS TIME) IS NOT NULL", true, true},
    {L"countries", L"CAST(TIMESTAMP '2020-01-31 10:00:00' AS TIMESTAMP) IS NOT NULL", true, true},
    {L"countries", L"EXTRACT(YEAR FROM CURRENT_DATE) > 2000", true, false},
    {L"countries", L"EXTRACT(MONTH FROM DATE '2020-03-31') = 3 AND EXTRACT(DAY FROM DATE '2020-03-31') = 31", true, false},
    {L"countries", L"EXTRACT(HOUR FROM TIMESTAMP '2020-03-31T10:20:30.5') = 10", true, false},
    {L"countries", L"EXTRACT(MINUTE FROM TIMESTAMP '2020-03-31 10:20:30') = 20 AND EXTRACT(SECOND FROM TIME '10:20:30.5') = 30.5", true, false},
    {L"countries", L"COALESCE(iso_a3, 'x') = 'x'", false, false},
    {L"countries", L"COALESCE(iso_a3, name, 'x') <> 'x'", true, false},
    {L"countries", L"NULLIF(name, 'France') IS NULL", true, false},
    {L"countries", L"name = DATE '2020-01-31'", false, true},
    {L"countries", L"CURRENT_DATE > DATE '2020-01-31'", true, true},
    {L"countries", L"CURRENT_TIMESTAMP > TIMESTAMP '2020-01-31 10:00:00'", true, true},
    {L"countries", L"CURRENT_TIME >= TIME '00:00:00'", true, true},
    {L"countries", L"LENGTH(name) > 3", true, false},
    {L"countries", L"SUBSTR(name, 1, 2) = 'Fr'", true, true},
    {L"countries", L"INSTR(name, 'an') = 3", true, false},
    {L"countries", L"IFNULL(iso_a3, 'x') <> 'x'", true, false},
    {L"countries", L"LTRIM(name) = 'France' OR RTRIM(name, 'e') = 'Franc'", true, false},
    {L"countries", L"CEIL(pop_est) >= pop_est", true, false},
    {L"countries", L"LOG(pop_est) > 0 AND EXP(0) = 1", true, false},
    {L"cities", L"name = 'Vaduz'", true, true},
    {L"cities", L"UPPER(name) LIKE 'VA%'", true, false},
};

// Only acceptance is tested here, so a clause may select nothing, such as name = 'a' inside four
// pairs of parentheses. Running the accepted forms is the next test's work.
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
  // The text is the same as in the line above and only the flag differs, so the refusal comes from
  // the standardized mode and not from the grammar.
  EXPECT_EQ(E_INVALIDARG, Validate(table, L"LENGTH(name) > 3", true));
}

// What the check accepts runs: rows when the clause matches some, none when it matches
// none, a failure with a message when the data source has no form for it.
TEST(WhereClause, AcceptedClausesRunOnEachDataSource) {
  auto gpkg = OpenSample();
  // Each table is opened once and shared by all cases. The keys are strings, so the lookup by
  // c.layer compares the text and not the pointer.
  std::map<std::wstring, ComPtr<ITable>> gpkgTables, shpTables;
  for (const wchar_t* layer : {L"countries", L"cities"}) {
    ASSERT_EQ(S_OK, gpkg->OpenTable(BString(layer), &gpkgTables[layer]));
    // Shapefile field names hold at most 10 characters; gdp_md_est and size_class just fit, so the
    // same clauses can name the same fields in both sources.
    shpTables[layer] = OpenShapefile(layer);
    // The loop below uses these tables unchecked, so a missing one has to end the test here.
    ASSERT_TRUE(shpTables[layer]);
  }
  for (const Accepted& c : kAccepted) {
    ITable* onGpkg = gpkgTables[c.layer];
    ASSERT_EQ(S_OK, Validate(onGpkg, c.clause)) << c.clause;
    long long rows = RunClause(onGpkg, c.clause);
    // This check is needed beside the next one: a failed run gives -1, and for a clause that
    // should match nothing "-1 > 0" is false, so the comparison with matches alone would pass.
    EXPECT_GE(rows, 0) << c.clause << ": " << LastError();
    EXPECT_EQ(c.matches, rows > 0) << c.clause;
    ITable* onShp = shpTables[c.layer];
    // The check looks up names in the table it is given, so the clause is validated again against
    // the shapefile's own fields.
    ASSERT_EQ(S_OK, Validate(onShp, c.clause)) << c.clause;
    rows = RunClause(onShp, c.clause);
    if (c.ogr) {
      EXPECT_GE(rows, 0) << "shapefile: " << c.clause << ": " << LastError();
      EXPECT_EQ(c.matches, rows > 0) << "shapefile: " << c.clause;
    } else {
      // The check accepted the clause, so the refusal has to come from the search, with a message
      // and not as an empty result.
      EXPECT_EQ(-1, rows) << "shapefile: " << c.clause;
      EXPECT_NE(std::wstring::npos, LastError().find(L"cannot be run")) << "shapefile: " << c.clause << ": " << LastError();
    }
  }
  // Wrong argument counts are refused before they reach the data source.
  for (const wchar_t* clause : {L"UPPER(name, name) = 'x'", L"SUBSTRING(name) = 'x'", L"COALESCE(name) = 'x'", L"MOD(pop_est) = 1"}) {
    // RunClause does not call the check first, so this shows that the search itself counts
    // arguments.
    EXPECT_EQ(-1, RunClause(gpkgTables[L"countries"], clause)) << clause;
    EXPECT_NE(std::wstring::npos, LastError().find(L"wrong number of arguments")) << clause;
  }
  // Date literals the data source would misread.
  for (const wchar_t* clause : {L"name = DATE '2020'", L"name = TIMESTAMP '2020-01-31'", L"name = TIME '10'"}) {
    // Each literal lacks a part: '2020' has no month and day, the timestamp has no time, and '10'
    // has no minutes. TIME '10:00' is among the accepted clauses, so seconds may be left out.
    EXPECT_EQ(-1, RunClause(gpkgTables[L"countries"], clause)) << clause;
    EXPECT_NE(std::wstring::npos, LastError().find(L"malformed")) << clause;
  }
}

// A clause that fails while SQLite runs it is a failure of the search, of row counts and
// of statistics, not an empty answer.
TEST(WhereClause, ReadFailuresAreReported) {
  auto table = OpenCountries();
  // The smallest 64-bit integer has no positive counterpart: 9223372036854775808 is one more than
  // the largest value, 9223372036854775807, so SQLite's abs() raises an integer overflow. The
  // clause names no field, so the failure does not depend on the data.
  const wchar_t* overflow = L"ABS(-9223372036854775808) > 0";
  // The clause has to pass the check; otherwise the failures below would come from a refusal and
  // not from running it.
  ASSERT_EQ(S_OK, Validate(table, overflow));
  EXPECT_EQ(-1, RunClause(table, overflow));
  EXPECT_NE(std::wstring::npos, LastError().find(L"overflow")) << LastError();
  auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
  filter->put_WhereClause(BString(overflow));
  LONGLONG count = 0;
  // A count of 0 with a success code would look like a valid answer, so the result code is what is
  // tested.
  EXPECT_TRUE(FAILED(table->RowCount(filter, &count)));
  StatisticsSession::Result result;
  EXPECT_TRUE(FAILED(StatisticsSession::Compute(table, filter, {{StatisticsSession::kCount, L"name", L"n"}}, {}, &result)));
  // Ordered cursors read everything when they open.
  auto definition = ComPtr<IQueryFilter>(filter).As<IQueryFilterDefinition>();
  // The definition is another interface of the same filter, so the failing where clause stays in
  // place when the ordering is added.
  ASSERT_TRUE(definition);
  definition->put_PostfixClause(BString(L"ORDER BY name"));
  ComPtr<ICursor> cursor;
  // RunClause cannot tell a failed search from a failed read, as both give -1. With an ordering
  // the error has to come from Search itself, before any row is asked for.
  EXPECT_TRUE(FAILED(table->Search(filter, VARIANT_TRUE, &cursor)));
  EXPECT_NE(std::wstring::npos, LastError().find(L"overflow")) << LastError();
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

// Some entries are near misses of valid forms. In name = 'a'' OR ''1''=''1 each doubled quote is
// part of the text, so the string never closes; ESCAPE takes one character, not 'ab'; and 1e is an
// exponent without digits. Each entry has to be refused by the check, leave a message, and be
// refused by GetSafeWhereClause as well.
TEST(WhereClause, HostileCorpusIsRefused) {
  auto table = OpenCountries();
  for (const wchar_t* clause : kHostile) {
    std::wstring text(clause);
    EXPECT_EQ(E_INVALIDARG, Validate(table, text)) << clause;
    // Read straight after the check, before GetSafeWhereClause runs, so that the message belongs
    // to the check.
    EXPECT_FALSE(LastError().empty()) << clause;
    String out;
    EXPECT_TRUE(FAILED(MapServiceHelpers::GetSafeWhereClause(true, table, text.c_str(), out))) << clause;
  }
  // An embedded NUL would cut the clause short in a C interface.
  EXPECT_EQ(E_INVALIDARG, Validate(table, std::wstring(L"name = 'a\0' OR 1=1", 19)));
  // Huge inputs: deep nesting and oversized text.
  EXPECT_EQ(E_INVALIDARG, Validate(table, std::wstring(5000, L'(') + L"1=1" + std::wstring(5000, L')')));
  // This clause is 70,009 characters long and has no nesting at all, so its size is the only
  // reason to refuse it.
  EXPECT_EQ(E_INVALIDARG, Validate(table, L"name = '" + std::wstring(70000, L'a') + L"'"));
  std::wstring longOr = L"fid = 1";
  // Adds 2000 comparisons, which makes a clause of 26,897 characters that must pass. The nested
  // clause above has only 10,003, so that one is refused for its depth and not its length, and a
  // long flat chain of ORs must not count as deep.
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
  // The run works on a copy because a clause that slipped through could change the file.
  std::filesystem::copy_file(SamplePath(), copy, std::filesystem::copy_options::overwrite_existing);
  auto contents = [&] {
    std::ifstream in(copy, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Taken before any handle on the copy is open, so a change made just by opening the workspace
  // would show up at the end as well.
  const std::string before = contents();
  // SQLite itself, on its own read-only handle, says what each accepted clause selects.
  std::unique_ptr<GDALDataset> oracle(GDALDataset::Open(copy.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(oracle);
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  ComPtr<IWorkspace> ws;
  ASSERT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8(copy)), &ws));
  ComPtr<ITable> table;
  ASSERT_EQ(S_OK, ws->OpenTable(BString(L"countries"), &table));
  const std::wstring seeds[] = {L"name = 'France'", L"pop_est > 100 AND continent IN ('Asia','Europe')",
                                L"name LIKE 'A%' OR fid BETWEEN 1 AND 5"};
  const std::wstring pieces[] = {L";", L"--", L"/*", L"*/", L"'", L"\"", L"(", L")", L" OR 1=1", L" UNION SELECT 1",
                                 L" DROP TABLE countries", L"\\", L"%", L"#", L"\n", L"''", L" AND ", L"SELECT"};
  // The fixed seed gives the same numbers on every run, so a failure can be repeated. The two
  // draws inside insert() may be evaluated in either order, so another compiler may build other
  // clauses from them.
  std::mt19937 random(1234);
  int accepted = 0;
  auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
  for (int i = 0; i < 3000; ++i) {
    std::wstring clause = seeds[random() % 3];
    // Makes one to three insertions per clause.
    for (int k = 0, n = 1 + random() % 3; k < n; ++k) {
      // The position runs from 0 to size() inclusive, so a piece can also land before the first
      // character or after the last.
      clause.insert(random() % (clause.size() + 1), pieces[random() % (sizeof(pieces) / sizeof(pieces[0]))]);
    }
    String out;
    // A refusal is a good outcome for a mutated clause; only accepted ones are examined further.
    if (FAILED(GdbCoreUtil::ValidateWhereClauseEx(false, nullptr, table, clause.c_str(), out))) continue;
    ++accepted;
    // Outside quoted texts nothing of a statement or comment is left.
    std::wstring bare;
    // Each quote flips the state, so a doubled quote inside a text flips it twice and the text
    // goes on. From name = 'a;b' only "name = " is left, and the semicolon does not count against
    // the clause.
    bool quoted = false;
    for (wchar_t c : out.str()) {
      if (c == L'\'') quoted = !quoted;
      else if (!quoted) bare += c;
    }
    // The words are compared in upper case only, which is how the pieces above insert them.
    for (const wchar_t* bad : {L";", L"--", L"/*", L"SELECT", L"DROP", L"UNION"}) EXPECT_EQ(std::wstring::npos, bare.find(bad)) << clause;
    // The text the check returned is what runs, both here and in the direct query below, so the
    // two counts answer the same clause.
    filter->put_WhereClause(BString(out.str()));
    LONGLONG count = 0;
    HRESULT hr = table->RowCount(filter, &count);
    // Some accepted clauses still fail in SQLite, which is an expected outcome here, so GDAL's
    // error output is silenced for this one call.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    OGRLayer* counted = oracle->ExecuteSQL(("SELECT COUNT(*) FROM countries WHERE " + ole::ToUtf8(out.str())).c_str(), nullptr, nullptr);
    CPLPopErrorHandler();
    std::unique_ptr<OGRFeature> answer(counted ? counted->GetNextFeature() : nullptr);
    // COUNT(*) returns one row even when nothing matches, so no row means that SQLite could not
    // run the clause. The table's own count must then fail too, with a message, and must not
    // report 0.
    if (answer) {
      EXPECT_EQ(S_OK, hr) << clause << ": " << LastError();
      EXPECT_EQ(answer->GetFieldAsInteger64(0), count) << clause;
    } else {
      EXPECT_TRUE(FAILED(hr)) << clause;
      EXPECT_FALSE(LastError().empty()) << clause;
    }
    // The result layer belongs to the dataset and has to be handed back to it, not deleted.
    if (counted) oracle->ReleaseResultSet(counted);
  }
  // Without this the test would pass even if the check refused all the clauses and nothing had
  // been run.
  EXPECT_GT(accepted, 0);
  LONGLONG count = 0;
  filter->put_WhereClause(BString(L""));
  table->RowCount(filter, &count);
  // The empty clause selects all rows, and the table must still have its full 177.
  EXPECT_EQ(177, count);
  // The table, the workspace and the direct handle are let go before the file is compared and
  // deleted, so that the comparison also covers anything written on closing.
  table = nullptr;
  ws = nullptr;
  oracle.reset();
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both files into the log on a
  // mismatch.
  EXPECT_TRUE(before == contents());
  std::filesystem::remove(copy);
}

TEST(OrderByAndFieldLists, OnlyKnownNamesWithDirections) {
  auto table = OpenCountries();
  // The sanitizer learns which fields exist through this callback. The index stays negative when
  // the table has no such field, and the name is then dropped from the ordering.
  auto exists = [&](const wchar_t* name) {
    LONG index = -1;
    table->FindField(BString(name), &index);
    return index >= 0;
  };
  // The cases show two kinds of repair. An unknown field is dropped and the rest is kept, so
  // "ORDER BY nosuchfield, name" becomes "ORDER BY name", while a statement, comment or subquery
  // empties the whole result. The ORDER BY words are kept if given and not added if absent, and a
  // direction comes back in upper case.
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
  // A statistic's output name can be sorted on although the table has no such field: "total"
  // passes because of this entry. An alias is replaced by its field, so "Country" comes out as
  // "name".
  std::vector<StatisticsSession::Statistic> stats = {{StatisticsSession::kSum, L"pop_est", L"total"}};
  std::map<std::wstring, std::wstring> aliases = {{L"Country", L"name"}};
  EXPECT_EQ(L"total DESC, name",
            StatisticsSession::SanitizeOrderByClause(L"total DESC, Country", nullptr, false, exists, &stats, &aliases, nullptr).str());

  // The checker is given no table, so it can judge only the form of names; the a and b used
  // further down need not exist anywhere.
  auto checker = Make<ISQLCheck>(tabulon::CLSID_QueryTextChecker);
  for (const wchar_t* ok : {L"*", L"", L"name,pop_est", L" name , countries.iso_a3 ", L"\"name\""}) {
    EXPECT_EQ(S_OK, checker->CheckFieldList(BString(ok))) << ok;
  }
  // Covers an empty item between commas, two words without a comma, a qualifier with no name after
  // it, and a quoted name with a doubled quote inside, besides calls, comments and subqueries.
  for (const wchar_t* bad : {L"name;drop", L"name, (SELECT 1)", L"name,,pop", L"name--", L"count(*)", L"name pop", L"a.", L"\"a\"\"b\""}) {
    EXPECT_EQ(E_INVALIDARG, checker->CheckFieldList(BString(bad))) << bad;
  }
  EXPECT_EQ(S_OK, checker->CheckOrderByClause(BString(L"ORDER BY a DESC, b")));
  EXPECT_EQ(E_INVALIDARG, checker->CheckOrderByClause(BString(L"a; DROP")));
  EXPECT_EQ(S_OK, checker->CheckWhereClause(BString(L"a = 1")));
  EXPECT_EQ(E_INVALIDARG, checker->CheckWhereClause(BString(L"a = 1; DROP TABLE t")));
}

// Empty and blank clauses are left out when combining, and parentheses are added only when more
// than one clause remains. They matter because AND binds tighter than OR: without them, joining "a
// = 1 OR c = 3" with "b = 2" would apply b = 2 to the second half only.
TEST(WhereClauseHelpers, CombineQualifyAndOwnership) {
  EXPECT_EQ(L"(a = 1) AND (b = 2)", GdbCoreUtil::CombineWhereClausesByANDCondition({L"a = 1", L"", L"b = 2"}).str());
  EXPECT_EQ(L"a = 1", GdbCoreUtil::CombineWhereClausesByANDCondition({L"a = 1", L" "}).str());
  auto table = OpenCountries();
  EXPECT_EQ(L"countries.name", GdbCoreUtil::QualifyFieldName(table, L"name").str());
  // A name that already has a qualifier is kept as it is, even though "t" is not the name of this
  // table.
  EXPECT_EQ(L"t.name", GdbCoreUtil::QualifyFieldName(table, L"t.name").str());

  // Ownership needs an owner field: the countries have none.
  String out;
  // False goes with an unchanged clause: the output is still filled with the input, so a caller
  // can use it either way.
  EXPECT_FALSE(MapServiceHelpers::UpdateWhereClauseForOwnershipAccessControl(table, L"a = 1", L"bob", out, false));
  EXPECT_EQ(L"a = 1", out.str());

  // The apostrophe has to come back single: the name is kept as given and not in the doubled form
  // that a quoted SQL text needs.
  MapServiceHelpers::SetLoggedInUsername(L"o'brien");
  BString user;
  MapServiceHelpers::GetLoggedInUsername(&user);
  EXPECT_EQ(L"o'brien", user.str());
  // The name is kept between calls, outside any object of this test, so it is reset here to keep
  // it from reaching tests that run later.
  MapServiceHelpers::SetLoggedInUsername(nullptr);
}

}  // namespace
