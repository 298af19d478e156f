// Chart JSON from text and the CIM JSON of what the chart readers make.
#pragma once

#include <string>

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIMObject.h>

#include "WebMapTestSupport.h"

namespace charttest {

// A parsed JSON object that the wrapper keeps alive.
struct JSONText {
  explicit JSONText(const std::string& text) {
    std::wstring wide(text.begin(), text.end());
    object = webmaptest::ParseObject(wide.c_str());
    json = Kesh::JSONWrapper::JSONObj(object.get());
  }
  ComPtr<IJSONObject> object;
  Kesh::JSONWrapper::JSONObj json;
};

// The CIM JSON of an object; "null" for none.
inline std::string CIMText(IUnknown* object) {
  if (!object) return "null";
  ComPtr<ICIMObject> cim = ComPtr<IUnknown>(object).As<ICIMObject>();
  BString text;
  if (!cim || FAILED(cim->ToJSON(text.Out()))) return "<not CIM>";
  return text.ToUtf8();
}

}  // namespace charttest
