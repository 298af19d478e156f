// Critical sections: recursive, as their platform counterparts are.
#pragma once

#include <mutex>

class QzCriticalSection {
 public:
  void Lock() { m_.lock(); }
  void Unlock() { m_.unlock(); }
  bool TryLock() { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

class QzAutoLock {
 public:
  explicit QzAutoLock(QzCriticalSection& cs) : cs_(cs) { cs_.Lock(); }
  ~QzAutoLock() { cs_.Unlock(); }
  QzAutoLock(const QzAutoLock&) = delete;
  QzAutoLock& operator=(const QzAutoLock&) = delete;

 private:
  QzCriticalSection& cs_;
};
