// The answers of find and identify: one result per feature found, with its attributes,
// shape and (identify) the rows related to it, in lists handed to the client. Property
// holders like the request descriptions.
#pragma once

#include "Carto/CartoProperties.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Properties is the feature's IPropertySet (field to value), Shape its IGeometry (null
// when the geometry is not returned).
#define CARTO_FIND_RESULT_PROPERTIES(X) \
  X(OBJ, Properties, IUnknown)          \
  X(LONG, LayerID, LONG)                \
  X(BSTR, Value, BSTR)                  \
  X(BSTR, FoundFieldName, BSTR)         \
  X(LONG, FeatureId, LONG)              \
  X(OBJ, Shape, IUnknown)

struct IFindResult : IUnknown {
  CARTO_FIND_RESULT_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IFindResult() = default;
};
OLE_DECLARE_IID(IFindResult, "{FED161F1-BFE3-4328-83BF-8163BF6CB77A}");
CARTO_DECLARE_LIST(IFindResults, IFindResult)
OLE_DECLARE_IID(IFindResults, "{D5AF9003-77B7-4499-9218-9D87CA087196}");

// The relationship a group of related rows comes through; it carries nothing of its own.
struct IIdentifyRelate : IUnknown {
 protected:
  ~IIdentifyRelate() = default;
};
OLE_DECLARE_IID(IIdentifyRelate, "{6F1DF8B0-049F-4C40-AA65-30AC32FAB8AA}");

// One related row: its display value, its attributes (IPropertySet) and its object id.
#define CARTO_RELATED_ROW_PROPERTIES(X) \
  X(BSTR, Name, BSTR)                   \
  X(OBJ, Properties, IUnknown)          \
  X(LONG, FeatureId, LONG)

struct IRelatedRow : IUnknown {
  CARTO_RELATED_ROW_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IRelatedRow() = default;
};
OLE_DECLARE_IID(IRelatedRow, "{297BA77F-39EE-4FAB-84B7-7EB13FC06E56}");
CARTO_DECLARE_LIST(IRelatedRows, IRelatedRow)
OLE_DECLARE_IID(IRelatedRows, "{2EBA7157-FC59-456A-A95E-7A8C810AD427}");

// The rows related through one relationship: its label, the relate and the rows.
#define CARTO_RELATED_RECORD_GROUP_PROPERTIES(X) \
  X(BSTR, Name, BSTR)                            \
  X(OBJ, Relate, IIdentifyRelate)                \
  X(OBJ, Rows, IRelatedRows)

struct IRelatedRecordGroup : IUnknown {
  CARTO_RELATED_RECORD_GROUP_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IRelatedRecordGroup() = default;
};
OLE_DECLARE_IID(IRelatedRecordGroup, "{65BECFBB-26DB-4FA0-8702-2C9126ADDC3A}");
CARTO_DECLARE_LIST(IRelatedRecordGroups, IRelatedRecordGroup)
OLE_DECLARE_IID(IRelatedRecordGroups, "{D084D417-D78E-4B3A-BED2-FD9191A7816B}");

// Name is the display field's value, HTMLPopup the popup of the popup options.
#define CARTO_IDENTIFY_RESULT_PROPERTIES(X)         \
  X(OBJ, Properties, IUnknown)                      \
  X(BSTR, HTMLPopup, BSTR)                          \
  X(LONG, FeatureId, LONG)                          \
  X(BSTR, Name, BSTR)                               \
  X(LONG, LayerID, LONG)                            \
  X(OBJ, Shape, IUnknown)                           \
  X(OBJ, RelatedRecordGroups, IRelatedRecordGroups)

struct IIdentifyResult : IUnknown {
  CARTO_IDENTIFY_RESULT_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IIdentifyResult() = default;
};
OLE_DECLARE_IID(IIdentifyResult, "{F4B02933-6B8D-430F-BE3D-118A3B51A6DA}");
CARTO_DECLARE_LIST(IIdentifyResults, IIdentifyResult)
OLE_DECLARE_IID(IIdentifyResults, "{CDBDB1E1-45FD-4847-ABFC-B03A63731B02}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_FindResult = OLE_GUID("{48C92776-E0D9-4E51-A25D-99375597B53F}");
inline constexpr CLSID CLSID_FindResults = OLE_GUID("{CB73A860-1EAB-4F8D-93B5-BE22E548C487}");
inline constexpr CLSID CLSID_IdentifyResult = OLE_GUID("{062E5CCE-B84C-453E-B9B4-DAA7F3DE3B06}");
inline constexpr CLSID CLSID_IdentifyResults = OLE_GUID("{7DA3917E-06DA-48BE-9403-79BB04D74792}");
inline constexpr CLSID CLSID_IdentifyRelate = OLE_GUID("{CB771BBE-51D8-42A5-B5B2-4229D618CE7D}");
inline constexpr CLSID CLSID_RelatedRow = OLE_GUID("{AD316040-B6CF-4F8F-A1D2-8BFEC8675E79}");
inline constexpr CLSID CLSID_RelatedRows = OLE_GUID("{5F4E9CBC-92C7-46AF-9C8C-8A5F042232E2}");
inline constexpr CLSID CLSID_RelatedRecordGroup = OLE_GUID("{FE52612D-5DC1-49C4-B8BA-95B767A0209A}");
inline constexpr CLSID CLSID_RelatedRecordGroups = OLE_GUID("{1F68598F-6A71-468D-AB32-07A18C2E3B93}");
}  // namespace carto
