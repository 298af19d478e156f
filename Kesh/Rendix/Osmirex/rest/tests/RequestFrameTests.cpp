/*
 * Checks the steps that surround a REST request: choosing the metering name, finding the instance
 * that serves it, clearing the thread's error info, parsing the operation input and applying a
 * requested CIM version for the life of a scope. The tests call these functions directly, without
 * dispatching a request. Where a table of cases shares one service object, the field under test is
 * set again on every pass, because the functions leave their result on the service.
 */
#include <gtest/gtest.h>

#include <Qzbase/PropertySet.h>
#include <Qzbase/String.h>
#include <Qzbase/XmlNamespaceUtil.h>

#include "RESTTestSupport.h"
#include "rest/CimVersionScope.h"
#include "rest/RequestFrame.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

TEST(RequestFrame, MeteringNameFollowsTheRequestProperties) {
  struct Case {
    const wchar_t* properties;  // null: no request properties
    const wchar_t* expected;
  } cases[] = {
      {L"{}", L"root"},
      {L"{\"disableMetering\": false}", L"root"},
      {L"{\"disableMetering\": true}", L"before"},
      {L"{\"disableMetering\": \"true\"}", L"root"},  // a member of another kind counts as absent
      {nullptr, L"before"},
  };
  // ServiceOf gives a plain pointer, so object has to stay in scope for as long as service is
  // used.
  ComPtr<IUnknown> object = NewServiceObject();
  Osmirex* service = ServiceOf(object);
  for (const Case& c : cases) {
    // The name is reset on every pass: the third case expects "before" and would otherwise still
    // see the "root" written by the second.
    service->MeteringOperationName = BString(L"before");
    ComPtr<IJSONObject> properties = c.properties ? JsonOf(c.properties) : nullptr;
    SetMeteringName(service, properties, L"root");
    EXPECT_EQ(std::wstring(c.expected), service->MeteringOperationName.str()) << String(c.expected).ToUtf8();
  }
}

TEST(RequestFrame, TheRequestInstanceIsTheJobsMapOrTheDefault) {
  ComPtr<IUnknown> object = NewServiceObject();
  Osmirex* service = ServiceOf(object);
  ServiceInstance* first = service->instances.instances.front();
  BString mapName;
  EXPECT_EQ(first, GetRequestServiceInstance(service, {}, nullptr, mapName));
  // A job's map that no instance serves, on a service that is no job service: none.
  EXPECT_EQ(nullptr, GetRequestServiceInstance(service, {{L"jobs", L"j42"}}, nullptr, mapName));
  // The map name comes out of the jobs parameter even though the lookup itself gave null.
  EXPECT_EQ(L"j42", mapName.str());
  // The same call that gave the first instance above now gives none, although that instance is
  // still in the list.
  service->dynamicMapsOnly = true;
  EXPECT_EQ(nullptr, GetRequestServiceInstance(service, {}, nullptr, mapName));
}

TEST(RequestFrame, ClearErrorInfoLeavesNoneOnTheThread) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(S_OK, CreateErrorInfo(&create));
  // An error object is put on the thread first; without it GetErrorInfo would answer S_FALSE even
  // if ClearErrorInfo did nothing.
  SetErrorInfo(0, create.As<IErrorInfo>());
  ClearErrorInfo();
  IErrorInfo* info = nullptr;
  EXPECT_EQ(S_FALSE, GetErrorInfo(0, &info));
  EXPECT_EQ(nullptr, info);
}

TEST(RequestFrame, OperationInputParsesCaseInsensitivelyOrFails) {
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  ASSERT_TRUE(ParseOperationInput(L"{\"Level\": 3}", input, &hr));
  LONG level = 0;
  EXPECT_TRUE(ReadLong(input, L"level", &level));
  EXPECT_EQ(3, level);
  // input still holds the object with Level 3 here. The last check shows that a failed parse
  // replaces it, so parameters of an earlier request cannot be read by mistake.
  EXPECT_FALSE(ParseOperationInput(L"{\"level\": ", input, &hr));
  EXPECT_EQ(E_INVALIDARG, hr);
  EXPECT_TRUE(input);  // an empty object, read as no parameters
  EXPECT_FALSE(ReadLong(input, L"level", &level));
}

TEST(CimVersionScope, SetsTheRequestedVersionAndRestoresTheOptions) {
  ComPtr<IUnknown> object = NewServiceObject();
  Osmirex* service = ServiceOf(object);
  service->version = String(L"V3");
  struct Case {
    const wchar_t* requested;
    bool enabled;
    const wchar_t* inside;
  } cases[] = {
      {L"V2", true, L"V2"},
      {L"v3", true, L""},  // the service's own version in another letter case
      {L"", true, L""},
      {L"V2", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.requested).ToUtf8());
    service->advancedSymbolOptions = CreateAs<IPropertySet>(CLSID_PropertySet);
    ASSERT_TRUE(service->advancedSymbolOptions);
    service->advancedSymbolOptions->SetProperty(BString(L"A"), Variant(static_cast<LONG>(1)));
    // Kept only to compare identity after the scope; it holds no reference and is not
    // dereferenced.
    IPropertySet* before = service->advancedSymbolOptions.get();
    {
      // The inner braces end the scope before the checks below, which look at what its destructor
      // left. With "V2" enabled, A goes from 1 to 2 inside and reads 1 again afterwards, from
      // another property set object.
      CimVersionScope scope(c.requested, service, c.enabled);
      EXPECT_EQ(std::wstring(c.inside), service->targetCimVersion.c_str());
      service->advancedSymbolOptions->SetProperty(BString(L"A"), Variant(static_cast<LONG>(2)));
    }
    EXPECT_TRUE(service->targetCimVersion.IsEmpty());
    Variant value;
    ASSERT_EQ(S_OK, service->advancedSymbolOptions->GetProperty(BString(L"A"), &value));
    // Enabled, the request's changes go with the scope; disabled, they stay.
    EXPECT_EQ(c.enabled ? 1 : 2, value.lVal);
    EXPECT_EQ(!c.enabled, service->advancedSymbolOptions.get() == before);
  }
}

// The target version stays empty when the request names the service's own version. On "3.1.0", a
// request for "3.1" means the same version and writes nothing, while "3" means 3.0.0 and is
// written.
TEST(CimVersionScope, TheRequestedVersionIsComparedAsAVersionNotAsText) {
  ComPtr<IUnknown> object = NewServiceObject();
  Osmirex* service = ServiceOf(object);
  struct Case {
    const wchar_t* own;    // the service's configured version
    const wchar_t* input;  // the request
    const wchar_t* inside;
  } cases[] = {
      {L"3.1.0", L"{\"cimVersion\": \"3.1\"}", L""},
      {L"3.1.0", L"{\"cimVersion\": \" 3.1.0 \"}", L""},
      {L"3.1", L"{\"cimVersion\": \"3.1.0\"}", L""},
      {L"3.1.0", L"{\"cimVersion\": \"2.6\"}", L"2.6.0"},
      {L"3.1.0", L"{\"cimVersion\": \"3\"}", L"3.0.0"},
      {L"3.1.0", L"{}", L""},
      {L"2.6.0", L"{}", L"3.1.0"},  // no version asked: the platform's 3.1.0
      {L"3.1.0", L"{\"cimVersion\": \"3.10\"}", L""},  // names no version
      {L"3.1.0", L"{\"cimVersion\": \"abc\"}", L""},
      // A form's number names the version its text names.
      {L"3.1.0", L"{\"cimVersion\": 2.6}", L"2.6.0"},
      {L"3.1.0", L"{\"cimVersion\": 3}", L"3.0.0"},
      {L"3.1.0", L"{\"cimVersion\": 3.1}", L""},
      {L"3.1.0", L"{\"cimVersion\": 26}", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.input).ToUtf8() + " on " + String(c.own).ToUtf8());
    service->version = String(c.own);
    {
      CimVersionScope scope(RequestedCimVersion(JsonOf(c.input).get()).c_str(), service, true);
      EXPECT_EQ(std::wstring(c.inside), service->targetCimVersion.c_str());
    }
    EXPECT_TRUE(service->targetCimVersion.IsEmpty());
  }
  EXPECT_EQ(260, XmlNamespaceUtil::GetZintarVersionFromJSONDocumentVersion(L"2.6.0"));
  // Zero stands for text that names no version: an empty part, a fourth part, a leading letter or
  // a major number of zero. Null gives the same answer.
  for (const wchar_t* bad : {L"", L"3.", L".3", L"0.9", L"3..1", L"3.1.0.1", L"v3"})
    EXPECT_EQ(0, XmlNamespaceUtil::GetZintarVersionFromJSONDocumentVersion(bad)) << String(bad).ToUtf8();
  EXPECT_EQ(0, XmlNamespaceUtil::GetZintarVersionFromJSONDocumentVersion(nullptr));
}

}  // namespace
}  // namespace ovra
