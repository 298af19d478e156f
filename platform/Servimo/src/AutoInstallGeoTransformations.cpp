/*
 * Turns the datum transformations listed as JSON in a map definition into transformation objects
 * and puts them, with an optional extra one, into a scope that this object holds. Entries that
 * cannot be read or created are skipped, so a bad entry does not block the others. With nothing
 * usable, no scope is created.
 */
#include "Servimo/AutoInstallGeoTransformations.h"

#include <string>
#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/JSONParse.h>

namespace {

// The steps of a composite or custom transformation: each by "wkid" or by its "wkt", forward unless
// "transformForward" is false. A step of neither form makes the list refused.
std::vector<formix::GeoTransformationStep> StepsOf(const rapidjson::Value& steps) {
  std::vector<formix::GeoTransformationStep> read;
  for (const rapidjson::Value& step : steps.GetArray()) {
    // One bad step empties the whole list instead of being skipped, since a chain with a step
    // missing would be a different transformation.
    if (!step.IsObject()) return {};
    formix::GeoTransformationStep one;
    if (step.HasMember("wkt") && step["wkt"].IsString())
      one.wkt = ole::FromUtf8(std::string(step["wkt"].GetString(), step["wkt"].GetStringLength()));
    else if (step.HasMember("wkid") && step["wkid"].IsInt() && step["wkid"].GetInt() > 0)
      one.code = step["wkid"].GetInt();
    else
      return {};
    // A missing or non-boolean transformForward counts as forward.
    one.forward = !(step.HasMember("transformForward") && step["transformForward"].IsBool() &&
                    !step["transformForward"].GetBool());
    read.push_back(std::move(one));
  }
  return read;
}

}  // namespace

AutoInstallGeoTransformations::AutoInstallGeoTransformations(ICIMMapDefinition* definition, ISpatialReference*,
                                                             IGeoTransformation* transformation) {
  std::vector<ComPtr<IGeoTransformation>> list;
  BString text;
  rapidjson::Document doc;
  if (definition && definition->get_DatumTransforms(text.Out()) == S_OK && !text.IsEmpty() &&
      QzParseJSONDocument(text.ToUtf8(), &doc).Ok() && doc.IsArray()) {
    for (const rapidjson::Value& entry : doc.GetArray()) {
      const rapidjson::Value* code = entry.IsInt() ? &entry : nullptr;
      // The first integer found wins, so latestWkid takes precedence: wkid 5 with latestWkid 7
      // gives 7.
      if (entry.IsObject())
        for (const char* key : {"latestWkid", "wkid"})
          if (!code && entry.HasMember(key) && entry[key].IsInt()) code = &entry[key];
      ComPtr<IGeoTransformation> made;
      if (code && code->GetInt() > 0 && SUCCEEDED(formix::CreateGeoTransformation(code->GetInt(), &made)) && made)
        list.push_back(made);
      else if (!code && entry.IsObject() && entry.HasMember("geoTransforms") && entry["geoTransforms"].IsArray() &&
               SUCCEEDED(formix::CreateCompositeGeoTransformation(StepsOf(entry["geoTransforms"]), &made)) && made)
        list.push_back(made);
    }
  }
  // The explicit transformation goes in last, after those of the map.
  if (transformation) list.emplace_back(transformation);
  count_ = list.size();
  if (!list.empty()) scope_ = std::make_unique<formix::GeoTransformationScope>(std::move(list));
}

AutoInstallGeoTransformations::~AutoInstallGeoTransformations() = default;
