// Puts a map's geographic (datum) transformations in force for the scope's lifetime, so that
// every projection made meanwhile on this thread between the geographic systems one of them
// joins uses it.
#pragma once

#include <memory>

#include <Formix/GeoTransformation.h>
#include <Modelra/CIM.h>

class AutoInstallGeoTransformations {
 public:
  // The transformations of the definition's "datumTransforms" (entries {"wkid": n} or plain
  // codes; those that cannot be made are passed over), then `transformation` when given.
  // `reference` is the spatial reference the caller projects into; it selects nothing here.
  AutoInstallGeoTransformations(ICIMMapDefinition* definition, ISpatialReference* reference = nullptr,
                                IGeoTransformation* transformation = nullptr);
  ~AutoInstallGeoTransformations();
  AutoInstallGeoTransformations(const AutoInstallGeoTransformations&) = delete;
  AutoInstallGeoTransformations& operator=(const AutoInstallGeoTransformations&) = delete;

  // How many transformations are in force.
  size_t Count() const { return count_; }

 private:
  std::unique_ptr<formix::GeoTransformationScope> scope_;
  size_t count_ = 0;
};
