// The response log of an answer handed out as a byte array.
#pragma once

#include <Qzbase/ServerLogger.h>

struct SAFEARRAY;

// Logs `response` (bytes; null for an empty answer) with the logger's response log: its bytes
// when they are UTF-8 text, else their count; a count and a size other than -1, and a text,
// follow it.
void QzLogResponseArray(const ServerLogger& logger, const wchar_t* method, SAFEARRAY* response, double elapsedSeconds,
                        long count, double size, const wchar_t* text);
