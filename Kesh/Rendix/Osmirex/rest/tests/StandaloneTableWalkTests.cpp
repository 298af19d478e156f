// The query's time check over the standalone tables of the sample map: a table counts when
// its time dimension is in use ("useTime"), whatever fields it names.
#include <gtest/gtest.h>

#include "EditedSampleEngine.h"
#include "rest/QueryTimeClause.h"
#include "rest/StandaloneTableWalk.h"

namespace ovra {
namespace {

// The sample's engine with its table "Country facts" given a time dimension on "pop_est"
// in use or not, or none.
std::shared_ptr<DynamicMapService> EngineWithTableTime(int useTime, ComPtr<IProjectDocument>& document) {
  return OpenEditedSampleEngine(
      [&](ICIMMapDefinition*, ICIMRepository* repository) {
        ComPtr<ICIMDefinition> facts;
        repository->GetDefinition(L"CIMPATH=map/country_facts.json", &facts);
        ComPtr<ICIMStandaloneTableDefinition> table = facts.As<ICIMStandaloneTableDefinition>();
        ASSERT_TRUE(table);
        if (useTime < 0) return;
        ComPtr<ICIMTimeDimension> time = CreateAs<ICIMTimeDimension>(CLSID_CIMTimeTableDefinition);
        time->put_UseTime(useTime ? VARIANT_TRUE : VARIANT_FALSE);
        time->put_StartTimeField(L"pop_est");
        table->putref_TimeDimension(time);
      },
      document);
}

TEST(StandaloneTableWalk, TablesCountForTheTimeCheckOnlyWithTheirTimeInUse) {
  for (int useTime : {-1, 0, 1}) {
    ComPtr<IProjectDocument> document;
    std::shared_ptr<DynamicMapService> engine = EngineWithTableTime(useTime, document);
    ASSERT_TRUE(engine);
    int visited = 0;
    bool flagged = false;
    ForEachStandaloneTable(engine->GetMap(), [&](IMEStandaloneTable* table, bool* go) {
      ++visited;
      FindFlaggedStandaloneTable{&flagged}(table, go);
      EXPECT_EQ(!flagged, *go);
    });
    EXPECT_EQ(1, visited);
    EXPECT_EQ(useTime == 1, flagged) << useTime;
    // The sample's layers have no time: the tables decide.
    EXPECT_EQ(useTime == 1, MapHasTimeAwareContent(engine->GetMap())) << useTime;
  }
}

}  // namespace
}  // namespace ovra
