/*
 * Checks what a JSONSerializerRendix remembers between calls: the portal version, the options read
 * from a property set, and the advanced symbol option set. That last set is made or adopted at the
 * first successful request and then kept, so whether the target version was given before or after
 * that request decides if a translator is put in. Tests fill option sets with Options and read
 * results back through the serializer's getters or Get. The last test swaps the registered
 * PropertySet class for a failing one while a guard object lives, then checks that the serializer
 * recovers.
 */
#include <gtest/gtest.h>

#include <string>

#include <Mervel/CIMJSONTranslator.h>
#include <Qzbase/IClone.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Variant.h>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

// Called with nested braces, one inner pair per property; an empty list gives a set without
// properties, which a test uses to show that missing keys change nothing.
ComPtr<IPropertySet> Options(std::initializer_list<std::pair<const wchar_t*, Variant>> values) {
  ComPtr<IPropertySet> set = CreateAs<IPropertySet>(CLSID_PropertySet);
  for (const auto& [name, value] : values) set->SetProperty(BString(name), value);
  return set;
}

// The type tag is set by hand so that the value is a real VT_BOOL. Variant(LONG(1)) carries an
// integer type instead, which SetOptions ignores for a boolean option.
Variant Bool(VARIANT_BOOL value) {
  Variant v;
  v.vt = VT_BOOL;
  v.boolVal = value;
  return v;
}

// The result of GetProperty is not looked at: with a null set or an absent name the fresh Variant
// comes back as VT_EMPTY, which is what the tests compare against.
Variant Get(IPropertySet* set, const wchar_t* name) {
  Variant value;
  if (set) set->GetProperty(BString(name), &value);
  return value;
}

TEST(SerializerOptions, FreshSerializer) {
  JSONSerializerRendix serializer;
  EXPECT_EQ(3, serializer.PortalVersionMajor());
  EXPECT_EQ(8, serializer.PortalVersionMinor());
  EXPECT_EQ(0, serializer.outputMode);
  EXPECT_FALSE(serializer.wroteCIMSymbols);
  EXPECT_TRUE(serializer.TargetCimVersion().IsEmpty());
  EXPECT_FALSE(serializer.WriteCimSymbols());
}

// The major and minor numbers are what the getters return after the call. For a refused text they
// are the starting 3 and 8, so those rows also show that a failed call leaves the version alone.
struct VersionCase {
  const wchar_t* text;
  HRESULT result;
  LONG major, minor;
};

class PortalVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(PortalVersionTest, Parsed) {
  const VersionCase& c = GetParam();
  JSONSerializerRendix serializer;
  // A null case text is passed on as a null pointer, not as an empty string; the table has a
  // separate row for each.
  BString text(c.text);
  EXPECT_EQ(c.result, serializer.SetPortalVersion(c.text ? text : nullptr));
  EXPECT_EQ(c.major, serializer.PortalVersionMajor());
  EXPECT_EQ(c.minor, serializer.PortalVersionMinor());
}

// A dot is required, so "7" is refused, but either side of it may be empty or not numeric and then
// counts as 0: "9." gives 9 and 0, "x.y" gives 0 and 0. Anything after a second dot is ignored,
// and a leading space and a minus sign are accepted. Parts must fit 32 bits: 2147483648 is one too
// many, while the lowest value passes. That value is written as -2147483647 - 1 because the
// literal 2147483648 does not fit a 32-bit integer before it is negated.
const VersionCase kVersions[] = {
    {L"10.3", S_OK, 10, 3},           {L"11.2.1", S_OK, 11, 2},        {L"9.", S_OK, 9, 0},
    {L".5", S_OK, 0, 5},              {L"7.1", S_OK, 7, 1},            {L"x.y", S_OK, 0, 0},
    {L" 12.-1", S_OK, 12, -1},        {L"7", E_INVALIDARG, 3, 8},      {L"", E_INVALIDARG, 3, 8},
    {nullptr, E_INVALIDARG, 3, 8},    {L"99999999999.1", E_INVALIDARG, 3, 8},
    {L"1.2147483648", E_INVALIDARG, 3, 8},
    {L"2147483647.-2147483648", S_OK, 2147483647, -2147483647 - 1},
};

INSTANTIATE_TEST_SUITE_P(Versions, PortalVersionTest, ::testing::ValuesIn(kVersions));

TEST(SerializerOptions, SetOptionsReadsOnlyTheirTypes) {
  // One serializer is used for every step, so each check sees the state left by the calls before
  // it.
  JSONSerializerRendix serializer;
  EXPECT_EQ(E_POINTER, serializer.SetOptions(nullptr));
  // A number is no version text; an integer is no VARIANT_BOOL.
  EXPECT_EQ(S_OK, serializer.SetOptions(Options({{L"TARGETCIMVERSION", Variant(LONG(3))},
                                                 {L"WriteCIMSybolsToWebmaps", Variant(LONG(1))}})));
  EXPECT_TRUE(serializer.TargetCimVersion().IsEmpty());
  EXPECT_FALSE(serializer.WriteCimSymbols());
  EXPECT_EQ(S_OK, serializer.SetOptions(Options({{L"TARGETCIMVERSION", Variant(L"2.9.0")},
                                                 {L"WriteCIMSybolsToWebmaps", Bool(VARIANT_TRUE)}})));
  EXPECT_EQ(std::wstring(L"2.9.0"), serializer.TargetCimVersion().c_str());
  EXPECT_TRUE(serializer.WriteCimSymbols());
  // A later set without the keys keeps them.
  EXPECT_EQ(S_OK, serializer.SetOptions(Options({})));
  EXPECT_EQ(std::wstring(L"2.9.0"), serializer.TargetCimVersion().c_str());
  EXPECT_TRUE(serializer.WriteCimSymbols());
}

TEST(SerializerOptions, DefaultAdvancedSetIsBuiltOnce) {
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> json = CreateJSONObject();
  ComPtr<IPropertySet> none;
  // A null JSON object gives S_FALSE and no set.
  EXPECT_EQ(S_FALSE, serializer.GetAdvancedSymbolSerializationOptions(nullptr, none.GetAddressOf()));
  EXPECT_FALSE(none);
  ComPtr<IPropertySet> first, second;
  EXPECT_EQ(S_OK, serializer.GetAdvancedSymbolSerializationOptions(json, first.GetAddressOf()));
  ASSERT_TRUE(first);
  // Only the type is checked: each of the four names must be present as a boolean, whatever its
  // value.
  for (const wchar_t* name : {L"densifyCurves", L"vectorizeCharacterMarker", L"convertColorsToRGB", L"SkipSpatialRef"})
    EXPECT_EQ(VT_BOOL, Get(first, name).vt) << ole::ToUtf8(name);
  // No target version was set when the default set was built, so it has no translator.
  EXPECT_EQ(VT_EMPTY, Get(first, L"Translator").vt);
  // Options given afterwards do not rebuild it.
  serializer.SetOptions(Options({{L"TARGETCIMVERSION", Variant(L"2.9.0")}}));
  EXPECT_EQ(S_OK, serializer.GetAdvancedSymbolSerializationOptions(json, second.GetAddressOf()));
  // Comparing pointers shows that the second request returns the kept object, not an equal new
  // one.
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(VT_EMPTY, Get(second, L"Translator").vt);
}

TEST(SerializerOptions, SuppliedSetReceivesTranslatorOnce) {
  ComPtr<IPropertySet> supplied = Options({{L"custom", Variant(LONG(5))}});
  JSONSerializerRendix serializer;
  // The options have to be given before the first request, because that is when the supplied set
  // is adopted and receives the translator.
  serializer.SetOptions(Options({{L"TARGETCIMVERSION", Variant(L"2.9.0")},
                                 {L"ADVANCEDSYMBOLJSONSERIALIZATIONPROPERTY", Variant(supplied.get())}}));
  ComPtr<IJSONObject> json = CreateJSONObject();
  ComPtr<IPropertySet> first, second;
  serializer.GetAdvancedSymbolSerializationOptions(json, first.GetAddressOf());
  serializer.GetAdvancedSymbolSerializationOptions(json, second.GetAddressOf());
  // The caller's own set is changed and used.
  EXPECT_EQ(supplied.get(), first.get());
  EXPECT_EQ(supplied.get(), second.get());
  Variant translator = Get(supplied, L"Translator");
  // The type must be confirmed before punkVal is read, since a VARIANT keeps its value in a union.
  ASSERT_EQ(VT_UNKNOWN, translator.vt);
  ComPtr<ICIMJSONTranslator> prepared = ComPtr<IUnknown>(translator.punkVal).As<ICIMJSONTranslator>();
  ASSERT_TRUE(prepared);
  BString version;
  prepared->get_TargetVersion(version.Out());
  EXPECT_EQ(std::wstring(L"2.9.0"), version.c_str());
  // The version is written into the supplied set as well, beside the translator.
  EXPECT_EQ(std::wstring(L"2.9.0"), Get(supplied, L"TARGETCIMVERSION").bstrVal);
}

TEST(SerializerOptions, SuppliedObjectThatIsNoSetGivesNothing) {
  JSONSerializerRendix serializer;
  // A JSON object can travel in the Variant as an interface pointer but is no IPropertySet. The
  // request then returns S_FALSE, and no default set is built in its place.
  ComPtr<IJSONObject> notASet = CreateJSONObject();
  serializer.SetOptions(Options({{L"ADVANCEDSYMBOLJSONSERIALIZATIONPROPERTY", Variant(notASet.get())}}));
  ComPtr<IPropertySet> options;
  EXPECT_EQ(S_FALSE, serializer.GetAdvancedSymbolSerializationOptions(CreateJSONObject(), options.GetAddressOf()));
  EXPECT_FALSE(options);
}

// A property set that cannot name its properties: writing one throws E_OUTOFMEMORY, as
// the default option set's builder does when a name cannot be allocated.
class NamelessPropertySet final : public QzObject<IPropertySet> {
 public:
  HRESULT get_Count(LONG* count) override { return *count = 0, S_OK; }
  HRESULT GetProperty(BSTR, VARIANT*) override { return E_FAIL; }
  HRESULT GetProperties(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  // What is thrown is a bare HRESULT, not a std::exception, so only a handler for that type, or a
  // catch-all, turns it into a return value.
  HRESULT SetProperty(BSTR, VARIANT) override { throw HRESULT(E_OUTOFMEMORY); }
  HRESULT SetProperties(VARIANT, VARIANT) override { throw HRESULT(E_OUTOFMEMORY); }
  HRESULT IsEqual(IPropertySet*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetAllProperties(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT RemoveProperty(BSTR) override { return E_FAIL; }
};

// While alive, new property sets are nameless ones; afterwards they are copies of a
// fresh one (the registry cannot hand back the original factory).
class NamelessPropertySets {
 public:
  // The prototype has to be created before the class is registered anew; afterwards CreateAs would
  // yield a nameless set, and there would be no working one left to clone when the guard ends.
  NamelessPropertySets() : prototype_(CreateAs<IClone>(CLSID_PropertySet)) { Register(true); }
  ~NamelessPropertySets() { Register(false); }

 private:
  void Register(bool nameless) {
    // The lambda captures a local copy of the pointer rather than this, because the registration
    // made by the destructor stays in use after the guard object is gone.
    ComPtr<IClone> prototype = prototype_;
    QzRegisterClass(CLSID_PropertySet, L"PropertySet", [nameless, prototype](IUnknown*, REFIID iid, void** out) -> HRESULT {
      if (nameless) return QzCreateObjectOf<NamelessPropertySet>(nullptr, iid, out);
      // Each request gets its own clone, so properties set on one object do not show up in the
      // next. QueryInterface gives the caller a reference of its own before copy lets go of the
      // clone.
      ComPtr<IClone> copy;
      HRESULT hr = prototype->Clone(copy.GetAddressOf());
      return FAILED(hr) ? hr : copy->QueryInterface(iid, out);
    });
  }
  ComPtr<IClone> prototype_;
};

TEST(SerializerOptions, OutOfMemoryIsReturnedNotThrown) {
  JSONSerializerRendix serializer;
  ComPtr<IPropertySet> options;
  {
    // The inner scope ends the guard before the second request, so that one finds a working
    // PropertySet class again.
    NamelessPropertySets failing;
    // Starts as S_OK, so the E_OUTOFMEMORY check can pass only if the call returned that code and
    // did not throw before the assignment.
    HRESULT hr = S_OK;
    EXPECT_NO_THROW(hr = serializer.GetAdvancedSymbolSerializationOptions(CreateJSONObject(), options.GetAddressOf()));
    EXPECT_EQ(E_OUTOFMEMORY, hr);
    EXPECT_FALSE(options);
  }
  // Nothing was kept: the next call builds the set.
  EXPECT_EQ(S_OK, serializer.GetAdvancedSymbolSerializationOptions(CreateJSONObject(), options.GetAddressOf()));
  EXPECT_TRUE(options);
}

}  // namespace
}  // namespace ovra
