/*
 * Writes a begin message when a scope opens and an end message with the elapsed seconds when it
 * ends, by End() or by destruction. Both Open forms feed OpenWith, which decides once whether the
 * scope is active; End() relies on that decision and does not ask the logger again. Without a
 * statistics object the messages are still written, with 0 seconds.
 */
#include "service/OperationLogScope.h"

namespace ovra {

template <class Texts>
void OperationLogScope::OpenWith(const ServerLogger* logger, IUnknown* statistics, const wchar_t* method,
                                 long beginCode, long endCode, int level, bool enabled, Texts texts) {
  timers_ = nullptr;
  if (statistics) timers_.QueryFrom(statistics);
  timerId_ = -1;
  elapsed_ = 0.0;
  logger_ = logger;
  endCode_ = endCode;
  level_ = level;
  endText_ = String();
  method_ = String();
  active_ = enabled;
  if (!enabled) return;
  Suspend();
  if (!logger_ || !logger_->WillLog(level_)) {
    active_ = false;
    Resume();
    return;
  }
  // Loading the texts or logging can throw. The handler leaves the scope inactive, so no end
  // message follows a failed begin, and resumes timing before it passes the exception on.
  try {
    String beginText;
    texts(&beginText, &endText_);
    method_ = String(method);
    logger_->LogMessage(level_, method_.c_str(), beginCode, beginText.c_str());
  } catch (...) {
    active_ = false;
    Resume();
    timers_ = nullptr;
    throw;
  }
  Resume();
  // Started only after timing has resumed, so the work of writing the begin message is not
  // counted.
  if (timers_ && timerId_ < 0) timers_->StartTimer(&timerId_);
}

void OperationLogScope::Open(const ServerLogger* logger, IUnknown* statistics, HMODULE module, const wchar_t* method,
                             long beginCode, UINT beginTextId, long endCode, UINT endTextId, int level, bool enabled) {
  OpenWith(logger, statistics, method, beginCode, endCode, level, enabled, [&](String* begin, String* end) {
    begin->LoadString(beginTextId, module);
    end->LoadString(endTextId, module);
  });
}

void OperationLogScope::Open(const ServerLogger* logger, IUnknown* statistics, const wchar_t* method, long beginCode,
                             const wchar_t* beginText, long endCode, const wchar_t* endText, int level, bool enabled) {
  OpenWith(logger, statistics, method, beginCode, endCode, level, enabled, [&](String* begin, String* end) {
    *begin = String(beginText);
    *end = String(endText);
  });
}

void OperationLogScope::End() {
  if (!active_) return;
  // The timer stops first because the end message carries elapsed_.
  StopTimer();
  Suspend();
  logger_->LogMessage(level_, method_.c_str(), endCode_, elapsed_, endText_.c_str());
  Resume();
  active_ = false;
}

OperationLogScope::~OperationLogScope() {
  End();
  if (timerId_ >= 0 && timers_) {
    double discarded = 0.0;
    timers_->StopTimer(timerId_, &discarded);
  }
}

void OperationLogScope::Suspend() const {
  if (timers_) timers_->Suspend();
}

void OperationLogScope::Resume() const {
  if (timers_) timers_->Resume();
}

void OperationLogScope::StopTimer() {
  if (!timers_) return;
  double seconds = 0.0;
  // A failed stop adds nothing to the total, and resetting the id keeps the same timer from being
  // stopped twice.
  if (timerId_ >= 0 && SUCCEEDED(timers_->StopTimer(timerId_, &seconds))) elapsed_ += seconds;
  timerId_ = -1;
}

}  // namespace ovra
