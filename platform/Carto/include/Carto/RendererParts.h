// Parts of the classic renderers besides their own interface: the classification of class
// breaks (method, number format, class gaps), data normalization, the excluded features,
// the visual-variable targets (rotation about three axes, a transparency expression, a
// size range). Property holders like the other carto objects; a property of the same name
// as on the renderer's own interface is the same value.
#pragma once

#include "Carto/CartoProperties.h"

#include <Tabulon/Table.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// ClassificationMethod: an id object (IUID) holding one of the classification class ids
// below, null for none (manual breaks).
#define CARTO_CLASSIFICATION_PROPERTIES(X)  \
  X(OBJ, ClassificationMethod, IUnknown)    \
  X(OBJ, NumberFormat, IUnknown)            \
  X(BOOL, ShowClassGaps, long)

struct IClassificationProperties : IUnknown {
  CARTO_CLASSIFICATION_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IClassificationProperties() = default;
};
OLE_DECLARE_IID(IClassificationProperties, "{3BF02A9B-66DB-480A-931C-795928A1764E}");

// NormalizationType: 0 by field, 1 by log, 2 by percent of total, 4 none.
#define CARTO_DATA_NORMALIZATION_PROPERTIES(X) \
  X(BSTR, NormalizationField, BSTR)            \
  X(LONG, NormalizationType, LONG)             \
  X(DOUBLE, NormalizationTotal, double)

struct IDataNormalization : IUnknown {
  CARTO_DATA_NORMALIZATION_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IDataNormalization() = default;
};
OLE_DECLARE_IID(IDataNormalization, "{62F9125B-F721-4909-9F00-72B19A953EEF}");

// The features a where clause (ExcludedValues) leaves out of the classes, drawn with their
// own symbol when ShowExclusionClass is set.
#define CARTO_EXCLUDED_FEATURES_PROPERTIES(X) \
  X(BSTR, ExcludedValues, BSTR)               \
  X(BSTR, ExclusionDescription, BSTR)         \
  X(BSTR, ExclusionLabel, BSTR)               \
  X(OBJ, ExclusionSymbol, IUnknown)           \
  X(BOOL, ShowExclusionClass, long)

struct IExcludedFeatures : IUnknown {
  CARTO_EXCLUDED_FEATURES_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IExcludedFeatures() = default;
};
OLE_DECLARE_IID(IExcludedFeatures, "{188A11D0-75B5-49B4-BA6B-6EA8BBF58223}");

// Rotation about three axes. RotationFlags: 1, 2, 4 the x, y, z angle from an
// expression; 8, 16, 32 a random angle between RandomMin and RandomMax of that axis.
// RotationMode 1 turns arithmetically, 0 geographically.
#define CARTO_ROTATION3D_PROPERTIES(X)  \
  X(LONG, RotationFlagX, LONG)          \
  X(LONG, RotationFlagY, LONG)          \
  X(LONG, RotationFlagZ, LONG)          \
  X(DOUBLE, RandomMinX, double)         \
  X(DOUBLE, RandomMinY, double)         \
  X(DOUBLE, RandomMinZ, double)         \
  X(DOUBLE, RandomMaxX, double)         \
  X(DOUBLE, RandomMaxY, double)         \
  X(DOUBLE, RandomMaxZ, double)         \
  X(BSTR, RotationExpressionX, BSTR)    \
  X(BSTR, RotationExpressionY, BSTR)    \
  X(LONG, RotationMode, LONG)

struct IRotation3DTarget : IUnknown {
  CARTO_ROTATION3D_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IRotation3DTarget() = default;
};
OLE_DECLARE_IID(IRotation3DTarget, "{B47CD037-54A0-4C0E-8099-3B34B37A8927}");

struct ITransparencyTarget : IUnknown {
  CARTO_DECLARE(BSTR, TransparencyExpression, BSTR)

 protected:
  ~ITransparencyTarget() = default;
};
OLE_DECLARE_IID(ITransparencyTarget, "{343281C0-6812-41FD-9316-21D2862B7A67}");

// SizeType: 1 the size from SizeExpression, 2 a random size between MinSize and MaxSize,
// 0 none.
#define CARTO_SIZE_RANGE_PROPERTIES(X) \
  X(LONG, SizeType, LONG)              \
  X(BSTR, SizeExpression, BSTR)        \
  X(DOUBLE, MinSize, double)           \
  X(DOUBLE, MaxSize, double)

struct ISizeRangeTarget : IUnknown {
  CARTO_SIZE_RANGE_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ISizeRangeTarget() = default;
};
OLE_DECLARE_IID(ISizeRangeTarget, "{5ACC7114-69CC-4AA0-BE7D-445B1977BD6D}");

// The colours of a generated renderer: the ramp its classes were coloured from (an
// IColorRamp), or the name of a colour scheme for the client to pick them from. Kept
// only, and not written to XML.
#define CARTO_RENDERER_COLORS_PROPERTIES(X) \
  X(OBJ, ColorRamp, IUnknown)               \
  X(BSTR, ColorScheme, BSTR)

struct IRendererColors : IUnknown {
  CARTO_RENDERER_COLORS_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IRendererColors() = default;
};
OLE_DECLARE_IID(IRendererColors, "{7B1E95C2-0D43-4A8F-B26E-C94F3A187D05}");

// A unique value renderer's fields one by one (at most 3): a new count keeps the names
// below it; setting a name rewrites the renderer's Fields (the names joined by its
// delimiter). FieldIsText: the field holds text. Indexes outside the count give
// E_INVALIDARG.
struct IUniqueValueFields : IUnknown {
  virtual HRESULT get_FieldCount(LONG* count) = 0;
  virtual HRESULT put_FieldCount(LONG count) = 0;
  virtual HRESULT get_Field(LONG index, BSTR* name) = 0;
  virtual HRESULT put_Field(LONG index, BSTR name) = 0;
  virtual HRESULT get_FieldIsText(LONG index, VARIANT_BOOL* text) = 0;
  virtual HRESULT put_FieldIsText(LONG index, VARIANT_BOOL text) = 0;

 protected:
  ~IUniqueValueFields() = default;
};
OLE_DECLARE_IID(IUniqueValueFields, "{D4A07E38-6B19-4C52-8F3D-A1E6029C5B7E}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
// Classification methods (class ids held by IClassificationProperties' id object).
inline constexpr CLSID CLSID_DefinedInterval = OLE_GUID("{1C638A25-D1AF-46CB-96F7-9A7D43DCE3C3}");
inline constexpr CLSID CLSID_EqualInterval = OLE_GUID("{04468737-590D-46E8-A3B8-ABB356E2BC6D}");
inline constexpr CLSID CLSID_NaturalBreaks = OLE_GUID("{900EB348-E2C6-4A26-9713-0CB12E65600F}");
inline constexpr CLSID CLSID_Quantile = OLE_GUID("{E923717B-7F15-412F-874C-9476A38458B7}");
inline constexpr CLSID CLSID_StandardDeviation = OLE_GUID("{0A6A3964-6523-44F4-BEAF-B26F3A8619E6}");
inline constexpr CLSID CLSID_GeometricalInterval = OLE_GUID("{C79EB120-E98E-4AF9-903D-70273E0C140E}");
}  // namespace carto
