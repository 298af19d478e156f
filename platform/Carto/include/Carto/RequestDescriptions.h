// The request description objects a client sends with a map request: the map
// description (map area, spatial reference, layer descriptions, background, time), the
// layer and standalone table descriptions, and the image description with its type and
// display. Property holders like the service description objects.
#pragma once

#include "Carto/CartoProperties.h"
#include "Carto/Colors.h"
#include "Carto/FillSymbol.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Time options shared by layer and table descriptions.
#define CARTO_TIME_OPTION_PROPERTIES(X) \
  X(BOOL, UseTime, long)                \
  X(BOOL, TimeDataCumulative, long)     \
  X(DOUBLE, TimeOffset, double)         \
  X(LONG, TimeOffsetUnits, LONG)

// Symbol is the classic symbol drawn around selected features at BufferDistance.
#define CARTO_LAYER_DESCRIPTION_PROPERTIES(X) \
  X(LONG, ID, LONG)                           \
  X(BOOL, Visible, long)                      \
  X(BOOL, ShowLabels, long)                   \
  X(BOOL, ScaleSymbols, long)                 \
  X(BSTR, DefinitionExpression, BSTR)         \
  X(DOUBLE, BufferDistance, double)           \
  X(BOOL, ShowBuffer, long)                   \
  X(OBJ, SelectionObject, IUnknown)           \
  X(OBJ, Symbol, IUnknown)                    \
  CARTO_TIME_OPTION_PROPERTIES(X)

struct ILayerDescription : IUnknown {
  CARTO_LAYER_DESCRIPTION_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ILayerDescription() = default;
};
OLE_DECLARE_IID(ILayerDescription, "{F763BDBE-8EF9-4DA8-9628-DBE8EE4EB6DE}");

// How returned geometries are simplified: densified to segments of at most
// LengthTolerance (DeviationTolerance bounds the deviation from true curves), generalized
// by MaximumAllowableOffset.
#define CARTO_GEOMETRY_RESULT_OPTION_PROPERTIES(X) \
  X(BOOL, DensifyGeometries, long)                 \
  X(BOOL, GeneralizeGeometries, long)              \
  X(DOUBLE, LengthTolerance, double)               \
  X(DOUBLE, DeviationTolerance, double)            \
  X(DOUBLE, MaximumAllowableOffset, double)

struct IGeometryResultOptions : IUnknown {
  CARTO_GEOMETRY_RESULT_OPTION_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IGeometryResultOptions() = default;
};
OLE_DECLARE_IID(IGeometryResultOptions, "{3663B4E4-CA13-4DA8-9938-FF6C962A3B11}");

// How query results of a layer are returned: field names instead of aliases, with
// geometry (the default), values formatted by their domains, geometries simplified
// (null: as they are).
#define CARTO_LAYER_RESULT_OPTION_PROPERTIES(X) \
  X(BOOL, ReturnFieldNames, long)               \
  X(BOOL, IncludeGeometry, long)                \
  X(BOOL, FormatValues, long)                   \
  X(OBJ, GeometryResultOptions, IGeometryResultOptions)

struct ILayerResultOptions : IUnknown {
  CARTO_LAYER_RESULT_OPTION_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ILayerResultOptions() = default;
};
OLE_DECLARE_IID(ILayerResultOptions, "{4A6D8E21-B3C5-4F97-8E12-7D9A0B3C6F54}");
// How a query returns its features: the output format code (0 the records themselves),
// curves densified, geometries generalized by MaximumAllowableOffset, and the
// transformation applied to the output geometries.
#define CARTO_QUERY_RESULT_OPTION_PROPERTIES(X) \
  X(LONG, Format, LONG)                         \
  X(BOOL, DensifyGeometries, long)              \
  X(BOOL, GeneralizeGeometries, long)           \
  X(DOUBLE, MaximumAllowableOffset, double)     \
  X(OBJ, GeoTransformation, IUnknown)

struct IQueryResultOptions : IUnknown {
  CARTO_QUERY_RESULT_OPTION_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IQueryResultOptions() = default;
};
OLE_DECLARE_IID(IQueryResultOptions, "{FF6AAC5F-1424-4DBA-A813-B6B795A716DD}");

// The second interface of the query result options: the decimal places of the answer's
// coordinates (-1, the default: as they are). Not part of the options' XML form.
struct IQueryResultOptions2 : IUnknown {
  CARTO_DECLARE(LONG, CoordinatePrecision, LONG)

 protected:
  ~IQueryResultOptions2() = default;
};
OLE_DECLARE_IID(IQueryResultOptions2, "{2B7F0C4E-91D3-4A6E-B8C5-6E0D3F1A9C27}");

CARTO_DECLARE_LIST(ILayerDescriptions, ILayerDescription)
OLE_DECLARE_IID(ILayerDescriptions, "{8E34AC83-C365-4757-82AB-825AEB279547}");

#define CARTO_TABLE_DESCRIPTION_PROPERTIES(X) \
  X(LONG, ID, LONG)                           \
  X(BSTR, DefinitionExpression, BSTR)         \
  CARTO_TIME_OPTION_PROPERTIES(X)

struct IStandaloneTableDescription : IUnknown {
  CARTO_TABLE_DESCRIPTION_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IStandaloneTableDescription() = default;
};
OLE_DECLARE_IID(IStandaloneTableDescription, "{70C23ACE-D2FA-4D3B-8847-9987454B01F0}");
CARTO_DECLARE_LIST(IStandaloneTableDescriptions, IStandaloneTableDescription)
OLE_DECLARE_IID(IStandaloneTableDescriptions, "{885F4CB8-95FA-40AE-B633-79C4D019137C}");

// The area a map description shows: an envelope.
struct IMapExtent : IUnknown {
  CARTO_DECLARE(OBJ, Extent, IUnknown)

 protected:
  ~IMapExtent() = default;
};
OLE_DECLARE_IID(IMapExtent, "{0D2C3B71-220D-424B-84D6-FC5E1AB30CAE}");

// TimeRelation: 0 overlaps, 1 overlaps start within end, 2 after start overlaps end,
// 3 within.
#define CARTO_MAP_DESCRIPTION_PROPERTIES(X)    \
  X(BSTR, Name, BSTR)                          \
  X(OBJ, MapArea, IMapExtent)                  \
  X(OBJ, SpatialReference, IUnknown)           \
  X(DOUBLE, Rotation, double)                  \
  X(OBJ, LayerDescriptions, ILayerDescriptions) \
  X(OBJ, BackgroundSymbol, IFillSymbol)        \
  X(OBJ, TransparentColor, IColor)             \
  X(OBJ, TimeValue, IUnknown)                  \
  X(OBJ, TimeReference, IUnknown)              \
  X(LONG, TimeRelation, LONG)

struct IMapDescription : IUnknown {
  CARTO_MAP_DESCRIPTION_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IMapDescription() = default;
};
OLE_DECLARE_IID(IMapDescription, "{4A81AFFE-0883-4062-8536-85AB858A10A5}");

// The map description's dynamic-layer flag: the request redefines the map's layers and
// asks for them to be drawn as it describes them (false by default).
struct IDynamicMapDescription : IUnknown {
  CARTO_DECLARE(BOOL, DynamicLayers, long)

 protected:
  ~IDynamicMapDescription() = default;
};
OLE_DECLARE_IID(IDynamicMapDescription, "{0BC2C50C-C79D-4E5D-8353-7A996EF3479B}");

// Format: the map engine's image format code; ReturnType 0 URL, 1 the image bytes.
#define CARTO_IMAGE_TYPE_PROPERTIES(X) \
  X(LONG, Format, LONG)                \
  X(LONG, ReturnType, LONG)

struct IImageType : IUnknown {
  CARTO_IMAGE_TYPE_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IImageType() = default;
};
OLE_DECLARE_IID(IImageType, "{EC27718B-0FA5-40E1-9685-376E49E93CB5}");

// Pixel size and resolution (dots per inch) of an image; the colour that becomes
// transparent in it, or null.
#define CARTO_IMAGE_DISPLAY_PROPERTIES(X) \
  X(LONG, Width, LONG)                    \
  X(LONG, Height, LONG)                   \
  X(DOUBLE, DPI, double)                  \
  X(OBJ, TransparentColor, IColor)

struct IImageDisplay : IUnknown {
  CARTO_IMAGE_DISPLAY_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IImageDisplay() = default;
};
OLE_DECLARE_IID(IImageDisplay, "{725221DE-7D6B-462D-9CDF-1FE22EE39EB6}");

// A map area that works out its extent for a request: for the map server drawing it
// (may be null), the map description and the image display. An extent area is already
// resolved; a centre-and-scale area computes the extent that shows its scale at the
// display's size and resolution.
struct IMapAreaCalculation : IUnknown {
  virtual HRESULT Calculate(IUnknown* mapServer, IMapDescription* map, IImageDisplay* display) = 0;

 protected:
  ~IMapAreaCalculation() = default;
};
OLE_DECLARE_IID(IMapAreaCalculation, "{4B8C2F28-662D-43AC-A15F-71014E1F4182}");

// The scale a map area asks to be shown at: a centre-and-scale area's own scale. An
// area that asks for none does not answer it.
struct IMapAreaScale : IUnknown {
  virtual HRESULT get_MapScale(double* scale) = 0;

 protected:
  ~IMapAreaScale() = default;
};
OLE_DECLARE_IID(IMapAreaScale, "{2A76D265-278E-4521-99AE-37C31F23B968}");

// A map area given by its centre (an IPoint) and its scale (1:Scale); its extent
// (IMapExtent) is set by Calculate.
#define CARTO_CENTER_AND_SCALE_PROPERTIES(X) \
  X(OBJ, Center, IUnknown)                   \
  X(DOUBLE, Scale, double)

struct ICenterAndScale : IUnknown {
  CARTO_CENTER_AND_SCALE_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ICenterAndScale() = default;
};
OLE_DECLARE_IID(ICenterAndScale, "{B13CFBE9-CE48-4E8C-9DC0-A7C1EF8964AE}");

#define CARTO_IMAGE_DESCRIPTION_PROPERTIES(X) \
  X(OBJ, Type, IImageType)                    \
  X(OBJ, Display, IImageDisplay)

struct IImageDescription : IUnknown {
  CARTO_IMAGE_DESCRIPTION_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IImageDescription() = default;
};
OLE_DECLARE_IID(IImageDescription, "{0F1F22EB-8DA5-498B-9B84-7CE2EFA14B94}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
// The layer description is also asked for as the map table description; it answers that
// id with its ILayerDescription (a standalone table description with its own interface).
inline constexpr IID IID_MapTableDescription = OLE_GUID("{DBA8935B-8FA9-49BD-80A7-061D5F0295AA}");
inline constexpr CLSID CLSID_LayerDescription = OLE_GUID("{5D9E564D-930C-4179-B108-4CEA9B4ACF01}");
inline constexpr CLSID CLSID_GeometryResultOptions = OLE_GUID("{3C034D00-E880-4AEA-BE15-88BA4FA49F0B}");
// The query result options are made under two class ids and asked for under two
// interface ids; both reach the one class and its IQueryResultOptions.
inline constexpr CLSID CLSID_QueryResultOptions = OLE_GUID("{D1029770-4FA7-4799-BFD5-6B00EA89B370}");
inline constexpr CLSID CLSID_QueryResultOptionsAlias = OLE_GUID("{9466DF6B-AC1F-4FBE-92E3-85E25CB06E2A}");
inline constexpr IID IID_QueryResultOptionsAlias = OLE_GUID("{F0FCF561-C0DF-4D3C-A562-51063550522D}");
inline constexpr CLSID CLSID_LayerDescriptions = OLE_GUID("{5554C9C4-18E7-4EB6-B15B-5CB9B38062EA}");
inline constexpr CLSID CLSID_StandaloneTableDescription = OLE_GUID("{383FA402-05D9-4670-AA7A-C8667769157B}");
inline constexpr CLSID CLSID_StandaloneTableDescriptions = OLE_GUID("{F73C7B04-2CA5-4107-8BE7-1FB771E790F0}");
inline constexpr CLSID CLSID_MapExtent = OLE_GUID("{11441445-BB0F-493C-8B0A-EF9C48EEEB0A}");
inline constexpr CLSID CLSID_CenterAndScale = OLE_GUID("{748CEEB3-FD46-4F3C-9833-7B79DB85AFF3}");
inline constexpr CLSID CLSID_MapDescription = OLE_GUID("{CFCF1C16-DBF2-4EA0-8638-8803EBDC1E9C}");
inline constexpr CLSID CLSID_ImageType = OLE_GUID("{56204983-18F4-4C25-969A-6F8EE6C11357}");
inline constexpr CLSID CLSID_ImageDisplay = OLE_GUID("{6FF2FA3D-EBCE-4F3A-941E-955954FBA3CC}");
inline constexpr CLSID CLSID_ImageDescription = OLE_GUID("{44FDB37B-72C9-4DAD-ABDD-53F5C20021DF}");
}  // namespace carto
