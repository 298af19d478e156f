// The service description objects: what a map service tells its clients about one map
// (MapServerInfo), its layers (MapLayerInfo), its standalone tables (MapTableInfo), their
// relationships (RelateInfo) and bookmarks, with one list class per element kind. Each
// is a property holder: every value set is kept and read back unchanged. Objects of
// other libraries (envelopes, spatial references, fields, time values) are held as
// IUnknown; callers query the interface they need.
#pragma once

#include "Carto/CartoProperties.h"
#include "Carto/Colors.h"
#include "Carto/FillSymbol.h"
#include "Carto/RequestDescriptions.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif


// One relationship between a layer or table and another one of the map. Role 2 or 3;
// the relationship table id is -1 when there is none.
#define CARTO_RELATE_INFO_PROPERTIES(X) \
  X(LONG, RelationshipID, LONG)         \
  X(BSTR, Name, BSTR)                   \
  X(LONG, RelatedTableID, LONG)         \
  X(LONG, Cardinality, LONG)            \
  X(BOOL, Flag, long)                   \
  X(BSTR, KeyField, BSTR)               \
  X(LONG, Role, LONG)                   \
  X(LONG, RelationshipTableID, LONG)    \
  X(BSTR, RelationshipTableKeyField, BSTR) \
  X(BOOL, KeysAreClassFields, long)     \
  X(BSTR, DatasetName, BSTR)

struct IRelateInfo : IUnknown {
  CARTO_RELATE_INFO_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IRelateInfo() = default;
};
OLE_DECLARE_IID(IRelateInfo, "{971DBB92-A081-4925-ADA4-0755EEB8A01D}");
CARTO_DECLARE_LIST(IRelateInfos, IRelateInfo)
OLE_DECLARE_IID(IRelateInfos, "{B7C617F9-A853-4840-85CC-B98528690CE3}");

// What layer infos and table infos share: identity, fields and their table-side settings,
// relationships, query support and time. Fields is the fields collection of the table;
// DetailSetting is -1 when the description was built without full information.
#define CARTO_MAP_TABLE_INFO_PROPERTIES(X)  \
  X(LONG, ID, LONG)                         \
  X(BSTR, Name, BSTR)                       \
  X(BSTR, Description, BSTR)                \
  X(OBJ, Fields, IUnknown)                  \
  X(BSTR, DefinitionExpression, BSTR)       \
  X(BSTR, DisplayField, BSTR)               \
  X(OBJ, RelateInfos, IRelateInfos)         \
  X(BOOL, TableAccessFlag, long)            \
  X(LONG, HTMLPopupType, LONG)              \
  X(BSTR, OIDFieldName, BSTR)               \
  X(BOOL, SubtypeFieldListed, long)         \
  X(LONG, DetailSetting, LONG)              \
  X(BOOL, SupportsStatistics, long)         \
  X(BOOL, SupportsAdvancedQueries, long)    \
  X(BOOL, TimeEnabled, long)                \
  X(OBJ, TimeExtent, IUnknown)              \
  X(BSTR, StartTimeFieldName, BSTR)         \
  X(BSTR, EndTimeFieldName, BSTR)           \
  X(BSTR, TimeValueFormat, BSTR)            \
  X(BSTR, TrackIdFieldName, BSTR)           \
  X(OBJ, TimeReference, IUnknown)           \
  X(DOUBLE, TimeInterval, double)           \
  X(LONG, TimeIntervalUnits, LONG)

struct IMapTableInfo : IUnknown {
  CARTO_MAP_TABLE_INFO_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IMapTableInfo() = default;
};
OLE_DECLARE_IID(IMapTableInfo, "{B4319F6D-526E-441D-8A4A-1B29E2FC3148}");
CARTO_DECLARE_LIST(IMapTableInfos, IMapTableInfo)
OLE_DECLARE_IID(IMapTableInfos, "{E45DDE1E-7C9C-48BB-AE0C-AB1F5E0CD85D}");

// The layer side of a layer info (the object also answers IMapTableInfo). Capabilities
// holds the engine's capability flags (1, 2, 4, 8); ParentLayerID is -1 at the top;
// SubLayerIDs is an ILongArray. HasConvertibleRenderer also tells whether a request may
// give the layer a classic drawing description.
#define CARTO_MAP_LAYER_INFO_PROPERTIES(X) \
  X(BSTR, CopyrightText, BSTR)             \
  X(BSTR, Type, BSTR)                      \
  X(DOUBLE, MinScale, double)              \
  X(DOUBLE, MaxScale, double)              \
  X(DOUBLE, EffectiveMinScale, double)     \
  X(DOUBLE, EffectiveMaxScale, double)     \
  X(BOOL, IsGroupLayer, long)              \
  X(LONG, Capabilities, LONG)              \
  X(BOOL, IsFeatureLayer, long)            \
  X(BOOL, ShowLabels, long)                \
  X(BOOL, ScaleSymbols, long)              \
  X(BOOL, HasFurtherFlag, long)            \
  X(OBJ, Extent, IUnknown)                 \
  X(BOOL, SecondTimeFlag, long)            \
  X(OBJ, FieldAliases, IUnknown)           \
  X(BOOL, HasConvertibleRenderer, long)    \
  X(BOOL, SupportsDynamicLayers, long)     \
  X(LONG, ParentLayerID, LONG)             \
  X(OBJ, SubLayerIDs, IUnknown)

struct IMapLayerInfo : IUnknown {
  CARTO_MAP_LAYER_INFO_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IMapLayerInfo() = default;
};
OLE_DECLARE_IID(IMapLayerInfo, "{6420CDF1-7572-4C5C-9331-6216DA3BB360}");

// What a client may do with the layer, beside its effective scales: whether it may change
// the layer's drawing, whether the layer has labels and whether its symbols can scale with
// the reference scale. Only the REST documents read these; they are no part of the
// layer info's XML form.
#define CARTO_MAP_LAYER_INFO_FLAGS_PROPERTIES(X) \
  X(BOOL, CanModifyLayer, long)                  \
  X(BOOL, HasLabels, long)                       \
  X(BOOL, CanScaleSymbols, long)

struct IMapLayerInfoFlags : IUnknown {
  CARTO_MAP_LAYER_INFO_FLAGS_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IMapLayerInfoFlags() = default;
};
OLE_DECLARE_IID(IMapLayerInfoFlags, "{AA78F35B-FFE6-4661-BDDA-613EE9510133}");
CARTO_DECLARE_LIST(IMapLayerInfos, IMapLayerInfo)
OLE_DECLARE_IID(IMapLayerInfos, "{4900E9E7-8285-47B0-A27E-BD0133C95B29}");

// A named extent of the map.
#define CARTO_BOOKMARK_PROPERTIES(X) \
  X(BSTR, Name, BSTR)                \
  X(OBJ, Extent, IUnknown)

struct IMapServerBookmark : IUnknown {
  CARTO_BOOKMARK_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IMapServerBookmark() = default;
};
OLE_DECLARE_IID(IMapServerBookmark, "{FE3FF4C5-062B-4A11-A87C-D0963533F996}");
CARTO_DECLARE_LIST(IMapServerBookmarks, IMapServerBookmark)
OLE_DECLARE_IID(IMapServerBookmarks, "{68769336-142B-4C75-A490-BF8285BAAA97}");

// The description of one map of the service. Extent is the initial extent; Units an
// ovraUnits code; ImageReturnType 0 (URL) or 1 (MIME data).
#define CARTO_MAP_SERVER_INFO_PROPERTIES(X)                      \
  X(BSTR, Name, BSTR)                                            \
  X(BSTR, Description, BSTR)                                     \
  X(BSTR, CopyrightText, BSTR)                                   \
  X(OBJ, FullExtent, IUnknown)                                   \
  X(BOOL, FullExtentFromMapDefinition, long)                     \
  X(OBJ, Extent, IUnknown)                                       \
  X(OBJ, BackgroundSymbol, IFillSymbol)                          \
  X(OBJ, BackgroundColor, IColor)                                \
  X(OBJ, Bookmarks, IMapServerBookmarks)                         \
  X(OBJ, MapLayerInfos, IMapLayerInfos)                          \
  X(OBJ, DefaultMapDescription, IMapDescription)                 \
  X(OBJ, StandaloneTableInfos, IMapTableInfos)                   \
  X(OBJ, StandaloneTableDescriptions, IStandaloneTableDescriptions) \
  X(LONG, Units, LONG)                                           \
  X(LONG, ImageReturnType, LONG)                                 \
  X(OBJ, TimeExtent, IUnknown)                                   \
  X(DOUBLE, DefaultTimeInterval, double)                         \
  X(LONG, DefaultTimeIntervalUnits, LONG)                        \
  X(DOUBLE, DefaultTimeWindow, double)                           \
  X(BOOL, HasLiveData, long)                                     \
  X(DOUBLE, ServiceMinScale, double)                             \
  X(DOUBLE, ServiceMaxScale, double)                             \
  X(BOOL, SupportsDynamicLayers, long)

struct IMapServerInfo : IUnknown {
  CARTO_MAP_SERVER_INFO_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IMapServerInfo() = default;
};
OLE_DECLARE_IID(IMapServerInfo, "{DF7ED11A-1B44-4DD0-8EA4-9F6A9749E781}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_RelateInfo = OLE_GUID("{8B72EC53-9E6C-4A32-97DD-5DC42C46DCBC}");
inline constexpr CLSID CLSID_RelateInfos = OLE_GUID("{2A4E04DE-BE53-4F40-A333-C7A8F4267E14}");
inline constexpr CLSID CLSID_MapTableInfo = OLE_GUID("{A2B147BF-9EFB-4AF0-A66A-6CD28DBB2570}");
inline constexpr CLSID CLSID_MapTableInfos = OLE_GUID("{F9B3F2DF-79B4-4776-BE9B-57CFF74AF6C8}");
inline constexpr CLSID CLSID_MapLayerInfo = OLE_GUID("{D1DBF82A-B8EF-4F6E-B447-CAC108A1BB9E}");
inline constexpr CLSID CLSID_MapLayerInfos = OLE_GUID("{5688A3C4-8262-4B98-BA64-62BDEA2243D7}");
inline constexpr CLSID CLSID_MapServerBookmark = OLE_GUID("{13E74053-55A7-421E-A089-78806C932BE5}");
inline constexpr CLSID CLSID_MapServerBookmarks = OLE_GUID("{581096DA-FBD6-4FC6-A56D-49E8D9270C2F}");
inline constexpr CLSID CLSID_MapServerInfo = OLE_GUID("{188BE701-6814-4A81-A0C6-074A380607CE}");
}  // namespace carto
