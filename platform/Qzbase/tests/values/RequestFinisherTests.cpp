#include <gtest/gtest.h>

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/RequestFinisher.h>
#include <ole/comptr.h>

#include "RequestFinisherChecks.h"

TEST(RequestFinisher, BothKindsReportFinishedOnceFinished) {
  // The other kind, CLSID_RequestFinisher, is the PVQ workspace factory: Tabulon's tests.
  for (const CLSID& clsid : {CLSID_ExportRequestFinisher}) {
    ComPtr<IRequestFinisher> finisher;
    ASSERT_EQ(S_OK, QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IRequestFinisher, finisher.OutVoid()));
    ovra::test::ExpectFinishedOnlyAfterFinish(finisher.get());
  }
}
