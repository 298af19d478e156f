// The platform's event log, written into the host log: event type 1 error, 2 warning,
// 3 information, 4 and above detail, each at the log level of the same number.
#pragma once

class EventLog {
 public:
  // Whether the host log is installed at all.
  static bool IsEnabled();
  // Writes `text` as an event of `type` (component "EventLog"). With `once`, a text already
  // written by this process is not written again.
  static void Write(int type, const wchar_t* text, bool once);
};
