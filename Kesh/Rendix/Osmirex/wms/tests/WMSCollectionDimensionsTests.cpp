// The Dimension elements of an item collection when its value counts fail or are empty.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/ItemCollection.h>
#include <Mervel/MultidimensionalSource.h>
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

#include "wms/WMSLayerTree.h"

namespace {

// One dimension "depth" with two values; its count answers `countResult`/`count`.
class OneDimension final : public QzObject<IItemCollection, IMultidimensionalIndexing> {
 public:
  // The first two arguments set what get_AttributeValueCount answers; indexed sets what
  // get_IndexMode reports for the dimension.
  OneDimension(HRESULT countResult, LONG count, bool indexed)
      : countResult_(countResult), count_(count), indexed_(indexed) {}
  // No elevation field is named, so depth has to land among the other dimensions and the elevation
  // text stays empty.
  HRESULT get_ElevationField(BSTR* name) override {
    *name = nullptr;
    return S_FALSE;
  }
  HRESULT get_AttributeCount(LONG* count) override {
    *count = 1;
    return S_OK;
  }
  HRESULT get_AttributeName(LONG, BSTR* name) override {
    *name = SysAllocString(L"depth");
    return S_OK;
  }
  // No property has a value, which is why the expected elements carry empty units.
  HRESULT get_AttributeProperty(BSTR, BSTR, VARIANT* value) override {
    VariantInit(value);
    return S_FALSE;
  }
  HRESULT get_AttributeValueCount(BSTR, LONG* count) override {
    if (FAILED(countResult_)) return countResult_;  // the out-value is left as it was
    *count = count_;
    return countResult_;
  }
  // Index 0 gives 10 and index 1 gives 20, hence the expected list 10,20.
  HRESULT FormatAttributeValue(BSTR, LONG index, BSTR* text) override {
    *text = SysAllocString(std::to_wstring(10 * (index + 1)).c_str());
    return S_OK;
  }
  HRESULT get_CurrentValue(BSTR, VARIANT_BOOL, VARIANT* value) override {
    VariantInit(value);
    return S_FALSE;
  }
  HRESULT get_Catalog(IUnknown** catalog) override {
    *catalog = nullptr;
    return E_NOTIMPL;
  }
  HRESULT get_IndexMode(BSTR, VARIANT_BOOL* mode) override {
    *mode = indexed_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  HRESULT countResult_;
  LONG count_;
  bool indexed_;
};

// An indexed dimension is written as first/last/step, so two values give 0/1/1. A count of 0 would
// make that 0/-1/1, so the indexed form is left out, while the listed form stays as an empty
// element. A failed or negative count leaves out both.
TEST(WMSCollectionDimensions, ADimensionWhoseValuesCannotBeCountedIsLeftOut) {
  struct Case {
    HRESULT countResult;
    LONG count;
    bool indexed;
    const wchar_t* expected;  // the 1.3.0 element, empty: none
  };
  const Case cases[] = {
      {S_OK, 2, false, L"<Dimension name=\"depth\" units=\"\">10,20</Dimension>"},
      {S_OK, 2, true, L"<Dimension name=\"depth\" units=\"\">0/1/1</Dimension>"},
      {E_FAIL, 2, false, L""},
      {E_FAIL, 2, true, L""},  // not "0/-1/1" from an unread count
      {S_OK, 0, true, L""},
      {S_OK, 0, false, L"<Dimension name=\"depth\" units=\"\"></Dimension>"},
      {S_OK, -3, false, L""},
  };
  for (const Case& c : cases) {
    ComPtr<IItemCollection> collection =
        QzMakeObject<OneDimension, IItemCollection>(c.countResult, c.count, c.indexed);
    ASSERT_TRUE(collection);
    std::wstring elevation, others, extents;
    // 130 selects the 1.3.0 form, where the values stand inside the Dimension element itself.
    ovra::WriteCollectionDimensions(collection.get(), 130, L"", &elevation, &others, &extents);
    EXPECT_EQ(c.expected, others) << std::hex << c.countResult << " " << c.count << " " << c.indexed;
    EXPECT_TRUE(elevation.empty());
  }
}

}  // namespace
