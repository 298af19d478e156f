/*
 * Tests the archive reader and writer against independent programs: what the writer produces is
 * checked by 7z, unzip and Python, and what those tools produce is read back by the reader. The
 * fixture builds a small source tree in a scratch folder of its own, and most checks compare whole
 * trees by relative path and content. Further tests cover refused item paths, bad arguments,
 * damaged archives and progress sinks. The last two look at the loaded engine itself, to see where
 * its string functions are bound and whether BSTRs can be freed on either side. The tools and the
 * engine have to be installed.
 */
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "archive/ArchiveItemPath.h"
#include "archive/C7ZipReader.h"
#include "archive/C7ZipWriter.h"

namespace {

namespace fs = std::filesystem;
using ovraSevenZip::C7ZipBase;
using ovraSevenZip::C7ZipReader;
using ovraSevenZip::C7ZipWriter;

// A missing file gives the same empty string as an empty one, so existence has to be checked
// separately.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, so the content is on
  // disk when the function returns.
  std::ofstream(path, std::ios::binary) << content;
}

// Zero means that the command ran and succeeded; for a pipe the status is that of its last
// command, here the grep. Python below wraps its script in single quotes, so scripts may contain
// double quotes only.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Runs a Python script that writes crafted archives.
void Python(const std::string& script) { ASSERT_EQ(Shell("python3 -c '" + script + "'"), 0) << script; }

// Wide text of a path (UTF-8 on disk).
std::wstring Wide(const fs::path& path) { return ole::FromUtf8(path.string()); }

// Holds a BSTR for the length of a scope. Pass `value` on and do not copy the struct, since each
// copy would free the same string.
struct Bstr {
  explicit Bstr(const fs::path& path) : value(SysAllocString(Wide(path).c_str())) {}
  ~Bstr() { SysFreeString(value); }
  BSTR value;
};

// Every regular file below `root` by relative path, with its content.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // Sorted by key, so two trees compare equal whatever order the folders are walked in.
  // Directories are left out, so an empty one does not show up here.
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
  return files;
}

// Gives each test its own scratch folder holding a source tree, plus one-call helpers for packing
// and unpacking. Archives and targets go beside `source_` rather than into it, otherwise a later
// pack would pick them up.
class Archive : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep parallel test processes apart; the removal below
    // clears what an aborted run with the same id left.
    dir_ = fs::temp_directory_path() / ("ovra-archive-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Input: nested folders, an empty file, a non-ASCII name and a compressible larger file.
    source_ = dir_ / "data";
    WriteFile(source_ / "a.json", "{\"a\": 1}");
    WriteFile(source_ / "sub" / "b.txt", std::string(100000, 'b'));
    WriteFile(source_ / "sub" / "deeper" / "empty.bin", "");
    // The two escaped bytes are the UTF-8 form of U+00E4. The second escape ends at 'r' because
    // that is no hex digit.
    WriteFile(source_ / "sub" / "k\xc3\xa4rtchen.txt", "umlaut");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Walks the folder again on each call, so files a test adds later are included. Only regular
  // files are returned; anything else, such as the socket further down, has to be added by hand.
  std::vector<std::wstring> SourceFiles() {
    std::vector<std::wstring> files;
    for (const auto& entry : fs::recursive_directory_iterator(source_))
      if (entry.is_regular_file()) files.push_back(Wide(entry.path()));
    return files;
  }

  HRESULT Write(const fs::path& archive, bool sevenZip, bool compress = true) {
    // No Initialize here: CreateArchive has to load the engine by itself. The writer is destroyed
    // on return, before the caller looks at the archive.
    C7ZipWriter writer;
    Bstr path(archive);
    HRESULT hr = writer.CreateArchive(path.value);
    if (FAILED(hr)) return hr;
    return writer.Compress(SourceFiles(), Wide(source_).c_str(), sevenZip, compress, nullptr);
  }

  // Returns the first failure of the three steps, so an E_FAIL does not tell whether opening or
  // extracting failed.
  static HRESULT Unpack(const fs::path& archive, const fs::path& target) {
    C7ZipReader reader;
    if (HRESULT hr = reader.Initialize(nullptr); FAILED(hr)) return hr;
    Bstr path(archive);
    if (HRESULT hr = reader.Open(path.value); FAILED(hr)) return hr;
    return reader.Extract(Wide(target));
  }

  fs::path dir_, source_;
};

TEST_F(Archive, WrittenArchivesPassTheToolsAndReadBackExactly) {
  // Covers both formats, and for zip both settings of `compress`; 7z is tried compressed only.
  struct Case {
    const char* name;
    bool sevenZip;
    bool compress;
  } cases[] = {{"out.7z", true, true}, {"out.zip", false, true}, {"stored.zip", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path archive = dir_ / c.name;
    ASSERT_EQ(Write(archive, c.sevenZip, c.compress), S_OK);
    EXPECT_EQ(Shell("7z t " + archive.string()), 0);
    if (!c.sevenZip) {
      // unzip reads zip only, so the 7z case relies on the 7z check above.
      EXPECT_EQ(Shell("unzip -l " + archive.string()), 0);
    }
    fs::path target = dir_ / (std::string(c.name) + ".out");
    ASSERT_EQ(Unpack(archive, target), S_OK);
    // Map equality catches missing and surplus files as well as changed content, including the
    // empty file.
    EXPECT_EQ(Tree(target), Tree(source_));
  }
  // Zip names use '/', carry the UTF-8 flag, and "stored" means no compression.
  Python(
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(\"" + (dir_ / "stored.zip").string() + "\")\n"
      "names={i.filename:i for i in z.infolist()}\n"
      "i=names[\"sub/k\\u00e4rtchen.txt\"]\n"
      "sys.exit(0 if i.flag_bits & 0x800 and all(x.compress_type==0 for x in z.infolist()) and \"sub/b.txt\" in names else 1)");
  // The 7z item was written with LZMA.
  EXPECT_EQ(Shell("7z l -slt " + (dir_ / "out.7z").string() + " | grep -q '^Method = LZMA'"), 0);
}

TEST_F(Archive, ReadsArchivesOfTheToolAndOfPython) {
  // Changing into the source folder and packing "." makes the stored names relative to it, which
  // the tree comparison needs.
  ASSERT_EQ(Shell("cd " + source_.string() + " && 7z a -t7z " + (dir_ / "tool.7z").string() + " ."), 0);
  ASSERT_EQ(Shell("cd " + source_.string() + " && 7z a -tzip " + (dir_ / "tool.zip").string() + " ."), 0);
  // The script stores names relative to the source, then adds "emptydir/"; the trailing slash
  // makes that entry a directory.
  Python(
      "import zipfile,os\n"
      "src=\"" + source_.string() + "\"\n"
      "z=zipfile.ZipFile(\"" + (dir_ / "py.zip").string() + "\",\"w\",zipfile.ZIP_DEFLATED)\n"
      "[z.write(os.path.join(r,f),os.path.relpath(os.path.join(r,f),src)) for r,_,fs in os.walk(src) for f in fs]\n"
      "z.writestr(\"emptydir/\",\"\")\n"
      "z.close()");
  for (const char* name : {"tool.7z", "tool.zip", "py.zip"}) {
    SCOPED_TRACE(name);
    fs::path target = dir_ / (std::string(name) + ".out");
    ASSERT_EQ(Unpack(dir_ / name, target), S_OK);
    EXPECT_EQ(Tree(target), Tree(source_));
  }
  // Tree skips directories, so the comparison above would not notice if this one were missing.
  EXPECT_TRUE(fs::is_directory(dir_ / "py.zip.out" / "emptydir"));
  // Extracting again replaces what is there.
  WriteFile(dir_ / "tool.7z.out" / "a.json", "stale");
  // The stale file has other content and another length, so the check below fails if the old file
  // is kept or merely overwritten in part.
  ASSERT_EQ(Unpack(dir_ / "tool.7z", dir_ / "tool.7z.out"), S_OK);
  EXPECT_EQ(ReadFile(dir_ / "tool.7z.out" / "a.json"), "{\"a\": 1}");
}

TEST_F(Archive, UnsafeItemsAreRefusedBeforeAnythingIsWritten) {
  // Target folder "inF" with a sibling "inF2": a prefix comparison would let "../inF2/x" through.
  fs::path target = dir_ / "inF";
  // Each script adds an ordinary ok.txt first. If items were checked one at a time while
  // extracting, ok.txt would already be on disk when the second is refused. The "link" entry is
  // marked as a Unix symbolic link through the mode in the high 16 bits of its attributes.
  struct Case {
    const char* name;
    const char* script;  // adds the unsafe item to zip z
  } cases[] = {
      {"dotdot", "z.writestr(\"ok.txt\",\"x\"); z.writestr(\"../evil.txt\",\"x\")"},
      {"backslash", "z.writestr(\"ok.txt\",\"x\"); z.writestr(\"..\\\\evil.txt\",\"x\")"},
      {"sibling", "z.writestr(\"ok.txt\",\"x\"); z.writestr(\"../inF2/x\",\"x\")"},
      {"inner", "z.writestr(\"ok.txt\",\"x\"); z.writestr(\"a/../../evil.txt\",\"x\")"},
      {"absolute", "z.writestr(\"ok.txt\",\"x\"); z.writestr(\"/tmp/ovra-evil.txt\",\"x\")"},
      {"drive", "z.writestr(\"ok.txt\",\"x\"); z.writestr(\"C:/evil.txt\",\"x\")"},
      {"link",
       "z.writestr(\"ok.txt\",\"x\"); i=zipfile.ZipInfo(\"link\"); i.create_system=3; "
       "i.external_attr=(0o120777<<16); z.writestr(i,\"/etc\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path archive = dir_ / (std::string(c.name) + ".zip");
    // Backslashes pass through two levels of escaping: four in the C++ source are two in the
    // Python script and one in the item name.
    Python("import zipfile\nz=zipfile.ZipFile(\"" + archive.string() + "\",\"w\")\n" + c.script + "\nz.close()");
    EXPECT_EQ(Unpack(archive, target), E_FAIL);
    // is_empty throws when the path does not exist, so this also expects the target folder itself
    // to be there after a refusal.
    EXPECT_TRUE(fs::is_empty(target));
    // These look at the places where the refused items would have landed outside the target.
    EXPECT_FALSE(fs::exists(dir_ / "inF2"));
    EXPECT_FALSE(fs::exists(dir_ / "evil.txt"));
    EXPECT_FALSE(fs::exists("/tmp/ovra-evil.txt"));
  }
  // A link in a 7z archive made by the tool.
  fs::create_directories(dir_ / "linked");
  fs::create_symlink("/etc/passwd", dir_ / "linked" / "passwd");
  // -snl stores the link itself; without it 7z would pack the content of the file the link points
  // to.
  ASSERT_EQ(Shell("cd " + (dir_ / "linked").string() + " && 7z a -snl " + (dir_ / "link.7z").string() + " passwd"), 0);
  EXPECT_EQ(Unpack(dir_ / "link.7z", target), E_FAIL);
  EXPECT_TRUE(fs::is_empty(target));
}

TEST(ArchiveItemPath, WholeComponentsBelowTheTarget) {
  // Any ".." component is refused, even in "a/../b", which would fold to a path inside. Names that
  // merely contain dots, such as "..a" and "b..", are accepted. "./" is refused because no
  // component is left once "." is dropped.
  struct Case {
    const wchar_t* item;
    bool safe;
    const wchar_t* relative;
  } cases[] = {
      {L"a/b.txt", true, L"a/b.txt"},     {L"a\\b.txt", true, L"a/b.txt"}, {L"./a//b/", true, L"a/b"},
      {L"..a/b..", true, L"..a/b.."},     {L"a/../b", false, L""},         {L"..", false, L""},
      {L"/etc/passwd", false, L""},       {L"\\\\srv\\x", false, L""},     {L"c:x", false, L""},
      {L"./", false, L""},
  };
  for (const Case& c : cases) {
    // Starts empty for each case, so a refused item must also leave no text behind.
    std::wstring relative;
    EXPECT_EQ(ovraSevenZip::RelativeItemPath(c.item, &relative), c.safe) << ole::ToUtf8(c.item);
    EXPECT_EQ(relative, c.relative) << ole::ToUtf8(c.item);
  }
}

TEST_F(Archive, OpenRecognisesOnlyZipAnd7z) {
  // One byte is shorter than either signature, and "pk" in lower case is not the zip signature
  // "PK".
  WriteFile(dir_ / "one.bin", "P");
  WriteFile(dir_ / "rar.bin", "Rar!\x1a\x07");
  WriteFile(dir_ / "pk.bin", "pk but no zip");
  ASSERT_EQ(Write(dir_ / "real.zip", false), S_OK);
  fs::copy_file(dir_ / "real.zip", dir_ / "real.data");  // the content decides, not the name
  // The same reader goes through all the failures below and must still open the real archive
  // afterwards.
  C7ZipReader reader;
  ASSERT_EQ(reader.Initialize(nullptr), S_OK);
  EXPECT_EQ(reader.Open(nullptr), E_INVALIDARG);
  // A BSTR of length zero, not a null pointer; both count as bad arguments, while a missing or
  // unrecognised file is E_FAIL.
  Bstr empty(fs::path{});
  EXPECT_EQ(reader.Open(empty.value), E_INVALIDARG);
  for (const char* name : {"one.bin", "rar.bin", "pk.bin", "missing.zip"}) {
    Bstr path(dir_ / name);
    EXPECT_EQ(reader.Open(path.value), E_FAIL) << name;
  }
  Bstr real(dir_ / "real.data");
  EXPECT_EQ(reader.Open(real.value), S_OK);
  // A folder whose parent is missing is not created.
  EXPECT_EQ(reader.Extract(Wide(dir_ / "no" / "such")), E_FAIL);
}

TEST_F(Archive, NamelessAndCorruptItems) {
  // A zip item without a name lands as "[Content]".
  Python(
      "import struct,zlib\nd=b\"data\"; c=zlib.crc32(d)\n"
      "lh=struct.pack(\"<IHHHHHIIIHH\",0x04034b50,20,0,0,0,0,c,4,4,0,0)\n"
      "cd=struct.pack(\"<IHHHHHHIIIHHHHHII\",0x02014b50,20,20,0,0,0,0,c,4,4,0,0,0,0,0,0,0)\n"
      "eo=struct.pack(\"<IHHHHIIH\",0x06054b50,0,0,1,1,len(cd),len(lh)+4,0)\n"
      "open(\"" + (dir_ / "noname.zip").string() + "\",\"wb\").write(lh+d+cd+eo)");
  // The script writes the zip by hand: a 30-byte local header with name length 0, four stored
  // bytes, then the central directory at offset 34. The checksum and sizes are right, so the
  // missing name is the only oddity.
  ASSERT_EQ(Unpack(dir_ / "noname.zip", dir_ / "noname"), S_OK);
  EXPECT_EQ(ReadFile(dir_ / "noname" / "[Content]"), "data");

  // A damaged item fails the extraction instead of leaving a bad file behind unreported.
  Python(
      "import zipfile\np=\"" + (dir_ / "bad.zip").string() +
      "\"\nz=zipfile.ZipFile(p,\"w\")\nz.writestr(\"f.txt\",\"hello world\")\nz.close()\n"
      "b=bytearray(open(p,\"rb\").read()); i=b.index(b\"hello\"); b[i]^=1; open(p,\"wb\").write(b)");
  // zipfile stores without compression by default, so "hello" can be found in the raw bytes.
  // Flipping the lowest bit turns 'h' into 'i': the size stays the same and only the checksum can
  // reveal it.
  EXPECT_EQ(Unpack(dir_ / "bad.zip", dir_ / "bad"), E_FAIL);
}

TEST_F(Archive, WriterArgumentsAndFailures) {
  // One writer serves all the calls in this test, so each Compress also shows that the failures
  // before it left the writer usable.
  C7ZipWriter writer;
  std::vector<std::wstring> files = SourceFiles();
  // No CreateArchive: no archive path.
  ASSERT_EQ(writer.Initialize(nullptr), S_OK);
  // The arguments are valid here; the missing archive path alone causes the failure.
  EXPECT_EQ(writer.Compress(files, Wide(source_).c_str(), true, true, nullptr), E_FAIL);
  Bstr path(dir_ / "w.zip");
  EXPECT_EQ(writer.CreateArchive(nullptr), E_INVALIDARG);
  // The Compress calls up to the socket part all use the path set here, without another
  // CreateArchive in between.
  ASSERT_EQ(writer.CreateArchive(path.value), S_OK);
  EXPECT_EQ(writer.Compress({}, Wide(source_).c_str(), false, true, nullptr), E_INVALIDARG);
  EXPECT_EQ(writer.Compress(files, nullptr, false, true, nullptr), E_INVALIDARG);
  // A file outside the base folder has no name in the archive, also when its path only
  // looks as if it were below the base.
  EXPECT_EQ(writer.Compress(files, Wide(dir_ / "elsewhere").c_str(), false, true, nullptr), E_INVALIDARG);
  WriteFile(dir_ / "outside.txt", "x");
  // Both start with the text of the base folder but resolve to outside.txt next to it, so
  // comparing the raw text would accept them.
  for (const std::wstring& climbing : {Wide(source_) + L"/../outside.txt", Wide(source_) + L"/sub/../../outside.txt"})
    EXPECT_EQ(writer.Compress({climbing}, Wide(source_).c_str(), false, true, nullptr), E_INVALIDARG);
  // A base given with steps of its own names the same folder; a step inside the base is folded.
  ASSERT_EQ(writer.Compress({Wide(source_) + L"/sub/deeper/../b.txt"}, (Wide(source_) + L"/sub/..").c_str(), false,
                            true, nullptr),
            S_OK);
  // Base "sub/.." folds to the source folder and "sub/deeper/../b.txt" to "sub/b.txt". The blank
  // before and the '$' after make grep match the whole name.
  EXPECT_EQ(Shell("unzip -l " + (dir_ / "w.zip").string() + " | grep -q ' sub/b.txt$'"), 0);

  // Missing files are skipped: an archive without items.
  ASSERT_EQ(writer.Compress({Wide(source_ / "nothing.txt")}, Wide(source_).c_str(), false, true, nullptr),
            S_OK);
  // The exit code is the number of items, so the script succeeds only for an empty archive.
  Python("import zipfile,sys\nsys.exit(len(zipfile.ZipFile(\"" + (dir_ / "w.zip").string() + "\").infolist()))");

  // With the base folder given with a separator, names are the same.
  ASSERT_EQ(writer.Compress({Wide(source_ / "sub" / "b.txt")}, (Wide(source_) + L"/").c_str(), false, true,
                            nullptr),
            S_OK);
  EXPECT_EQ(Shell("unzip -l " + (dir_ / "w.zip").string() + " | grep -q ' sub/b.txt$'"), 0);

  // A file that cannot be opened (a socket) fails the archive.
  fs::path socketPath = dir_ / "data" / "s.sock";
  // Binding creates an entry in the file system that exists but that open() rejects, so the writer
  // cannot treat it as a missing file and skip it. The path has to fit into sun_path, which is 108
  // bytes on Linux.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  files.push_back(Wide(socketPath));
  // Starts the archive afresh; the file list now holds the good files followed by the socket.
  ASSERT_EQ(writer.CreateArchive(path.value), S_OK);
  EXPECT_EQ(writer.Compress(files, Wide(source_).c_str(), false, true, nullptr), E_FAIL);
  ::close(fd);
}

// Follows progress and cancels after the first report; a sink may also turn success into failure.
class CancellingSink : public ovraSevenZip::ArchiveProgressSink {
 public:
  explicit CancellingSink(bool cancel, bool failAtEnd) : cancel_(cancel), failAtEnd_(failAtEnd) {}
  void Total(uint32_t items, uint64_t) override { items_ = items; }
  void Finished(bool* success) override {
    // Keeps the outcome as reported, before the next line may overturn it, so a test can tell a
    // cancelled run from one the sink itself failed.
    finished_ = *success;
    if (failAtEnd_) *success = false;
  }
  void Progress(uint32_t, BSTR path, uint64_t, bool* keepGoing) override {
    ++reports_;
    // A report may come without a path; the last known one is then kept.
    if (path) lastPath_ = path;
    if (cancel_) *keepGoing = false;
  }
  bool cancel_, failAtEnd_;
  uint32_t items_ = 0;
  int reports_ = 0;
  bool finished_ = false;
  std::wstring lastPath_;
};

TEST_F(Archive, SinkFollowsAndSteers) {
  // 8 << 20 is 8388608 bytes, which gives the engine enough work to report on. SourceFiles picks
  // the file up, so each run has five items.
  WriteFile(source_ / "big.bin", std::string(8 << 20, 'x'));
  struct Case {
    bool cancel, failAtEnd;
    HRESULT expected;
  } cases[] = {{false, false, S_OK}, {true, false, E_FAIL}, {false, true, E_FAIL}};
  for (const Case& c : cases) {
    // Declared before the writer and so destroyed after it, because the writer is given its
    // address.
    CancellingSink sink(c.cancel, c.failAtEnd);
    C7ZipWriter writer;
    ASSERT_EQ(writer.Initialize(&sink), S_OK);
    Bstr path(dir_ / "s.7z");
    ASSERT_EQ(writer.CreateArchive(path.value), S_OK);
    EXPECT_EQ(writer.Compress(SourceFiles(), Wide(source_).c_str(), true, true, nullptr), c.expected);
    EXPECT_EQ(sink.items_, SourceFiles().size());
    EXPECT_GT(sink.reports_, 0);
    // Only cancelling makes the run itself fail. In the third case the sink is told of success and
    // turns it into failure, which is why Compress still returns E_FAIL.
    EXPECT_EQ(sink.finished_, !c.cancel);
  }
}

#if defined(__x86_64__)
// The address the loaded object's own relocation for the function `name` was bound to
// (read from the slot its calls jump through), or null.
const void* BoundTarget(void* handle, const char* name) {
  // The method reads the object's file for section headers, names and relocations, then reads the
  // bound address from the loaded image. The file is needed because section headers are normally
  // not mapped into memory.
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return nullptr;
  const std::string image = ReadFile(map->l_name);
  // Compares by subtraction because offset + size could wrap around for a damaged header and seem
  // to fit.
  auto inside = [&](uint64_t offset, uint64_t size) { return offset <= image.size() && size <= image.size() - offset; };
  if (!inside(0, sizeof(Elf64_Ehdr))) return nullptr;
  auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  if (!inside(header->e_shoff, uint64_t{header->e_shnum} * sizeof(Elf64_Shdr))) return nullptr;
  auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  for (unsigned i = 0; i < header->e_shnum; ++i) {
    const Elf64_Shdr& rela = sections[i];
    // A relocation section names its symbol table through sh_link, and that table names its string
    // table in the same way. Both links are checked as indices before use.
    if (rela.sh_type != SHT_RELA || rela.sh_link >= header->e_shnum) continue;
    const Elf64_Shdr& symbols = sections[rela.sh_link];
    if (symbols.sh_link >= header->e_shnum) continue;
    const Elf64_Shdr& names = sections[symbols.sh_link];
    if (!inside(rela.sh_offset, rela.sh_size) || !inside(symbols.sh_offset, symbols.sh_size) ||
        !inside(names.sh_offset, names.sh_size))
      continue;
    auto* entries = reinterpret_cast<const Elf64_Rela*>(image.data() + rela.sh_offset);
    auto* syms = reinterpret_cast<const Elf64_Sym*>(image.data() + symbols.sh_offset);
    for (size_t k = 0; k < rela.sh_size / sizeof(Elf64_Rela); ++k) {
      unsigned type = ELF64_R_TYPE(entries[k].r_info);
      size_t sym = ELF64_R_SYM(entries[k].r_info);
      // Calls go through a JUMP_SLOT, or through GLOB_DAT when the address is taken from the
      // global offset table. Symbol 0 is the reserved undefined entry and has no name.
      if ((type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) || sym == 0 ||
          sym >= symbols.sh_size / sizeof(Elf64_Sym) || syms[sym].st_name >= names.sh_size)
        continue;
      // l_addr is the load base, so adding r_offset gives the slot in memory. The slot holds the
      // final target once it has been bound; a lazily bound one still points into the object's own
      // call stubs until the first call.
      if (std::strcmp(image.data() + names.sh_offset + syms[sym].st_name, name) == 0)
        return *reinterpret_cast<const void* const*>(map->l_addr + entries[k].r_offset);
    }
  }
  return nullptr;
}
#endif

// The engine defines BSTR and PROPVARIANT functions for its own 16-byte PROPVARIANT: its
// calls to them must reach its definitions, not the platform's, however it is loaded here.
TEST(SevenZipEngine, ItsOwnCallsStayInsideIt) {
#if defined(__x86_64__)
  // Initialize makes the engine resident in this process, and the reader stays alive while the
  // engine is examined.
  C7ZipReader reader;
  ASSERT_EQ(reader.Initialize(nullptr), S_OK);
  void* engine = nullptr;
  // RTLD_NOLOAD yields a handle only for a library that is already loaded, so the loop stops at
  // the candidate in use instead of loading another. The handle counts as a reference, which the
  // dlclose at the end gives back.
  for (const std::wstring& candidate : C7ZipBase::EngineCandidates())
    if ((engine = dlopen(ole::ToUtf8(candidate).c_str(), RTLD_NOW | RTLD_NOLOAD))) break;
  ASSERT_NE(engine, nullptr);
  Dl_info home{};
  // CreateObject is the engine's own export, so the module dladdr finds for it serves as the
  // reference for the comparisons below.
  ASSERT_NE(dladdr(dlsym(engine, "CreateObject"), &home), 0);
  for (const char* name : {"SysAllocString", "SysAllocStringLen", "SysAllocStringByteLen", "SysFreeString",
                           "SysStringLen", "SysStringByteLen", "VariantClear", "VariantCopy"}) {
    const void* target = BoundTarget(engine, name);
    // Null means that no relocation for this name was found, in which case nothing could be said
    // about its binding.
    ASSERT_NE(target, nullptr) << name;
    Dl_info where{};
    ASSERT_NE(dladdr(target, &where), 0) << name;
    // Equal base addresses mean the same loaded module. On a mismatch the message names the
    // library that took over the call.
    EXPECT_EQ(where.dli_fbase, home.dli_fbase) << name << " is bound into " << where.dli_fname;
  }
  dlclose(engine);
#else
  GTEST_SKIP() << "relocation reading is written for x86-64";
#endif
}

// Strings cross between the engine's allocator and ours in both directions.
TEST(SevenZipEngine, BstrsCrossTheBoundary) {
  // The path is fixed, so this test needs p7zip installed at this place.
  void* engine = dlopen("/usr/lib/p7zip/7z.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(engine, nullptr);
  using Alloc = BSTR (*)(const OLECHAR*);
  using Free = void (*)(BSTR);
  using Len = UINT (*)(BSTR);
  // dlsym on the handle searches the engine before its dependencies, so these are its own
  // functions and not the ones linked into the test.
  auto engineAlloc = reinterpret_cast<Alloc>(dlsym(engine, "SysAllocString"));
  auto engineFree = reinterpret_cast<Free>(dlsym(engine, "SysFreeString"));
  auto engineLen = reinterpret_cast<Len>(dlsym(engine, "SysStringLen"));
  ASSERT_TRUE(engineAlloc && engineFree && engineLen);
  BSTR theirs = engineAlloc(L"k\u00e4rtchen/\u6587\u5b57");
  // Eight letters, the slash and two ideographs make 11 characters. The length counts wchar_t
  // units, not UTF-8 bytes.
  EXPECT_EQ(SysStringLen(theirs), 11u);
  EXPECT_STREQ(theirs, L"k\u00e4rtchen/\u6587\u5b57");
  // Allocated by the engine and freed by our function; further down the roles are swapped. This
  // works only while both sides agree on the layout and on the heap beneath it.
  SysFreeString(theirs);
  BSTR ours = SysAllocString(L"sub/b.txt");
  EXPECT_EQ(engineLen(ours), 9u);
  engineFree(ours);
  dlclose(engine);
}

}  // namespace
