// The exceeds-limit shortcut of the statistics query: a single "exceedslimit" statistic
// answered from the table's row-count estimate, without querying, when the estimate
// settles it.
#pragma once

#include <Qzbase/IJSONObject.h>
#include <Tabulon/Table.h>
#include <ole/oleauto.h>

namespace ovra {

// S_OK with the statistic object when "outStatistics" is an array of exactly one element
// whose "statisticType" is exceedslimit; the keyword's failure for an element whose type is
// no statistic keyword; E_FAIL otherwise.
HRESULT FindExceedsLimitStatistic(IJSONObject* input, IJSONObject** statistic);

// True when the estimate ("fs_estimatedRowCount", else the table's row-count estimate)
// is above the limit ("maxPointCount" for a point layer, else "maxRecordCount"). False
// whenever a clause restricts the rows or a value is missing.
bool IsExceedsLimitByEstimate(IJSONObject* statistic, const wchar_t* where, const wchar_t* definitionExpression,
                              IFeatureClass* featureClass);

// The one-row record set {<outStatisticFieldName>: 1} as record-set JSON in `response`
// (a byte array tagged 27) and "Content-Type" in new response properties.
HRESULT GenerateExceedsLimitResponse(IJSONObject* statistic, VARIANT* response, IJSONObject** responseProperties);

}  // namespace ovra
