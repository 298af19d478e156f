/*
 * Exercises the JSON model, reader and writer through their COM interfaces, mostly by comparing
 * the exact text that comes out. Small helpers create objects, parse text and write it back, so
 * that a test can state a whole document as one string. Besides ordinary values, the tests fix
 * member order, exact number round trips, a single-quoted input dialect, the nesting limit, and
 * how long objects from one document live when another holds them. Several refusal tests also
 * check that a failed call leaves the earlier content as it was.
 */
#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include <ole/comptr.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/IJSONReader.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/Streams.h>
#include <Qzbase/Variant.h>

namespace {

template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  EXPECT_EQ(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid()), S_OK);
  return p;
}

// Records a failure but still returns the object. Texts that are meant to be refused therefore go
// to FromJSONString directly.
ComPtr<IJSONObject> Parse(const wchar_t* text) {
  auto object = Make<IJSONObject>(CLSID_JSONObject);
  EXPECT_EQ(object->FromJSONString(BString(text)), S_OK) << ole::ToUtf8(text);
  return object;
}

std::wstring Text(IJSONObject* object) {
  BString text;
  EXPECT_EQ(object->ToJSONString(&text), S_OK);
  return text.str();
}

// Reads the description from the calling thread's COM error object, or gives an empty string if
// none is set.
std::wstring LastError() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return L"";
  BString description;
  info->GetDescription(&description);
  return description.str();
}

TEST(JSONObject, KeepsInsertionOrderCopiesKeysAndReplacesInPlace) {
  auto object = Make<IJSONObject>(CLSID_JSONObject);
  for (const wchar_t* name : {L"zeta", L"alpha", L"mid"}) {
    std::wstring stackBuilt = name;  // the caller's BSTR dies right after the call
    BSTR key = SysAllocString(stackBuilt.c_str());
    object->AddLong(key, static_cast<LONG>(stackBuilt.size()));
    SysFreeString(key);
  }
  // Takes over the place of the number 5 that was stored for this name, so the order stays zeta,
  // alpha, mid even though the type changes.
  object->AddString(BString(L"alpha"), BString(L"replaced"));
  // A null string is stored as an empty one, not as a JSON null.
  object->AddString(BString(L"text"), nullptr);
  EXPECT_EQ(Text(object), L"{\"zeta\":4,\"alpha\":\"replaced\",\"mid\":3,\"text\":\"\"}");

  BString name;
  Variant value;
  ASSERT_EQ(object->GetMemberAt(1, &name, &value), S_OK);
  EXPECT_EQ(name.str(), L"alpha");
  EXPECT_EQ(value.vt, VT_BSTR);
  Variant missing;
  // Four members have the indexes 0 to 3, so 4 is the first one out of range.
  EXPECT_EQ(object->GetMemberAt(4, &name, &missing), E_INVALIDARG);

  EXPECT_EQ(object->RemoveProperty(BString(L"zeta")), S_OK);
  // Removing an absent name gives S_FALSE, which SUCCEEDED accepts; callers who care must compare
  // the code itself.
  EXPECT_EQ(object->RemoveProperty(BString(L"zeta")), S_FALSE);
  EXPECT_EQ(Text(object), L"{\"alpha\":\"replaced\",\"mid\":3,\"text\":\"\"}");

  // Names of equal length in BSTRs that reuse one address, and the null name.
  auto reused = Make<IJSONObject>(CLSID_JSONObject);
  // A null name means the same as an empty one.
  reused->AddLong(nullptr, 0);
  for (const wchar_t* text : {L"abcd", L"abce", L"abcd"}) {
    // Each key is freed before the next is allocated, so all three may sit at the same address. A
    // lookup that trusted address and length would take abce for abcd. The stored value is the
    // last character's code, 100 for d and 101 for e, and the third pass replaces the first entry.
    BSTR key = SysAllocString(text);
    reused->AddLong(key, text[3]);
    SysFreeString(key);
  }
  EXPECT_EQ(Text(reused), L"{\"\":0,\"abcd\":100,\"abce\":101}");
}

TEST(JSONObject, LargeObjectsFindReplaceAndRemoveByName) {
  auto object = Make<IJSONObject>(CLSID_JSONObject);
  for (int i = 0; i < 200; ++i) object->AddLong(BString(L"k" + std::to_wstring(i)), i);
  // Replaces in place, so the count does not grow.
  object->AddLong(BString(L"k150"), -1);
  object->RemoveProperty(BString(L"k10"));
  // Removing and adding again moves k10 from its old place to the end, index 199. All members
  // after the old place moved up by one, and the lookup of k199 below must still find its target.
  object->AddLong(BString(L"k10"), 10);
  LONG count = 0, value = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  object->GetMemberCount(&count);
  EXPECT_EQ(count, 200);
  object->GetLong(BString(L"k150"), &value, &found);
  EXPECT_EQ(value, -1);
  BString last;
  Variant lastValue;
  object->GetMemberAt(199, &last, &lastValue);
  EXPECT_EQ(last.str(), L"k10");
  object->GetLong(BString(L"k199"), &value, &found);
  EXPECT_TRUE(found);
  // Differs from the member only in the case of the k, which matters unless the object is told
  // otherwise.
  object->GetLong(BString(L"K199"), &value, &found);
  EXPECT_FALSE(found);
}

TEST(JSONObject, GettersOfAnotherKindReportNotFound) {
  // The number named big is 2 to the power of 53 plus 1, which a double cannot hold exactly.
  // GetDouble still reports it as found.
  auto object = Parse(LR"({"b":true,"i":7,"big":9007199254740993,"d":2.5,"s":"x","o":{},"a":[],"n":null})");
  // Numbers widen but never narrow: 7 is found as long, int64 and double, big no longer as long,
  // and 2.5 only as double. A null member is found by none of these getters.
  struct Case {
    const wchar_t* name;
    bool boolean, longValue, int64Value, doubleValue, string, child, array;
  } cases[] = {
      {L"b", true, false, false, false, false, false, false},
      {L"i", false, true, true, true, false, false, false},
      {L"big", false, false, true, true, false, false, false},
      {L"d", false, false, false, true, false, false, false},
      {L"s", false, false, false, false, true, false, false},
      {L"o", false, false, false, false, false, true, false},
      {L"a", false, false, false, false, false, false, true},
      {L"n", false, false, false, false, false, false, false},
      {L"missing", false, false, false, false, false, false, false},
  };
  ComPtr<IJSONObjectInt64> int64;
  // The 64-bit getter is on a separate interface of the same object, so both pointers see the same
  // members.
  ASSERT_EQ(object->QueryInterface(IID_IJSONObjectInt64, int64.OutVoid()), S_OK);
  for (const auto& c : cases) {
    BString name(c.name);
    // Starts as true, so the first getter has to clear it for a member of another kind.
    VARIANT_BOOL found = VARIANT_TRUE;
    // These are left without a value because the loop judges only the flags.
    VARIANT_BOOL b;
    LONG l;
    LONGLONG ll;
    double d;
    BString s;
    ComPtr<IJSONObject> child;
    ComPtr<IJSONArray> array;
    object->GetBoolean(name, &b, &found);
    EXPECT_EQ(found != VARIANT_FALSE, c.boolean) << ole::ToUtf8(c.name);
    object->GetLong(name, &l, &found);
    EXPECT_EQ(found != VARIANT_FALSE, c.longValue) << ole::ToUtf8(c.name);
    int64->GetInt64(name, &ll, &found);
    EXPECT_EQ(found != VARIANT_FALSE, c.int64Value) << ole::ToUtf8(c.name);
    object->GetDouble(name, &d, &found);
    EXPECT_EQ(found != VARIANT_FALSE, c.doubleValue) << ole::ToUtf8(c.name);
    object->GetString(name, &s, &found);
    EXPECT_EQ(found != VARIANT_FALSE, c.string) << ole::ToUtf8(c.name);
    object->GetChild(name, &child, &found);
    EXPECT_EQ(found != VARIANT_FALSE, c.child) << ole::ToUtf8(c.name);
    EXPECT_EQ(child != nullptr, c.child);
    object->GetArray(name, &array, &found);
    EXPECT_EQ(found != VARIANT_FALSE, c.array) << ole::ToUtf8(c.name);
  }
  VARIANT_BOOL isNull, has;
  // IsNull is false for a missing name, so it separates an explicit null from an absent member,
  // which the typed getters above do not.
  object->IsNull(BString(L"n"), &isNull);
  EXPECT_TRUE(isNull);
  object->IsNull(BString(L"missing"), &isNull);
  EXPECT_FALSE(isNull);
  object->HasMember(BString(L"n"), &has);
  EXPECT_TRUE(has);
  LONGLONG big = 0;
  // The found flag may be left out. The exact value shows that the number did not pass through a
  // double.
  int64->GetInt64(BString(L"big"), &big, nullptr);
  EXPECT_EQ(big, 9007199254740993LL);
}

TEST(JSONObject, CaseInsensitiveLookupIsAnOption) {
  auto object = Parse(LR"({"parameterValues":{"Inner":1},"F":"json"})");
  VARIANT_BOOL found;
  BString format;
  object->GetString(BString(L"f"), &format, &found);
  EXPECT_FALSE(found);
  object->SetCaseSensitive(VARIANT_FALSE);
  object->GetString(BString(L"f"), &format, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(format.str(), L"json");
  ComPtr<IJSONObject> child;
  object->GetChild(BString(L"PARAMETERVALUES"), &child, &found);
  ASSERT_TRUE(child);
  LONG inner = 0;
  child->GetLong(BString(L"inner"), &inner, &found);
  EXPECT_FALSE(found);  // the option belongs to each object
  object->AddString(BString(L"f"), BString(L"pjson"));  // replaces "F"
  // The option applies to adding as well: "f" finds the existing member, which keeps its original
  // spelling and its place.
  EXPECT_EQ(Text(object), L"{\"parameterValues\":{\"Inner\":1},\"F\":\"pjson\"}");
}

TEST(JSONObject, Int64AndDoublesRoundTripExactly) {
  ComPtr<IJSONObjectEx> object = Make<IJSONObjectEx>(CLSID_JSONObject);
  const LONGLONG ints[] = {std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::max(), -1, 0,
                           (1LL << 53) + 1};
  std::vector<double> doubles = {0.1, -0.0, 5e-324, 1.7976931348623157e308, 1.0, 123456789.123456789, 1e21};
  // The fixed seed makes the run repeatable. Random bit patterns reach very large and very small
  // exponents that a range of ordinary values would miss.
  std::mt19937_64 random(7);
  for (int i = 0; i < 200; ++i) {
    double d;
    uint64_t bits = random();
    std::memcpy(&d, &bits, sizeof d);
    // Infinities and NaN are left out because they are written as null and cannot come back.
    if (std::isfinite(d)) doubles.push_back(d);
  }
  for (size_t i = 0; i < std::size(ints); ++i) object->AddInt64(BString(L"i" + std::to_wstring(i)), ints[i]);
  for (size_t i = 0; i < doubles.size(); ++i) object->AddDouble(BString(L"d" + std::to_wstring(i)), doubles[i]);
  auto copy = Parse(Text(object).c_str());
  ComPtr<IJSONObjectInt64> copy64;
  copy->QueryInterface(IID_IJSONObjectInt64, copy64.OutVoid());
  for (size_t i = 0; i < std::size(ints); ++i) {
    LONGLONG value = 0;
    VARIANT_BOOL found;
    copy64->GetInt64(BString(L"i" + std::to_wstring(i)), &value, &found);
    EXPECT_EQ(value, ints[i]);
  }
  for (size_t i = 0; i < doubles.size(); ++i) {
    double value = 0;
    VARIANT_BOOL found;
    ovraJSONType type;
    copy->GetDouble(BString(L"d" + std::to_wstring(i)), &value, &found);
    copy->GetMemberType(BString(L"d" + std::to_wstring(i)), &type);
    // Values such as 1.0 must come back as doubles, so their text has to keep a sign of being one
    // and not shrink to a plain integer.
    EXPECT_EQ(type, ovraJSONDouble) << doubles[i];
    // Compares bits because == would accept 0.0 for -0.0.
    EXPECT_EQ(std::memcmp(&value, &doubles[i], sizeof value), 0) << doubles[i];
  }
}

// The model's text is written straight into the writer's buffer: it must be RapidJSON's
// Writer's text byte for byte (separators, escapes, numbers), alone and inside a stream.
TEST(JSONObject, TextIsRapidJSONWritersText) {
  std::vector<std::string> texts = {"", "plain", "quote \" back \\ slash /", "ctl \x01 \x1f tab\t nl\n cr\r ff\f bs\b",
                                    "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"};
  // Each character that is escaped, at every place of a text longer than two words.
  for (char special : {'"', '\\', '\x01', '\x1f', '\n', ' ', '!', '#', '[', ']'})
    for (size_t at = 0; at < 19; ++at) texts.push_back(std::string(at, 'a') + special + std::string(18 - at, 'b') + "\xC3\xA9");
  const double doubles[] = {0.0, -0.0, 0.1, 5.0, -117.1956, 1e21, 1e-7, 123456789012345680000.0, 5e-324, 1.7976931348623157e308};
  const int64_t ints[] = {0, -1, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  auto wide = [](const std::string& utf8) { return BString(ole::FromUtf8(utf8)); };

  // The model and RapidJSON's writer are fed side by side. Each addition to the model needs its
  // matching writer call at the same position, or the two texts differ from there on.
  rapidjson::StringBuffer expected;
  rapidjson::Writer<rapidjson::StringBuffer> w(expected);
  auto root = Make<IJSONObject>(CLSID_JSONObject);
  ComPtr<IJSONObjectInt64> root64;
  root->QueryInterface(IID_IJSONObjectInt64, root64.OutVoid());
  w.StartObject();
  for (size_t i = 0; i < std::size(texts); ++i) {
    // The index at the end makes each key unique, so that no row replaces an earlier one.
    std::string key = texts[i] + "k" + std::to_string(i);
    root->AddString(wide(key), wide(texts[i]));
    w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    w.String(texts[i].data(), static_cast<rapidjson::SizeType>(texts[i].size()));
  }
  ComPtr<IJSONArray> numbers;
  root->CreateMemberArray(BString(L"numbers"), &numbers);
  w.Key("numbers");
  w.StartArray();
  for (double d : doubles) {
    numbers->AddDouble(d);
    w.Double(d);
  }
  for (int64_t i : ints) {
    numbers->AddInt64(i);
    w.Int64(i);
  }
  ComPtr<IJSONObject> empty;
  numbers->CreateObject(&empty);
  w.StartObject();
  w.EndObject();
  ComPtr<IJSONArray> nested, inner;
  numbers->CreateArray(&nested);
  // The nested array becomes [[],true,null]; the inner one stays empty to cover brackets with
  // nothing between them.
  nested->CreateArray(&inner);
  nested->AddBoolean(VARIANT_TRUE);
  nested->AddNull();
  w.StartArray();
  w.StartArray();
  w.EndArray();
  w.Bool(true);
  w.Null();
  w.EndArray();
  w.EndArray();
  root->AddBoolean(BString(L"no"), VARIANT_FALSE);
  // Goes in through the other interface but into the same object, so it follows "no" in the text.
  root64->AddInt64(BString(L"big"), ints[3]);
  w.Key("no");
  w.Bool(false);
  w.Key("big");
  w.Int64(ints[3]);
  w.EndObject();
  BString text;
  ASSERT_EQ(root->ToJSONString(&text), S_OK);
  EXPECT_EQ(ole::ToUtf8(text.str()), std::string(expected.GetString(), expected.GetSize()));

  // The same document as members and elements of a streamed one.
  auto writer = Make<IJSONWriter>(CLSID_JSONWriter);
  // Elements of an array are written with a null name, members of an object with a real one. The
  // same model is written once as an element and once as a member.
  EXPECT_EQ(writer->StartArray(nullptr), S_OK);
  EXPECT_EQ(writer->WriteObject(nullptr, root), S_OK);
  EXPECT_EQ(writer->StartObject(nullptr), S_OK);
  EXPECT_EQ(writer->WriteLong(BString(L"a"), 1), S_OK);
  EXPECT_EQ(writer->WriteObject(BString(L"b"), root), S_OK);
  EXPECT_EQ(writer->WriteArray(BString(L"c"), numbers), S_OK);
  EXPECT_EQ(writer->WriteDouble(BString(L"d"), 0.5), S_OK);
  EXPECT_EQ(writer->EndObject(), S_OK);
  // In a stream, too, a value that is not finite becomes null.
  EXPECT_EQ(writer->WriteDouble(nullptr, std::nan("")), S_OK);
  EXPECT_EQ(writer->EndArray(), S_OK);
  Variant bytes;
  ASSERT_EQ(writer->GetBytes(&bytes), S_OK);
  ASSERT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
  LONG upper = -1;
  SafeArrayGetUBound(bytes.parray, 1, &upper);
  void* data = nullptr;
  SafeArrayAccessData(bytes.parray, &data);
  // The upper bound is the index of the last byte, so the size is one more.
  std::string streamed(static_cast<const char*>(data), static_cast<size_t>(upper + 1));
  SafeArrayUnaccessData(bytes.parray);
  BString numbersText;
  ASSERT_EQ(numbers->ToJSONString(&numbersText), S_OK);
  std::string doc(expected.GetString(), expected.GetSize());
  EXPECT_EQ(streamed, "[" + doc + ",{\"a\":1,\"b\":" + doc + ",\"c\":" + ole::ToUtf8(numbersText.str()) + ",\"d\":0.5},null]");
}

TEST(JSONObject, NonFiniteDoublesAreWrittenAsNullAndPrecisionIsApplied) {
  auto object = Make<IJSONObject>(CLSID_JSONObject);
  object->AddDouble(BString(L"nan"), std::nan(""));
  object->AddDouble(BString(L"inf"), -std::numeric_limits<double>::infinity());
  // The precision counts significant digits, not decimal places: 6 gives 3.14159, and 3 gives
  // 0.000123 for the small number below.
  object->AddDoubleWithPrecision(BString(L"p"), 3.14159265, 6);
  ComPtr<IJSONArray> array;
  object->CreateMemberArray(BString(L"a"), &array);
  array->AddDouble(std::numeric_limits<double>::infinity());
  array->AddDoubleWithPrecision(0.000123456789, 3);
  EXPECT_EQ(Text(object), L"{\"nan\":null,\"inf\":null,\"p\":3.14159,\"a\":[null,0.000123]}");
}

TEST(JSONObject, ReadsTheSingleQuotedDialect) {
  auto object = Parse(LR"({'labelExpression':'[NAME] & "x"', 'minScale':0,'where':'a\b','symbol':{'type':'ovraTS'},'list':[1, 'two']})");
  BString text;
  VARIANT_BOOL found;
  object->GetString(BString(L"labelExpression"), &text, &found);
  EXPECT_EQ(text.str(), L"[NAME] & \"x\"");
  object->GetString(BString(L"where"), &text, &found);
  // In the single-quoted dialect this backslash is plain text; standard JSON would read the pair
  // as a backspace.
  EXPECT_EQ(text.str(), L"a\\b");
  ComPtr<IJSONArray> list;
  object->GetArray(BString(L"list"), &list, &found);
  ASSERT_TRUE(list);
  list->GetString(1, &text, &found);
  EXPECT_EQ(text.str(), L"two");
  // The dialect is told wherever its first quote falls, within eight-byte words or after.
  for (size_t pad = 0; pad < 17; ++pad) {
    // The first single quote falls at offset 6 plus pad, so the loop moves it from 6 to 22 and
    // through three eight-byte words.
    const std::wstring json = L"{\"" + std::wstring(pad, L'p') + L"\":1,'k':'v'}";
    auto padded = Parse(json.c_str());
    padded->GetString(BString(L"k"), &text, &found);
    EXPECT_TRUE(found) << pad;
    EXPECT_EQ(text.str(), L"v") << pad;
  }
  // Apostrophes inside standard strings stay text.
  auto standard = Parse(LR"({"s":"it's","t":"a\"'b"})");
  standard->GetString(BString(L"t"), &text, &found);
  EXPECT_EQ(text.str(), L"a\"'b");
}

TEST(JSONObject, RefusesMalformedAndOverDeepInputAndKeepsItsMembers) {
  // The brackets are never closed, and the expected message is about depth, so the limit has to
  // act on the way in and not at the end of the text.
  std::wstring deep(kQzJSONMaxDepth + 10, L'[');
  std::wstring deepObject = L"{\"a\":" + deep + L"}";
  // The offsets count from zero and point at the character that does not fit. In the first row
  // that is the closing brace after the comma, at 7; in the second it is the digit where a colon
  // was due, at 5.
  struct Case {
    std::wstring text;
    const wchar_t* reason;
  } cases[] = {
      {L"{\"a\":1,}", L"offset 7"},
      {L"{\"a\" 1}", L"offset 5"},
      {L"{\"a\":1} trailing", L"offset 8"},
      {L"{\"a\":\"unterminated}", L"offset"},
      {L"{'a':'x' 'b'}", L"offset 9"},
      {L"[1,2]", L"not an object"},
      {L"", L"offset 0"},
      {deepObject, L"deeper than 512"},
  };
  for (const auto& c : cases) {
    auto object = Parse(L"{\"keep\":true}");
    EXPECT_EQ(object->FromJSONString(BString(c.text)), E_INVALIDARG) << ole::ToUtf8(c.text);
    EXPECT_NE(LastError().find(c.reason), std::wstring::npos) << ole::ToUtf8(LastError());
    // The new members take over only after the whole text has been read, so a refused text leaves
    // the old ones.
    EXPECT_EQ(Text(object), L"{\"keep\":true}");
  }
  // Exactly the limit is still accepted; only one level more is too deep.
  std::wstring atLimit = std::wstring(kQzJSONMaxDepth, L'[') + std::wstring(kQzJSONMaxDepth, L']');
  auto array = Make<IJSONArray>(CLSID_JSONArray);
  EXPECT_EQ(array->FromJSONString(BString(atLimit)), S_OK);
}

TEST(JSONObject, ValuesAsVariants) {
  auto object = Make<IJSONObject>(CLSID_JSONObject);
  Variant date;
  date.vt = VT_DATE;
  // A date is stored as its plain serial number, so it is written as 45000.5 and reads back as a
  // double.
  date.date = 45000.5;
  object->AddVariant(BString(L"date"), date);
  object->AddVariant(BString(L"i8"), Variant(LONGLONG(1) << 40));
  object->AddVariant(BString(L"text"), Variant(L"t"));
  object->AddVariant(BString(L"empty"), Variant());
  auto child = Make<IJSONObject>(CLSID_JSONObject);
  object->AddVariant(BString(L"child"), Variant(static_cast<IUnknown*>(child.get())));
  Variant bad;
  // A type with no JSON counterpart is refused, and no member of that name appears in the text
  // below.
  bad.vt = VT_ERROR;
  EXPECT_EQ(object->AddVariant(BString(L"bad"), bad), DISP_E_TYPEMISMATCH);
  // An object cannot become a member of itself.
  EXPECT_EQ(object->AddObject(BString(L"self"), object), E_INVALIDARG);
  EXPECT_EQ(Text(object), L"{\"date\":45000.5,\"i8\":1099511627776,\"text\":\"t\",\"empty\":null,\"child\":{}}");

  // The types read back are those of the JSON model, not those put in: the date is now VT_R8 and
  // the empty variant VT_NULL.
  VARTYPE expected[] = {VT_R8, VT_I8, VT_BSTR, VT_NULL, VT_UNKNOWN};
  for (LONG i = 0; i < 5; ++i) {
    Variant value;
    object->GetMemberAt(i, nullptr, &value);
    EXPECT_EQ(value.vt, expected[i]);
  }
}

TEST(JSONWriter, StreamsDocumentsAndRefusesMisuse) {
  auto writer = Make<IJSONWriter>(CLSID_JSONWriter);
  auto stream = Make<IMemoryBlobStream>(CLSID_MemoryBlobStream);
  // Set before the first write, so that the whole document goes to the stream.
  writer->SetOutput(stream);
  auto details = Parse(L"{\"details\":[\"Invalid URL\"]}");
  EXPECT_EQ(writer->StartObject(nullptr), S_OK);
  EXPECT_EQ(writer->StartObject(BString(L"error")), S_OK);
  ComPtr<IJSONArray> list;
  VARIANT_BOOL found;
  details->GetArray(BString(L"details"), &list, &found);
  EXPECT_EQ(writer->WriteArray(BString(L"details"), list), S_OK);
  EXPECT_EQ(writer->WriteLong(BString(L"code"), 400), S_OK);
  EXPECT_EQ(writer->WriteString(BString(L"message"), BString(L"Invalid URL \u00e9")), S_OK);
  // The "error" object is open here, so a value without a name is refused, and the next call fails
  // because no array is open. Neither call leaves a trace in the text, and the document can be
  // finished normally.
  EXPECT_EQ(writer->WriteLong(nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(writer->EndArray(), E_UNEXPECTED);
  EXPECT_EQ(writer->EndObject(), S_OK);
  EXPECT_EQ(writer->EndObject(), S_OK);
  // Once the outermost object is closed the document is complete and takes no further value.
  EXPECT_EQ(writer->WriteNull(nullptr), E_UNEXPECTED);
  BYTE* data = nullptr;
  ULONG size = 0;
  stream->ExportMemory(&data, &size);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size),
            "{\"error\":{\"details\":[\"Invalid URL\"],\"code\":400,\"message\":\"Invalid URL \xC3\xA9\"}}");

  // Has no output set; its bytes are fetched with GetBytes instead.
  auto own = Make<IJSONWriter>(CLSID_JSONWriter);
  EXPECT_EQ(details->ToJSONWriter(own, 0), S_OK);
  Variant bytes;
  ASSERT_EQ(own->GetBytes(&bytes), S_OK);
  ASSERT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
  LONG upper = 0;
  SafeArrayGetUBound(bytes.parray, 1, &upper);
  // The details document has 27 characters, all ASCII, so also 27 bytes.
  EXPECT_EQ(upper + 1, 27);
  EXPECT_EQ(own->StartArray(BString(L"x")), E_UNEXPECTED);
}

// Text written as it is takes its comma and name like any value, and the same rules.
TEST(JSONWriter, RawValuesTakeTheirPlaceAmongOtherValues) {
  auto writer = Make<IJSONWriter>(CLSID_JSONWriter);
  ComPtr<IJSONRawWriter> raw;
  ASSERT_EQ(S_OK, writer->QueryInterface(IID_IJSONRawWriter, raw.OutVoid()));
  const std::string point = "{\"x\":1.5,\"y\":-2.0}";
  EXPECT_EQ(writer->StartObject(nullptr), S_OK);
  EXPECT_EQ(writer->StartArray(BString(L"features")), S_OK);
  // Takes a pointer and a byte count instead of a BSTR, so UTF-8 text goes in without conversion.
  EXPECT_EQ(raw->WriteRawValue(nullptr, point.data(), ULONG(point.size())), S_OK);
  EXPECT_EQ(writer->StartObject(nullptr), S_OK);
  EXPECT_EQ(writer->WriteLong(BString(L"id"), 7), S_OK);
  EXPECT_EQ(raw->WriteRawValue(BString(L"geometry"), point.data(), ULONG(point.size())), S_OK);
  // The open object needs a name for raw text too. The refused call must not leave a comma behind,
  // which the final comparison would show.
  EXPECT_EQ(raw->WriteRawValue(nullptr, point.data(), ULONG(point.size())), E_INVALIDARG);
  EXPECT_EQ(writer->EndObject(), S_OK);
  EXPECT_EQ(writer->EndArray(), S_OK);
  EXPECT_EQ(writer->EndObject(), S_OK);
  EXPECT_EQ(raw->WriteRawValue(nullptr, point.data(), ULONG(point.size())), E_UNEXPECTED);
  Variant bytes;
  ASSERT_EQ(writer->GetBytes(&bytes), S_OK);
  LONG upper = 0;
  SafeArrayGetUBound(bytes.parray, 1, &upper);
  const std::string text(static_cast<const char*>(bytes.parray->pvData), size_t(upper + 1));
  EXPECT_EQ(text, "{\"features\":[" + point + ",{\"id\":7,\"geometry\":" + point + "}]}");
  // Raw text is trusted by nobody here: parsing the result again confirms that the pieces form one
  // valid document.
  EXPECT_TRUE(Parse(ole::FromUtf8(text).c_str())) << text;
}

TEST(JSONObject, SharedMembersOutliveTheirDocuments) {
  // A member handed out keeps its document alive.
  ComPtr<IJSONObject> child;
  {
    auto root = Make<IJSONObject>(CLSID_JSONObject);
    // The root's only pointer ends with this block, so from then on the child is what holds the
    // document.
    root->CreateMemberObject(BString(L"child"), &child);
  }
  child->AddString(BString(L"name"), BString(L"still here"));
  EXPECT_EQ(Text(child), L"{\"name\":\"still here\"}");

  // An object of another document is shared; what is added through either container
  // stays with the object after the other container is gone.
  auto shared = Parse(L"{\"a\":1}");
  {
    auto holder = Make<IJSONObject>(CLSID_JSONObject);
    // The holder keeps the object itself and not a copy, so additions through either side show up
    // in both, in the order they were made.
    holder->AddObject(BString(L"shared"), shared);
    ComPtr<IJSONObject> viaHolder;
    VARIANT_BOOL found = VARIANT_FALSE;
    holder->GetChild(BString(L"shared"), &viaHolder, &found);
    ASSERT_EQ(found, VARIANT_TRUE);
    viaHolder->AddString(BString(L"added through the holder"), BString(L"yes"));
    shared->AddLong(BString(L"b"), 2);
    EXPECT_EQ(Text(holder), L"{\"shared\":{\"a\":1,\"added through the holder\":\"yes\",\"b\":2}}");
  }
  EXPECT_EQ(Text(shared), L"{\"a\":1,\"added through the holder\":\"yes\",\"b\":2}");

  // A long chain of documents, each holding the one before, is freed without recursion.
  ComPtr<IJSONObject> last = Make<IJSONObject>(CLSID_JSONObject);
  // Each assignment to last leaves the new document as the only holder of the one before. The
  // final release therefore frees 200,000 documents in one go, and one stack frame per link could
  // exhaust the stack.
  for (int i = 0; i < 200000; ++i) {
    auto next = Make<IJSONObject>(CLSID_JSONObject);
    next->AddObject(BString(L"p"), last);
    last = next;
  }
  last = nullptr;
}

TEST(JSONReader, ARepeatedNameKeepsTheLaterValueAndNamesStayApart) {
  // The first row keeps the place of the first "a" but the value of the last. The third mixes
  // names of equal length that differ in one letter, and members in changing order, so a reader
  // that guesses a name from the previous object would be caught.
  struct Case {
    const wchar_t* text;
    const wchar_t* written;
  } cases[] = {
      {L"{\"a\":1,\"b\":2,\"a\":3}", L"{\"a\":3,\"b\":2}"},
      {L"{\"a\":1,\"a\":{\"a\":2,\"a\":[4]}}", L"{\"a\":{\"a\":[4]}}"},
      {L"[{\"name\":1,\"x\":2},{\"x\":3,\"name\":4},{\"nam\":5,\"name\":6,\"nbme\":7}]",
       L"[{\"name\":1,\"x\":2},{\"x\":3,\"name\":4},{\"nam\":5,\"name\":6,\"nbme\":7}]"},
  };
  for (const Case& c : cases) {
    auto reader = Make<IJSONReader>(CLSID_JSONReader);
    ASSERT_EQ(reader->ReadFromString(BString(c.text)), S_OK);
    ovraJSONType type;
    reader->GetRootType(&type);
    BString written;
    // The root's kind decides the call, because reading it as the other kind fails.
    if (type == ovraJSONObject) {
      ComPtr<IJSONObject> object;
      reader->ReadObject(&object);
      object->ToJSONString(&written);
    } else {
      ComPtr<IJSONArray> array;
      reader->ReadArray(&array);
      array->ToJSONString(&written);
    }
    EXPECT_EQ(written.str(), c.written);
  }
  // Objects parsed with one name each get their own member.
  auto list = Make<IJSONArray>(CLSID_JSONArray);
  ASSERT_EQ(list->FromJSONString(BString(L"[{\"v\":1},{\"v\":2}]")), S_OK);
  ComPtr<IJSONObject> first;
  VARIANT_BOOL found;
  list->GetObject(0, &first, &found);
  // Changes the element inside the list, not a copy. The second object uses the same name and must
  // keep its 2.
  first->AddLong(BString(L"v"), 9);
  BString written;
  list->ToJSONString(&written);
  EXPECT_EQ(written.str(), L"[{\"v\":9},{\"v\":2}]");
}

TEST(JSONReader, NestingAtTheLimitParsesOnASmallThreadStack) {
  // The object is the innermost level, so one bracket fewer than the limit brings the total to
  // exactly the limit.
  std::wstring atLimit = std::wstring(kQzJSONMaxDepth - 1, L'[') + L"{\"a\":1}" + std::wstring(kQzJSONMaxDepth - 1, L']');
  // Starts as a failure, so the test cannot pass unless the thread stored its result.
  HRESULT hr = E_FAIL;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // AddressSanitizer's redzones make each of the reader's frames several times larger.
#if defined(__SANITIZE_ADDRESS__)
  constexpr size_t kStack = 4096 * 1024;
#else
  // With the limit of 512 levels named in the refusal message, this leaves about 1 KB of stack for
  // each level. A reader with larger frames would overflow here.
  constexpr size_t kStack = 512 * 1024;
#endif
  pthread_attr_setstacksize(&attributes, kStack);
  struct Job {
    const std::wstring* text;
    HRESULT* hr;
  } job{&atLimit, &hr};
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* arg) -> void* {
                  auto* job = static_cast<Job*>(arg);
                  auto array = Make<IJSONArray>(CLSID_JSONArray);
                  *job->hr = array->FromJSONString(BString(*job->text));
                  return nullptr;
                },
                &job),
            0);
  // The thread works on variables of this function, so it has to be finished before they are read
  // or go out of scope.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(hr, S_OK);
}

TEST(JSONReader, ReadsStreamsAndHandsOutIndependentDocuments) {
  // Text checked as it is read, and plain ASCII text with escapes, which is parsed in place:
  // the second document is parsed again from the text as it was read.
  const std::pair<std::string, std::wstring> cases[] = {
      {"\xEF\xBB\xBF{\"name\":\"caf\xC3\xA9\",\"n\":[1,2]}", L"{\"name\":\"caf\u00e9\",\"n\":[1,2]}"},
      {"{\"name\":\"a\\\"b\\\\c\\u0041\",\"n\":[\"x\",\"\"]}", L"{\"name\":\"a\\\"b\\\\cA\",\"n\":[\"x\",\"\"]}"},
  };
  for (const auto& [text, expected] : cases) {
    auto stream = Make<IMemoryBlobStream>(CLSID_MemoryBlobStream);
    stream->ImportMemory(reinterpret_cast<const BYTE*>(text.data()), static_cast<ULONG>(text.size()));
    auto reader = Make<IJSONReader>(CLSID_JSONReader);
    ASSERT_EQ(reader->ReadFromStream(stream), S_OK);
    ovraJSONType type;
    reader->GetRootType(&type);
    EXPECT_EQ(type, ovraJSONObject);
    ComPtr<IJSONArray> notArray;
    // Asking for the wrong kind fails without using up the document, which the next read still
    // delivers.
    EXPECT_EQ(reader->ReadArray(&notArray), E_UNEXPECTED);
    ComPtr<IJSONObject> first, second;
    ASSERT_EQ(reader->ReadObject(&first), S_OK);
    EXPECT_EQ(Text(first), expected);
    // Changes the first result so that the next read proves its independence: it must give the
    // original text again.
    first->AddLong(BString(L"changed"), 1);
    auto filled = Make<IJSONObject>(CLSID_JSONObject);
    ASSERT_EQ(filled->FromJSONReader(reader), S_OK);
    EXPECT_EQ(Text(filled), expected);
    // A failed read also drops the document that was loaded before, so there is nothing left to
    // hand out afterwards.
    EXPECT_EQ(reader->ReadFromString(BString(L"{\"a\":")), E_INVALIDARG);
    EXPECT_EQ(reader->ReadObject(&second), E_UNEXPECTED);
  }
}

TEST(JSONObjectEx, AddsMembersFromTextAndStreams) {
  auto object = Make<IJSONObjectEx>(CLSID_JSONObject);
  // The text may be any JSON value, here an array, unlike FromJSONString, which wants an object.
  EXPECT_EQ(object->AddMemberFromString(BString(L"fields"), BString(L"[{\"name\":\"OBJECTID\"}]")), S_OK);
  auto stream = Make<IMemoryBlobStream>(CLSID_MemoryBlobStream);
  std::string text = "{\"features\":[]}";
  stream->ImportMemory(reinterpret_cast<const BYTE*>(text.data()), static_cast<ULONG>(text.size()));
  EXPECT_EQ(object->AddMemberFromStream(BString(L"featureSet"), stream), S_OK);
  // The broken text adds no member, not even an empty one under its name.
  EXPECT_EQ(object->AddMemberFromString(BString(L"bad"), BString(L"[1,")), E_INVALIDARG);
  EXPECT_EQ(Text(object), L"{\"fields\":[{\"name\":\"OBJECTID\"}],\"featureSet\":{\"features\":[]}}");
}

}  // namespace
