#include "Qzbase/ServerLogger.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex sinkLock;
std::shared_ptr<QzLogSink>& Sink() {
  static auto* sink = new std::shared_ptr<QzLogSink>();
  return *sink;
}
std::atomic<int> logLevel{1};

void Write(QzLogRecord&& record) {
  std::shared_ptr<QzLogSink> sink = QzGetLogSink();
  if (sink) sink->Write(record);
}
}  // namespace

void QzSetLogSink(std::shared_ptr<QzLogSink> sink) {
  std::lock_guard guard(sinkLock);
  Sink() = std::move(sink);
}

std::shared_ptr<QzLogSink> QzGetLogSink() {
  std::lock_guard guard(sinkLock);
  return Sink();
}

void QzSetLogLevel(int level) { logLevel.store(level); }
int QzGetLogLevel() { return logLevel.load(); }

ServerLogger::ServerLogger(const wchar_t* component) : component_(component ? component : L"") {}

bool ServerLogger::WillLog(int level) const { return level <= logLevel.load(std::memory_order_relaxed); }

void ServerLogger::LogMessage(int level, const wchar_t* method, long code, const wchar_t* text) const {
  if (!WillLog(level)) return;
  QzLogRecord r;
  r.level = level;
  r.component = component_;
  r.method = method ? method : L"";
  r.code = code;
  r.text = text ? text : L"";
  Write(std::move(r));
}

void ServerLogger::LogMessage(int level, const wchar_t* method, long code, double elapsedSeconds,
                              const wchar_t* text) const {
  if (!WillLog(level)) return;
  QzLogRecord r;
  r.level = level;
  r.component = component_;
  r.method = method ? method : L"";
  r.code = code;
  r.text = text ? text : L"";
  r.hasElapsed = true;
  r.elapsedSeconds = elapsedSeconds;
  Write(std::move(r));
}
