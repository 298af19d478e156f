#include <atomic>
#include <memory>
#include <thread>
#include <vector>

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

// A service object whose restore after a request can fail: it then asks to be retired.
std::atomic<int> constructed{0};
std::atomic<bool> creationFails{false};  // the class cannot make an object while set
class RestoringObject : public QzObject<IObjectActivate, IServerObjectRetirement> {
 public:
  RestoringObject() { ++constructed; }
  HRESULT Activate() override { return S_OK; }
  HRESULT Deactivate() override { return S_OK; }
  HRESULT get_MustRetire(VARIANT_BOOL* retire) override {
    *retire = restoreFailed ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  void Serve(bool restoreFails) { restoreFailed = restoreFailed || restoreFails; }
  bool restoreFailed = false;
};

// Objects numbered as made; the one numbered `failingObject` fails every activation with
// error info, as a service whose data check failed does.
std::atomic<int> made{0}, failingObject{-1};
class NumberedObject : public QzObject<IObjectActivate> {
 public:
  NumberedObject() : number(made++) {}
  HRESULT Activate() override {
    if (number != failingObject) return S_OK;
    ComPtr<ICreateErrorInfo> create;
    CreateErrorInfo(&create);
    create->SetDescription(const_cast<wchar_t*>(L"The data of layer 'Countries' cannot be reached."));
    SetErrorInfo(0, create.As<IErrorInfo>().get());
    return E_FAIL;
  }
  HRESULT Deactivate() override { return S_OK; }
  const int number;
};

class ServicePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QzRegisterClass(kCountingClass, L"Counting", [](IUnknown*, REFIID iid, void** out) {
      ComPtr<CountingObject> object;
      object.Attach(new CountingObject());
      return object->QueryInterface(iid, out);
    });
    QzRegisterClass(kRestoringClass, L"Restoring", [](IUnknown*, REFIID iid, void** out) {
      if (creationFails) return E_FAIL;
      ComPtr<RestoringObject> object;
      object.Attach(new RestoringObject());
      return object->QueryInterface(iid, out);
    });
    QzRegisterClass(kNumberedClass, L"Numbered", [](IUnknown*, REFIID iid, void** out) {
      ComPtr<NumberedObject> object;
      object.Attach(new NumberedObject());
      return object->QueryInterface(iid, out);
    });
    made = 0;
    failingObject = -1;
    constructed = 0;
    creationFails = false;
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
    QzUnregisterClass(kRestoringClass);
    QzUnregisterClass(kNumberedClass);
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

// An object whose restore failed is not handed out again: the pool puts a new one in its
// place, and the pool keeps its size.
TEST_F(ServicePoolTest, AnObjectWhoseRestoreFailedIsReplaced) {
  ServicePool pool(L"Pooled", L"MapServer");
  std::string error;
  ASSERT_EQ(S_OK, pool.Start(kRestoringClass, 1, &error)) << error;
  HRESULT activation = S_OK;
  auto serve = [&](bool restoreFails) {
    auto lease = pool.Acquire(std::chrono::milliseconds(0), &activation);
    if (!lease) return static_cast<RestoringObject*>(nullptr);
    ComPtr<IServerObjectRetirement> retirement;
    EXPECT_TRUE(SUCCEEDED(retirement.QueryFrom(lease->Object())));
    auto* object = static_cast<RestoringObject*>(retirement.get());
    object->Serve(restoreFails);
    return object;
  };
  RestoringObject* first = serve(false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, serve(false));  // a sound object serves again
  EXPECT_EQ(0u, pool.Retirements());
  serve(true);
  EXPECT_EQ(1u, pool.Retirements());
  EXPECT_EQ(2, constructed);
  EXPECT_EQ(1u, pool.Size());
  RestoringObject* fresh = serve(false);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->restoreFailed);
  EXPECT_EQ(1u, pool.Retirements());
  pool.Shutdown();  // does not wait for the retired object
}

// A retired object whose replacement cannot be made leaves its slot vacant, not gone: the
// request that finds only the vacancy fails, and a later one makes the object again.
TEST_F(ServicePoolTest, AFailedReplacementKeepsThePoolSize) {
  ServicePool pool(L"Pooled", L"MapServer");
  std::string error;
  ASSERT_EQ(S_OK, pool.Start(kRestoringClass, 1, &error)) << error;
  HRESULT activation = S_OK;
  {
    auto lease = pool.Acquire(std::chrono::milliseconds(0), &activation);
    ASSERT_TRUE(lease);
    ComPtr<IServerObjectRetirement> retirement;
    ASSERT_TRUE(SUCCEEDED(retirement.QueryFrom(lease->Object())));
    static_cast<RestoringObject*>(retirement.get())->Serve(true);
    creationFails = true;
  }
  EXPECT_EQ(1u, pool.Retirements());
  EXPECT_EQ(1u, pool.Size());
  EXPECT_FALSE(pool.Acquire(std::chrono::milliseconds(0), &activation));
  EXPECT_TRUE(FAILED(activation));
  EXPECT_EQ(1u, pool.Size());  // a second failure keeps the vacancy too
  creationFails = false;
  auto lease = pool.Acquire(std::chrono::milliseconds(0), &activation);
  ASSERT_TRUE(lease) << std::hex << activation;
  EXPECT_EQ(S_OK, activation);
  EXPECT_EQ(1u, pool.Size());
  lease.reset();
  pool.Shutdown();
}

// One object whose activation fails does not take the requests: each request goes on to
// another object, serially and from several threads; only when every object fails is the
// request refused, with the object's reason.
TEST_F(ServicePoolTest, AnObjectThatFailsActivationDoesNotTakeTheRequests) {
  ServicePool pool(L"Pooled", L"MapServer");
  std::string error;
  ASSERT_EQ(S_OK, pool.Start(kNumberedClass, 3, &error)) << error;
  for (int failing : {2, 0}) {
    failingObject = failing;
    for (int i = 0; i < 30; ++i) {
      HRESULT activation = E_FAIL;
      auto lease = pool.Acquire(std::chrono::milliseconds(0), &activation);
      ASSERT_TRUE(lease) << "request " << i << " with object " << failing << " failing";
      ComPtr<IObjectActivate> object;
      ASSERT_TRUE(SUCCEEDED(object.QueryFrom(lease->Object())));
      EXPECT_NE(failing, static_cast<NumberedObject*>(object.get())->number);
    }
  }
  std::atomic<int> refused{0}, served{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c)
    clients.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        HRESULT activation = S_OK;
        if (auto lease = pool.Acquire(std::chrono::milliseconds(5000), &activation)) ++served;
        else ++refused;
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(800, served.load());
  EXPECT_EQ(0, refused.load());

  ServicePool single(L"Pooled", L"MapServer");
  ASSERT_EQ(S_OK, single.Start(kNumberedClass, 1, &error)) << error;
  failingObject = made - 1;
  HRESULT activation = S_OK;
  std::string failure;
  EXPECT_FALSE(single.Acquire(std::chrono::milliseconds(0), &activation, &failure));
  EXPECT_EQ(E_FAIL, activation);
  EXPECT_EQ("The data of layer 'Countries' cannot be reached.", failure);
}

TEST_F(ServicePoolTest, AnUnconfiguredServiceCannotStart) {
  ServicePool pool(L"Missing", L"MapServer");
  std::string error;
  EXPECT_TRUE(FAILED(pool.Start(kCountingClass, 1, &error)));
  EXPECT_NE(std::string::npos, error.find("Missing"));
}

}  // namespace
