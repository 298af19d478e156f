/*
 * Tests of property sets, typed arrays and streams, driven through their COM interfaces. Make
 * creates an object by class id and asks for the interface that the test uses. The first two tests
 * work in memory; the stream test also writes two files to the temporary directory and deletes
 * them at its end. Its steps build on one another, since each read or write starts where the call
 * before left the stream.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <ole/comptr.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Streams.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/Variant.h>

namespace {

template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  // A failed creation is recorded but does not stop the test: ASSERT macros need a void function,
  // and this one returns the pointer.
  ComPtr<I> p;
  EXPECT_EQ(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid()), S_OK);
  return p;
}

// The array must hold VARIANT elements, because SafeArrayGetElement copies one whole element into
// item, and that element must be a string. The returned wstring has its own characters, so it
// outlives item.
std::wstring NameAt(const VARIANT& names, LONG i) {
  Variant item;
  SafeArrayGetElement(names.parray, &i, &item);
  return item.bstrVal;
}

TEST(PropertySet, OrderedNamesWithoutRegardToCaseAndClones) {
  auto set = Make<IPropertySet>(CLSID_PropertySet);
  set->SetProperty(BString(L"MaxRecordCount"), Variant(LONG(1000)));
  set->SetProperty(BString(L"FilePath"), Variant(L"c:\\a.msd"));
  // Same property as the first one in another case, so its value becomes 2000 and the count stays
  // at 2.
  set->SetProperty(BString(L"maxrecordcount"), Variant(LONG(2000)));
  LONG count = 0;
  set->get_Count(&count);
  EXPECT_EQ(count, 2);
  Variant value;
  ASSERT_EQ(set->GetProperty(BString(L"MAXRECORDCOUNT"), &value), S_OK);
  EXPECT_EQ(value.lVal, 2000);
  EXPECT_EQ(set->GetProperty(BString(L"missing"), &value), E_FAIL);
  // The failed lookup also clears the 2000 that the call before left in value.
  EXPECT_EQ(value.vt, VT_EMPTY);

  Variant names, values;
  ASSERT_EQ(set->GetAllProperties(&names, &values), S_OK);
  EXPECT_EQ(names.vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(NameAt(names, 0), L"MaxRecordCount");  // first spelling kept
  EXPECT_EQ(NameAt(names, 1), L"FilePath");

  ComPtr<IClone> clone;
  ASSERT_EQ(set->QueryInterface(IID_IClone, clone.OutVoid()), S_OK);
  ComPtr<IClone> copyClone;
  clone->Clone(&copyClone);
  ComPtr<IPropertySet> copy;
  copyClone->QueryInterface(IID_IPropertySet, copy.OutVoid());
  VARIANT_BOOL equal = VARIANT_FALSE;
  set->IsEqual(copy, &equal);
  EXPECT_TRUE(equal);
  // Changing one value in the copy is enough to make the sets unequal, and shows that the two do
  // not share their values.
  copy->SetProperty(BString(L"FilePath"), Variant(L"other"));
  set->IsEqual(copy, &equal);
  EXPECT_FALSE(equal);
  EXPECT_EQ(copy->RemoveProperty(BString(L"filepath")), S_OK);
  // Removing an absent name gives S_FALSE, which is a success code, so SUCCEEDED cannot tell the
  // two outcomes apart.
  EXPECT_EQ(copy->RemoveProperty(BString(L"filepath")), S_FALSE);
  set->get_Count(&count);
  EXPECT_EQ(count, 2);  // the original is untouched
}

TEST(ValueArrays, AddInsertReplaceRemoveAndRangeChecks) {
  auto strings = Make<IStringArray>(CLSID_StringArray);
  // The contents go from [b] to [a, b], then [a, b, null], then [a, b, c]. Index 3 is therefore
  // one past the end, and inserting at 5 would leave a gap.
  strings->Add(BString(L"b"));
  strings->Insert(0, BString(L"a"));
  strings->Add(nullptr);
  strings->put_Element(2, BString(L"c"));
  BString text;
  strings->get_Element(2, &text);
  EXPECT_EQ(text.str(), L"c");
  EXPECT_EQ(strings->get_Element(3, &text), E_INVALIDARG);
  EXPECT_EQ(strings->Insert(5, BString(L"x")), E_INVALIDARG);
  // Removal closes the gap, so b moves from index 1 to index 0.
  strings->Remove(0);
  strings->get_Element(0, &text);
  EXPECT_EQ(text.str(), L"b");

  auto longs = Make<ILongArray>(CLSID_LongArray);
  auto doubles = Make<IDoubleArray>(CLSID_DoubleArray);
  auto objects = Make<IArray>(CLSID_Array);
  longs->Add(7);
  doubles->Add(0.5);
  objects->Add(longs);
  // A null object is an element like any other and is counted.
  objects->Add(nullptr);
  LONG count = 0, first = 0;
  objects->get_Count(&count);
  EXPECT_EQ(count, 2);
  // Elements come back as IUnknown and must be queried for ILongArray before the 7 can be read.
  ComPtr<IUnknown> held;
  objects->get_Element(0, &held);
  ComPtr<ILongArray> same;
  held->QueryInterface(IID_ILongArray, same.OutVoid());
  same->get_Element(0, &first);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(doubles->Remove(1), E_INVALIDARG);
  longs->RemoveAll();
  longs->get_Count(&count);
  EXPECT_EQ(count, 0);
}

TEST(Streams, MemoryBlobFileAndGzipStreams) {
  auto blob = Make<IByteStream>(CLSID_MemoryBlobStream);
  blob->put_BufferSize(1024000);
  ULONG capacity = 0;
  blob->get_BufferSize(&capacity);
  EXPECT_GE(capacity, 1024000u);
  ULONG written = 0;
  blob->Write("hello world", 11, &written);
  LARGE_INTEGER back{};
  // Offset 6 is the w of "hello world". Writing 5 bytes there replaces offsets 6 to 10, so the
  // length stays 11 and the position ends at 11.
  back.QuadPart = 6;
  blob->Seek(back, STREAM_SEEK_SET, nullptr);
  blob->Write("WORLD", 5, &written);
  Variant bytes;
  ASSERT_EQ(blob->ExportToVariant(&bytes), S_OK);
  // The exported bytes have no terminating zero, hence the explicit length. They start at the
  // beginning of the data although the position is at its end.
  EXPECT_EQ(std::string(static_cast<char*>(bytes.parray->pvData), 11), "hello WORLD");
  char buffer[16] = {};
  ULONG read = 0;
  EXPECT_EQ(blob->Read(buffer, 4, &read), S_FALSE);  // at the end
  EXPECT_EQ(read, 0u);

  std::string dir = ::testing::TempDir();
  BString path(ole::FromUtf8(dir + "blob.bin"));
  ASSERT_EQ(blob->SaveToFile(path), S_OK);
  auto file = Make<IFileStream>(CLSID_FileStream);
  ASSERT_EQ(file->Open(path, ovraFileStreamRead), S_OK);
  ComPtr<IStream> fileStream;
  file->QueryInterface(IID_IStream, fileStream.OutVoid());
  // Asks for 16 bytes where 11 exist, so the text is built from the count in read.
  fileStream->Read(buffer, 16, &read);
  EXPECT_EQ(std::string(buffer, read), "hello WORLD");
  EXPECT_EQ(file->Open(BString(L"/nonexistent/x"), ovraFileStreamRead), STG_E_FILENOTFOUND);
  EXPECT_EQ(file->Open(path, 9), E_INVALIDARG);

  std::wstring gzPath = ole::FromUtf8(dir + "data.json.gz");
  ComPtr<IStream> gz;
  ASSERT_EQ(QzCreateGzipFileStream(gzPath.c_str(), ovraFileStreamCreate, &gz), S_OK);
  std::string text(5000, 'x');
  gz->Write(text.data(), static_cast<ULONG>(text.size()), &written);
  // The writer has to be released before the file is opened again, as a gzip file is complete only
  // once its last data and trailer are written.
  gz = nullptr;
  ASSERT_EQ(QzCreateGzipFileStream(gzPath.c_str(), ovraFileStreamRead, &gz), S_OK);
  std::string back2(6000, '\0');
  // 6000 bytes are asked for and 5000 exist: a short read gives S_FALSE but still delivers its
  // bytes and their count.
  EXPECT_EQ(gz->Read(back2.data(), 6000, &read), S_FALSE);
  EXPECT_EQ(back2.substr(0, read), text);
  EXPECT_EQ(gz->Write("x", 1, &written), STG_E_ACCESSDENIED);
  std::remove((dir + "blob.bin").c_str());
  std::remove((dir + "data.json.gz").c_str());
}

}  // namespace
