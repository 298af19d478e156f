#include "Servimo/AutoInstallGeoTransformations.h"

#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/JSONParse.h>

AutoInstallGeoTransformations::AutoInstallGeoTransformations(ICIMMapDefinition* definition, ISpatialReference*,
                                                             IGeoTransformation* transformation) {
  std::vector<ComPtr<IGeoTransformation>> list;
  BString text;
  rapidjson::Document doc;
  if (definition && definition->get_DatumTransforms(text.Out()) == S_OK && !text.IsEmpty() &&
      QzParseJSONDocument(text.ToUtf8(), &doc).Ok() && doc.IsArray()) {
    for (const rapidjson::Value& entry : doc.GetArray()) {
      const rapidjson::Value* code = entry.IsInt() ? &entry : nullptr;
      if (entry.IsObject())
        for (const char* key : {"latestWkid", "wkid"})
          if (!code && entry.HasMember(key) && entry[key].IsInt()) code = &entry[key];
      ComPtr<IGeoTransformation> made;
      if (code && code->GetInt() > 0 && SUCCEEDED(formix::CreateGeoTransformation(code->GetInt(), &made)) && made)
        list.push_back(made);
    }
  }
  if (transformation) list.emplace_back(transformation);
  count_ = list.size();
  if (!list.empty()) scope_ = std::make_unique<formix::GeoTransformationScope>(std::move(list));
}

AutoInstallGeoTransformations::~AutoInstallGeoTransformations() = default;
