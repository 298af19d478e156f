#pragma once
// The state a request finisher reports before and after it finishes.
#include <gtest/gtest.h>

#include <Qzbase/RequestFinisher.h>

namespace ovra::test {

// Unfinished at first, finished once Finish is called.
inline void ExpectFinishedOnlyAfterFinish(IRequestFinisher* finisher) {
  VARIANT_BOOL finished = VARIANT_TRUE;
  EXPECT_EQ(S_OK, finisher->get_Finished(&finished));
  EXPECT_EQ(VARIANT_FALSE, finished);
  EXPECT_EQ(S_OK, finisher->Finish());
  EXPECT_EQ(S_OK, finisher->get_Finished(&finished));
  EXPECT_EQ(VARIANT_TRUE, finished);
}

}  // namespace ovra::test
