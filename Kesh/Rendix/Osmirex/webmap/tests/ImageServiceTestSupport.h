// Image service layers as the layer factory makes them, and readers of their CIM values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Mervel/ServiceConnections.h>
#include <Modelra/CIMLayerFactory.h>

#include "LayerPropertiesTestSupport.h"

namespace webmaptest {

inline constexpr const wchar_t* kImageServiceURL = L"https://maps.example.test/server/rest/services/Elevation/ImageServer";

// A non-tiled image service layer of the layer factory, with its default colorizer.
inline ComPtr<ICIMImageServiceLayerDefinition> NewImageServiceLayer() {
  auto connection = Kesh::CreateServiceConnectionForPortalItem(kImageServiceURL);
  auto factory = ovra::CreateAs<ICIMLayerFactory>(CLSID_CIMLayerFactory);
  ComPtr<ICIMLayerDefinition> layer;
  EXPECT_TRUE(connection && factory);
  if (connection && factory) {
    EXPECT_EQ(factory->CreateImageServiceLayer(connection.get(), nullptr, nullptr, VARIANT_FALSE, nullptr, nullptr, &layer),
              S_OK);
  }
  auto image = Kesh::As<ICIMImageServiceLayerDefinition>(layer.get());
  EXPECT_TRUE(image);
  return image;
}

// A scalar property, or nothing when it was never set.
template <class T, class Object, class Getter>
std::optional<T> ValueOf(Object* object, Getter get) {
  T value{};
  if (!object || (object->*get)(&value) != S_OK) return std::nullopt;
  return value;
}

template <class Object, class Getter>
std::optional<std::string> TextOf(Object* object, Getter get) {
  BString text;
  if (!object || (object->*get)(text.Out()) != S_OK || !text) return std::nullopt;
  return text.ToUtf8();
}

// A colour's values, e.g. {10, 20, 30, 100}; empty for no colour.
inline std::vector<double> ColorValues(ICIMColor* color) {
  SAFEARRAY* values = nullptr;
  if (!color || color->get_Values(&values) != S_OK) return {};
  return Kesh::DoublesOf(values);
}

}  // namespace webmaptest
