#include <string>

#include <gtest/gtest.h>

#include <Qzbase/QzObject.h>

#include "frame/TypedCreators.h"

#include <Qzbase/BString.h>

namespace {

// A registered class that answers IStream only by name of IUnknown: creation works,
// the interface does not.
class Plain final : public QzObject<IClone> {
 public:
  static int alive;
  Plain() { ++alive; }
  ~Plain() override { --alive; }
  HRESULT Clone(IClone** copy) override {
    *copy = new Plain();
    return S_OK;
  }
  HRESULT Assign(IClone*) override { return S_OK; }
  HRESULT IsEqual(IClone*, VARIANT_BOOL*) override { return S_OK; }
  HRESULT IsIdentical(IClone*, VARIANT_BOOL*) override { return S_OK; }
};
int Plain::alive = 0;

// A member whose class is registered hands out the interface it names; a member whose
// class is missing fails cleanly.
TEST(TypedCreators, EveryMemberCreatesItsInterfaceOrFailsCleanly) {
  size_t count = 0;
  const ovra::TypedCreatorInfo* table = ovra::TypedCreatorTable(&count);
  EXPECT_GT(count, 100u);
  for (size_t i = 0; i < count; ++i) {
    const bool registered = QzIsClassRegistered(table[i].clsid);
    IUnknown* out = reinterpret_cast<IUnknown*>(1);
    HRESULT hr = ovra::CreateByClassId(table[i].clsid, table[i].iid, reinterpret_cast<void**>(&out));
    std::string what = std::string("member ") + std::to_string(i) + " " + table[i].name;
    if (registered) {
      EXPECT_EQ(hr, S_OK) << what;
      ASSERT_NE(out, nullptr) << what;
      out->Release();
    } else {
      EXPECT_EQ(hr, REGDB_E_CLASSNOTREG) << what;
      EXPECT_EQ(out, nullptr) << what;
    }
  }
}

TEST(TypedCreators, RegisteredClassAndMissingInterface) {
  const CLSID clsid = OLE_GUID("{ABCDEF01-0000-0000-0000-000000000001}");
  EXPECT_FALSE(ovra::CreateAs<IClone>(clsid));
  QzRegisterClass(clsid, L"Plain", &QzCreateObjectOf<Plain>);
  ComPtr<IClone> clone = ovra::CreateAs<IClone>(clsid);
  ASSERT_TRUE(clone);
  EXPECT_EQ(Plain::alive, 1);

  // HRESULT form: the old object is released first, also when the new creation fails.
  ComPtr<IStream> stream;
  EXPECT_EQ(ovra::TryCreateAsStream(stream, clsid), E_NOINTERFACE);
  EXPECT_FALSE(stream);
  EXPECT_FALSE(ovra::CreateAsStream(clsid));
  EXPECT_EQ(Plain::alive, 1);
  ComPtr<IClone> held = clone;
  EXPECT_EQ(ovra::TryCreateAs<IClone>(held, OLE_GUID("{ABCDEF01-0000-0000-0000-000000000002}")), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(held);

  // Copy helpers.
  IStream* copyAsStream = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(ovra::CopyAs<IStream>(nullptr, &copyAsStream), S_OK);
  EXPECT_EQ(copyAsStream, nullptr);
  IClone* copy = nullptr;
  EXPECT_EQ(ovra::CopyAs<IClone>(clone, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Plain::alive, 2);
  copy->Release();
  struct NoClone : IUnknown {
    HRESULT QueryInterface(REFIID, void** out) override {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
  } noClone;
  EXPECT_EQ(ovra::CopyAs<IClone>(&noClone, &copy), E_NOINTERFACE);
  clone = nullptr;
  EXPECT_EQ(Plain::alive, 0);
  QzUnregisterClass(clsid);
}

// Each named creator of a platform class gives a fresh object answering its interface.
TEST(TypedCreators, NamedCreatorsAnswerTheirInterfaces) {
  using Maker = ComPtr<IUnknown> (*)();
  const struct {
    const char* name;
    Maker make;
    IID iid;
  } cases[] = {
      {"CreatePoint", [] { return ComPtr<IUnknown>(ovra::CreatePoint()); }, IID_IPoint},
      {"CreateUID", [] { return ComPtr<IUnknown>(ovra::CreateUID()); }, IID_IUID},
      {"CreatePngExportObject", [] { return ComPtr<IUnknown>(ovra::CreatePngExportObject()); }, IID_IKRGImageEncoderProperties},
      {"CreateEmfExportObject", [] { return ComPtr<IUnknown>(ovra::CreateEmfExportObject()); }, IID_IKRGImageEncoderProperties},
      {"CreateJpegExportObject", [] { return ComPtr<IUnknown>(ovra::CreateJpegExportObject()); }, IID_IKRGExportJPEG},
      {"CreateTiffExportObject", [] { return ComPtr<IUnknown>(ovra::CreateTiffExportObject()); }, IID_IKRGExportTIFF},
      {"CreateGifExportObject", [] { return ComPtr<IUnknown>(ovra::CreateGifExportObject()); }, IID_IKRGExportGIF},
      {"CreateXMLStream", [] { return ComPtr<IUnknown>(ovra::CreateXMLStream()); }, IID_IStream},
      {"CreateXMLReader", [] { return ComPtr<IUnknown>(ovra::CreateXMLReader()); }, IID_IXMLElementReader},
      {"CreateXMLSerializer", [] { return ComPtr<IUnknown>(ovra::CreateXMLSerializer()); }, IID_IXMLSerializer},
      {"CreateTimeReferenceFactory", [] { return ComPtr<IUnknown>(ovra::CreateTimeReferenceFactory()); }, IID_ITimeZoneFactory},
      {"CreateTimeInstantValue", [] { return ComPtr<IUnknown>(ovra::CreateTimeInstantValue()); }, IID_ITimeInstant},
      {"CreateFeatureTableDescription", [] { return ComPtr<IUnknown>(ovra::CreateFeatureTableDescription()); }, IID_ICIMDisplayTableDefinition},
      {"CreateLabelClassList", [] { return ComPtr<IUnknown>(ovra::CreateLabelClassList()); }, IID_IArrayOfCIMLabelClass},
      {"CreateRelationshipFactory", [] { return ComPtr<IUnknown>(ovra::CreateRelationshipFactory()); }, IID_IMemoryRelationshipClassFactory},
      {"CreateJoinFactory", [] { return ComPtr<IUnknown>(ovra::CreateJoinFactory()); }, IID_IRelQueryTableFactory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IUnknown> first = c.make(), second = c.make();
    ASSERT_TRUE(first);
    EXPECT_NE(first.get(), second.get());
    ComPtr<IUnknown> answer;
    EXPECT_EQ(S_OK, first->QueryInterface(c.iid, answer.OutVoid()));
    EXPECT_TRUE(answer);
  }
}

// The id setter, the duration, the mixed export's settings and the link entry list do
// what their callers ask of them.
TEST(TypedCreators, IdSetterDurationMixedSettingsAndLinkList) {
  ComPtr<IUID> uid = ovra::CreateUID();
  ComPtr<IUIDSet> setter = ovra::QueryClassIDSetter(uid);
  ASSERT_TRUE(setter);
  ASSERT_EQ(S_OK, setter->SetGUID(KRG::CLSID_ExportPNG, 0));
  VARIANT value;
  VariantInit(&value);
  ASSERT_EQ(S_OK, uid->get_Value(&value));
  ASSERT_EQ(VT_BSTR, value.vt);
  GUID back{};
  ASSERT_EQ(S_OK, CLSIDFromString(value.bstrVal, &back));
  EXPECT_TRUE(back == KRG::CLSID_ExportPNG);
  VariantClear(&value);
  EXPECT_FALSE(ovra::QueryClassIDSetter(nullptr));
  EXPECT_FALSE(ovra::QueryClassIDSetter(ComPtr<IUnknown>(ovra::CreatePoint())));

  // A new duration is zero; set from hours it moves a time back by them.
  ComPtr<ITimeDuration> duration = ovra::CreateTimeDuration();
  ASSERT_TRUE(duration);
  LONGLONG micro = -1;
  ASSERT_EQ(S_OK, duration->get_Microseconds(&micro));
  EXPECT_EQ(0, micro);
  ComPtr<ITime> time = ovra::CreateTime();
  ASSERT_TRUE(time);
  ASSERT_EQ(S_OK, time->SetDateTime(2000, 3, 1, 6, 0, 0, 0));
  ASSERT_EQ(S_OK, duration->SetFromHours(30));
  ASSERT_EQ(S_OK, duration->SubtractFrom(time));
  BString text;
  ASSERT_EQ(S_OK, time->get_Text(text.Out()));
  EXPECT_EQ(std::wstring(L"2000-02-29T00:00:00"), std::wstring(text.c_str()));

  // The mixed export's mode is reached through its settings; other exports have none.
  ComPtr<IKRGExport> mixed;
  ASSERT_EQ(S_OK, ovra::CreateExportObjectByClassId(mixed, KRG::CLSID_ExportMixed));
  ComPtr<IKRGExportMixed> settings;
  ovra::QueryMixedExportSettings(settings, mixed);
  ASSERT_TRUE(settings);
  ASSERT_EQ(S_OK, settings->put_Mode(1));
  KRG::ExportSettings read;
  ASSERT_EQ(S_OK, KRG::ReadExportSettings(mixed, &read));
  EXPECT_EQ(1, read.mixedMode);
  ovra::QueryMixedExportSettings(settings, ovra::CreatePngExportObject());
  EXPECT_FALSE(settings);
  ovra::QueryMixedExportSettings(settings, nullptr);
  EXPECT_FALSE(settings);

  ComPtr<IArrayOfCIMLinkEntry> links = ovra::CreateLinkEntryList(), other = ovra::CreateLinkEntryList();
  ASSERT_TRUE(links && other);
  EXPECT_NE(links.get(), other.get());
  LONG count = -1;
  ASSERT_EQ(S_OK, links->get_Count(&count));
  EXPECT_EQ(0, count);
  ComPtr<ICIMLinkEntry> entry = ovra::CreateAs<ICIMLinkEntry>(CLSID_CIMLinkEntry);
  ASSERT_TRUE(entry);
  ASSERT_EQ(S_OK, links->Add(entry));
  ComPtr<ICIMLinkEntry> item;
  links->get_Count(&count);
  EXPECT_EQ(1, count);
  ASSERT_EQ(S_OK, links->get_Item(0, &item));
  EXPECT_EQ(entry.get(), item.get());
}

TEST(TypedCreators, ExportObjectsByClassIdAndCopies) {
  // By class id: the export interface of the format's class, null and the failure otherwise.
  ComPtr<IKRGExport> exporter;
  ASSERT_EQ(S_OK, ovra::CreateExportObjectByClassId(exporter, KRG::CLSID_ExportTIFF));
  GUID format{};
  ASSERT_EQ(S_OK, exporter->get_FormatID(&format));
  EXPECT_TRUE(format == KRG::CLSID_ExportTIFF);
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            ovra::CreateExportObjectByClassId(exporter, OLE_GUID("{ABCDEF01-0000-0000-0000-000000000003}")));
  EXPECT_FALSE(exporter);
  ovra::QueryExportInterface(exporter, ovra::CreateGifExportObject());
  EXPECT_TRUE(exporter);
  ovra::QueryExportInterface(exporter, ovra::CreatePoint());
  EXPECT_FALSE(exporter);
  exporter = ovra::CreatePngExportObject();
  ovra::QueryExportInterface(exporter, nullptr);
  EXPECT_FALSE(exporter);

  // Envelope copies are independent objects with the same corners.
  ComPtr<IEnvelope> envelope = ovra::CreateAs<IEnvelope>(formix::CLSID_Envelope);
  ASSERT_TRUE(envelope);
  ASSERT_EQ(S_OK, envelope->PutCoords(1, 2, 3, 4));
  ComPtr<IEnvelope> copy;
  ASSERT_EQ(S_OK, ovra::CopyEnvelope(envelope, &copy));
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), envelope.get());
  ASSERT_EQ(S_OK, envelope->PutCoords(0, 0, 9, 9));
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  ASSERT_EQ(S_OK, copy->QueryCoords(&xmin, &ymin, &xmax, &ymax));
  EXPECT_EQ(1.0, xmin);
  EXPECT_EQ(4.0, ymax);
  EXPECT_EQ(S_OK, ovra::CopyEnvelope(nullptr, &copy));
  EXPECT_FALSE(copy);

  // A field's copy keeps its name; a fields collection has no copy interface.
  ComPtr<IFieldEdit> field = ovra::CreateAs<IFieldEdit>(tabulon::CLSID_Field);
  ASSERT_TRUE(field);
  ASSERT_EQ(S_OK, field->put_Name(BString(L"POP")));
  ComPtr<IField> fieldCopy;
  ASSERT_EQ(S_OK, ovra::CopyFields(field, &fieldCopy));
  ASSERT_TRUE(fieldCopy);
  BString name;
  ASSERT_EQ(S_OK, fieldCopy->get_Name(&name));
  EXPECT_EQ(L"POP", name.str());
  EXPECT_EQ(E_NOINTERFACE, ovra::CopyFields(ovra::CreateAs<IFields>(tabulon::CLSID_Fields), &fieldCopy));
  EXPECT_FALSE(fieldCopy);
}

}  // namespace
