#include "Qzbase/RequestStatistics.h"

#include <chrono>
#include <map>
#include <mutex>

#include "Qzbase/QzObject.h"

namespace {

// Timers measure steady-clock time; while suspended, no running timer advances.
class RequestStatistics : public QzObject<IRequestStatistics, IRequestTimers> {
 public:
  HRESULT StartTimer(LONG* timerId) override {
    if (!timerId) return E_POINTER;
    std::lock_guard guard(lock_);
    *timerId = nextId_++;
    timers_[*timerId] = Timer{Now(), 0.0};
    return S_OK;
  }
  HRESULT StopTimer(LONG timerId, double* elapsedSeconds) override {
    if (!elapsedSeconds) return E_POINTER;
    std::lock_guard guard(lock_);
    auto it = timers_.find(timerId);
    if (it == timers_.end()) return E_INVALIDARG;
    double end = suspendDepth_ > 0 ? suspendedAt_ : Now();
    *elapsedSeconds = end - it->second.start - it->second.suspended;
    timers_.erase(it);
    return S_OK;
  }
  HRESULT Suspend() override {
    std::lock_guard guard(lock_);
    if (suspendDepth_++ == 0) suspendedAt_ = Now();
    return S_OK;
  }
  HRESULT Resume() override {
    std::lock_guard guard(lock_);
    if (suspendDepth_ == 0) return S_FALSE;
    if (--suspendDepth_ == 0) {
      double paused = Now() - suspendedAt_;
      for (auto& [id, timer] : timers_)
        if (timer.start <= suspendedAt_) timer.suspended += paused;
    }
    return S_OK;
  }

 private:
  struct Timer {
    double start;
    double suspended;
  };
  static double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  std::mutex lock_;
  std::map<LONG, Timer> timers_;
  LONG nextId_ = 0;
  int suspendDepth_ = 0;
  double suspendedAt_ = 0;
};

QZ_REGISTER_CLASS(RequestStatistics, "{43427EAC-5D96-4E19-9029-25DFD7D2D860}");

}  // namespace
