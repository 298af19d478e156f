/*
 * Checks the list of coordinate systems that a WMS offers: how it is filled from the map and two
 * configuration strings, written into capabilities of three versions, and searched for the system
 * of a request. Tests fill a list first and then call its writers or the lookup. The fixture sends
 * the log to a capturing sink, so the warnings can be compared too; tests that want the writers'
 * warnings alone clear it after filling. Axis order, boxes and markup are checked against
 * projinfo, cs2cs and xmllint, run through the shell, and against golden files in the source tree.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Formix/CodeSuccession.h>
#include <Qzbase/ServerLogger.h>

#include "TestSupport.h"
#include "frame/TypedCreators.h"
#include "wms/SupportedCRSList.h"

namespace ovra {
namespace {

namespace fs = std::filesystem;

// Returns what the command writes to standard output. The exit status is dropped, and a pipe that
// can't be opened gives an empty string, so callers have to judge by the text and add a
// redirection if they want the error output. The command goes through a shell, so quoting is up to
// the caller.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

// Points into the source tree, not the build directory, so an update run changes the stored files
// themselves.
fs::path Golden(const std::string& name) { return test::SourceDir() / "Kesh/Rendix/Osmirex/wms/tests/golden" / name; }

// Reads in binary mode so that line ends are compared as stored. A file that can't be opened reads
// as empty, so a missing golden file shows up as a difference in the comparison.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Coordinates are given x first, so for EPSG:4326 that is longitude, then latitude, whatever axis
// order the written text uses.
ComPtr<IEnvelope> Extent(LONG code, double xmin, double ymin, double xmax, double ymax) {
  ComPtr<IEnvelope> extent = CreateAs<IEnvelope>(formix::CLSID_Envelope);
  extent->PutCoords(xmin, ymin, xmax, ymax);
  extent->putref_SpatialReference(CreateSpatialReferenceFromCode(code).get());
  return extent;
}

// A definition whose extension node would have PROJ read a grid file.
const std::wstring kGridWKT =
    L"GEOGCS[\"x\",DATUM[\"d\",SPHEROID[\"s\",6378137,298.25]],PRIMEM[\"G\",0],UNIT[\"degree\",0.01745],"
    L"EXTENSION[\"PROJ4\",\"+nadgrids:/tmp/grid.gsb\"]]";

class SupportedCRSListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = QzGetLogSink();
    QzSetLogSink(sink_);
    QzSetLogLevel(5);
  }
  void TearDown() override {
    QzSetLogSink(previous_);
    QzSetLogLevel(1);
  }
  // Also checks the code, level and method of each captured record, so a test that calls this
  // fails on any unrelated message in the sink. The checks have to be EXPECT ones: ASSERT returns
  // without a value and can't be used in a function that returns something.
  std::vector<std::wstring> Warnings() const {
    std::vector<std::wstring> texts;
    for (const QzLogRecord& r : sink_->Records()) {
      EXPECT_EQ(16007, r.code);
      EXPECT_EQ(3, r.level);
      EXPECT_EQ(L"WMSServer.Construct", r.method);
      texts.push_back(r.text);
    }
    return texts;
  }
  // Puts the customized flag into the sign, so one comparison covers the order, the codes and the
  // origin of the entries.
  static std::vector<LONG> Codes(const SupportedCRSList& list) {
    std::vector<LONG> codes;
    for (const SupportedCRS& e : list.Entries()) codes.push_back(e.code * (e.customized ? -1 : 1));
    return codes;
  }

  // GoogleTest makes a new fixture object for each test, so the records start empty every time.
  std::shared_ptr<QzCapturingLogSink> sink_ = std::make_shared<QzCapturingLogSink>();
  std::shared_ptr<QzLogSink> previous_;
};

TEST_F(SupportedCRSListTest, FillForAMapIn4326) {
  SupportedCRSList list;
  // The map's 4326 comes first, and CRS:84 adds no second one. The bare 3035 is accepted without
  // its prefix. 3857 comes from the first string, and the later custom definition marks that entry
  // as customized in its place instead of adding another, hence -3857 in second position.
  list.Fill(CreateSpatialReferenceFromCode(4326).get(), true, L"CRS:84, EPSG:3857,EPSG:abc EPSG: EPSG:-1 3035 Default",
            L"EPSG:0=Default; EPSG:990001=Default; broken; EPSG:990002=+proj=longlat +nadgrids=/etc/passwd; "
            L"a=b=c; EPSG:3857=Default; EPSG:990003=" + kGridWKT);
  // Customized entries show negative here.
  EXPECT_EQ((std::vector<LONG>{4326, -3857, 3035, -990001}), Codes(list));
  // The warnings follow the order of the input. Blanks split the custom string as semicolons do,
  // so the 990002 definition falls into two pieces: the first has two equals signs and is refused,
  // the second is read as a definition named +nadgrids. The WKT has neither a blank nor an equals
  // sign, so it arrives whole and fails only when the spatial reference is made.
  EXPECT_EQ((std::vector<std::wstring>{
                L"Warning: coordinate system 'EPSG:abc' is wrong and ignored.",
                L"Warning: coordinate system 'EPSG:' is wrong and ignored.",
                L"Warning: coordinate system 'EPSG:-1' is wrong and ignored.",
                L"Warning: custom coordinate system 'EPSG:0' is wrong and ignored. It should have syntax "
                L"EPSG:nnnnnn, where 'nnnnnn' is positive non zero number.",
                L"Warning: custom coordinate system 'broken' is wrong and ignored.",
                L"Warning: custom coordinate system 'EPSG:990002=+proj=longlat' is wrong and ignored.",
                L"Warning: custom coordinate system '+nadgrids' is wrong and ignored. It should have syntax "
                L"EPSG:nnnnnn, where 'nnnnnn' is positive non zero number.",
                L"Warning: custom coordinate system 'a=b=c' is wrong and ignored.",
                L"Warning: Can't create spatial reference for string '" + kGridWKT + L"'. Ignored.",
            }),
            Warnings());
}

TEST_F(SupportedCRSListTest, FillForAMapIn3857) {
  SupportedCRSList list;
  list.Fill(CreateSpatialReferenceFromCode(3857).get(), false, L"", L"");
  // 4326 is offered even though neither the map nor the configuration names it, and it stands
  // before the map's own system.
  EXPECT_EQ((std::vector<LONG>{4326, 3857}), Codes(list));
  EXPECT_FALSE(list.SwapAxis());
  EXPECT_TRUE(Warnings().empty());
  SupportedCRSList none;
  // Without a spatial reference for the map the list stays empty, although both strings name
  // usable systems.
  none.Fill(nullptr, true, L"EPSG:3857", L"EPSG:3035=Default");
  EXPECT_TRUE(none.Entries().empty());
}

TEST_F(SupportedCRSListTest, AxisOrderFollowsPROJ) {
  const struct {
    LONG code;
    bool swapped;
  } cases[] = {{4326, true}, {4258, true}, {3857, false}, {3035, true}, {3031, false}, {5041, false}, {0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.swapped, XmlUtils::GmlSwapAxis(c.code)) << c.code;
    // Code 0 stands for no system at all: it must not swap, and there is nothing to ask projinfo
    // about.
    if (c.code <= 0) continue;
    // PROJ's own view: the first axis of the definition is a latitude or a northing.
    const std::string wkt = RunCommand("/usr/bin/projinfo -q -o WKT2_2019 EPSG:" + std::to_string(c.code) + " 2>/dev/null");
    // The first axis in the text decides. If the tool is missing or doesn't know the code, the
    // output has no axis and the assertion stops the test, so that can't pass as agreement.
    const size_t axis = wkt.find("AXIS[\"");
    ASSERT_NE(std::string::npos, axis) << c.code;
    // The 6 skips the search text itself, up to and including the opening quote, and the name runs
    // to the next quote. For 4326 that gives a name with "latitude" in it, so the axes count as
    // swapped.
    const std::string name = wkt.substr(axis + 6, wkt.find('"', axis + 6) - axis - 6);
    const bool first = name.find("latitude") != std::string::npos || name.find("northing") != std::string::npos;
    EXPECT_EQ(first, XmlUtils::GmlSwapAxis(c.code)) << c.code << " " << name;
  }
}

TEST_F(SupportedCRSListTest, BoundingBoxesAgreeWithCs2cs) {
  const struct {
    LONG map, target;
    double xmin, ymin, xmax, ymax;
  } cases[] = {
      {4326, 3857, -10.5, 35.25, 30.125, 60.75},
      {3857, 4326, -1000000.0, 4000000.0, 2500000.0, 7000000.0},
  };
  for (const auto& c : cases) {
    SupportedCRSList list;
    // Swapping is off, so minx and miny of the box read below are plain x and y for 4326 as well.
    list.Fill(CreateSpatialReferenceFromCode(c.map).get(), false, L"EPSG:" + std::to_wstring(c.target), L"");
    std::wstring out;
    list.WriteSRSElements(out, Extent(c.map, c.xmin, c.ymin, c.xmax, c.ymax).get());
    // The map's own system is in the list too and may have a box of its own, so the search names
    // the target. The blank at the end lets the scan below start right at minx.
    const std::wstring key = L"<BoundingBox SRS=\"EPSG:" + std::to_wstring(c.target) + L"\" ";
    const size_t at = out.find(key);
    ASSERT_NE(std::wstring::npos, at) << out;
    double box[4];
    ASSERT_EQ(4, swscanf(out.c_str() + at + key.size(), L"minx=\"%lf\" miny=\"%lf\" maxx=\"%lf\" maxy=\"%lf\"", &box[0],
                         &box[1], &box[2], &box[3]));
    // The systems are axis aligned: the corners give the box. cs2cs takes and gives EPSG:4326
    // as latitude, longitude.
    char input[200];
    if (c.map == 4326)
      std::snprintf(input, sizeof input, "'%.9f %.9f' '%.9f %.9f'", c.ymin, c.xmin, c.ymax, c.xmax);
    else
      std::snprintf(input, sizeof input, "'%.9f %.9f' '%.9f %.9f'", c.xmin, c.ymin, c.xmax, c.ymax);
    // The shell's printf repeats its format for each argument, so the two quoted corners become
    // two input lines for cs2cs.
    const std::string command = "printf '%s\\n' " + std::string(input) + " | /usr/bin/cs2cs -f %.9f EPSG:" +
                                std::to_string(c.map) + " EPSG:" + std::to_string(c.target);
    double a[3], b[3];
    const std::string result = RunCommand(command);
    // cs2cs answers with x, y and z for each point, so two corners make six numbers; the two z
    // values are read but not used. Fewer than six means that the tool failed, and its output is
    // shown.
    ASSERT_EQ(6, std::sscanf(result.c_str(), "%lf %lf %lf %lf %lf %lf", &a[0], &a[1], &a[2], &b[0], &b[1], &b[2]))
        << result;
    if (c.target == 4326) {  // back to x = longitude
      std::swap(a[0], a[1]);
      std::swap(b[0], b[1]);
    }
    // The tolerance is in units of the target system: a millionth of a metre for 3857, a millionth
    // of a degree for 4326.
    EXPECT_NEAR(a[0], box[0], 1e-6);
    EXPECT_NEAR(a[1], box[1], 1e-6);
    EXPECT_NEAR(b[0], box[2], 1e-6);
    EXPECT_NEAR(b[1], box[3], 1e-6);
  }
}

TEST_F(SupportedCRSListTest, WritersOfEachVersion) {
  // With the variable set, each file is written first and then compared with itself, so such a run
  // passes whatever the writers give. It is for recording an intended change, and the difference
  // has to be looked at in the files.
  const bool update = std::getenv("WMS_UPDATE_GOLDEN") != nullptr;
  for (bool swap : {true, false}) {
    SupportedCRSList list;
    list.Fill(CreateSpatialReferenceFromCode(4326).get(), swap, L"EPSG:3857, EPSG:3035, EPSG:3031",
              L"EPSG:990001=Default");
    sink_->Clear();
    const ComPtr<IEnvelope> extent = Extent(4326, -10.5, 35.25, 30.125, 60.75);
    // The writers share one signature, so a member pointer lets the same loop run all three. With
    // swapping on and off that makes six golden files, such as crs-1.3.0-swap.xml and
    // crs-1.3.0.xml.
    const struct {
      const char* name;
      void (SupportedCRSList::*write)(std::wstring&, IEnvelope*) const;
    } writers[] = {{"crs-1.1.0", &SupportedCRSList::WriteSRSList},
                   {"crs-1.1.1", &SupportedCRSList::WriteSRSElements},
                   {"crs-1.3.0", &SupportedCRSList::WriteCRSElements}};
    for (const auto& w : writers) {
      std::wstring out;
      (list.*w.write)(out, extent.get());
      const std::string name = std::string(w.name) + (swap ? "-swap.xml" : ".xml");
      const std::string text = ole::ToUtf8(out);
      // The stream is a temporary that is closed at the end of the statement, so the text is on
      // disk before the next line reads it back.
      if (update) std::ofstream(Golden(name), std::ios::binary) << text;
      EXPECT_EQ(ReadFile(Golden(name)), text) << name;
    }
  }
}

TEST_F(SupportedCRSListTest, AnExtentNoSystemCanHoldIsLeftOutWithAWarning) {
  SupportedCRSList list;
  list.Fill(CreateSpatialReferenceFromCode(4326).get(), true, L"EPSG:3857", L"");
  // Drops whatever filling the list may have logged, so the count below is for the writers alone.
  sink_->Clear();
  ComPtr<IEnvelope> extent = Extent(4326, 1, 2, 3, 4);
  // Setting coordinates first and then emptying keeps the spatial reference, so it is the missing
  // extent that is at fault and not a missing system.
  extent->SetEmpty();
  std::wstring out;
  list.WriteCRSElements(out, extent.get());
  list.WriteSRSElements(out, extent.get());
  EXPECT_EQ(std::wstring::npos, out.find(L"BoundingBox")) << out;
  const std::vector<std::wstring> warnings = Warnings();
  // Two entries times two writers makes four. The first writer goes through the whole list before
  // the second starts, so the first two warnings are for 4326 and 3857.
  ASSERT_EQ(4u, warnings.size());  // each entry, once per writer
  // Position 0 means that the message starts with this text; the rest, which describes the extent,
  // is left open.
  EXPECT_EQ(0u, warnings[0].find(L"Warning: coordinate system 'EPSG:4326' exists but can't be applied to the "
                                 L"current extent - (")) << warnings[0];
  EXPECT_EQ(0u, warnings[1].find(L"Warning: coordinate system 'EPSG:3857' exists")) << warnings[1];
}

TEST_F(SupportedCRSListTest, WriterOutputValidates) {
  const fs::path schemas = test::SourceDir() / "Kesh/Rendix/Osmirex/wms/schemas";
  // The process id keeps test processes that run at the same time from overwriting each other's
  // files.
  const fs::path dir = fs::temp_directory_path() / ("wms-crs-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (bool swap : {true, false}) {
    SupportedCRSList list;
    list.Fill(CreateSpatialReferenceFromCode(4326).get(), swap, L"EPSG:3857, EPSG:3035", L"EPSG:990001=Default");
    const ComPtr<IEnvelope> extent = Extent(4326, -10.5, 35.25, 30.125, 60.75);
    std::wstring crs, srs;
    list.WriteCRSElements(crs, extent.get());
    list.WriteSRSElements(srs, extent.get());
    // The written elements are placed in the smallest document that can hold them, a single layer
    // with a title. The temporary streams are closed at the end of each statement, so xmllint
    // finds complete files.
    std::ofstream(dir / "130.xml") << "<?xml version=\"1.0\"?>\n<WMS_Capabilities version=\"1.3.0\" "
                                      "xmlns=\"http://www.opengis.net/wms\"><Capability><Layer><Title>t</Title>\n"
                                   << ole::ToUtf8(crs) << "</Layer></Capability></WMS_Capabilities>\n";
    std::ofstream(dir / "111.xml") << "<?xml version=\"1.0\"?>\n<WMT_MS_Capabilities version=\"1.1.1\">"
                                      "<Capability><Layer><Title>t</Title>\n"
                                   << ole::ToUtf8(srs) << "</Layer></Capability></WMT_MS_Capabilities>\n";
    // xmllint reports success on its error output, hence the redirection. The test looks for the
    // success line, so a schema that can't be loaded fails as well.
    const std::string schema = RunCommand("/usr/bin/xmllint --noout --nonet --schema '" +
                                          (schemas / "capabilities_layer_1_3_0.xsd").string() + "' '" +
                                          (dir / "130.xml").string() + "' 2>&1");
    EXPECT_NE(std::string::npos, schema.find("130.xml validates")) << schema;
    // With a DTD xmllint says nothing when the document is valid, so here the empty output is the
    // success. The redirection matters again: without it errors would be lost and every document
    // would seem valid.
    const std::string dtd = RunCommand("/usr/bin/xmllint --noout --nonet --dtdvalid '" +
                                       (schemas / "WMS_layer_1_1_1.dtd").string() + "' '" + (dir / "111.xml").string() +
                                       "' 2>&1");
    EXPECT_EQ("", dtd);
  }
  // The checks above are non-fatal, so the directory is removed after a failed validation too.
  fs::remove_all(dir);
}

TEST_F(SupportedCRSListTest, ResolveRequestCRS) {
  SupportedCRSList list;
  list.Fill(CreateSpatialReferenceFromCode(4326).get(), true, L"EPSG:3857", L"EPSG:990001=Default");
  // Carries no authority, so it resolves with code 0. One case below cuts off the last bracket,
  // adds an AUTHORITY node and closes it again, which puts the node inside the outermost one and
  // gives code 4326.
  const std::wstring wgs84 = L"GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                             L"PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
  const struct {
    std::wstring text;
    bool resolved;
    LONG code;
    // True for a system the list defines as custom and also for any definition sent as text, even
    // one whose authority names 4326. Codes known to the library count as not customized, whether
    // or not they are listed.
    bool customized;
  } cases[] = {
      {L"EPSG:3857", true, 3857, false},
      {L"epsg:4326", true, 4326, false},
      {L"CRS:84", true, 4326, false},
      {L"EPSG:990001", true, 990001, true},
      {L"EPSG:32633", true, 32633, false},  // known to the library, not listed
      {L"EPSG:3785", true, 3785, false},    // the alias the capabilities write beside 3857
      {wgs84, true, 0, true},               // no authority: no factory code
      {wgs84.substr(0, wgs84.size() - 1) + L",AUTHORITY[\"EPSG\",\"4326\"]]", true, 4326, true},
      {kGridWKT, false, 0, false},
      {L"EPSG:", false, 0, false},
      {L"EPSG:abc", false, 0, false},
      {L"EPSG:-1", false, 0, false},
      {L"EPSG:999999", false, 0, false},
      {L"+proj=longlat +datum=WGS84", false, 0, false},
      {L"GEOGCS[\"x\",DATUM[\"d\",SPHEROID[\"s\",6378137,298.25]],PRIMEM[\"G\",0],UNIT[\"degree\",0.01745],"
       L"EXTENSION[\"PROJ4\",\"+proj=longlat +nadgrids=/tmp/grid.gsb\"]]",
       false, 0, false},
      {std::wstring(200000, L'['), false, 0, false},
  };
  for (const auto& c : cases) {
    // A value that no case expects, so a resolved request that forgets to set the code fails,
    // above all where the right answer is 0.
    LONG code = -7;
    ComPtr<ISpatialReference> reference;
    bool customized = false;
    EXPECT_EQ(c.resolved, list.ResolveRequestCRS(c.text, &code, reference, &customized)) << c.text.substr(0, 80);
    // What a refused request leaves in the outputs isn't checked, so callers shouldn't rely on
    // them.
    if (!c.resolved) continue;
    EXPECT_EQ(c.code, code) << c.text;
    EXPECT_TRUE(reference) << c.text;
    EXPECT_EQ(c.customized, customized) << c.text;
  }
}

TEST_F(SupportedCRSListTest, AliasCodes) {
  // The lookup goes both ways between an old code and the one that replaced it. A code without a
  // counterpart comes back unchanged, even an invalid one such as -1, so a result equal to the
  // argument means that there is no alias.
  EXPECT_EQ(3857, GetCRSAliasCode(3785));  // deprecated: its successor
  EXPECT_EQ(3785, GetCRSAliasCode(3857));  // current: the code it replaced
  EXPECT_EQ(3035, GetCRSAliasCode(3035));
  EXPECT_EQ(-1, GetCRSAliasCode(-1));
}

}  // namespace
}  // namespace ovra
