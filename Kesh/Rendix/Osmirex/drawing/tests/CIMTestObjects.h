// CIM objects from JSON text, and symbols of the sample document, for the converter tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <ole/comptr.h>
#include <ole/oleauto.h>

#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>

#include "TestSupport.h"

namespace ovra::cim_test {

template <class I>
ComPtr<I> Parse(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid()));
  ComPtr<IUnknown> object;
  if (serializer) {
    EXPECT_EQ(S_OK, serializer->FromJSON(ole::FromUtf8(json).c_str(), &object)) << json;
  }
  return object.As<I>();
}

// The JSON text at `pointer` (a JSON pointer) of samples/countries.msd.
inline std::string SampleJSON(const char* pointer) {
  std::ifstream in(ovra::test::SamplesDir() / "countries.msd", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document doc;
  doc.Parse(text.str().c_str());
  const rapidjson::Value* value = doc.HasParseError() ? nullptr : rapidjson::Pointer(pointer).Get(doc);
  if (!value) return {};
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  value->Accept(writer);
  return out.GetString();
}

}  // namespace ovra::cim_test
