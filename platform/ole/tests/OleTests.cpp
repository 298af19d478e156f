/*
 * Exercises the OLE support library through its public calls: strings, GUIDs, variants, safe
 * arrays, error objects and reference counting. Many checks concern ownership, freeing or changing
 * an original before its copy is read, and several run a second thread to test per-thread state or
 * shared counts. Output variables often start with a marker value, which shows whether a call
 * really wrote to them.
 */
#include <limits>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <ole/comptr.h>
#include <ole/errorinfo.h>
#include <ole/oleauto.h>
#include <ole/refcounted.h>

namespace {

TEST(Bstr, LayoutIsByteLengthPrefixedAndNulTerminated) {
  BSTR b = SysAllocString(L"héllo");
  ASSERT_NE(b, nullptr);
  uint32_t prefix;
  // The length sits in the four bytes before the text. It counts bytes and leaves out the
  // terminator, so five characters of four bytes give 20.
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 5 * sizeof(wchar_t));
  EXPECT_EQ(SysStringLen(b), 5u);
  EXPECT_EQ(b[5], L'\0');
  // The string may move, so its variable is passed by address and any older copy of the pointer is
  // stale.
  EXPECT_TRUE(SysReAllocString(&b, L"x"));
  EXPECT_STREQ(b, L"x");
  SysFreeString(b);
  SysFreeString(nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  BSTR toFill = ole::SysAllocStringToFill(4);
  ASSERT_NE(toFill, nullptr);
  EXPECT_EQ(SysStringLen(toFill), 4u);
  EXPECT_EQ(toFill[4], L'\0');
  SysFreeString(toFill);
  BSTR embedded = SysAllocStringLen(L"a\0b", 3);
  // The length comes from the prefix, so a null inside the text does not end it.
  EXPECT_EQ(SysStringLen(embedded), 3u);
  SysFreeString(embedded);
}

// Strings freed and made again, on this thread and on others (freed there after they were
// made here, and left over when those end), keep their lengths, texts and terminators.
TEST(Bstr, StringsMadeAgainAfterFreeingKeepTheirForm) {
  // Letters running through the alphabet from the seed on. Strings of equal length from different
  // rounds differ, so content left from an earlier use would show.
  auto text = [](UINT n, wchar_t seed) {
    std::wstring t;
    for (UINT i = 0; i < n; ++i) t += static_cast<wchar_t>(L'a' + (seed + i) % 26);
    return t;
  };
  std::vector<BSTR> made;
  for (int round = 0; round < 3; ++round) {
    // Each round adds lengths 0 to 89, so slot i starts with i % 90 characters and seed i / 90.
    // Three rounds make 270 slots.
    for (UINT n = 0; n < 90; ++n) made.push_back(SysAllocStringLen(text(n, static_cast<wchar_t>(round)).c_str(), n));
    // Goes over the even slots of all rounds so far, so early ones are freed and made again up to
    // three times, now with a length in bytes.
    for (size_t i = 0; i < made.size(); i += 2) {
      SysFreeString(made[i]);
      made[i] = SysAllocStringByteLen(nullptr, static_cast<UINT>(i % 300));
    }
  }
  std::thread other([&] {
    // Takes over slots 1, 5, 9 and so on, freeing here what the main thread made. The main thread
    // does not touch the vector until join, so no lock is needed.
    for (size_t i = 1; i < made.size(); i += 4) {
      SysFreeString(made[i]);
      made[i] = SysAllocString(L"other");
    }
    // Freed just before the thread ends, so anything kept for reuse by this thread has to be dealt
    // with at its exit.
    BSTR left = SysAllocString(L"left");
    SysFreeString(left);
  });
  other.join();
  for (size_t i = 0; i < made.size(); ++i) {
    UINT n = static_cast<UINT>((i % 90));
    // Even slots hold zero bytes, every fourth from 1 holds the other thread's text, and every
    // fourth from 3 still has its first content.
    std::wstring expected = i % 2 == 0   ? std::wstring(i % 300 / sizeof(wchar_t), L'\0')
                            : i % 4 == 1 ? L"other"
                                         : text(n, static_cast<wchar_t>(i / 90));
    if (i % 2 == 0) {
      EXPECT_EQ(SysStringByteLen(made[i]), i % 300);
      EXPECT_EQ(std::memcmp(made[i], std::wstring(80, L'\0').c_str(), std::min<size_t>(i % 300, 80 * sizeof(wchar_t))), 0);
    } else {
      EXPECT_EQ(std::wstring(made[i], SysStringLen(made[i])), expected) << i;
    }
    // Reads the byte right after the counted ones, which has to be zero even when the byte length
    // is no multiple of the character size.
    EXPECT_EQ(reinterpret_cast<const char*>(made[i])[SysStringByteLen(made[i])], '\0');
    SysFreeString(made[i]);
  }
}

// A string made by another library with this layout and a tighter block (the archive
// engine's, freed here) never serves a longer one.
TEST(Bstr, ForeignStringsFreedHereServeNoLongerOnes) {
  for (UINT foreign = 0; foreign < 60; ++foreign) {
    // Room for the prefix, the text and one terminator, with nothing spare. The strings made below
    // are expected to have space for one character more than that.
    size_t bytes = sizeof(UINT) + (foreign + 1) * sizeof(OLECHAR);
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    UINT byteLength = foreign * sizeof(OLECHAR);
    std::memcpy(block, &byteLength, sizeof byteLength);
    std::memset(block + sizeof(UINT), 0, (foreign + 1) * sizeof(OLECHAR));
    // A BSTR points at its text, so the pointer handed over lies just past the prefix.
    SysFreeString(reinterpret_cast<BSTR>(block + sizeof(UINT)));
    std::vector<BSTR> made;
    // The lengths run past the longest foreign string, and all strings stay alive until the end of
    // the round. A block reused for too long a string would therefore turn up among them.
    for (UINT n = 0; n < 70; ++n) {
      BSTR b = SysAllocStringLen(nullptr, n);
      ASSERT_NE(b, nullptr);
      EXPECT_GE(malloc_usable_size(reinterpret_cast<char*>(b) - sizeof(UINT)), sizeof(UINT) + (n + 2) * sizeof(OLECHAR)) << foreign << " " << n;
      made.push_back(b);
    }
    for (BSTR b : made) SysFreeString(b);
  }
}

TEST(Guid, TextFormsRoundTrip) {
  constexpr GUID g = OLE_GUID("{84336D19-721E-44F6-8A6C-B8320C486679}");
  static_assert(g.Data1 == 0x84336D19 && g.Data4[7] == 0x79);
  EXPECT_EQ(ole::GuidToString(g), L"{84336D19-721E-44F6-8A6C-B8320C486679}");
  GUID parsed;
  // Braces may be left out and lower case is accepted.
  EXPECT_TRUE(ole::GuidFromString(L"84336d19-721e-44f6-8a6c-b8320c486679", &parsed));
  EXPECT_EQ(parsed, g);
  // In turn: no text, a digit too few, no closing brace, a wrong separator and a character that is
  // not hexadecimal.
  for (const wchar_t* bad : {L"", L"{84336D19-721E-44F6-8A6C-B8320C48667}", L"{84336D19-721E-44F6-8A6C-B8320C486679",
                             L"{84336D19+721E-44F6-8A6C-B8320C486679}", L"{84336D19-721E-44F6-8A6C-B8320C48667G}"})
    EXPECT_FALSE(ole::GuidFromString(bad, &parsed)) << bad;
  GUID a, b;
  CoCreateGuid(&a);
  CoCreateGuid(&b);
  EXPECT_NE(a, b);
  // The top four bits of Data3 hold the version, and 4 marks a random GUID.
  EXPECT_EQ((a.Data3 >> 12), 4);
}

TEST(Variant, SizeCopyAndConversions) {
  // Pins the size that the structure has on 64-bit platforms, on which callers sharing it in
  // memory depend.
  static_assert(sizeof(VARIANT) == 24);
  VARIANT s, d;
  VariantInit(&s);
  VariantInit(&d);
  s.vt = VT_BSTR;
  s.bstrVal = SysAllocString(L"  42 ");
  ASSERT_EQ(VariantChangeType(&d, &s, 0, VT_I4), S_OK);
  EXPECT_EQ(d.vt, VT_I4);
  EXPECT_EQ(d.lVal, 42);
  ASSERT_EQ(VariantCopy(&d, &s), S_OK);
  // The copy owns a string of its own, so s can be cleared next without harming d.
  EXPECT_NE(d.bstrVal, s.bstrVal);
  EXPECT_STREQ(d.bstrVal, s.bstrVal);
  VariantClear(&s);
  s.vt = VT_R8;
  s.dblVal = 0.1;
  ASSERT_EQ(VariantChangeType(&d, &s, 0, VT_BSTR), S_OK);
  EXPECT_STREQ(d.bstrVal, L"0.1");
  // 3e10 is beyond the 32-bit maximum of 2147483647.
  s.dblVal = 3e10;
  EXPECT_EQ(VariantChangeType(&d, &s, 0, VT_I4), DISP_E_OVERFLOW);
  EXPECT_EQ(d.vt, VT_BSTR);  // untouched on failure
  s.vt = VT_BSTR;
  // This is 2^53 + 1, the first whole number that a double cannot hold. Going through floating
  // point would give a last digit of 2.
  s.bstrVal = SysAllocString(L"9007199254740993");
  ASSERT_EQ(VariantChangeType(&d, &s, 0, VT_I8), S_OK);
  EXPECT_EQ(d.llVal, 9007199254740993LL);
  VariantClear(&s);
  s.bstrVal = SysAllocString(L"12abc");
  s.vt = VT_BSTR;
  EXPECT_EQ(VariantChangeType(&d, &s, 0, VT_R8), DISP_E_TYPEMISMATCH);
  VariantClear(&s);
  VariantClear(&d);
}

TEST(Variant, DatesAsText) {
  // Day serials beside the calendar dates that the C library gives for the same instants.
  const struct { double date; const wchar_t* text; } cases[] = {
      {44197.5, L"2021-01-01 12:00:00"}, {36752.0, L"2000-08-14"}, {25569.0, L"1970-01-01"},
      {0.0, L"1899-12-30"}, {-1.25, L"1899-12-29 06:00:00"}, {60.0, L"1900-02-28"},
      {11017.999999999, L"1930-03-01"}, {2958465.0, L"9999-12-31"}};
  for (const auto& c : cases) {
    VARIANT s, d;
    VariantInit(&s);
    VariantInit(&d);
    s.vt = VT_DATE;
    s.date = c.date;
    ASSERT_EQ(VariantChangeType(&d, &s, 0, VT_BSTR), S_OK) << c.date;
    EXPECT_STREQ(d.bstrVal, c.text) << c.date;
    VariantClear(&d);
  }
  VARIANT s, d;
  VariantInit(&s);
  VariantInit(&d);
  s.vt = VT_DATE;
  // Infinity has no calendar date and must be refused before it is cast to an integer.
  s.date = std::numeric_limits<double>::infinity();
  EXPECT_EQ(VariantChangeType(&d, &s, 0, VT_BSTR), DISP_E_OVERFLOW);
}

TEST(SafeArray, VectorsOfBstrAndBytes) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, 3);
  ASSERT_NE(sa, nullptr);
  LONG i = 1;
  BSTR text = SysAllocString(L"two");
  ASSERT_EQ(SafeArrayPutElement(sa, &i, text), S_OK);
  // Freed before the element is read, which shows that the array stored a copy. Reading gives a
  // further copy that the caller frees.
  SysFreeString(text);
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(sa, &i, &out), S_OK);
  EXPECT_STREQ(out, L"two");
  SysFreeString(out);
  // Three elements from lower bound 0 end at index 2.
  i = 3;
  EXPECT_EQ(SafeArrayGetElement(sa, &i, &out), DISP_E_BADINDEX);
  LONG lb, ub;
  SafeArrayGetLBound(sa, 1, &lb);
  SafeArrayGetUBound(sa, 1, &ub);
  EXPECT_EQ(lb, 0);
  EXPECT_EQ(ub, 2);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(sa, &copy), S_OK);
  // Destroying the original first proves that the copied array has strings of its own.
  EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
  i = 1;
  ASSERT_EQ(SafeArrayGetElement(copy, &i, &out), S_OK);
  EXPECT_STREQ(out, L"two");
  SysFreeString(out);
  SafeArrayDestroy(copy);

  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
  void* data;
  ASSERT_EQ(SafeArrayAccessData(bytes, &data), S_OK);
  std::memcpy(data, "\x89PNG", 4);
  // Access to the data locks the array. The refused call leaves it whole, so it can be unlocked
  // and used further.
  EXPECT_EQ(SafeArrayDestroy(bytes), DISP_E_ARRAYISLOCKED);
  SafeArrayUnaccessData(bytes);
  // Six elements from lower bound 0: the old four bytes stay and the two new ones are zero.
  SAFEARRAYBOUND grow{6, 0};
  ASSERT_EQ(SafeArrayRedim(bytes, &grow), S_OK);
  EXPECT_EQ(static_cast<BYTE*>(bytes->pvData)[0], 0x89);
  EXPECT_EQ(static_cast<BYTE*>(bytes->pvData)[5], 0);
  EXPECT_EQ(SafeArrayDestroy(bytes), S_OK);
}

TEST(ErrorInfo, IsPerThreadAndTakenOnRead) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(L"boom"));
  ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
  SetErrorInfo(0, info);
  std::thread([] {
    IErrorInfo* other = nullptr;
    // The error was set on the main thread, so this one finds none.
    EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE);
  }).join();
  ComPtr<IErrorInfo> read;
  ASSERT_EQ(GetErrorInfo(0, &read), S_OK);
  EXPECT_EQ(read.get(), info.get());
  // The first read took the error out of the thread, so a second finds nothing.
  EXPECT_EQ(GetErrorInfo(0, &read), S_FALSE);
  BSTR source = reinterpret_cast<BSTR>(1);
  info->GetSource(&source);
  EXPECT_EQ(source, nullptr);
}

// Takes ownership of b and frees it after copying the text; the caller must not use it again. Null
// reads as empty text, so tests that tell the two apart check the pointer first.
std::wstring Text(BSTR b) {
  std::wstring text = b ? b : L"";
  SysFreeString(b);
  return text;
}

TEST(ErrorInfo, PostedInOneCallWithEveryField) {
  const GUID iid = OLE_GUID("{5D1F3A8E-2B47-4C6A-9E31-7F0B2C4D6E81}");
  // The given error code is returned, so a failing method can post its error and return in one
  // statement.
  EXPECT_EQ(ole::PostErrorInfo(iid, L"Src", L"It failed.", E_INVALIDARG, L"help.txt", 7), E_INVALIDARG);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  GUID guid = GUID_NULL;
  info->GetGUID(&guid);
  EXPECT_EQ(guid, iid);
  BSTR text = nullptr;
  info->GetSource(&text);
  EXPECT_EQ(Text(text), L"Src");
  info->GetDescription(&text);
  EXPECT_EQ(Text(text), L"It failed.");
  info->GetHelpFile(&text);
  EXPECT_EQ(Text(text), L"help.txt");
  DWORD context = 0;
  info->GetHelpContext(&context);
  EXPECT_EQ(context, 7u);
}

TEST(ErrorInfo, NullTextsLeaveTheirFieldsUnset) {
  // A null text and an empty one differ: source and help file read back as null, the description
  // as an allocated string of length 0.
  EXPECT_EQ(ole::SetThreadErrorInfo(GUID_NULL, nullptr, L"", nullptr), S_OK);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR text = reinterpret_cast<BSTR>(1);
  info->GetSource(&text);
  EXPECT_EQ(text, nullptr);
  info->GetHelpFile(&text);
  EXPECT_EQ(text, nullptr);
  info->GetDescription(&text);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Text(text), L"");
  GUID guid = IID_IUnknown;
  info->GetGUID(&guid);
  EXPECT_EQ(guid, GUID_NULL);
}

// Inherits two interfaces so that the count can be reached through two different pointers. It
// reports its destruction through a counter that belongs to the test and must outlive it. The
// private destructor rules out a plain delete or an instance on the stack, leaving Release as the
// way to end it.
class Counted final : public ole::RefCounted<ISupportErrorInfo, IClassFactory> {
 public:
  explicit Counted(int* deletions) : deletions_(deletions) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
  HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~Counted() override { ++*deletions_; }
  int* deletions_;
};

TEST(RefCounted, OneCountForEveryInterfaceAndDeletedOnceAtZero) {
  int deletions = 0;
  auto* object = new Counted(&deletions);
  ISupportErrorInfo* support = object;
  IClassFactory* factory = object;
  // A new object already holds one reference, so the first AddRef gives 2.
  EXPECT_EQ(support->AddRef(), 2u);
  EXPECT_EQ(factory->AddRef(), 3u);
  // Both threads hammer the count through different interfaces. Each loop is balanced, so an
  // update lost in a race would leave a count other than 3 afterwards.
  std::thread other([factory] {
    for (int i = 0; i < 10000; ++i) {
      factory->AddRef();
      factory->Release();
    }
  });
  for (int i = 0; i < 10000; ++i) {
    support->AddRef();
    support->Release();
  }
  other.join();
  EXPECT_EQ(support->Release(), 2u);
  EXPECT_EQ(factory->Release(), 1u);
  EXPECT_EQ(deletions, 0);
  // The last reference deletes the object; neither pointer may be used after this.
  EXPECT_EQ(support->Release(), 0u);
  EXPECT_EQ(deletions, 1);
}

TEST(Module, ProgIdWithoutRegistryIsNotRegistered) {
  LPOLESTR progId = nullptr;
  EXPECT_EQ(ProgIDFromCLSID(OLE_GUID("{84336D19-721E-44F6-8A6C-B8320C486679}"), &progId), REGDB_E_CLASSNOTREG);
  // The last character lies beyond the 16-bit range and takes four bytes in UTF-8, so the round
  // trip covers the longest form.
  EXPECT_EQ(ole::FromUtf8(ole::ToUtf8(std::wstring(L"Zürich 東京 \U0001F30D"))), L"Zürich 東京 \U0001F30D");
}

}  // namespace
