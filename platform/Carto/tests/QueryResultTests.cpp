// The query answer a service hands its client, and the client's relate description.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include "Carto/QueryResult.h"
#include "Carto/RelateDescription.h"

namespace {

// Makes one element per character, without the terminating zero. The text is copied only for byte
// arrays; with another type just the element count follows the text, and copying would not fit the
// element size. The caller must destroy the array.
SAFEARRAY* Bytes(const char* text, VARTYPE type = VT_UI1) {
  const ULONG size = static_cast<ULONG>(strlen(text));
  SAFEARRAY* array = SafeArrayCreateVector(type, 0, size);
  if (type == VT_UI1) memcpy(array->pvData, text, size);
  return array;
}

TEST(QueryResult, KeepsItsOwnCopiesAndReadsBackThroughTheResultInterface) {
  ComPtr<IQueryResultSetter> setter;
  ASSERT_EQ(S_OK, QzCreateInstance(carto::CLSID_QueryResult, nullptr, CLSCTX_ALL, IID_IQueryResultSetter,
                                   setter.OutVoid()));
  // Setter and reader are two interfaces of one object, so what goes in through the first must
  // come out through the second.
  ComPtr<IQueryResult> result = setter.As<IQueryResult>();
  ASSERT_TRUE(result);
  SAFEARRAY* data = nullptr;
  EXPECT_EQ(S_OK, result->get_MimeData(&data));  // nothing set: no bytes
  EXPECT_EQ(nullptr, data);

  SAFEARRAY* bytes = Bytes("{\"features\":[]}");
  ASSERT_EQ(S_OK, setter->put_MimeData(bytes));
  SafeArrayDestroy(bytes);  // the caller's array may go
  ASSERT_EQ(S_OK, setter->put_Text(BString(L"text")));
  ASSERT_EQ(S_OK, result->get_MimeData(&data));
  ASSERT_TRUE(data);
  // The bytes have no terminating zero, so the string is built from the pointer and the element
  // count.
  EXPECT_EQ(std::string("{\"features\":[]}"), std::string(static_cast<const char*>(data->pvData), data->rgsabound[0].cElements));
  SafeArrayDestroy(data);
  BString text;
  EXPECT_EQ(S_OK, result->get_Text(text.Out()));
  EXPECT_EQ(std::wstring(L"text"), text.str());

  // Anything but a byte vector is refused and the bytes held stay.
  SAFEARRAY* words = Bytes("ab", VT_I4);
  EXPECT_EQ(E_INVALIDARG, setter->put_MimeData(words));
  SafeArrayDestroy(words);
  ASSERT_EQ(S_OK, result->get_MimeData(&data));
  // Still the 15 characters of the JSON text set earlier, not the 2 elements of the refused array.
  EXPECT_EQ(15u, data->rgsabound[0].cElements);
  SafeArrayDestroy(data);
  EXPECT_EQ(E_POINTER, result->get_MimeData(nullptr));
}

TEST(RelateDescription, StartsWithoutARelationship) {
  ComPtr<IRelateDescription> relate;
  ASSERT_EQ(S_OK, QzCreateInstance(carto::CLSID_RelateDescription, nullptr, CLSCTX_ALL, IID_IRelateDescription,
                                   relate.OutVoid()));
  // Start values are the reverse of the expected ones, so both getters must write: -1 stands for
  // no relationship and 0 is the default format.
  LONG id = 0, format = -1;
  relate->get_RelationshipID(&id);
  relate->get_ResultFormat(&format);
  EXPECT_EQ(-1, id);
  EXPECT_EQ(0, format);
}

}  // namespace
