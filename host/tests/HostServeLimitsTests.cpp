// The serve command under faults: requests that are slow to arrive, a host out of file
// descriptors, output files that pile up, a configuration naming a service twice and a
// huge refused where clause.
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using tcp = boost::asio::ip::tcp;

namespace {

// Writes a configuration serving the sample as "Countries" with `server` as its "server"
// member and `extra` appended to the top level; answers its path.
std::string WriteSettings(const ovra::test::TempDir& dir, const std::string& server, const std::string& extra = "") {
  const std::string path = (dir / "serve.json").string();
  std::ofstream(path) << R"({"logLevel": 1, "server": )" << server << R"(, "services": [
      {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
       "properties": {"FilePath": ")" << (ovra::test::SamplesDir() / "countries.msd").string()
                      << R"(", "OutputDir": ")" << (dir / "output").string() << R"("}})" << extra << "]}";
  return path;
}

// Sends `bytes` on a new connection, then reads until the server closes it.
std::string SendAndReadToClose(unsigned short port, const std::string& bytes) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  boost::asio::write(socket, boost::asio::buffer(bytes));
  std::string answer;
  boost::system::error_code ec;
  boost::asio::read(socket, boost::asio::dynamic_buffer(answer), ec);
  return answer;
}

// A request that does not arrive whole within the timeout is answered 408, then closed.
TEST(ServeLimitsTest, ARequestSlowToArriveIsAnswered408) {
  ovra::test::TempDir dir("ovra-serve-408");
  ovra::test::HostServer server;
  ASSERT_TRUE(server.Start(WriteSettings(dir, R"({"threads": 1, "requestTimeoutMilliseconds": 300})")))
      << server.Output();
  const struct {
    const char* what;
    const char* bytes;
  } cases[] = {
      {"a partial header", "GET /rest/services HTTP/1.1\r\nHost: x\r\n"},
      {"a short body",
       "POST /rest/services/Countries/MapServer HTTP/1.1\r\nHost: x\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\nf=json"},
      {"a chunked body that stops inside its chunk",
       "POST /rest/services/Countries/MapServer HTTP/1.1\r\nHost: x\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nf=json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = SendAndReadToClose(server.Port(), c.bytes);
    ASSERT_EQ(0u, answer.rfind("HTTP/1.1 408", 0)) << answer;
    const size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, body);
    rapidjson::Document error;
    error.Parse(answer.c_str() + body + 4);
    ASSERT_TRUE(error.IsObject() && error.HasMember("error")) << answer;
    EXPECT_EQ(408, error["error"]["code"].GetInt());
    EXPECT_NE(std::string::npos, answer.find("Connection: close"));
  }
  // An idle connection just closes, and the server goes on.
  EXPECT_EQ("", SendAndReadToClose(server.Port(), ""));
  EXPECT_EQ(200u, ovra::test::HttpGet(server.Port(), "/rest/services").status);
  EXPECT_EQ(0, WEXITSTATUS(server.Interrupt()));
}

// With one I/O thread and one service object, a slow export holds neither a request that
// needs no object nor the pool wait of one that needs the busy object: both are answered
// while the export is still being drawn, the second 503 once the wait is over.
TEST(ServeLimitsTest, AQuickRequestIsNotQueuedBehindASlowOne) {
  ovra::test::TempDir dir("ovra-serve-workers");
  ovra::test::HostServer server;
  ASSERT_TRUE(server.Start(WriteSettings(dir, R"({"threads": 1, "poolWaitMilliseconds": 100})"))) << server.Output();
  const unsigned short port = server.Port();
  std::atomic<int> order{0};
  int exportDone = 0;
  unsigned exportStatus = 0;
  std::thread slow([&] {
    exportStatus = ovra::test::HttpGet(
        port, "/rest/services/Countries/MapServer/export?bbox=-180,-90,180,90&size=4096,4096&f=image").status;
    exportDone = ++order;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const ovra::test::HttpReply listing = ovra::test::HttpGet(port, "/rest/services");
  const int listingDone = ++order;
  const ovra::test::HttpReply busy = ovra::test::HttpGet(port, "/rest/services/Countries/MapServer?f=json");
  const int busyDone = ++order;
  slow.join();
  EXPECT_EQ(200u, exportStatus);
  EXPECT_EQ(200u, listing.status);
  EXPECT_EQ(503u, busy.status) << busy.body;
  EXPECT_LT(listingDone, exportDone);
  EXPECT_LT(busyDone, exportDone);
  EXPECT_EQ(0, WEXITSTATUS(server.Interrupt()));
}

// Processor ticks (user and system) the process has used.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Out of file descriptors the host waits for one instead of spinning on accept, says so
// once, and serves again once connections close.
TEST(ServeLimitsTest, OutOfDescriptorsTheHostWaitsAndSaysSoOnce) {
  ovra::test::TempDir dir("ovra-serve-fds");
  ovra::test::HostServer server;
  ASSERT_TRUE(server.Start(WriteSettings(dir, R"({"threads": 1})"), {.maxFiles = 96, .withErrors = true}))
      << server.Output();
  ASSERT_EQ(200u, ovra::test::HttpGet(server.Port(), "/rest/services/Countries/MapServer?f=json").status);
  boost::asio::io_context io;
  std::vector<std::unique_ptr<tcp::socket>> held;
  for (int i = 0; i < 160; ++i) {
    held.push_back(std::make_unique<tcp::socket>(io));
    held.back()->connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server.Port()));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the host runs out
  const long before = CpuTicks(server.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long used = CpuTicks(server.Pid()) - before;
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  EXPECT_LT(used, ticksPerSecond / 4) << "the host kept a core busy while out of descriptors";
  held.clear();
  ovra::test::HttpReply reply;
  for (int i = 0; i < 50 && reply.status != 200; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    try {
      reply = ovra::test::HttpGet(server.Port(), "/rest/services");
    } catch (const std::exception&) {
    }
  }
  EXPECT_EQ(200u, reply.status);
  EXPECT_EQ(0, WEXITSTATUS(server.Interrupt()));
  const std::string& output = server.Output();
  const std::string warning = "warning: cannot accept connections";
  const size_t first = output.find(warning);
  ASSERT_NE(std::string::npos, first) << output;
  EXPECT_EQ(std::string::npos, output.find(warning, first + 1)) << output;
}

// Writes `file` as modified an hour ago.
void WriteOldFile(const fs::path& file) {
  std::ofstream(file) << "x";
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// The href of an f=json export of `service`, as a path on the host ("" when refused).
std::string ExportHref(unsigned short port, const std::string& service) {
  const ovra::test::HttpReply exported =
      ovra::test::HttpGet(port, "/rest/services/" + service + "/MapServer/export?bbox=-180,-90,180,90&size=100,50&f=json");
  rapidjson::Document answer;
  answer.Parse(exported.body.c_str());
  if (exported.status != 200 || !answer.IsObject() || !answer.HasMember("href") || !answer["href"].IsString())
    return "";
  const std::string href = answer["href"].GetString();
  return href.substr(href.find("/rest/"));
}

// Output files older than the set age are removed while the host runs, and those an
// earlier run left at start; newer files (another host's) stay, and so do other files,
// links and subfolders.
TEST(ServeLimitsTest, OldOutputFilesAreRemoved) {
  ovra::test::TempDir dir("ovra-serve-output");
  const fs::path output = dir / "output", elsewhere = dir / "elsewhere";
  fs::create_directories(output / "_qvs_folder");
  fs::create_directories(elsewhere);
  for (const fs::path& file : {output / "_qvs_map_new.png", output / "notes.txt", output / "_qvs_folder" / "_qvs_map_a.png",
                               elsewhere / "_qvs_map_target.png"})
    std::ofstream(file) << "x";
  WriteOldFile(output / "_qvs_map_left.png");
  WriteOldFile(output / "_qvs_folder" / "_qvs_map_b.png");
  fs::create_symlink(elsewhere / "_qvs_map_target.png", output / "_qvs_map_link.png");
  fs::create_directory_symlink(elsewhere, output / "_qvs_linked_folder");
  ovra::test::HostServer server;
  ASSERT_TRUE(server.Start(WriteSettings(dir, R"({"threads": 1, "outputFileMaxAgeSeconds": 600})"))) << server.Output();
  EXPECT_FALSE(fs::exists(output / "_qvs_map_left.png"));
  for (const fs::path& kept : {output / "_qvs_map_new.png", output / "notes.txt", output / "_qvs_folder" / "_qvs_map_a.png",
                               output / "_qvs_folder" / "_qvs_map_b.png", elsewhere / "_qvs_map_target.png"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_EQ(0, WEXITSTATUS(server.Interrupt()));

  ASSERT_TRUE(server.Start(WriteSettings(dir, R"({"threads": 1, "outputFileMaxAgeSeconds": 2})"))) << server.Output();
  for (const fs::path& kept : {output / "notes.txt", output / "_qvs_folder" / "_qvs_map_a.png",
                               elsewhere / "_qvs_map_target.png"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(output / "_qvs_map_link.png"));

  const ovra::test::HttpReply exported = ovra::test::HttpGet(
      server.Port(), "/rest/services/Countries/MapServer/export?bbox=-180,-90,180,90&size=100,50&f=json");
  ASSERT_EQ(200u, exported.status) << exported.body;
  rapidjson::Document answer;
  answer.Parse(exported.body.c_str());
  ASSERT_TRUE(answer.IsObject() && answer.HasMember("href")) << exported.body;
  const std::string href = answer["href"].GetString();
  const fs::path file = output / href.substr(href.rfind('/') + 1);
  ASSERT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(200u, ovra::test::HttpGet(server.Port(), href.substr(href.find("/rest/"))).status);
  for (int i = 0; i < 100 && fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(output / "notes.txt"));
  EXPECT_TRUE(fs::exists(elsewhere / "_qvs_map_target.png"));
  EXPECT_EQ(0, WEXITSTATUS(server.Interrupt()));
}

// Two hosts on one output folder: the second one's start leaves the first one's files, so
// the first one's hrefs keep answering.
TEST(ServeLimitsTest, TwoHostsOnOneOutputFolderKeepEachOthersFiles) {
  ovra::test::TempDir dir("ovra-serve-two");
  const std::string config = WriteSettings(dir, R"({"threads": 1})");
  ovra::test::HostServer first, second;
  ASSERT_TRUE(first.Start(config)) << first.Output();
  const std::string href = ExportHref(first.Port(), "Countries");
  ASSERT_FALSE(href.empty());
  ASSERT_EQ(200u, ovra::test::HttpGet(first.Port(), href).status);
  ASSERT_TRUE(second.Start(config)) << second.Output();
  EXPECT_EQ(200u, ovra::test::HttpGet(first.Port(), href).status) << href;
  const std::string other = ExportHref(second.Port(), "Countries");
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(0, WEXITSTATUS(second.Interrupt()));
  ASSERT_TRUE(second.Start(config)) << second.Output();
  EXPECT_EQ(200u, ovra::test::HttpGet(first.Port(), other).status) << other;
  EXPECT_EQ(200u, ovra::test::HttpGet(first.Port(), href).status) << href;
  EXPECT_EQ(0, WEXITSTATUS(second.Interrupt()));
  EXPECT_EQ(0, WEXITSTATUS(first.Interrupt()));
}

// The dynamic services' folders inside the dynamic mapping host's output folder are swept
// as the services' own: old files at start, the others once they are old.
TEST(ServeLimitsTest, DynamicServicesOldOutputFilesAreRemoved) {
  ovra::test::TempDir dir("ovra-serve-dyn-output");
  const std::string document = (ovra::test::SamplesDir() / "countries.msd").string();
  const fs::path output = dir / "output", folder = output / "dyn" / "roads_MapServer";
  fs::create_directories(dir / "input" / "dyn");
  fs::create_directories(folder);
  std::ofstream(dir / "input" / "dyn" / "roads.MapServer.json") << R"({"properties": {"filePath": ")" << document
                                                                   << R"("}})";
  WriteOldFile(folder / "_qvs_map_old.png");
  std::ofstream(folder / "notes.txt") << "x";
  fs::last_write_time(folder / "notes.txt", fs::file_time_type::clock::now() - std::chrono::hours(1));
  std::ofstream(dir / "serve.json") << R"({"logLevel": 1, "server": {"threads": 1, "outputFileMaxAgeSeconds": 2},
      "environment": {"directories": [{"path": ")" << (dir / "input").string() << R"(", "type": 4}]},
      "services": [{"name": "System/DynamicMappingHost", "type": "MapServer", "instances": 1,
        "properties": {"FilePath": ")" << document << R"(", "dynamicMapsOnly": "true",
                       "OutputDir": ")" << output.string() << R"("}}]})";
  ovra::test::HostServer server;
  ASSERT_TRUE(server.Start((dir / "serve.json").string())) << server.Output();
  EXPECT_FALSE(fs::exists(folder / "_qvs_map_old.png"));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  const std::string href = ExportHref(server.Port(), "dyn/roads");
  ASSERT_FALSE(href.empty());
  ASSERT_EQ(200u, ovra::test::HttpGet(server.Port(), href).status) << href;
  const fs::path file = folder / href.substr(href.rfind('/') + 1);
  ASSERT_TRUE(fs::exists(file)) << file;
  for (int i = 0; i < 100 && fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(404u, ovra::test::HttpGet(server.Port(), href).status) << href;
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_EQ(0, WEXITSTATUS(server.Interrupt()));
}

// A full output disk: the export that must write a file answers 500 saying the output
// could not be written, and logs the same, naming no path; the image as bytes still answers.
// A small filesystem of its own is mounted for it, so the test needs root.
TEST(ServeLimitsTest, AFullOutputDiskIsNamedInTheAnswerAndTheLog) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small filesystem needs root";
  ovra::test::TempDir dir("ovra-serve-full");
  const fs::path output = dir / "output";
  fs::create_directories(output);
  if (mount("tmpfs", output.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a filesystem here: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{output};
  {
    std::ofstream filler(output / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), std::streamsize(block.size()));
  }
  ovra::test::HostServer server;
  ASSERT_TRUE(server.Start(WriteSettings(dir, R"({"threads": 1})"), {.withErrors = true})) << server.Output();
  const ovra::test::HttpReply refused = ovra::test::HttpGet(
      server.Port(), "/rest/services/Countries/MapServer/export?bbox=-180,-90,180,90&size=400,200&f=json");
  EXPECT_EQ(500u, refused.status) << refused.body;
  rapidjson::Document answer;
  answer.Parse(refused.body.c_str());
  ASSERT_TRUE(answer.IsObject() && answer.HasMember("error")) << refused.body;
  const rapidjson::Value& details = answer["error"]["details"];
  ASSERT_TRUE(details.IsArray() && details.Size() == 1) << refused.body;
  EXPECT_STREQ("The output could not be written.", details[0].GetString());
  EXPECT_EQ(std::string::npos, refused.body.find(output.string())) << refused.body;
  const ovra::test::HttpReply image = ovra::test::HttpGet(
      server.Port(), "/rest/services/Countries/MapServer/export?bbox=-180,-90,180,90&size=400,200&f=image");
  EXPECT_EQ(200u, image.status);
  EXPECT_EQ(0u, image.body.rfind("\x89PNG", 0));
  EXPECT_EQ(0, WEXITSTATUS(server.Interrupt()));
  const std::string& log = server.Output();
  const size_t line = log.find("The output could not be written.");
  ASSERT_NE(std::string::npos, line) << log;
  EXPECT_EQ(std::string::npos, log.find(output.string())) << log;
  // No partial image is left behind.
  for (const auto& entry : fs::directory_iterator(output)) EXPECT_EQ("filler", entry.path().filename()) << entry.path();
}

TEST(ServeLimitsTest, TwoServicesOfOneNameAreRefused) {
  ovra::test::TempDir dir("ovra-serve-names");
  const std::string config = WriteSettings(dir, "{}", R"(, {"name": "Countries", "type": "MapServer",
      "properties": {"FilePath": ")" + (ovra::test::SamplesDir() / "countries.msd").string() + R"("}})");
  ovra::test::HostServer server;
  if (server.Start(config, {.withErrors = true})) {
    ADD_FAILURE() << "the host served a configuration naming a service twice";
    server.Interrupt();
  } else {
    EXPECT_EQ(1, WEXITSTATUS(server.Wait()));
  }
  EXPECT_NE(std::string::npos, server.Output().find("names the service Countries twice")) << server.Output();
  EXPECT_EQ(std::string::npos, server.Output().find("/rest/services/Countries/MapServer")) << server.Output();
}

// A refused where clause of 1.6 MB is refused whole, and its log record quotes a bounded part.
TEST(ServeLimitsTest, AHugeRefusedWhereClauseIsLoggedInPart) {
  ovra::test::TempDir dir("ovra-serve-log");
  const fs::path log = dir / "host.log";
  const std::string config = WriteSettings(dir, "{}", "");
  {
    std::ifstream in(config);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text.replace(text.find(R"("logLevel": 1)"), 13, R"("logLevel": 2, "logFile": ")" + log.string() + "\"");
    std::ofstream(config) << text;
  }
  ovra::test::HostServer server;
  ASSERT_TRUE(server.Start(config)) << server.Output();
  const std::string clause = "name = '" + std::string(1600 * 1024, 'x') + "' OR (";
  const ovra::test::HttpReply reply = ovra::test::HttpPost(
      server.Port(), "/rest/services/Countries/MapServer/1/query",
      "f=json&returnCountOnly=true&where=" + ovra::test::PercentEncode(clause));
  EXPECT_EQ(400u, reply.status) << reply.body.substr(0, 300);
  EXPECT_EQ(0, WEXITSTATUS(server.Interrupt()));
  std::ifstream in(log);
  size_t longest = 0, records = 0;
  bool cut = false;
  for (std::string line; std::getline(in, line);) {
    longest = std::max(longest, line.size());
    ++records;
    cut = cut || line.find("more characters)") != std::string::npos;
  }
  EXPECT_GT(records, 0u);
  EXPECT_TRUE(cut);
  EXPECT_LT(longest, 16384u);
}

}  // namespace
