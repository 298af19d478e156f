#include "TestData.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <Qzbase/ClassRegistry.h>

#include "Tabulon/ClassIds.h"

std::string SamplePath() {
  const char* env = std::getenv("OVRA_SAMPLES");
  std::string dir = env && *env ? env : TABULON_SAMPLES_DIR;
  return dir + "/naturalearth.gpkg";
}

ComPtr<IWorkspace> OpenSample() {
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  ComPtr<IWorkspace> ws;
  EXPECT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8(SamplePath())), &ws));
  return ws;
}

ComPtr<ITable> OpenCountries() {
  ComPtr<ITable> table;
  EXPECT_EQ(S_OK, OpenSample()->OpenTable(BString(L"countries"), &table));
  return table;
}

std::wstring LastError() {
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, &info);
  BString text;
  if (info) info->GetDescription(&text);
  return text.str();
}
