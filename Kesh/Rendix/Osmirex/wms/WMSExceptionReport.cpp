/*
 * Turns a request's error list into the response the client asked for: an XML report in the layout
 * of the protocol version, or a picture with the messages drawn on it, or left empty for the blank
 * formats. The exception format decides between them, and any format not recognised as an image
 * one gives XML. Either way the result goes to the caller's stream and the content type is handed
 * back.
 */
#include "wms/WMSExceptionReport.h"

#include <algorithm>
#include <cmath>

#include <Krgapi/KRGStreams.h>
#include <Qzbase/String.h>
#include <Qzbase/XmlTextEscape.h>

#include "wms/WMSImage.h"

namespace ovra {
namespace {

std::string Utf8(const std::wstring& text) { return String(text).ToUtf8(); }

// Codes and messages go into element content: escaped so that a message quoting the
// request cannot break the report.
std::string EscapeText(const std::wstring& text) { return QzXmlEscapeText(Utf8(text)); }

// Codes and messages are paired by position; a message beyond the end of the codes gets an empty
// code attribute.
std::string Entries(const WMSErrorList& errors) {
  std::string out;
  for (size_t i = 0; i < errors.messages.size(); ++i) {
    const std::wstring code = i < errors.codes.size() ? errors.codes[i] : std::wstring();
    out += "  <ServiceException code=\"" + EscapeText(code) + "\">\n";
    out += EscapeText(errors.messages[i]) + "\n";
    out += "  </ServiceException>\n";
  }
  return out;
}

std::string XMLReport(int version, const WMSErrorList& errors) {
  std::string xml;
  if (version == 130) {
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";
    xml += "<ServiceExceptionReport version=\"1.3.0\"\n";
    xml += std::string("  xmlns=\"") + kOGCNamespace + "\"\n";
    xml += "  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n";
    xml += std::string("  xsi:schemaLocation=\"") + kOGCNamespace + " " + kWMS130ExceptionsSchema + "\">\n";
    xml += Entries(errors);
    xml += "</ServiceExceptionReport>";
  } else if (version == 111 || version == 110) {
    const bool v111 = version == 111;
    xml += std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"") + (v111 ? "no" : "yes") + "\" ?>\n";
    xml += std::string("<!DOCTYPE ServiceExceptionReport SYSTEM \"") + (v111 ? kWMS111ExceptionDTD : kWMS110ExceptionDTD) +
           "\">\n";
    xml += std::string("<ServiceExceptionReport version=\"") + (v111 ? "1.1.1" : "1.1.0") + "\">\n";
    xml += Entries(errors);
    xml += "</ServiceExceptionReport>";
  } else {
    // Any other version number lands here. This layout holds a single text, so only the first
    // message is written, without its code, and an empty list gives an empty line.
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";
    xml += "<WMTException version=\"1.0.0\">\n";
    xml += (errors.messages.empty() ? std::string() : EscapeText(errors.messages.front())) + "\n";
    xml += "</WMTException>";
  }
  return xml;
}

}  // namespace

// True for both kinds of picture; `blank`, which may be null, tells them apart.
bool IsImageExceptionFormat(const std::wstring& exceptionFormat, bool* blank) {
  const String f(exceptionFormat);
  const bool inimage = f.EqualsNoCase(L"INIMAGE") || f.EqualsNoCase(L"application/vnd.ogc.se_inimage");
  const bool isBlank = f.EqualsNoCase(L"BLANK") || f.EqualsNoCase(L"application/vnd.ogc.se_blank");
  if (blank) *blank = isBlank;
  return inimage || isBlank;
}

HRESULT WriteWMSExceptionReport(int maxWidth, int maxHeight, int version, const std::wstring& exceptionFormat,
                                const WMSReportImage& image, const WMSErrorList& errors, IStream* stream,
                                std::wstring* contentType) {
  if (!stream || !contentType) return E_POINTER;
  bool blank = false;
  if (!IsImageExceptionFormat(exceptionFormat, &blank)) {
    const std::string xml = XMLReport(version, errors);
    *contentType = version == 130 ? L"text/xml" : exceptionFormat;
    return KRG::WriteAll(stream, xml.data(), xml.size());
  }
  std::string text;
  // A blank picture leaves the text empty, so no lines are measured or drawn and only the
  // background settings reach the picture.
  if (!blank)
    for (const std::wstring& message : errors.messages) text += Utf8(message) + "\n";
  KRG::TextStyle style;
  style.color = KRG::RGBA{0, 0, 0, 255};
  // With the baseline at the top, y is the upper edge of a line, so the first one can be drawn at
  // 0 without being cut off.
  style.baseline = KRG::TextBaseline::Top;
  // The text's own size, line by line, unless the request gives both sides.
  double textWidth = 0, textHeight = 0;
  std::vector<std::string> lines;
  // A line break inside a message starts a new line too: "a\nb\n" gives "a" and "b". The closing
  // break adds no empty line, because start then equals the text's size.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  KRG::TextMetrics metrics;
  // Measured once on a sample with a tall letter and a descender, so that every line gets the same
  // height whatever its own letters are.
  KRG::Canvas::MeasureText("Ag", style, &metrics);
  const double lineHeight = metrics.height;
  for (const std::string& line : lines) {
    KRG::Canvas::MeasureText(line, style, &metrics);
    textWidth = std::max(textWidth, metrics.width);
    textHeight += lineHeight;
  }
  double width = textWidth, height = textHeight;
  // One side alone is ignored: a width of 400 with a height of 0 keeps the measured text size for
  // both.
  if (image.width != 0 && image.height != 0) {
    width = image.width;
    height = image.height;
  }
  // The limits apply to measured and requested sizes alike. The text is not scaled or wrapped to
  // fit, so lines beyond the edge are lost.
  width = std::min(width, static_cast<double>(maxWidth));
  height = std::min(height, static_cast<double>(maxHeight));
  const std::wstring format = image.format.empty() ? std::wstring(L"image/png") : image.format;
  WMSImage picture(format, image.background, image.transparent, static_cast<int>(width), static_cast<int>(height),
                   stream);
  // Checked before drawing, as Canvas() is used below without a test of its own; on this return
  // the content type is left untouched.
  if (FAILED(picture.Status())) return picture.Status();
  double y = 0;
  for (const std::string& line : lines) {
    picture.Canvas()->DrawText(line, 0, y, 0, style);
    y += lineHeight;
  }
  *contentType = format;
  return picture.Finish();
}

}  // namespace ovra
