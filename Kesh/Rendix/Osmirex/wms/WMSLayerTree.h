// The Layer elements of a capabilities document below its root layer: names by the
// namedLayersMode setting, titles, abstracts, coordinate systems, time, data-source
// dimensions, styles with legend and style-sheet URLs, and scale ranges per version.
#pragma once

#include <string>

#include <Carto/ServiceDescription.h>

struct ITime;
struct IItemCollection;

namespace ovra {

class WMSServerX;

// The namespace of the xlink attributes of OnlineResource elements.
inline constexpr const wchar_t* kXLink = L"http://www.w3.org/1999/xlink";

// Every top-level layer of the description, from the last to the first.
void WriteLayerTree(WMSServerX& server, int version, std::wstring& out, IMapServerInfo* info);
// One layer and, for a group, its sub-layers; left out with its subtree when the layer
// table does not hold it or it has no extent.
void WriteLayerElement(WMSServerX& server, int version, std::wstring& out, IMapLayerInfo* layer,
                       IMapServerInfo* info);
void WriteDefaultStyleElement(WMSServerX& server, int version, std::wstring& out, LONG layerId, IMapServerInfo* info);
void WriteSLDStyleElements(WMSServerX& server, int version, std::wstring& out, LONG layerId);
// "YYYY-MM-DDThh:mm:ss.mmm"; empty without a time.
std::wstring FormatISO8601Time(ITime* time);
// The ISO 8601 period of a time interval in the layer info's interval units.
std::wstring FormatISO8601Period(double interval, LONG units);

// The Dimension elements of the layer's data source (1.1.0, 1.1.1 and 1.3.0): the
// elevation text and the text of the other dimensions, both empty when the source has
// none. Written by WriteLayerElement after the time dimension. In 1.1.x the Extent
// elements go to `extents` when given (else they end `others`).
void WriteDataSourceDimensions(WMSServerX& server, int version, IMapLayerInfo* layer, IMapServerInfo* info,
                               std::wstring* elevation, std::wstring* others, std::wstring* extents = nullptr);

// The same for one item collection (a source's dimensions); a dimension whose value count
// cannot be read, and an indexed one without values, is left out.
void WriteCollectionDimensions(IItemCollection* collection, int version, const std::wstring& startTimeField,
                               std::wstring* elevation, std::wstring* others, std::wstring* extents);

}  // namespace ovra
