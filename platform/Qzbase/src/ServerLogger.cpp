/*
 * Turns log calls into records and hands them to one process-wide sink. ServerLogger first
 * compares the level with the global one, then Emit builds the record and Write passes it to the
 * current sink, or drops it when none is set. A sink may be called from several threads at once,
 * so both sinks here lock themselves: one collects records in memory, the other appends them to a
 * file.
 */
#include "Qzbase/ServerLogger.h"
#include "Qzbase/ServerLoggerResponse.h"

#include <atomic>
#include <cstdarg>
#include <ctime>
#include <mutex>
#include <string>

#include <ole/numbers.h>
#include <ole/oleauto.h>

#include "Qzbase/String.h"

namespace {
std::mutex sinkLock;
// Never deleted, so code that logs from static destructors still finds the pointer. Callers hold
// sinkLock while they use the reference.
std::shared_ptr<QzLogSink>& Sink() {
  static auto* sink = new std::shared_ptr<QzLogSink>();
  return *sink;
}
std::atomic<int> logLevel{1};

void Write(QzLogRecord&& record) {
  // This copy keeps the sink alive while it writes, even if QzSetLogSink replaces it meanwhile.
  // sinkLock is already released, so a slow sink does not hold up other threads here.
  std::shared_ptr<QzLogSink> sink = QzGetLogSink();
  if (sink) sink->Write(record);
}

// One record stays one line with its fields apart: line breaks, tabs, the other C0 controls
// and DEL are written as visible escapes.
std::string LineField(const std::wstring& text) {
  std::wstring escaped;
  escaped.reserve(text.size());
  for (wchar_t c : text) {
    // Where wchar_t is signed, a negative value would pass for a control character without the
    // first test.
    if ((c < 0 || c >= 0x20) && c != 0x7F) {
      escaped += c;
      continue;
    }
    switch (c) {
      case L'\n': escaped += L"\\n"; break;
      case L'\r': escaped += L"\\r"; break;
      case L'\t': escaped += L"\\t"; break;
      default: {
        static const wchar_t digits[] = L"0123456789ABCDEF";
        // Only values below 0x20 and 0x7F get here, so two digits are enough: 0x1B is written as
        // \x1B.
        escaped += L"\\x";
        escaped += digits[(c >> 4) & 0xF];
        escaped += digits[c & 0xF];
      }
    }
  }
  return ole::ToUtf8(escaped);
}

const char* KindName(QzLogKind kind) {
  switch (kind) {
    case QzLogKind::Request: return "request";
    case QzLogKind::Response: return "response";
    default: return "message";
  }
}
}  // namespace

void QzCapturingLogSink::Write(const QzLogRecord& record) {
  std::lock_guard guard(lock_);
  records_.push_back(record);
}

std::vector<QzLogRecord> QzCapturingLogSink::Records() const {
  std::lock_guard guard(lock_);
  return records_;
}

void QzCapturingLogSink::Clear() {
  std::lock_guard guard(lock_);
  records_.clear();
}

// An empty part is found in any text, so it counts each record with the code.
size_t QzCapturingLogSink::Count(long code, const std::wstring& part) const {
  std::lock_guard guard(lock_);
  size_t n = 0;
  for (const QzLogRecord& r : records_)
    if (r.code == code && r.text.find(part) != std::wstring::npos) ++n;
  return n;
}

bool QzCapturingLogSink::Mentions(const std::wstring& part) const {
  std::lock_guard guard(lock_);
  for (const QzLogRecord& r : records_)
    if (r.text.find(part) != std::wstring::npos) return true;
  return false;
}

// When the file cannot be opened, file_ is null and Write drops its records without an error.
QzFileLogSink::QzFileLogSink(const std::string& path) : file_(std::fopen(path.c_str(), "a")) {}

QzFileLogSink::~QzFileLogSink() {
  if (file_) std::fclose(file_);
}

void QzFileLogSink::Write(const QzLogRecord& r) {
  if (!file_) return;
  char when[32] = "";
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string elapsed = r.hasElapsed ? ole::FormatDouble(r.elapsedSeconds, 'f', 6) : "-";
  // The lock covers both the print and the flush, so records from different threads do not mix.
  // Flushing after each record leaves none in the stdio buffer if the process ends abruptly.
  std::lock_guard guard(lock_);
  std::fprintf(file_, "%s\t%d\t%s\t%s\t%s\t%ld\t%s\t%s\n", when, r.level, KindName(r.kind),
               LineField(r.component).c_str(), LineField(r.method).c_str(), r.code, elapsed.c_str(), LineField(r.text).c_str());
  std::fflush(file_);
}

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

// Lower numbers pass first: at the initial level 1, a record of level 2 is dropped. Relaxed order
// is enough because the level guards no other data.
bool ServerLogger::WillLog(int level) const { return level <= logLevel.load(std::memory_order_relaxed); }

void ServerLogger::Emit(QzLogKind kind, int level, const wchar_t* method, long code, const double* elapsedSeconds,
                        const wchar_t* text) const {
  QzLogRecord r;
  r.kind = kind;
  r.level = level;
  r.component = component_;
  r.method = method ? method : L"";
  r.code = code;
  r.text = text ? text : L"";
  // A message may quote what a client sent (a refused where clause): one record keeps a
  // bounded part of it. Request and response records stay whole.
  constexpr size_t kMaxMessageChars = 2048;
  if (kind == QzLogKind::Message && r.text.size() > kMaxMessageChars) {
    // Counted before the cut: a text of 3000 characters keeps 2048 and ends with "... (952 more
    // characters)".
    const size_t left = r.text.size() - kMaxMessageChars;
    r.text.resize(kMaxMessageChars);
    r.text += L"... (" + std::to_wstring(left) + L" more characters)";
  }
  // A null pointer means the call was not timed, which the file sink shows as "-" and not as zero.
  r.hasElapsed = elapsedSeconds != nullptr;
  r.elapsedSeconds = elapsedSeconds ? *elapsedSeconds : 0;
  Write(std::move(r));
}

void ServerLogger::LogMessage(int level, const wchar_t* method, long code, const wchar_t* text) const {
  if (WillLog(level)) Emit(QzLogKind::Message, level, method, code, nullptr, text);
}

void ServerLogger::LogMessage(int level, const wchar_t* method, long code, double elapsedSeconds,
                              const wchar_t* text) const {
  if (WillLog(level)) Emit(QzLogKind::Message, level, method, code, &elapsedSeconds, text);
}

void ServerLogger::LogMessageFormat(int level, const wchar_t* method, long code, const wchar_t* format, ...) const {
  // Checked before formatting, so a message that is filtered out costs no formatting.
  if (!WillLog(level)) return;
  va_list args;
  va_start(args, format);
  String text = String::FormatV(format ? format : L"", args);
  va_end(args);
  Emit(QzLogKind::Message, level, method, code, nullptr, text.c_str());
}

void ServerLogger::LogRequest(const wchar_t* method, const wchar_t* request) const {
  if (WillLog(kQzRequestLogLevel)) Emit(QzLogKind::Request, kQzRequestLogLevel, method, 0, nullptr, request);
}

void ServerLogger::LogResponse(const wchar_t* method, const wchar_t* response, double elapsedSeconds) const {
  if (WillLog(kQzRequestLogLevel))
    Emit(QzLogKind::Response, kQzRequestLogLevel, method, 0, &elapsedSeconds, response);
}

void QzLogResponseArray(const ServerLogger& logger, const wchar_t* method, SAFEARRAY* response, double elapsedSeconds,
                        long count, double size, const wchar_t* text) {
  if (!logger.WillLog(kQzRequestLogLevel)) return;
  std::wstring logged;
  LONG lower = 0, upper = -1;
  void* data = nullptr;
  // A null, empty or multi-dimensional array skips this block and adds nothing to the text; count,
  // size and text are still logged.
  if (response && SafeArrayGetDim(response) == 1 && SUCCEEDED(SafeArrayGetLBound(response, 1, &lower)) &&
      SUCCEEDED(SafeArrayGetUBound(response, 1, &upper)) && upper >= lower &&
      SUCCEEDED(SafeArrayAccessData(response, &data))) {
    // Both bounds are inclusive, so 0 to 9 gives 10 bytes. Working on a copy lets the array be
    // released before decoding.
    const std::string bytes(static_cast<const char*>(data), static_cast<size_t>(upper - lower + 1));
    SafeArrayUnaccessData(response);
    // A zero byte would end the text early at c_str() below, so such data counts as binary.
    bool textual = bytes.find('\0') == std::string::npos;
    if (textual) {
      const std::wstring decoded = String::FromUtf8(bytes).str();
      // Decoding and encoding again must give the same bytes. Data that is not valid UTF-8 fails
      // this and is logged by its size, as in "10 bytes".
      textual = String(decoded).ToUtf8() == bytes;
      if (textual) logged = decoded;
    }
    if (!textual) logged = std::to_wstring(bytes.size()) + L" bytes";
  }
  // -1 stands for a count or size not given. Response text "abc" with count 3 and size 1.5 is
  // logged as "abc; 3; 1.500000".
  if (count != -1) logged += L"; " + std::to_wstring(count);
  if (size != -1.0) logged += L"; " + std::to_wstring(size);
  if (text && *text) logged += std::wstring(L"; ") + text;
  logger.LogResponse(method, logged.c_str(), elapsedSeconds);
}
