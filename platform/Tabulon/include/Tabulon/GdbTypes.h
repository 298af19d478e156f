// Codes of the geodatabase object model.
#pragma once

namespace tabulon {

// Field type codes.
enum FieldType : int {
  kFieldSmallInteger = 0,
  kFieldInteger = 1,
  kFieldSingle = 2,
  kFieldDouble = 3,
  kFieldString = 4,
  kFieldDate = 5,
  kFieldOID = 6,
  kFieldGeometry = 7,
  kFieldBlob = 8,
  kFieldRaster = 9,
  kFieldGUID = 10,
  kFieldGlobalID = 11,
  kFieldXML = 12,
  kFieldBigInteger = 13,
  kFieldDateOnly = 14,
  kFieldTimeOnly = 15,
  kFieldTimestampOffset = 16,
};

// Spatial relation codes of a spatial filter.
enum SpatialRel : int {
  kSpatialRelUndefined = 0,
  kSpatialRelIntersects = 1,
  kSpatialRelEnvelopeIntersects = 2,
  kSpatialRelIndexIntersects = 3,
  kSpatialRelTouches = 4,
  kSpatialRelOverlaps = 5,
  kSpatialRelCrosses = 6,
  kSpatialRelWithin = 7,
  kSpatialRelContains = 8,
  kSpatialRelRelation = 9,  // DE-9IM pattern in the spatial relation description
};

// Dataset type codes.
enum DatasetType : int {
  kDatasetAny = 1,
  kDatasetFeatureClass = 5,
  kDatasetTable = 10,
  kDatasetRelationshipClass = 4,
  kDatasetRasterDataset = 12,
};

// Feature types of feature classes (annotation classes are not provided).
enum FeatureType : int {
  kFeatureTypeSimple = 1,
  kFeatureTypeAnnotation = 11,
};

// Workspace type codes.
enum WorkspaceType : int {
  kWorkspaceFileSystem = 0,  // shapefile folders
  kWorkspaceLocalDatabase = 1,  // GeoPackage files, in-memory workspaces
};

// Database kind codes of IDatabaseConnectionInfo: the file formats are none of the server
// databases that compute regressions themselves.
enum DBMSKind : int {
  kDBMSFile = 0,  // shapefile folders, in-memory workspaces
  kDBMSSQLite = 12,  // GeoPackage files
};

// Domain type codes.
enum DomainType : int {
  kDomainRange = 1,
  kDomainCodedValue = 2,
};

// What a domain does with a value when a row is split or rows are merged.
enum SplitPolicy : int {
  kSplitDefaultValue = 1,
  kSplitDuplicate = 2,
  kSplitGeometryRatio = 3,
};
enum MergePolicy : int {
  kMergeSumValues = 1,
  kMergeGeometryWeighted = 2,
  kMergeDefaultValue = 3,
};

// Relationship classes.
enum RelRole : int {
  kRelRoleAny = 1,
  kRelRoleOrigin = 2,
  kRelRoleDestination = 3,
};
enum RelCardinality : int {
  kRelCardinalityOneToOne = 1,
  kRelCardinalityOneToMany = 2,
  kRelCardinalityManyToMany = 3,
};

// Attachment properties, as the attachment field mapping knows them.
enum AttachmentProperty : int {
  kAttachmentName = 0,
  kAttachmentContentType = 2,
  kAttachmentId = 5,
  kAttachmentGlobalId = 6,
  kAttachmentSize = 7,
  kAttachmentKeywords = 8,
  kAttachmentExifInfo = 9,
};

}  // namespace tabulon
