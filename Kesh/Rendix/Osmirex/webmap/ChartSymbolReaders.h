// The small style objects of web map charts: colours, lines, fills, markers and texts from
// the simple web symbols ("ovraSLS", "ovraSFS", "ovraSMS", "ovraTS") and "chartText" elements.
// Each reader checks the element's "type" exactly and gives null for any other type; every
// result is a new reference the caller owns.
#pragma once

#include <string>

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <ole/comptr.h>

namespace ovra {

// The values of a [red, green, blue, alpha, ...] array, every element read as a number (0 when
// it is none) and kept within 0..255; the alpha at index 3 stored as 0..100. An empty array gives
// a colour without values; null only when the colour cannot be made.
ComPtr<ICIMColor> ReadChartColor(const Kesh::JSONWrapper::JSONArr& colourArray);

ComPtr<ICIMChartLineSymbol> ReadChartLineSymbol(const Kesh::JSONWrapper::JSONObj& json);
ComPtr<ICIMChartFillSymbol> ReadChartFillSymbol(const Kesh::JSONWrapper::JSONObj& json);
ComPtr<ICIMChartMarkerSymbol> ReadChartMarkerSymbol(const Kesh::JSONWrapper::JSONObj& json);

// An "ovraTS" text symbol; its "text" goes to `text` only when the type matches.
ComPtr<ICIMChartTextSymbol> ReadChartTextSymbol(const Kesh::JSONWrapper::JSONObj& json, BString* text);

// A "chartText" element: its "content" text symbol, whose text goes to `text`, and "visible"
// (default true). Neither out value is written for another type.
ComPtr<ICIMChartTextSymbol> ReadChartText(const Kesh::JSONWrapper::JSONObj& json, BString* text,
                                          VARIANT_BOOL* visible);

// The text, empty for a null one; and the text in lower case, as the chart readers compare names.
std::wstring ChartString(const BString& text);
std::wstring ChartLowered(std::wstring text);

}  // namespace ovra
