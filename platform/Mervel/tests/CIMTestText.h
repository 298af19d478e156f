// JSON objects parsed from test texts, and the CIM JSON text of an object read back.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>

namespace mervel_test {

inline ComPtr<IJSONObject> Parse(const std::string& text) {
  ComPtr<IJSONObject> json;
  QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, json.OutVoid());
  if (!json || FAILED(json->FromJSONString(BString(ole::FromUtf8(text))))) json.Reset();
  EXPECT_TRUE(json) << text;
  return json;
}

// "<none>" when the object is no CIM object or does not write.
inline std::string CIMText(IUnknown* object) {
  ComPtr<ICIMObject> cim = ComPtr<IUnknown>(object).As<ICIMObject>();
  BString text;
  if (!cim || cim->ToJSON(text.Out()) != S_OK) return "<none>";
  return text.ToUtf8();
}

}  // namespace mervel_test
