/*
 * Registers font bytes with a font manager over its COM interface and checks what the manager then
 * reports. Each font goes in as an in-memory stream object, and RegisterFont hands back a
 * registration object, which is later the key for UnregisterFont. One test follows three
 * registrations in one manager, watching the font count and the family list grow and shrink. The
 * other feeds inputs that have to be refused and checks that they leave nothing behind. The fonts
 * are read from fixed system paths, so the tests skip where those files are not installed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <Krgapi/KRGFontManager.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>

namespace {

// A font item's stream over fixed bytes; `withData` false leaves out the data interface.
class FontStream : public QzObject<ICIMFontStreamSize, ICIMFontStreamData> {
 public:
  FontStream(std::string bytes, bool withData) : bytes_(std::move(bytes)), withData_(withData) {}
  HRESULT get_ByteCount(ULONG* count) override {
    *count = static_cast<ULONG>(bytes_.size());
    return S_OK;
  }
  // The pointer leads into bytes_ and stays good only while this object lives. Empty bytes give
  // null with S_OK, so a reader has to look at the count as well.
  HRESULT get_DataPointer(const BYTE** data) override {
    *data = bytes_.empty() ? nullptr : reinterpret_cast<const BYTE*>(bytes_.data());
    return S_OK;
  }
  // The base class is given both interfaces, so the data interface has to be refused here, before
  // the call is passed on. A refusal also clears *out, as COM asks of a failing QueryInterface.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!withData_ && iid == ole::iid_of<ICIMFontStreamData>()) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return QzObject::QueryInterface(iid, out);
  }

 private:
  std::string bytes_;
  bool withData_;
};

// The tests pass the result as a temporary, which lives to the end of the RegisterFont call. After
// that the test holds no reference to the stream.
ComPtr<IUnknown> Stream(const std::string& bytes, bool withData = true) {
  return QzMakeObject<FontStream, IUnknown>(bytes, withData);
}

// A file that cannot be opened gives an empty string and no error, which is why the tests check
// that the paths exist first.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ComPtr<IKRGFontManager> NewManager() {
  ComPtr<IKRGFontManager> manager;
  EXPECT_EQ(S_OK, QzCreateInstance(KRG::CLSID_KRGFontManager, nullptr, 0, ole::iid_of<IKRGFontManager>(),
                                   manager.OutVoid()));
  return manager;
}

// Reads the families by index from 0 to count - 1 and keeps that order, so a comparison with a
// list checks the order too.
std::vector<std::wstring> Families(IKRGFontManager* manager) {
  std::vector<std::wstring> families;
  long count = 0;
  EXPECT_EQ(S_OK, manager->get_FamilyCount(&count));
  for (long i = 0; i < count; ++i) {
    BString family;
    EXPECT_EQ(S_OK, manager->get_Family(i, family.Out()));
    families.push_back(family.str());
  }
  return families;
}

const char kSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kSansBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char kCollection[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

TEST(FontManager, KeepsTheFamiliesOfItsRegistrations) {
  for (const char* path : {kSans, kSansBold, kCollection})
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "missing " << path;
  ComPtr<IKRGFontManager> manager = NewManager();
  ASSERT_TRUE(manager);
  ComPtr<IUnknown> sans, bold, collection;
  long faces = 0;
  ASSERT_EQ(S_OK, manager->RegisterFont(Stream(ReadFile(kSans)).get(), 0, 0, &sans, &faces));
  EXPECT_EQ(1, faces);
  // The face count is optional: null is accepted for it.
  ASSERT_EQ(S_OK, manager->RegisterFont(Stream(ReadFile(kSansBold)).get(), 0, 0, &bold, nullptr));
  // Every face of a collection counts, each family once.
  ASSERT_EQ(S_OK, manager->RegisterFont(Stream(ReadFile(kCollection)).get(), 0, 0, &collection, &faces));
  EXPECT_EQ(2, faces);
  long count = 0;
  EXPECT_EQ(S_OK, manager->get_FontCount(&count));
  // Registrations are counted here, not faces: the collection adds two faces but only one to this
  // count.
  EXPECT_EQ(3, count);
  // DejaVu Sans stands once although the regular and the bold file both give it.
  EXPECT_EQ((std::vector<std::wstring>{L"DejaVu Sans", L"WenQuanYi Micro Hei", L"WenQuanYi Micro Hei Mono"}),
            Families(manager.get()));
  BString none;
  // With three families the valid indexes are 0 to 2, so 3 and -1 are the nearest ones outside.
  EXPECT_EQ(E_INVALIDARG, manager->get_Family(3, none.Out()));
  EXPECT_EQ(E_INVALIDARG, manager->get_Family(-1, none.Out()));

  // The family stays while another registration gives it.
  EXPECT_EQ(S_OK, manager->UnregisterFont(sans.get()));
  // Taking out the same registration twice gives S_FALSE, a success code that FAILED() does not
  // catch.
  EXPECT_EQ(S_FALSE, manager->UnregisterFont(sans.get()));
  VARIANT_BOOL has = VARIANT_FALSE;
  // The bold file still gives the family here, and the name is matched without regard to case.
  EXPECT_EQ(S_OK, manager->HasFamily(BString(L"DEJAVU SANS"), &has));
  EXPECT_EQ(VARIANT_TRUE, has);
  EXPECT_EQ(S_OK, manager->UnregisterFont(bold.get()));
  EXPECT_EQ(S_OK, manager->HasFamily(BString(L"DejaVu Sans"), &has));
  EXPECT_EQ(VARIANT_FALSE, has);
  EXPECT_EQ(S_OK, manager->UnregisterFont(collection.get()));
  EXPECT_EQ(S_OK, manager->get_FontCount(&count));
  EXPECT_EQ(0, count);
  EXPECT_TRUE(Families(manager.get()).empty());
  // A registration of another manager is not this one's.
  ComPtr<IKRGFontManager> other = NewManager();
  ComPtr<IUnknown> foreign;
  ASSERT_EQ(S_OK, other->RegisterFont(Stream(ReadFile(kSans)).get(), 0, 0, &foreign, nullptr));
  EXPECT_EQ(S_FALSE, manager->UnregisterFont(foreign.get()));
}

TEST(FontManager, RefusesWhatIsNoFont) {
  if (!std::filesystem::exists(kSans)) GTEST_SKIP() << "missing " << kSans;
  const std::string sans = ReadFile(kSans);
  struct Case {
    const char* what;
    ComPtr<IUnknown> stream;
    long flags;
    HRESULT expected;
  };
  // The last three streams differ from a good call in one thing each, so only that can cause the
  // refusal. The 12 bytes of the truncated case are just the leading table of a TrueType file,
  // without the table records it announces.
  const Case cases[] = {
      {"text", Stream("not a font at all"), 0, E_INVALIDARG},
      {"empty", Stream(""), 0, E_INVALIDARG},
      {"truncated header", Stream(sans.substr(0, 12)), 0, E_INVALIDARG},
      {"no data interface", Stream(sans, false), 0, E_NOINTERFACE},
      {"flags", Stream(sans), 1, E_INVALIDARG},
      {"no stream", nullptr, 0, E_POINTER},
  };
  // One manager serves all the cases, so the count of 0 at the end covers every one of them.
  ComPtr<IKRGFontManager> manager = NewManager();
  ASSERT_TRUE(manager);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IUnknown> registration;
    // Starts at -1 so that the 0 checked below shows that a failing call writes the count.
    long faces = -1;
    EXPECT_EQ(c.expected, manager->RegisterFont(c.stream.get(), c.flags, 0, &registration, &faces));
    EXPECT_FALSE(registration);
    EXPECT_EQ(0, faces);
  }
  long count = -1;
  EXPECT_EQ(S_OK, manager->get_FontCount(&count));
  EXPECT_EQ(0, count);
}

}  // namespace
