// The host log as a server object sees it. A message of level L is written when L is at
// or below the configured level; WillLog lets callers skip formatting what is dropped.
#pragma once

#include <memory>
#include <string>

struct QzLogRecord {
  int level = 0;
  std::wstring component;
  std::wstring method;
  long code = 0;
  std::wstring text;
  bool hasElapsed = false;
  double elapsedSeconds = 0;
};

class QzLogSink {
 public:
  virtual ~QzLogSink() = default;
  virtual void Write(const QzLogRecord& record) = 0;
};

// Process-wide log destination and level (the host's configuration sets them).
void QzSetLogSink(std::shared_ptr<QzLogSink> sink);
std::shared_ptr<QzLogSink> QzGetLogSink();
void QzSetLogLevel(int level);
int QzGetLogLevel();

class ServerLogger {
 public:
  explicit ServerLogger(const wchar_t* component = L"");
  bool WillLog(int level) const;
  void LogMessage(int level, const wchar_t* method, long code, const wchar_t* text) const;
  void LogMessage(int level, const wchar_t* method, long code, double elapsedSeconds, const wchar_t* text) const;
  const std::wstring& Component() const { return component_; }

 private:
  std::wstring component_;
};
