#include <gtest/gtest.h>

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/RequestFinisher.h>
#include <ole/comptr.h>

TEST(RequestFinisher, BothKindsReportFinishedOnceFinished) {
  for (const CLSID& clsid : {CLSID_RequestFinisher, CLSID_ExportRequestFinisher}) {
    ComPtr<IRequestFinisher> finisher;
    ASSERT_EQ(S_OK, QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IRequestFinisher, finisher.OutVoid()));
    VARIANT_BOOL finished = VARIANT_TRUE;
    EXPECT_EQ(S_OK, finisher->get_Finished(&finished));
    EXPECT_EQ(VARIANT_FALSE, finished);
    EXPECT_EQ(S_OK, finisher->Finish());
    EXPECT_EQ(S_OK, finisher->get_Finished(&finished));
    EXPECT_EQ(VARIANT_TRUE, finished);
  }
}
