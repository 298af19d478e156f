/*
 * Holds a request for statistics and the list of single statistics it can ask for, as plain stored
 * properties.
 */
#include "Carto/StatisticsDescriptions.h"

#include "CartoRegistration.h"

namespace {

class StatisticDescription : public QzObject<IStatisticDescription> {
 public:
  // -1 marks a statistic whose type has not been chosen yet.
  StatisticDescription() { StatisticType_.v = -1; }
  CARTO_STATISTIC_DESCRIPTION_PROPERTIES(CARTO_IMPLEMENT)
};

class StatisticDescriptions : public carto::ListHolder<IStatisticDescriptions, IStatisticDescription> {};

class StatisticsRequest : public QzObject<IStatisticsRequest> {
  CARTO_STATISTICS_REQUEST_PROPERTIES(CARTO_IMPLEMENT)
};

}  // namespace

CARTO_REGISTER(StatisticDescription);
CARTO_REGISTER(StatisticDescriptions);
CARTO_REGISTER(StatisticsRequest);
