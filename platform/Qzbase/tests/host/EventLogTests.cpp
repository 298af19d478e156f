/*
 * Checks that event log entries reach the installed log sink within the current log level, and
 * that logging is off while no sink is installed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Qzbase/EventLog.h"
#include "Qzbase/ServerLogger.h"

namespace {

TEST(EventLog, WritesIntoTheHostLog) {
  const int oldLevel = QzGetLogLevel();
  QzSetLogSink(nullptr);
  EXPECT_FALSE(EventLog::IsEnabled());
  EventLog::Write(3, L"dropped without a log", false);

  auto sink = std::make_shared<QzCapturingLogSink>();
  QzSetLogSink(sink);
  QzSetLogLevel(3);
  EXPECT_TRUE(EventLog::IsEnabled());
  EventLog::Write(3, L"every time", false);
  EventLog::Write(3, L"every time", false);
  EventLog::Write(3, L"only once", true);
  EventLog::Write(3, L"only once", true);
  EventLog::Write(4, L"above the level", false);
  const auto records = sink->Records();
  // Three of the five writes arrive: both copies of "every time" and one "only once", whose flag
  // drops the repeat. Level 4 is above the limit of 3.
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(L"EventLog", records[0].component);
  EXPECT_EQ(3, records[0].level);
  EXPECT_EQ(2u, sink->Count(0, L"every time"));
  EXPECT_EQ(1u, sink->Count(0, L"only once"));
  EXPECT_FALSE(sink->Mentions(L"dropped"));
  QzSetLogSink(nullptr);
  QzSetLogLevel(oldLevel);
}

}  // namespace
