// The layer document the JSON serializer writes for one layer of a service instance.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <ole/comptr.h>

#include <Servimo/DynamicMapService.h>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "service/ServiceInstance.h"

namespace json_test {

// The text of layer `id`'s document, expected to be written and to be strict JSON.
inline std::string LayerDocumentText(ovra::ServiceInstance* instance, long id, const wchar_t* capabilities,
                                     const std::map<long, ComPtr<IUnknown>>* infos = nullptr,
                                     ovra::JSONSerializerRendix::LayerOptions options = {}) {
  ComPtr<IJSONObject> out = ovra::CreateJSONObject();
  ovra::JSONSerializerRendix serializer;
  EXPECT_EQ(S_OK, serializer.QueryJSONLayer(instance, nullptr, instance->engine->Layer(id), nullptr, nullptr,
                                            capabilities, infos, out, options));
  const std::string text = ToText(out);
  EXPECT_TRUE(StrictJSON(text));
  return text;
}

}  // namespace json_test
