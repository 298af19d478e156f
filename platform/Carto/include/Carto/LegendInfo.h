// What a map service answers for legends and scale bars: the legend of each layer (its
// groups with headings, their classes with label, description, values, patch image and
// colour), the image results of legend patches and scale bars (URL or file path, or the
// image bytes, with size and resolution), and the legend patch a client describes (size in
// points, resolution, and the line and area shapes the symbols are drawn along or in).
#pragma once

#include "Carto/CartoProperties.h"
#include "Carto/Colors.h"

#include <Formix/Geometry.h>
#include <Qzbase/ValueArrays.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

#define CARTO_IMAGE_RESULT_PROPERTIES(X) \
  X(LONG, Height, LONG)                  \
  X(LONG, Width, LONG)                   \
  X(DOUBLE, DPI, double)                 \
  X(BSTR, URL, BSTR)

// An image a map service drew for a client: a legend patch or a scale bar.
struct IImageResult : IUnknown {
  CARTO_IMAGE_RESULT_PROPERTIES(CARTO_DECLARE)
  // The image bytes (VT_UI1) of a MIME-data return, or null. put takes the array over;
  // get hands out a copy.
  virtual HRESULT get_MimeData(SAFEARRAY** data) = 0;
  virtual HRESULT putref_MimeData(SAFEARRAY* data) = 0;

 protected:
  ~IImageResult() = default;
};
OLE_DECLARE_IID(IImageResult, "{83EE34C3-C1F3-46BD-A612-075D84F274B8}");

// The shape a legend patch gives its symbol inside the patch's bounds (pixels).
struct ILegendPatchShape : IUnknown {
  // A new geometry inside `bounds`: a polyline for a line patch, a polygon for an area patch.
  virtual HRESULT ShapeWithin(IEnvelope* bounds, IGeometry** shape) = 0;

 protected:
  ~ILegendPatchShape() = default;
};
OLE_DECLARE_IID(ILegendPatchShape, "{3792E35F-69BD-4DBA-A3ED-EE93A765A7E7}");

// Width and Height in points, DPI of the patch image (0: as the service draws).
#define CARTO_LEGEND_PATCH_PROPERTIES(X) \
  X(DOUBLE, Width, double)               \
  X(DOUBLE, Height, double)              \
  X(DOUBLE, DPI, double)                 \
  X(OBJ, LinePatch, ILegendPatchShape)   \
  X(OBJ, AreaPatch, ILegendPatchShape)

struct ILegendPatch : IUnknown {
  CARTO_LEGEND_PATCH_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ILegendPatch() = default;
};
OLE_DECLARE_IID(ILegendPatch, "{E8807B4F-A2ED-43CB-954F-73B7ECD94422}");

#define CARTO_LEGEND_CLASS_PROPERTIES(X) \
  X(BSTR, Label, BSTR)                   \
  X(BSTR, Description, BSTR)             \
  X(OBJ, Values, IStringArray)           \
  X(OBJ, SymbolImage, IImageResult)      \
  X(OBJ, Color, IColor)

struct ILegendClass : IUnknown {
  CARTO_LEGEND_CLASS_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ILegendClass() = default;
};
OLE_DECLARE_IID(ILegendClass, "{10835C40-FAE4-4D80-B27F-C600ACE25837}");

// The values a legend class stands for as the renderer holds them (texts, numbers), or
// null when it lists none; `Values` holds their texts.
#define CARTO_LEGEND_CLASS_VALUES_PROPERTIES(X) X(OBJ, ClassValues, IVariantArray)

struct ILegendClassValues : IUnknown {
  CARTO_LEGEND_CLASS_VALUES_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ILegendClassValues() = default;
};
OLE_DECLARE_IID(ILegendClassValues, "{24661DBE-D473-4398-90F3-A909F3AE6B7F}");
CARTO_DECLARE_LIST(ILegendClasses, ILegendClass)
OLE_DECLARE_IID(ILegendClasses, "{A51678F9-D0ED-4E58-88FF-D7C59A234813}");

#define CARTO_LEGEND_GROUP_PROPERTIES(X) \
  X(BSTR, Heading, BSTR)                 \
  X(OBJ, Classes, ILegendClasses)

struct ILegendGroup : IUnknown {
  CARTO_LEGEND_GROUP_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ILegendGroup() = default;
};
OLE_DECLARE_IID(ILegendGroup, "{AC4454E9-3EAE-471A-B03D-01A29B229DE5}");
CARTO_DECLARE_LIST(ILegendGroups, ILegendGroup)
OLE_DECLARE_IID(ILegendGroups, "{BF38BF19-C153-48B5-8FAC-A83C8781FB03}");

#define CARTO_LAYER_LEGEND_PROPERTIES(X) \
  X(LONG, LayerID, LONG)                 \
  X(BSTR, Name, BSTR)                    \
  X(OBJ, LegendGroups, ILegendGroups)

struct IMapServerLegendInfo : IUnknown {
  CARTO_LAYER_LEGEND_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IMapServerLegendInfo() = default;
};
OLE_DECLARE_IID(IMapServerLegendInfo, "{173F36EB-B937-4959-8313-2D18895BD7ED}");
CARTO_DECLARE_LIST(IMapServerLegendInfos, IMapServerLegendInfo)
OLE_DECLARE_IID(IMapServerLegendInfos, "{DFCFDC82-AF78-49BF-9F48-272730AE82FF}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
// Legend patch images and scale bar images are both image results.
inline constexpr CLSID CLSID_ImageResult = OLE_GUID("{2B43E5EF-BFE4-490C-8A1E-D28FBD645BCD}");
inline constexpr CLSID CLSID_LegendPatch = OLE_GUID("{5CDB8B58-B82B-4364-975A-6767F99859E1}");
// A line across the middle of the bounds; an area filling them.
inline constexpr CLSID CLSID_LinePatch = OLE_GUID("{DB125483-3AB3-4195-BB2B-D75BA7C814C1}");
inline constexpr CLSID CLSID_AreaPatch = OLE_GUID("{26FE3A86-4BDC-4BD2-A34F-B52B7E056EBC}");
inline constexpr CLSID CLSID_LegendClass = OLE_GUID("{961A5FCF-BAF7-4DE6-A057-1ABC0B65FEEB}");
inline constexpr CLSID CLSID_LegendClasses = OLE_GUID("{966BD1F2-772F-4169-9CF3-8ED1592EFA6D}");
inline constexpr CLSID CLSID_LegendGroup = OLE_GUID("{D4AFE51B-42C4-47F5-96D8-5E9FF7B3A62A}");
inline constexpr CLSID CLSID_LegendGroups = OLE_GUID("{FF11D557-2331-4DA7-81C8-5593D30B126B}");
inline constexpr CLSID CLSID_MapServerLegendInfo = OLE_GUID("{28DDCB21-3CBE-4DA9-9183-ACBDC3D34823}");
inline constexpr CLSID CLSID_MapServerLegendInfos = OLE_GUID("{6FB7B18B-E23E-4705-BAAE-56E559943ED8}");
}  // namespace carto
