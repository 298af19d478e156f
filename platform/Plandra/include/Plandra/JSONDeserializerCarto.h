// Reading of the web JSON that the classic drawing objects come in.
#pragma once

#include <ole/comptr.h>

#include <Qzbase/IJSONObject.h>
#include <Qzbase/TimeObjects.h>

struct IFeatureRenderer;

namespace plandra {

class JSONDeserializerCarto {
 public:
  // A time value of a request's "time" array, its entries milliseconds since 1970-01-01
  // UTC: [t] is the instant t; [start, end] the extent between them, a null entry
  // leaving that end open. E_POINTER without `value`; E_INVALIDARG, `*value` null, for
  // an empty or longer array, an entry that is no number, a time out of the calendar's
  // range, a start later than the end, or [null, null].
  static HRESULT GetTimeValue(IJSONArray* array, ITimeValue** value);

  // A classic text symbol (ITextSymbol, held as IUnknown) of a web text symbol ("type" "ovraTS"):
  // "font" ("family", "size" in points above 0 and up to 1000, "weight" "bold", "style" "italic",
  // "decoration" "underline" or "line-through"), "color" [r, g, b] or [r, g, b, a] from 0 to 255,
  // "angle", "xoffset" and "yoffset", "horizontalAlignment" ("left", "center", "right", "justify") and
  // "verticalAlignment" ("top", "middle", "baseline", "bottom"). E_POINTER without an out-pointer;
  // E_INVALIDARG with error info, `*symbol` null, for no JSON, another symbol type or a value out of
  // range. Only text symbols are read here: the text road of feature collections is the classic road.
  static HRESULT ToISymbol(IJSONObject* json, IUnknown** symbol);

  // A classic renderer of a web renderer: "uniqueValue" (the fields "field1" to "field3" joined by
  // "fieldDelimiter", "," when absent; "uniqueValueInfos" with "value", "label", "description" and
  // "symbol"; "defaultSymbol" and "defaultLabel") or "simple" ("symbol", "label", "description"), the
  // symbols read by ToISymbol. `syntax` (the data's SQL syntax) takes no part. E_POINTER without an
  // out-pointer; E_INVALIDARG with error info for no JSON, another renderer type or a symbol ToISymbol
  // refuses.
  static HRESULT ToIFeatureRendererEx(IJSONObject* json, IUnknown* syntax, IFeatureRenderer** renderer);
};

}  // namespace plandra
