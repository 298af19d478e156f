// OGC exception reports: an XML document in the dialect of the negotiated version, or an
// image that shows the messages (INIMAGE) or nothing (BLANK).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <ole/stream.h>

namespace ovra {

// The errors a request collected, in step: the n-th code belongs to the n-th message.
struct WMSErrorList {
  std::vector<std::wstring> codes;
  std::vector<std::wstring> messages;
  void Add(const std::wstring& code, const std::wstring& message) {
    codes.push_back(code);
    messages.push_back(message);
  }
  bool Empty() const { return messages.empty(); }
};

struct WMSReportImage {
  std::wstring format;  // empty: "image/png"
  bool transparent = false;
  uint32_t background = 0xFFFFFF;  // 0x00BBGGRR
  int width = 0, height = 0;       // 0: the size of the text
};

inline constexpr const char* kOGCNamespace = "http://www.opengis.net/ogc";
inline constexpr const char* kWMSNamespace = "http://www.opengis.net/wms";
inline constexpr const char* kWMS130ExceptionsSchema = "http://schemas.opengis.net/wms/1.3.0/exceptions_1_3_0.xsd";
inline constexpr const char* kWMS130CapabilitiesSchema = "http://schemas.opengis.net/wms/1.3.0/capabilities_1_3_0.xsd";
inline constexpr const char* kWMS111ExceptionDTD = "http://schemas.opengis.net/wms/1.1.1/WMS_exception_1_1_1.dtd";
inline constexpr const char* kWMS110ExceptionDTD = "http://schemas.opengis.net/wms/1.1.1/WMS_exception_1_1_0.dtd";

bool IsImageExceptionFormat(const std::wstring& exceptionFormat, bool* blank);

// Writes the report into `stream` and gives its content type. `maxWidth` and `maxHeight`
// limit an image report.
HRESULT WriteWMSExceptionReport(int maxWidth, int maxHeight, int version, const std::wstring& exceptionFormat,
                                const WMSReportImage& image, const WMSErrorList& errors, IStream* stream,
                                std::wstring* contentType);

}  // namespace ovra
