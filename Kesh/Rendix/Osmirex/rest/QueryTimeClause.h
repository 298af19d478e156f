// The request's time window applied to a query: the window written as a where clause on
// the layer's or table's time fields, as the time relation asks.
#pragma once

#include <cstdint>

#include <Qzbase/String.h>
#include <Qzbase/TimeObjects.h>
#include <Tabulon/Table.h>

struct IMEMap;
class DynamicMapService;

namespace ovra {

// The time fields of a time-aware layer or table: its time dimension uses time and names
// a start field (`end` may stay empty). False for anything else.
bool GetTimeFields(DynamicMapService* engine, long id, String& start, String& end);

// The time reference a time-aware layer or table keeps its times in: its time zone, with
// its daylight-saving rule. Null for UTC (no zone) and for anything else.
ComPtr<ITimeReference> GetTimeFieldsReference(DynamicMapService* engine, long id);

// True when a layer of the map (group members included) or a standalone table is time
// aware; false for a null map.
bool MapHasTimeAwareContent(IMEMap* map);

// The condition that a row's time (from `start` to `end`, the start alone when there is
// no end field or the end is null) relates to `window` (a time instant, or an extent
// whose missing end stays open) as `relation` (QueryTimeRelation) says. Rows without a
// start time never match. Field names must be fields of `table`; the fields hold times of
// `fieldsReference` (null: UTC), into which the window is turned from its own reference.
// E_INVALIDARG for an unknown relation, a field the table lacks or an unreadable window.
HRESULT CreateTimeWhereClause(ITimeValue* window, ITable* table, const String& start, const String& end,
                              int32_t relation, String& clause, ITimeReference* fieldsReference = nullptr);

}  // namespace ovra
