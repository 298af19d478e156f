/*
 * Defines the JSON member names and role names that geodatabase code shares, as fixed
 * wide-character strings in one namespace. Both the pointers and the characters are const, so a
 * name can be read from anywhere but not reassigned at run time.
 */
#include "Tabulon/JSONGeodatabaseNames.h"

namespace JSONGeodatabaseNames {

const wchar_t* const gExceededTransferLimitName = L"exceededTransferLimit";

const wchar_t* const gInfoFor3D = L"infoFor3D";
const wchar_t* const gSupportedFormats = L"supportedFormats";
const wchar_t* const gQueryFormats = L"queryFormats";
const wchar_t* const gEditFormats = L"editFormats";
const wchar_t* const gTransformFieldRoles = L"transformFieldRoles";
// Ends in the slash because the code that builds role names only appends to it: adding
// "translationX" gives "transform/translationX".
const wchar_t* const gTransformRolePrefix = L"transform/";
const wchar_t* const gAssetTypeField = L"assetTypeField";
const wchar_t* const gSourceHashField = L"sourceHashField";
const wchar_t* const gParentFeatureField = L"parentFeatureField";
const wchar_t* const gAssetHashAlgorithm = L"assetHashAlgorithm";
const wchar_t* const gAssetMapFields = L"assetMapFields";
const wchar_t* const gAssetMapFieldRoles = L"assetMapFieldRoles";
const wchar_t* const gTables = L"tables";
const wchar_t* const gId = L"id";
const wchar_t* const gName = L"name";
const wchar_t* const gRole = L"role";
const wchar_t* const gAssetMaps = L"assetMaps";
const wchar_t* const gAssets = L"assets";
const wchar_t* const gSpatialRefName = L"spatialReference";

// ParseQueryFilter spells "geometry", "geometryType" and "spatialRel" as literals of its own, so a
// change to these constants does not reach it.
const wchar_t* const gGeometryName = L"geometry";
const wchar_t* const gGeometryTypeName = L"geometryType";
const wchar_t* const gFeaturesName = L"features";
const wchar_t* const gAttributesName = L"attributes";
const wchar_t* const gHasZ = L"hasZ";
const wchar_t* const gHasM = L"hasM";
const wchar_t* const gSpatialRel = L"spatialRel";

}  // namespace JSONGeodatabaseNames
