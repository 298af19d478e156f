// The coordinate systems the WMS extension offers: EPSG:4326, the map's own and those of
// the "ListSupportedCRS" and "ListCustomCRS" properties, filled once at Construct. Writes
// them with their bounding boxes into a capabilities layer in the form of each version and
// resolves the srs or crs of a request.
#pragma once

#include <string>
#include <vector>

#include <ole/comptr.h>

#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/ServerLogger.h>

namespace ovra {

struct SupportedCRS {
  LONG code = 0;
  ComPtr<ISpatialReference> spatialReference;
  bool customized = false;
};

// A projected system of the code, else a geographic one; null for a code below 1 or unknown.
ComPtr<ISpatialReference> CreateSpatialReferenceFromCode(LONG code);
// A spatial reference from a client's or the service's definition: WKT only, and none that
// carries PROJ text or names grid files (EXTENSION, PARAMETERFILE, "+proj" ...).
ComPtr<ISpatialReference> CreateSpatialReferenceFromDefinition(const std::wstring& definition);
// The other code of the same system (the one superseding it, else the one it supersedes);
// the code itself when there is none.
LONG GetCRSAliasCode(LONG code);
void WriteCustomizedSRComment(std::wstring& out, LONG code, ISpatialReference* spatialReference);

class SupportedCRSList {
 public:
  explicit SupportedCRSList(const ServerLogger& logger = ServerLogger(L"WMSServer"));
  SupportedCRSList(const SupportedCRSList&) = delete;
  SupportedCRSList& operator=(const SupportedCRSList&) = delete;

  // Nothing is listed without a map spatial reference. Bad items are logged and skipped.
  void Fill(ISpatialReference* mapSpatialReference, bool swapAxis, const std::wstring& listSupportedCRS,
            const std::wstring& listCustomCRS);
  void AddOrReplaceCRS(LONG code, ISpatialReference* spatialReference, bool customized);
  void AddCustomCRSList(ISpatialReference* mapSpatialReference, const std::wstring& listCustomCRS);
  LONG ParseCRSCode(const std::wstring& text) const;

  // The coordinate-system part of a Layer element for 1.0.0/1.1.0, 1.1.1 and 1.3.0; the
  // extent carries its spatial reference.
  void WriteSRSList(std::wstring& out, IEnvelope* extent) const;
  void WriteSRSElements(std::wstring& out, IEnvelope* extent) const;
  void WriteCRSElements(std::wstring& out, IEnvelope* extent) const;

  // The system a request names: a listed code, any code the geometry library knows, or a
  // definition string; false when none of them holds.
  bool ResolveRequestCRS(const std::wstring& text, LONG* code, ComPtr<ISpatialReference>& spatialReference,
                         bool* customized) const;

  const std::vector<SupportedCRS>& Entries() const { return entries_; }
  bool SwapAxis() const { return swapAxis_; }
  ISpatialReference* MapSpatialReference() const { return mapSpatialReference_.get(); }

 private:
  struct Applicable {
    const SupportedCRS* entry;
    double xmin, ymin, xmax, ymax;
    LONG alias;
  };
  std::vector<Applicable> ApplicableEntries(IEnvelope* extent) const;
  // The LatLonBoundingBox and BoundingBox elements of the 1.1 capabilities.
  static void WriteSRSBoundingBoxes(std::wstring& out, const std::vector<Applicable>& applicable);
  void Warn(const std::wstring& text) const;

  bool swapAxis_ = true;
  ServerLogger logger_;
  std::vector<SupportedCRS> entries_;
  ComPtr<ISpatialReference> mapSpatialReference_;
};

}  // namespace ovra
