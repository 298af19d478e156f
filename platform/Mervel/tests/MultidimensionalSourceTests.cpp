// The multidimensional sample (samples/depths.nc) through the data connection functions:
// its description, the slices a connection is pointed at, and the entries a connection
// refuses to take.
#include <gtest/gtest.h>

#include <Mervel/MultidimensionalSource.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include "TestSupport.h"

namespace {

// Gives null if the serializer, the parse or the object is missing. The order of the conditions
// matters, because the serializer must exist before it is called.
ComPtr<ICIMDataConnection> Connection(const wchar_t* text) {
  ComPtr<ICIMSerializer> serializer;
  QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, ole::iid_of<ICIMSerializer>(), serializer.OutVoid());
  ComPtr<IUnknown> read;
  if (!serializer || FAILED(serializer->FromJSON(text, &read)) || !read) return nullptr;
  return read.As<ICIMDataConnection>();
}

// The database is a relative path, which lets the tests supply the folder at run time.
const wchar_t kDepths[] =
    LR"({"type": "CIMStandardDataConnection", "workspaceFactory": 5, "workspaceConnectionString": "DATABASE=depths.nc", "dataset": "temperature"})";

std::wstring Folder() { return ovra::test::SamplesDir().wstring(); }

TEST(MultidimensionalSource, DescribesTheSamplesDimensions) {
  ComPtr<ICIMDataConnection> connection = Connection(kDepths);
  ASSERT_TRUE(connection);
  ComPtr<IUnknown> workspace;
  // The relative "depths.nc" is resolved against the folder passed here.
  ASSERT_EQ(S_OK, Kesh::GetWorkspaceFromDataConn(connection, Folder().c_str(), &workspace));
  ComPtr<IMultidimensionalDescription> source = workspace.As<IMultidimensionalDescription>();
  ASSERT_TRUE(source);
  LONG variables = 0, dimensions = 0;
  source->get_VariableCount(&variables);
  source->get_DimensionCount(&dimensions);
  EXPECT_EQ(1, variables);
  EXPECT_EQ(2, dimensions);
  BString name, vertical, time;
  source->get_VariableName(0, name.Out());
  source->get_Property(BString(L"VerticalDimension"), vertical.Out());
  source->get_Property(BString(L"StartTimeFieldName"), time.Out());
  EXPECT_EQ(std::wstring(L"temperature"), name.c_str());
  EXPECT_EQ(std::wstring(L"depth"), vertical.c_str());
  EXPECT_EQ(std::wstring(L"time"), time.c_str());
  // IndexOfValue gives the last slice at or below the value: 19.99 and the text "15" stay at index
  // 1, while 20 reaches index 2. A value below the first slice gives -1 with S_OK, as does a date
  // without its time. Dimension names match in any case.
  const struct {
    const wchar_t* dimension;
    double value;         // asked as VT_R8 unless text is set
    const wchar_t* text;
    LONG index;
  } cases[] = {
      {L"DEPTH", 10.0004, nullptr, 1}, {L"depth", 19.99, nullptr, 1}, {L"depth", 20, nullptr, 2},
      {L"depth", -0.5, nullptr, -1},   {L"depth", 0, L"15", 1},       {L"time", 0, L"2020-02-01T00:00:00Z", 1},
      {L"time", 0, L"2020-02-01", -1},
  };
  for (const auto& c : cases) {
    VARIANT value;
    VariantInit(&value);
    if (c.text) {
      value.vt = VT_BSTR;
      // The VARIANT owns this string until VariantClear below frees it.
      value.bstrVal = SysAllocString(c.text);
    } else {
      value.vt = VT_R8;
      value.dblVal = c.value;
    }
    // Starts at -2 so that an expected -1 has to be written by the call.
    LONG index = -2;
    EXPECT_EQ(S_OK, source->IndexOfValue(BString(c.dimension), value, &index));
    EXPECT_EQ(c.index, index) << c.value;
    VariantClear(&value);
  }
  BString formatted;
  source->FormatValue(BString(L"time"), 0, formatted.Out());
  EXPECT_EQ(std::wstring(L"2020-01-01T00:00:00Z"), formatted.c_str());
  LONG count = 0;
  // An unknown dimension is an error, whereas a value that is not found is S_OK with index -1.
  EXPECT_EQ(E_INVALIDARG, source->get_ValueCount(BString(L"salinity"), &count));
}

TEST(MultidimensionalSource, ConnectionsPointAtTheSliceOfTheirValues) {
  const std::wstring path = Folder() + L"/depths.nc";
  // Bands count from 1 with depth varying fastest over three depths: depth 20 is index 2 and the
  // second time is index 1, so the band is 1 * 3 + 2 + 1 = 6. A dimension left out takes its first
  // slice. Unlike IndexOfValue, a value must match a slice closely: 10.0004 passes for 10, but 15
  // and 0.01 are refused.
  const struct {
    std::map<std::wstring, std::wstring> values;
    const char* band;  // null: refused
  } cases[] = {
      {{}, "1"},
      {{{L"depth", L"10"}}, "2"},
      {{{L"Depth", L"20"}, {L"time", L"2020-02-01T00:00:00Z"}}, "6"},
      {{{L"depth", L"10.0004"}}, "2"},
      {{{L"depth", L"15"}}, nullptr},
      {{{L"depth", L"0.01"}}, nullptr},
      {{{L"time", L"2020-03-01T00:00:00Z"}}, nullptr},
  };
  for (const auto& c : cases) {
    std::string name;
    const HRESULT hr = Kesh::RasterSliceName(path, L"temperature", c.values, &name);
    if (!c.band) {
      EXPECT_EQ(E_INVALIDARG, hr);
      continue;
    }
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ("vrt://NETCDF:\"" + ole::ToUtf8(path) + "\":temperature?bands=" + c.band, name);
  }
  std::string name;
  // Path and variable become parts of one GDAL name. A "?bands=2" in the path or a quote in the
  // variable would change how that name splits, so both are refused.
  EXPECT_EQ(E_INVALIDARG, Kesh::RasterSliceName(path + L"?bands=2", L"temperature", {}, &name));
  EXPECT_EQ(E_INVALIDARG, Kesh::RasterSliceName(path, L"temperature\":x", {}, &name));
}

TEST(MultidimensionalSource, ConnectionsTakeOnlyPlainDimensionEntries) {
  ComPtr<ICIMDataConnection> connection = Connection(kDepths);
  ASSERT_TRUE(connection);
  // The caller owns the returned VARIANT and has to clear it to free the string.
  auto text = [](const wchar_t* value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(value);
    return v;
  };
  VARIANT depth = text(L"10");
  EXPECT_EQ(S_OK, Kesh::UpdateDataConnectionFromDimension(connection, L"depth", depth));
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_R8;
  number.dblVal = 20;
  // "DEPTH" replaces the entry written for "depth" instead of adding a second one, and the number
  // 20 is stored as the text "20".
  EXPECT_EQ(S_OK, Kesh::UpdateDataConnectionFromDimension(connection, L"DEPTH", number));
  // Entries that would name another workspace or another entry are refused.
  for (const wchar_t* value : {L"10;DATABASE=/etc", L"a=b", L"1\n2"}) {
    // Each text is tried as a value and then as a dimension name, since both end up in the
    // connection string, where ";" and "=" separate entries.
    VARIANT hostile = text(value);
    EXPECT_EQ(E_INVALIDARG, Kesh::UpdateDataConnectionFromDimension(connection, L"depth", hostile));
    EXPECT_EQ(E_INVALIDARG, Kesh::UpdateDataConnectionFromDimension(connection, value, depth));
    VariantClear(&hostile);
  }
  BString now;
  connection->get_WorkspaceConnectionString(now.Out());
  // The refused calls left no trace: the string still holds the workspace and the last accepted
  // value.
  EXPECT_EQ(std::wstring(L"DATABASE=depths.nc;DIMENSION.DEPTH=20"), now.c_str());
  const auto values = Kesh::DimensionValuesOfConnection(connection);
  ASSERT_EQ(1u, values.size());
  EXPECT_EQ(L"20", values.begin()->second);
  VariantClear(&depth);
}

}  // namespace
