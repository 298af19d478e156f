// Web map charts as CIM charts: general properties (titles, footer, theme, background, grid),
// the legend, the axes with their guides and number formats, and the series
// (webmap/ChartSeriesReader.h). Nothing is reported; a missing key takes its default.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace ovra {

class JSONWebConverter;

// One element of a "charts" array; null when its "type" is not "chart", when it has neither
// "id" nor "name" and when one of its series is of a kind no reader handles.
ComPtr<ICIMChart> ConvertChart(JSONWebConverter& converter, ICIMDefinition* layerDefinition,
                               const Kesh::JSONWrapper::JSONObj& chartJSON);

// A "number" value format: a numeric format for the standard notation, a scientific one for
// "scientific"; null for any other type or notation.
ComPtr<ICIMNumberFormat> ReadChartNumberFormat(const Kesh::JSONWrapper::JSONObj& valueFormatJSON);

// A "chartGuide" of an axis: its values read as dates when `isDate`, else as numbers.
ComPtr<ICIMChartGuide> ReadChartGuide(const Kesh::JSONWrapper::JSONObj& guideJSON, bool isDate);

// The "charts" of a layer or table JSON into `charts` (emptied first); a null or empty array
// changes nothing. Charts that are not converted are left out.
void ReadChartList(JSONWebConverter& converter, ICIMDefinition* owner, const Kesh::JSONWrapper::JSONArr& chartsJSON,
                   ComPtr<IArrayOfCIMChart>& charts);

}  // namespace ovra
