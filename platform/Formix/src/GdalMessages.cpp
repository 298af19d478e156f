// GDAL reports warnings and errors through its error handler, which writes to stderr by
// default. In a server they belong in the host log, as detail: callers that fail turn
// GDAL's last error into their own message.
#include <cpl_error.h>

#include <Qzbase/ServerLogger.h>
#include <ole/oleauto.h>

namespace {

constexpr int kGdalMessageLevel = 5;

void CPL_STDCALL LogGdalMessage(CPLErr, CPLErrorNum code, const char* text) {
  static const ServerLogger logger(L"GDAL");
  if (!logger.WillLog(kGdalMessageLevel)) return;
  logger.LogMessage(kGdalMessageLevel, L"GDAL", code, ole::FromUtf8(text ? text : "").c_str());
}

// Installed once when the library loads; handlers pushed by callers still take precedence.
struct GdalMessageRouting {
  GdalMessageRouting() { CPLSetErrorHandler(LogGdalMessage); }
} routing;

}  // namespace
