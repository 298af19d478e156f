// Member names shared by the geodatabase JSON writers and their callers.
#pragma once

namespace JSONGeodatabaseNames {

// Set to true after a result list that stopped at the record limit.
extern const wchar_t* const gExceededTransferLimitName;

// The 3D object information of a layer and the roles of the 3D object utility.
extern const wchar_t* const gInfoFor3D;
extern const wchar_t* const gSupportedFormats;
extern const wchar_t* const gQueryFormats;
extern const wchar_t* const gEditFormats;
extern const wchar_t* const gTransformFieldRoles;
extern const wchar_t* const gTransformRolePrefix;  // "transform/"
extern const wchar_t* const gAssetTypeField;
extern const wchar_t* const gSourceHashField;
extern const wchar_t* const gParentFeatureField;
extern const wchar_t* const gAssetHashAlgorithm;
extern const wchar_t* const gAssetMapFields;
extern const wchar_t* const gAssetMapFieldRoles;
extern const wchar_t* const gTables;
extern const wchar_t* const gId;
extern const wchar_t* const gName;
extern const wchar_t* const gRole;
extern const wchar_t* const gAssetMaps;
extern const wchar_t* const gAssets;

// The spatial reference member of geometries, layers and web maps.
extern const wchar_t* const gSpatialRefName;

// Members of features, feature sets and layer definitions.
extern const wchar_t* const gGeometryName;      // "geometry"
extern const wchar_t* const gGeometryTypeName;  // "geometryType"
extern const wchar_t* const gFeaturesName;      // "features"
extern const wchar_t* const gAttributesName;    // "attributes"
extern const wchar_t* const gHasZ;              // "hasZ"
extern const wchar_t* const gHasM;              // "hasM"
extern const wchar_t* const gSpatialRel;        // "spatialRel"

}  // namespace JSONGeodatabaseNames
