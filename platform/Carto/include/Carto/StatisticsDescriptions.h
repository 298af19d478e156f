// The statistics a client asks of a layer or table: one statistic description per output
// value (field, statistic type, output field name) in a list, and the request holding
// that list with its order-by and group-by field names. Property holders like the
// request descriptions.
#pragma once

#include "Carto/CartoProperties.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// StatisticType is the engine's code of the statistic (0 count, 1 sum, 2 min, 3 max,
// 4 avg, 5 stddev, 6 var, ...); -1 when none was set.
#define CARTO_STATISTIC_DESCRIPTION_PROPERTIES(X) \
  X(BSTR, StatisticFieldName, BSTR)               \
  X(LONG, StatisticType, LONG)                    \
  X(BSTR, OutStatisticFieldName, BSTR)

struct IStatisticDescription : IUnknown {
  CARTO_STATISTIC_DESCRIPTION_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IStatisticDescription() = default;
};
OLE_DECLARE_IID(IStatisticDescription, "{FCF5B3B8-CE54-41E2-AC01-DDF4B0ABE1B9}");

CARTO_DECLARE_LIST(IStatisticDescriptions, IStatisticDescription)
OLE_DECLARE_IID(IStatisticDescriptions, "{A23535F1-AD74-46FA-8049-452EC52B2E4D}");

// OrderByFields and GroupByFields are comma-separated field names ("name [ASC|DESC]"
// for the order).
#define CARTO_STATISTICS_REQUEST_PROPERTIES(X)              \
  X(OBJ, StatisticDescriptions, IStatisticDescriptions)     \
  X(BSTR, OrderByFields, BSTR)                              \
  X(BSTR, GroupByFields, BSTR)

struct IStatisticsRequest : IUnknown {
  CARTO_STATISTICS_REQUEST_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IStatisticsRequest() = default;
};
OLE_DECLARE_IID(IStatisticsRequest, "{785847C8-8AB4-47E1-82A5-666FFECF901A}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_StatisticDescription = OLE_GUID("{2A910CE4-0F8F-4131-84D8-E23CDB94E662}");
inline constexpr CLSID CLSID_StatisticDescriptions = OLE_GUID("{9D59CE2C-DD13-442D-9BC5-DD7A7640D41D}");
inline constexpr CLSID CLSID_StatisticsRequest = OLE_GUID("{27742B76-A5DB-493D-9474-7F3C331D5661}");
}  // namespace carto
