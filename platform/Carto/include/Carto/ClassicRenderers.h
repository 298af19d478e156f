// The classic renderers, label classes and layer drawing descriptions. Symbols are the
// classic symbols (ClassicSymbols.h, FillSymbol.h) held as IUnknown. Property holders
// like the other carto objects.
#pragma once

#include "Carto/CartoProperties.h"
#include "Carto/RendererParts.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// What every classic renderer answers besides its own interface, and its parts
// (RendererParts.h). CanRender: whether it can draw the feature class: a point,
// multipoint, polyline, polygon or multipatch shape, and for the unique value and class
// breaks renderers their fields among the class's fields; false for null.
struct IFeatureRenderer : IUnknown {
  virtual HRESULT CanRender(IFeatureClass* featureClass, VARIANT_BOOL* can) = 0;

 protected:
  ~IFeatureRenderer() = default;
};
OLE_DECLARE_IID(IFeatureRenderer, "{1B3A1898-DBEB-4FF4-93A5-7A15274EFCA6}");

#define CARTO_SIMPLE_RENDERER_PROPERTIES(X) \
  X(OBJ, Symbol, IUnknown)                  \
  X(BSTR, Label, BSTR)                      \
  X(BSTR, Description, BSTR)

struct ISimpleRenderer : IUnknown {
  CARTO_SIMPLE_RENDERER_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ISimpleRenderer() = default;
};
OLE_DECLARE_IID(ISimpleRenderer, "{48ADBFF4-CF53-4730-AFA4-B2A887BD1740}");

// One value of a unique value renderer (values of several fields joined by the
// renderer's delimiter).
#define CARTO_UNIQUE_VALUE_PROPERTIES(X) \
  X(BSTR, Value, BSTR)                   \
  X(BSTR, Heading, BSTR)                 \
  X(OBJ, Symbol, IUnknown)               \
  X(BSTR, Label, BSTR)                   \
  X(BSTR, Description, BSTR)

struct IUniqueValueInfo : IUnknown {
  CARTO_UNIQUE_VALUE_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IUniqueValueInfo() = default;
};
OLE_DECLARE_IID(IUniqueValueInfo, "{D8D35930-4885-4880-852B-1CF68D05B1D5}");
CARTO_DECLARE_LIST(IUniqueValueInfos, IUniqueValueInfo)
OLE_DECLARE_IID(IUniqueValueInfos, "{D5DD488D-1648-470D-8660-88A376435632}");

// Fields: the field names joined by FieldDelimiter.
#define CARTO_UNIQUE_VALUE_RENDERER_PROPERTIES(X) \
  X(BSTR, Fields, BSTR)                           \
  X(BSTR, FieldDelimiter, BSTR)                   \
  X(OBJ, DefaultSymbol, IUnknown)                 \
  X(BSTR, DefaultLabel, BSTR)                     \
  X(BOOL, UseDefaultSymbol, long)                 \
  X(OBJ, Values, IUniqueValueInfos)

struct IUniqueValueRenderer : IUnknown {
  CARTO_UNIQUE_VALUE_RENDERER_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IUniqueValueRenderer() = default;
};
OLE_DECLARE_IID(IUniqueValueRenderer, "{00765E09-5FAD-4EC3-BEDD-0377FF584223}");

// One class of a class breaks renderer: values up to Break.
#define CARTO_CLASS_BREAK_PROPERTIES(X) \
  X(DOUBLE, Break, double)              \
  X(OBJ, Symbol, IUnknown)              \
  X(BSTR, Label, BSTR)                  \
  X(BSTR, Description, BSTR)

struct IClassBreakInfo : IUnknown {
  CARTO_CLASS_BREAK_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IClassBreakInfo() = default;
};
OLE_DECLARE_IID(IClassBreakInfo, "{0FCACD28-CA3D-4614-95D3-50611C6D36B0}");
CARTO_DECLARE_LIST(IClassBreakInfos, IClassBreakInfo)
OLE_DECLARE_IID(IClassBreakInfos, "{CD1F4A95-B1BC-40EB-A8AD-C9AFAC4F7747}");

// ClassificationMethod is the method's id object; NumberFormat the labels' format;
// ExcludedValues the where clause of the features left out; BreakKind 0 ranges of values,
// 1 to 3 the other break kinds of the cartographic model (kept, not interpreted).
#define CARTO_CLASS_BREAKS_RENDERER_PROPERTIES(X) \
  X(BSTR, Field, BSTR)                            \
  X(DOUBLE, MinimumBreak, double)                 \
  X(BOOL, SortClassesAscending, long)             \
  X(OBJ, BackgroundSymbol, IUnknown)              \
  X(OBJ, Breaks, IClassBreakInfos)                \
  X(OBJ, ClassificationMethod, IUnknown)          \
  X(OBJ, NumberFormat, IUnknown)                  \
  X(BSTR, NormalizationField, BSTR)               \
  X(LONG, NormalizationType, LONG)                \
  X(DOUBLE, NormalizationTotal, double)           \
  X(BSTR, ExcludedValues, BSTR)                   \
  X(LONG, BreakKind, LONG)

struct IClassBreaksRenderer : IUnknown {
  CARTO_CLASS_BREAKS_RENDERER_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IClassBreaksRenderer() = default;
};
OLE_DECLARE_IID(IClassBreaksRenderer, "{34E1D361-C2F1-405E-B9B3-E29C817EEC3E}");

// Label placements: a point placement code (0-8), a line position code (0-14) or a
// polygon placement code.
struct IPointPlacement : IUnknown {
  CARTO_DECLARE(LONG, PlacementCode, LONG)

 protected:
  ~IPointPlacement() = default;
};
OLE_DECLARE_IID(IPointPlacement, "{02389F01-278E-4558-9747-EEBCD367FEBC}");

struct ILinePlacement : IUnknown {
  CARTO_DECLARE(LONG, PositionCode, LONG)

 protected:
  ~ILinePlacement() = default;
};
OLE_DECLARE_IID(ILinePlacement, "{08AAF190-68CC-4E89-86A2-5BBF574C36EA}");

struct IPolygonPlacement : IUnknown {
  CARTO_DECLARE(LONG, PlacementCode, LONG)
  // Labels stay inside their polygon.
  CARTO_DECLARE(BOOL, InsidePolygon, long)

 protected:
  ~IPolygonPlacement() = default;
};
OLE_DECLARE_IID(IPolygonPlacement, "{36E120E4-7FD9-4062-8EE4-D8204FB9ABBF}");

// ParserCode: 0 simple script, 1 script, 2 expression engine, 3 the third engine.
#define CARTO_LABEL_CLASS_PROPERTIES(X) \
  X(OBJ, Placement, IUnknown)           \
  X(BSTR, Expression, BSTR)             \
  X(LONG, ParserCode, LONG)             \
  X(BSTR, WhereClause, BSTR)            \
  X(BOOL, UseCodedValue, long)          \
  X(OBJ, TextSymbol, IUnknown)          \
  X(DOUBLE, MinimumScale, double)       \
  X(DOUBLE, MaximumScale, double)       \
  X(BSTR, Name, BSTR)                   \
  X(LONG, Priority, LONG)

struct ILabelClass : IUnknown {
  CARTO_LABEL_CLASS_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ILabelClass() = default;
};
OLE_DECLARE_IID(ILabelClass, "{EC2F459D-B00F-4AEF-809C-DADC1416FA01}");
CARTO_DECLARE_LIST(ILabelClasses, ILabelClass)
OLE_DECLARE_IID(ILabelClasses, "{2B2EF118-33E3-46A2-A337-1D26DCA18DAA}");

struct ILabelingDescription : IUnknown {
  CARTO_DECLARE(OBJ, LabelClasses, ILabelClasses)

 protected:
  ~ILabelingDescription() = default;
};
OLE_DECLARE_IID(ILabelingDescription, "{3B97CEE7-98F8-4E7C-8A13-481B2CB1A5E9}");

// A feature layer's drawing: its renderer (an IFeatureRenderer), whether symbols scale,
// its transparency (percent) and labels.
#define CARTO_LAYER_DRAWING_PROPERTIES(X)          \
  X(LONG, LayerID, LONG)                           \
  X(OBJ, FeatureRenderer, IUnknown)                \
  X(BOOL, ScaleSymbols, long)                      \
  X(LONG, Transparency, LONG)                      \
  X(OBJ, LabelingDescription, ILabelingDescription)

struct IFeatureLayerDrawingDescription : IUnknown {
  CARTO_LAYER_DRAWING_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IFeatureLayerDrawingDescription() = default;
};
OLE_DECLARE_IID(IFeatureLayerDrawingDescription, "{BEEC2E57-4C1D-4E8A-9B61-2F7D3A5C8E14}");

// Marks an object as a layer drawing description, whatever form it has: the classic one
// above, or the CIM form that WMS requests make.
struct ILayerDrawingDescription : IUnknown {
 protected:
  ~ILayerDrawingDescription() = default;
};
OLE_DECLARE_IID(ILayerDrawingDescription, "{C9E309F7-7B98-4836-BE20-D20F4868BAC4}");
CARTO_DECLARE_LIST(ILayerDrawingDescriptions, IFeatureLayerDrawingDescription)
OLE_DECLARE_IID(ILayerDrawingDescriptions, "{E3DAC964-664B-4A7A-B6A7-BB2A79D6EC47}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_SimpleRenderer = OLE_GUID("{155A1C94-BD14-4FE3-866D-5D1FFA830B72}");
inline constexpr CLSID CLSID_UniqueValueInfo = OLE_GUID("{4C2AB2D6-A94B-45F4-B2F9-3199E81130E6}");
inline constexpr CLSID CLSID_UniqueValueInfos = OLE_GUID("{F313608E-CACC-43E4-89E7-0F98D1C581D8}");
inline constexpr CLSID CLSID_UniqueValueRenderer = OLE_GUID("{EBC78A2E-5BE0-4CF6-BB52-34F9ECEDBFEE}");
inline constexpr CLSID CLSID_ClassBreakInfo = OLE_GUID("{24E7742D-68B7-4CC1-A51F-A87409B6B285}");
inline constexpr CLSID CLSID_ClassBreakInfos = OLE_GUID("{8C531129-9C3A-4ABA-9CFB-47C86A256BDA}");
inline constexpr CLSID CLSID_ClassBreaksRenderer = OLE_GUID("{07C702F4-6C7A-4324-BA76-2F3C971260E6}");
inline constexpr CLSID CLSID_PointPlacement = OLE_GUID("{2EB484F0-447F-4206-A1A7-ED98B43B0543}");
inline constexpr CLSID CLSID_LinePlacement = OLE_GUID("{DB863B2F-F34B-4F58-AD60-D0CE5643229D}");
inline constexpr CLSID CLSID_PolygonPlacement = OLE_GUID("{4E31C3CA-78B2-419F-8FE0-8DCDEDFD602D}");
inline constexpr CLSID CLSID_LabelClass = OLE_GUID("{1268FD15-0D46-49F4-9DD1-2C0604067221}");
inline constexpr CLSID CLSID_LabelClasses = OLE_GUID("{40706237-13C2-4796-B82C-2826644DD7CA}");
inline constexpr CLSID CLSID_LabelingDescription = OLE_GUID("{87D80195-8D5F-4138-AE4A-AA8F7C313E71}");
inline constexpr CLSID CLSID_FeatureLayerDrawingDescription = OLE_GUID("{93ACCB40-0A44-4034-8851-A49FFD7133C2}");
inline constexpr CLSID CLSID_LayerDrawingDescriptions = OLE_GUID("{B4E554AE-B66F-455F-994E-72B6D6673CA8}");
}  // namespace carto
