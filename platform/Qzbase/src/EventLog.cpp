/*
 * Passes event texts to the server log, raising types below 1 to level 1.
 */
#include "Qzbase/EventLog.h"

#include <mutex>
#include <set>
#include <string>

#include "Qzbase/ServerLogger.h"

bool EventLog::IsEnabled() { return QzGetLogSink() != nullptr; }

void EventLog::Write(int type, const wchar_t* text, bool once) {
  const std::wstring message = text ? text : L"";
  if (once) {
    static std::mutex lock;
    static std::set<std::wstring> written;
    std::lock_guard<std::mutex> guard(lock);
    // The whole text is the key, so repeating it with another type writes nothing.
    if (!written.insert(message).second) return;
  }
  ServerLogger(L"EventLog").LogMessage(type < 1 ? 1 : type, L"EventLog::Write", 0, message.c_str());
}
