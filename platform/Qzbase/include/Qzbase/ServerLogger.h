// The host log as a server object sees it. A message of level L is written when L is at
// or below the configured level; WillLog lets callers skip formatting what is dropped.
// Requests and responses are logged at level kQzRequestLogLevel.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

constexpr int kQzRequestLogLevel = 5;

enum class QzLogKind { Message, Request, Response };

struct QzLogRecord {
  QzLogKind kind = QzLogKind::Message;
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

// Keeps every record; for tests.
class QzCapturingLogSink : public QzLogSink {
 public:
  void Write(const QzLogRecord& record) override;
  std::vector<QzLogRecord> Records() const;
  void Clear();
  // Records with this code whose text contains `part`.
  size_t Count(long code, const std::wstring& part = L"") const;
  bool Mentions(const std::wstring& part) const;

 private:
  mutable std::mutex lock_;
  std::vector<QzLogRecord> records_;
};

// Appends one line per record to a file (UTF-8):
// time, level, kind, component, method, code, elapsed seconds (or -), text.
class QzFileLogSink : public QzLogSink {
 public:
  explicit QzFileLogSink(const std::string& path);
  ~QzFileLogSink() override;
  bool IsOpen() const { return file_ != nullptr; }
  void Write(const QzLogRecord& record) override;

 private:
  std::mutex lock_;
  FILE* file_ = nullptr;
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
  // Formats (String::Format rules) only when the level is logged.
  void LogMessageFormat(int level, const wchar_t* method, long code, const wchar_t* format, ...) const;
  // The text of a request or a response, at kQzRequestLogLevel.
  void LogRequest(const wchar_t* method, const wchar_t* request) const;
  void LogResponse(const wchar_t* method, const wchar_t* response, double elapsedSeconds) const;
  const std::wstring& Component() const { return component_; }

 private:
  void Emit(QzLogKind kind, int level, const wchar_t* method, long code, const double* elapsedSeconds,
            const wchar_t* text) const;
  std::wstring component_;
};
