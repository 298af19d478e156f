// Quoting of table and field names, select lists, field type names and the service's
// database connection.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Qzbase/Encrypt.h>

#include "ConversionTestSupport.h"
#include "servicedefinition/FdaCoreUtil.h"
#include "servicedefinition/HostedLayerConversion.h"
#include "servicedefinition/ServiceDatabaseConnection.h"

namespace ovra::test {
namespace {

// Feeds tables of inputs with their expected result code and output to static conversion
// functions, and checks both. The inputs are names to quote, select lists, field type names, view
// filters and database descriptions. JSON inputs are spliced together from text and parsed first,
// so a malformed splice stops the test before the call under test. Several outputs start with a
// value that no row expects, which shows that the call itself writes them, on failure too. The
// connection tests also depend on the environment variable OVRA_PASSWORD_KEY_FILE, and one of them
// removes it part way.
struct QuoteCase {
  const wchar_t* name;
  // Both quotes empty select the standard double quotes. One given without the other is refused,
  // as the row with "[" and no closing quote shows.
  const wchar_t* opening;
  const wchar_t* closing;
  HRESULT hr;
  const wchar_t* quoted;
};

TEST(FdaCoreUtil, QuotesEveryNameSoThatItStaysOneIdentifier) {
  // A closing quote inside a name is doubled, so a]b in brackets becomes [a]]b] and the name
  // cannot end early. Dots split a name only when the parts are plain: db.owner.parcels gives
  // three identifiers, while "a.", whose last part is empty, stays one. An empty name and names
  // with a line break or a tab are refused.
  const QuoteCase cases[] = {
      {L"parcels", L"", L"", S_OK, L"\"parcels\""},
      {L"parcels", L"[", L"]", S_OK, L"[parcels]"},
      {L"a\"b", L"", L"", S_OK, L"\"a\"\"b\""},
      {L"a]b", L"[", L"]", S_OK, L"[a]]b]"},
      {L"a\" FROM other --", L"", L"", S_OK, L"\"a\"\" FROM other --\""},
      {L"t; DROP TABLE x; --", L"", L"", S_OK, L"\"t; DROP TABLE x; --\""},
      {L"owner.parcels", L"", L"", S_OK, L"\"owner\".\"parcels\""},
      {L"db.owner.parcels", L"[", L"]", S_OK, L"[db].[owner].[parcels]"},
      {L"my table.x y", L"", L"", S_OK, L"\"my table.x y\""},  // parts that are not plain: one name
      {L"a.", L"", L"", S_OK, L"\"a.\""},
      {L"", L"", L"", E_INVALIDARG, L""},
      {L"bad\nname", L"", L"", E_INVALIDARG, L""},
      {L"tab\tname", L"", L"", E_INVALIDARG, L""},
      {L"x", L"[", L"", E_INVALIDARG, L""},
  };
  for (const auto& c : cases) {
    // The refused rows expect an empty string, so a call that failed without clearing its output
    // would leave "stale" here and be caught.
    std::wstring quoted = L"stale";
    EXPECT_EQ(c.hr, FdaCoreUtil::AddDelimitersToIdentifier(c.name, c.opening, c.closing, &quoted)) << c.name;
    EXPECT_EQ(std::wstring(c.quoted), quoted) << c.name;
  }
  std::wstring quoted;
  // The explicit length keeps the NUL and the b after it. The table above holds plain pointers,
  // which end at the first NUL, so this name needs a call of its own.
  const std::wstring withNul(L"a\0b", 3);
  EXPECT_EQ(E_INVALIDARG, FdaCoreUtil::AddDelimitersToIdentifier(withNul, L"", L"", &quoted));
}

// An empty geometry or an empty entry in fields adds nothing to the list, not even a comma. When
// no name is left the query falls back to *.
struct SelectCase {
  const wchar_t* geometry;
  std::vector<std::wstring> fields;
  const wchar_t* opening;
  const wchar_t* closing;
  const wchar_t* query;
};

TEST(HostedLayerConversion, SelectListsLeaveOutEmptyEntries) {
  const SelectCase cases[] = {
      {L"SHAPE", {L"OBJECTID", L"NAME"}, L"[", L"]", L"SELECT [SHAPE],[OBJECTID],[NAME] FROM [parcels]"},
      {L"SHAPE", {L"OBJECTID", L"NAME"}, L"", L"", L"SELECT \"SHAPE\",\"OBJECTID\",\"NAME\" FROM \"parcels\""},
      {L"", {L"A"}, L"", L"", L"SELECT \"A\" FROM \"parcels\""},
      {L"SHAPE", {L"", L"A"}, L"", L"", L"SELECT \"SHAPE\",\"A\" FROM \"parcels\""},
      {L"", {}, L"", L"", L"SELECT * FROM \"parcels\""},
  };
  for (const auto& c : cases) {
    // Fresh settings for each row, so the brackets of the first row cannot reach the rows that
    // expect the default quotes.
    HostedConversionSettings settings;
    settings.openingQuote = c.opening;
    settings.closingQuote = c.closing;
    std::wstring query;
    EXPECT_EQ(S_OK, HostedLayerConversion::SelectQuery(c.geometry, c.fields, L"parcels", settings, &query));
    EXPECT_EQ(std::wstring(c.query), query);
  }
}

TEST(HostedLayerConversion, FieldTypeNamesMatchExactly) {
  // No match is -1 because 0 is a real type, the small integer. Case, a trailing blank and the
  // missing prefix each prevent a match.
  const std::pair<const wchar_t*, LONG> cases[] = {
      {L"ovraFieldTypeInteger", 1}, {L"ovraFieldTypeSmallInteger", 0}, {L"ovraFieldTypeBigInteger", 13},
      {L"ovraFieldTypeTimestampOffset", 16}, {L"ovraFieldTypeXML", 12}, {L"ovraFieldTypeOID", 6},
      {L"ovrafieldtypeinteger", -1}, {L"ovraFieldTypeInteger ", -1}, {L"", -1}, {L"Integer", -1},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(type, HostedLayerConversion::FieldTypeFromName(name)) << name;
}

// The database text is raw JSON that becomes the value of "database" in a service description.
// Refused rows expect factory 0, which is also the value for connection attributes, so the result
// code is what tells them apart.
struct ConnectionCase {
  const char* database;
  HRESULT hr;
  const wchar_t* connection;  // prefix of the connection string
  LONG factory;
};

// The view filter of a view layer: missing parts give no filter, parts that cannot be
// read fail.
TEST(HostedLayerConversion, ViewFiltersAreReadOrRefused) {
  const std::string polygon = R"({"rings":[[[0,0],[0,10],[10,10],[10,0],[0,0]]],"spatialReference":{"wkid":4326}})";
  // The argument lands inside the "table" object right after its name, so it must be empty or
  // start with a comma. The four closing braces end table, viewLayerDefinition, adminLayerInfo and
  // the root.
  auto view = [](const std::string& table) {
    return R"({"isView":true,"adminLayerInfo":{"tableName":"t","viewLayerDefinition":{"table":{"name":"t")" + table +
           "}}}}";
  };
  // The geometry goes in unquoted, so the text 7 arrives as a JSON number and not as a string.
  auto filter = [](const std::string& op, const std::string& type, const std::string& geometry) {
    return R"(,"filter":{"operator":")" + op + R"(","value":{"geometryType":")" + type + R"(","geometry":)" +
           geometry + "}}";
  };
  struct Case {
    std::string json;
    HRESULT hr;
    LONG relation;
  };
  // A missing definition, filter or filter value gives S_FALSE, but a missing adminLayerInfo is
  // E_UNEXPECTED. An empty operator or geometry type, or a geometry that is no object, gives
  // E_FAIL. Unknown names and a geometry that does not fit its declared type, such as rings
  // declared as a point, give E_INVALIDARG.
  const Case cases[] = {
      {R"({"isView":true})", E_UNEXPECTED, 1},
      {R"({"adminLayerInfo":{"tableName":"t"}})", S_FALSE, 1},
      {view(""), S_FALSE, 1},
      {view(R"(,"filter":{"operator":"ovraSpatialRelContains"})"), S_FALSE, 1},
      {view(filter("ovraSpatialRelContains", "ovraGeometryPolygon", polygon)), S_OK, 8},
      {view(filter("", "ovraGeometryPolygon", polygon)), E_FAIL, 1},
      {view(filter("ovraSpatialRelNear", "ovraGeometryPolygon", polygon)), E_INVALIDARG, 1},
      {view(filter("ovraSpatialRelContains", "", polygon)), E_FAIL, 1},
      {view(filter("ovraSpatialRelContains", "ovraGeometryBlob", polygon)), E_INVALIDARG, 1},
      {view(filter("ovraSpatialRelContains", "ovraGeometryPolygon", "7")), E_FAIL, 1},
      {view(filter("ovraSpatialRelContains", "ovraGeometryPolygon", R"({"rings":"x"})")), E_INVALIDARG, 1},
      {view(filter("ovraSpatialRelContains", "ovraGeometryPoint", polygon)), E_INVALIDARG, 1},
  };
  for (const auto& c : cases) {
    ComPtr<IJSONObject> element = ParseJSON(c.json);
    ASSERT_TRUE(element) << c.json;
    std::wstring geometry = L"stale";
    // Starts at 0 although the rows without a filter expect 1, so the call has to write that
    // default itself, also when it fails.
    LONG relation = 0;
    EXPECT_EQ(c.hr, HostedLayerConversion::ApplyViewLayerDefinition(element, &geometry, &relation)) << c.json;
    EXPECT_EQ(c.relation, relation) << c.json;
    EXPECT_EQ(c.hr == S_OK, geometry.find(L"\"rings\"") != std::wstring::npos) << c.json;
    // Covers S_FALSE as well as the failures: a caller that finds text in geometry may take it for
    // a filter that was read.
    if (c.hr != S_OK) {
      EXPECT_TRUE(geometry.empty()) << c.json;
    }
  }
  std::wstring geometry;
  LONG relation = 0;
  EXPECT_EQ(E_POINTER, HostedLayerConversion::ApplyViewLayerDefinition(nullptr, &geometry, &relation));
}

TEST(ServiceDatabaseConnection, ReadsBothFormsAndRefusesValuesThatAddProperties) {
  ConversionFolder folder;
  // The password holds a semicolon on purpose. It is encrypted before it enters the connection
  // string, so it cannot start a new property there, whereas a semicolon in the server or user
  // name is refused.
  const char* attributes =
      R"("serverName":"db1","instance":"sde:pg:db1","databaseName":"hosted","userName":"owner",)"
      R"("password":"Pa55;word","authenticationMode":"DBMS")";
  // Has to outlive the table below, which keeps a pointer into this string.
  const std::string withAttributes = std::string(R"({"connectionAttributes":{)") + attributes + "}}";
  // A ready connection string may contain semicolons, since they separate its own properties, but
  // not a line break. Of the attributes, a missing authenticationMode gives E_FAIL, while a value
  // with a semicolon or a control character gives E_INVALIDARG.
  const ConnectionCase cases[] = {
      {withAttributes.c_str(), S_OK, L"SERVER=db1;INSTANCE=sde:pg:db1;DATABASE=hosted;USER=owner;ENCRYPTED_PASSWORD=v1:", 0},
      {R"({"cimWorkspaceFactory":"Sqlite","cimConnectionString":"DATABASE=/data/x.gpkg"})", S_OK, L"DATABASE=/data/x.gpkg", 4},
      {R"({"cimWorkspaceFactory":"sde","cimConnectionString":"SERVER=a;USER=b"})", S_OK, L"SERVER=a;USER=b", 2},
      {R"({"cimWorkspaceFactory":"Sqlite","cimConnectionString":""})", E_FAIL, L"", 0},
      {R"({"cimWorkspaceFactory":"Nowhere","cimConnectionString":"DATABASE=x"})", E_FAIL, L"", 0},
      {R"({"cimWorkspaceFactory":"Sqlite","cimConnectionString":"DATABASE=x\nUSER=y"})", E_INVALIDARG, L"", 0},
      {R"({"connectionAttributes":{"serverName":"db1","instance":"i","databaseName":"d","userName":"u","password":"p"}})",
       E_FAIL, L"", 0},
      {R"({"connectionAttributes":{"serverName":"db1;USER=admin","instance":"i","databaseName":"d","userName":"u","password":"p","authenticationMode":"DBMS"}})",
       E_INVALIDARG, L"", 0},
      {R"({"connectionAttributes":{"serverName":"db1","instance":"i","databaseName":"d","userName":"u;x=1","password":"p","authenticationMode":"DBMS"}})",
       E_INVALIDARG, L"", 0},
      {R"({"connectionAttributes":{"serverName":"db1","instance":"i\u0001","databaseName":"d","userName":"u","password":"p","authenticationMode":"DBMS"}})",
       E_INVALIDARG, L"", 0},
  };
  for (const auto& c : cases) {
    auto source = ParseJSON(std::string(R"({"adminServiceInfo":{"name":"Parcels","database":)") + c.database + "}}");
    ASSERT_TRUE(source) << c.database;
    std::wstring name;
    DatabaseConnectionInfo info;
    EXPECT_EQ(c.hr, ServiceDatabaseConnection::ReadService(source, &name, &info)) << c.database;
    // Searching backwards from position 0 tests for a prefix. The refused rows have an empty
    // prefix, which matches any string.
    EXPECT_EQ(0u, info.connectionString.rfind(c.connection, 0)) << c.database;
    EXPECT_EQ(c.factory, info.workspaceFactory) << c.database;
    EXPECT_EQ(std::wstring::npos, info.connectionString.find(L"Pa55")) << c.database;
    if (c.hr == S_OK) {
      EXPECT_EQ(L"Parcels", name);
    }
  }
}

TEST(ServiceDatabaseConnection, ThePasswordIsEncryptedWithTheKeyOfTheSetting) {
  ConversionFolder folder;
  auto source = ParseJSON(
      R"({"adminServiceInfo":{"name":"P","database":{"connectionAttributes":{"serverName":"s","instance":"i",)"
      R"("databaseName":"d","userName":"u","password":"Pa55;word","authenticationMode":"DBMS"}}}})");
  std::wstring name;
  DatabaseConnectionInfo info;
  ASSERT_EQ(S_OK, ServiceDatabaseConnection::ReadService(source, &name, &info));
  // 19 is the length of "ENCRYPTED_PASSWORD=", so start is the first character of the cipher text.
  const size_t start = info.connectionString.find(L"ENCRYPTED_PASSWORD=") + 19;
  // If no semicolon follows, npos minus start is larger than what remains, and substr stops at the
  // end of the string.
  const std::wstring cipher = info.connectionString.substr(start, info.connectionString.find(L';', start) - start);
  Encrypt encrypt;
  BString clear;
  ASSERT_EQ(S_OK, encrypt.DecryptString(cipher.c_str(), &clear));
  EXPECT_EQ(L"Pa55;word", clear.str());
  std::wstring tampered = cipher;
  // Index 5 lies behind the "v1:" prefix, in the encrypted part. Choosing between A and B
  // guarantees a character that differs from the one there, and decryption must notice the change
  // instead of returning other text.
  tampered[5] = tampered[5] == L'A' ? L'B' : L'A';
  EXPECT_EQ(E_FAIL, encrypt.DecryptString(tampered.c_str(), &clear));
  // Without the setting nothing is encrypted, and the reading fails.
  ::unsetenv("OVRA_PASSWORD_KEY_FILE");
  // A new record, because info still holds the connection string of the successful read.
  DatabaseConnectionInfo without;
  EXPECT_EQ(E_FAIL, ServiceDatabaseConnection::ReadService(source, &name, &without));
  EXPECT_TRUE(without.connectionString.empty());
}

TEST(ServiceDatabaseConnection, MissingPartsOfTheServiceInfo) {
  // In order: no service info, one that is not an object, no name, an empty name, and no database.
  const char* sources[] = {
      R"({})", R"({"adminServiceInfo":5})", R"({"adminServiceInfo":{"database":{}}})",
      R"({"adminServiceInfo":{"name":"","database":{}}})", R"({"adminServiceInfo":{"name":"x"}})",
  };
  for (const char* text : sources) {
    std::wstring name;
    DatabaseConnectionInfo info;
    EXPECT_EQ(E_FAIL, ServiceDatabaseConnection::ReadService(ParseJSON(text), &name, &info)) << text;
  }
  std::wstring name;
  DatabaseConnectionInfo info;
  EXPECT_EQ(E_INVALIDARG, ServiceDatabaseConnection::ReadService(nullptr, &name, &info));
  // Starts true so that the false expected below has to come from the call. A layer without a
  // "database" member succeeds and reports that it has no connection of its own.
  bool own = true;
  EXPECT_EQ(S_OK, ServiceDatabaseConnection::ReadLayer(ParseJSON(R"({"tableName":"t"})"), &own, &info));
  EXPECT_FALSE(own);
  // The member is present but has no connection string. The call fails and still reports the
  // layer's own database, so a caller can tell this from a layer that names none.
  EXPECT_EQ(E_FAIL, ServiceDatabaseConnection::ReadLayer(ParseJSON(R"({"database":{"cimWorkspaceFactory":"Sqlite"}})"),
                                                         &own, &info));
  EXPECT_TRUE(own);
}

}  // namespace
}  // namespace ovra::test
