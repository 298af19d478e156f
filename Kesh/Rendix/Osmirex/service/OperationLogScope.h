// Brackets an operation in the log with a begin message and an end message carrying the
// seconds it took. Nothing is formatted or written unless the logger logs the scope's
// level. The timer comes from the service's request statistics object; timing is
// suspended while the scope writes.
#pragma once

#include <Qzbase/RequestStatistics.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

#include "service/LogMessages.h"

namespace ovra {

class OperationLogScope {
 public:
  OperationLogScope() = default;
  // Texts from the string table of `module`.
  OperationLogScope(const ServerLogger* logger, IUnknown* statistics, HMODULE module, const wchar_t* method,
                    long beginCode, UINT beginTextId, long endCode, UINT endTextId, int level, bool enabled = true) {
    Open(logger, statistics, module, method, beginCode, beginTextId, endCode, endTextId, level, enabled);
  }
  // Texts from the string table of `module`, named by their messages.
  OperationLogScope(const ServerLogger* logger, IUnknown* statistics, HMODULE module, const wchar_t* method,
                    LogMessageId begin, LogMessageId end, int level, bool enabled = true)
      : OperationLogScope(logger, statistics, module, method, begin.code, begin.textId, end.code, end.textId, level,
                          enabled) {}
  // Literal texts.
  OperationLogScope(const ServerLogger* logger, IUnknown* statistics, const wchar_t* method, long beginCode,
                    const wchar_t* beginText, long endCode, const wchar_t* endText, int level, bool enabled = true) {
    Open(logger, statistics, method, beginCode, beginText, endCode, endText, level, enabled);
  }
  OperationLogScope(const ServerLogger* logger, IUnknown* statistics, const wchar_t* method, LogMessageId begin,
                    const wchar_t* beginText, LogMessageId end, const wchar_t* endText, int level, bool enabled = true)
      : OperationLogScope(logger, statistics, method, begin.code, beginText, end.code, endText, level, enabled) {}
  ~OperationLogScope();
  OperationLogScope(const OperationLogScope&) = delete;
  OperationLogScope& operator=(const OperationLogScope&) = delete;

  void Open(const ServerLogger* logger, IUnknown* statistics, HMODULE module, const wchar_t* method, long beginCode,
            UINT beginTextId, long endCode, UINT endTextId, int level, bool enabled = true);
  void Open(const ServerLogger* logger, IUnknown* statistics, const wchar_t* method, long beginCode,
            const wchar_t* beginText, long endCode, const wchar_t* endText, int level, bool enabled = true);
  // Writes the end message now; later calls and the destructor write nothing more.
  void End();

  bool IsActive() const { return active_; }
  LONG TimerId() const { return timerId_; }
  double ElapsedSeconds() const { return elapsed_; }

 private:
  // Shared by both forms: `texts` supplies the begin text and the end text only once
  // the level is known to be logged.
  template <class Texts>
  void OpenWith(const ServerLogger* logger, IUnknown* statistics, const wchar_t* method, long beginCode, long endCode,
                int level, bool enabled, Texts texts);
  void Suspend() const;
  void Resume() const;
  void StopTimer();

  LONG timerId_ = -1;
  ComPtr<IRequestTimers> timers_;
  double elapsed_ = 0.0;
  const ServerLogger* logger_ = nullptr;
  bool active_ = false;
  long endCode_ = 0;
  String endText_;
  String method_;
  int level_ = 0;
};

}  // namespace ovra
