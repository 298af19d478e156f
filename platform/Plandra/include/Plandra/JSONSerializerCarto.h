// Web JSON of the classic symbols: simple marker, line and fill symbols ("ovraSMS",
// "ovraSLS", "ovraSFS"), picture marker and fill symbols ("ovraPMS", "ovraPFS") and
// classic colours as [r, g, b, a] arrays.
#pragma once

#include <ole/comptr.h>

#include <Carto/ClassicRenderers.h>
#include <Carto/ClassicSymbols.h>
#include <Carto/ColorRamps.h>
#include <Carto/Colors.h>
#include <Carto/FillSymbol.h>
#include <Qzbase/IJSONObject.h>

struct ICacheStorageInfo;  // Plandra/CacheDescription.h

namespace plandra {

class JSONSerializerCarto {
 public:
  // Members of the symbol into `json`, "type" first. E_POINTER for a null argument.
  HRESULT QueryJSONSimpleMarkerJO(ISimpleMarkerSymbol* symbol, IJSONObject* json) const;
  HRESULT QueryJSONSimpleLineJO(ISimpleLineSymbol* symbol, IJSONObject* json) const;
  HRESULT QueryJSONSimpleFillJO(ISimpleFillSymbol* symbol, IJSONObject* json) const;
  // "imageData" is the picture's bytes in base64 and "contentType" their format; the
  // size is the picture's height in points with the picture's aspect.
  HRESULT QueryJSONPictureMarkerJO(IPictureMarkerSymbol* symbol, IJSONObject* json) const;
  HRESULT QueryJSONPictureFillJO(IPictureFillSymbol* symbol, IJSONObject* json) const;
  // A classic simple renderer: "type" "simple", its "symbol" (simple or picture marker,
  // line or fill), "label" and "description". E_POINTER for a null argument; E_INVALIDARG
  // for a symbol of another kind (the members before it stay).
  HRESULT QueryJSONSimpleRendererJO(ISimpleRenderer* renderer, IJSONObject* json) const;

  // [r, g, b, a] of a classic colour appended to `array` (a is its transparency byte,
  // 255 opaque). E_POINTER for a null argument; S_FALSE, nothing added, for a null
  // colour (one that draws nothing).
  static HRESULT ToJSONColorJA(IColor* color, IJSONArray* array);

  // A classic colour ramp into `json`: an algorithmic ramp as "type" "algorithmic",
  // "algorithm" ("ovraHSVAlgorithm" for the hue walk, "ovraCIELabAlgorithm" otherwise),
  // "fromColor" and "toColor"; a multipart ramp as "type" "multipart" and "colorRamps", its
  // parts in order. E_POINTER for a null argument; E_FAIL for another kind of ramp, a
  // missing end colour or a part that cannot be written (members already added stay).
  static HRESULT ToJSONColorRamp(IColorRamp* ramp, IJSONObject* json);

  // Keywords of the classic style codes; unknown codes give the first entry.
  static const wchar_t* MarkerStyleKeyword(LONG style);
  static const wchar_t* LineStyleKeyword(LONG style);
  static const wchar_t* FillStyleKeyword(LONG style);

  // A tile cache's storage information: "storageFormat" ("ovraMapCacheStorageModeCompact",
  // "ovraMapCacheStorageModeExploded", "ovraMapCacheStorageModeCompactV2") and "packetSize".
  // E_POINTER for a null argument; E_INVALIDARG, nothing written, for an unknown format.
  HRESULT QueryJSONCacheStorageInfo(ICacheStorageInfo* info, IJSONObject* json) const;

  // A name for image bytes that depends on their content only: 32 lowercase hex digits
  // of their MD5 digest. E_POINTER without `text`; E_INVALIDARG for a null array or one
  // that is not one-dimensional bytes.
  static HRESULT GenerateUniqueHashString(SAFEARRAY* bytes, BSTR* text);
};

}  // namespace plandra
