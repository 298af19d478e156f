#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/ServerObjectInterfaces.h>

#include "ServicePool.h"
#include "TestClassIds.h"

namespace {

std::atomic<int> activations{0}, deactivations{0};
std::atomic<HRESULT> activationResult{S_OK};

class CountingObject : public QzObject<IObjectActivate> {
 public:
  HRESULT Activate() override {
    ++activations;
    return activationResult;
  }
  HRESULT Deactivate() override {
    ++deactivations;
    return S_OK;
  }
};

class ServicePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QzRegisterClass(kCountingClass, L"Counting", [](IUnknown*, REFIID iid, void** out) {
      ComPtr<CountingObject> object;
      object.Attach(new CountingObject());
      return object->QueryInterface(iid, out);
    });
    auto configuration = std::make_shared<HostConfiguration>();
    HostServiceConfiguration service;
    service.name = L"Pooled";
    service.capabilities = L"Map";
    configuration->services.push_back(service);
    QzInstallHostConfiguration(configuration);
    activations = deactivations = 0;
    activationResult = S_OK;
  }
  void TearDown() override {
    QzInstallHostConfiguration(nullptr);
    QzUnregisterClass(kCountingClass);
  }
};

TEST_F(ServicePoolTest, ARequestTakesAFreeObjectOrNoneWithinTheWait) {
  ServicePool pool(L"Pooled", L"MapServer");
  std::string error;
  ASSERT_EQ(S_OK, pool.Start(kCountingClass, 2, &error)) << error;
  EXPECT_EQ(2u, pool.Size());
  EXPECT_EQ(L"Map", pool.Capabilities());
  HRESULT activation = E_FAIL;
  auto first = pool.Acquire(std::chrono::milliseconds(0), &activation);
  auto second = pool.Acquire(std::chrono::milliseconds(0), &activation);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->Object(), second->Object());
  // Both busy: none, and no failed activation (the server answers 503).
  EXPECT_FALSE(pool.Acquire(std::chrono::milliseconds(0), &activation));
  EXPECT_EQ(S_OK, activation);
  first.reset();
  EXPECT_TRUE(pool.Acquire(std::chrono::milliseconds(0), &activation));
  second.reset();
  EXPECT_EQ(3, activations);
  EXPECT_EQ(3, deactivations);  // every lease gave its object back deactivated
}

TEST_F(ServicePoolTest, AFailedActivationGivesTheObjectBack) {
  ServicePool pool(L"Pooled", L"MapServer");
  std::string error;
  ASSERT_EQ(S_OK, pool.Start(kCountingClass, 1, &error));
  activationResult = E_ACCESSDENIED;
  HRESULT activation = S_OK;
  EXPECT_FALSE(pool.Acquire(std::chrono::milliseconds(0), &activation));
  EXPECT_EQ(E_ACCESSDENIED, activation);
  activationResult = S_OK;
  EXPECT_TRUE(pool.Acquire(std::chrono::milliseconds(0), &activation));
  pool.Shutdown();
  EXPECT_FALSE(pool.Acquire(std::chrono::milliseconds(0), &activation));
}

TEST_F(ServicePoolTest, AnUnconfiguredServiceCannotStart) {
  ServicePool pool(L"Missing", L"MapServer");
  std::string error;
  EXPECT_TRUE(FAILED(pool.Start(kCountingClass, 1, &error)));
  EXPECT_NE(std::string::npos, error.find("Missing"));
}

}  // namespace
