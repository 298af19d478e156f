#include "wms/WMSParameterValidators.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cwchar>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <locale.h>

#include <Qzbase/BString.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/String.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/SQLCheck.h>
#include <Tabulon/Table.h>

#include "wms/DelimitedList.h"
#include "wms/WMSServerX.h"

namespace ovra {
namespace {

constexpr const wchar_t* kInvalidFormat = L"InvalidFormat";

bool SameNoCase(const std::wstring& a, const wchar_t* b) { return String(a).EqualsNoCase(b); }

// The key read as a decimal number, as a layer name is read without inherited names: blanks,
// a sign and the leading digits, 0 without digits; -1 beyond the type.
LONG DecimalNumber(const std::wstring& text) {
  errno = 0;
  const long value = std::wcstol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return -1;
  return static_cast<LONG>(value);
}

locale_t CNumericLocale() {
  static locale_t locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  return locale;
}

// The whole item (blanks around it allowed) as a finite number.
bool ReadNumber(const std::wstring& item, double* value) {
  const std::string text = ole::ToUtf8(item);
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  if (*begin == 0) return false;
  char* end = nullptr;
  const double number = strtod_l(begin, &end, CNumericLocale());
  if (end == begin) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != 0 || !std::isfinite(number)) return false;
  *value = number;
  return true;
}

// The leading digits (after blanks and a sign) as a number; false without digits. A value
// too large for the type saturates.
bool LeadingInteger(const std::wstring& text, long long* value) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  if (i >= text.size() || text[i] < L'0' || text[i] > L'9') return false;
  long long number = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
    number = number > 1000000000000LL ? number : number * 10 + (text[i] - L'0');
  *value = negative ? -number : number;
  return true;
}

LONG ValidateSize(const std::wstring& text, LONG limit, const wchar_t* name, WMSErrorList& errors) {
  const std::wstring parameter = std::wstring(L"Parameter '") + name + L"'";
  if (text.empty()) {
    errors.Add(kInvalidFormat, parameter + L" can not be empty.");
    return 512;
  }
  long long value = 0;
  if (!LeadingInteger(text, &value) || value < 1 || value > limit) {
    errors.Add(kInvalidFormat, parameter + L" contains unacceptable value.");
    return 512;
  }
  return static_cast<LONG>(value);
}

}  // namespace

std::wstring ValidateFormat(const std::wstring& format, WMSErrorList& errors) {
  static const struct {
    const wchar_t* part;
    const wchar_t* type;
  } kFormats[] = {{L"bmp", L"image/bmp"}, {L"jpeg", L"image/jpeg"}, {L"tiff", L"image/tiff"},
                  {L"png", L"image/png"}, {L"gif", L"image/gif"},   {L"svg", L"image/svg+xml"}};
  for (const auto& known : kFormats)
    if (format.find(known.part) != std::wstring::npos) return known.type;
  errors.Add(kInvalidFormat, L"Parameter 'format' contains unacceptable value.");
  return L"image/png";
}

void ValidateLayerDefs(const WMSLayerDefsContext& context, const std::wstring& layerDefs,
                       std::vector<LONG>* layerIds, std::vector<std::wstring>* whereClauses, WMSErrorList& errors) {
  if (layerDefs.empty()) return;
  const wchar_t* kSyntax = L"Parameter 'layerDefs' contains SQL syntax error.";
  rapidjson::Document document;
  const std::string text = ole::ToUtf8(layerDefs);
  if (!QzParseJSONDocument(text, &document).Ok() || !document.IsObject()) {
    errors.Add(kInvalidFormat, L"Parameter 'layerDefs' contains unacceptable value.");
    return;
  }
  for (auto member = document.MemberBegin(); member != document.MemberEnd(); ++member) {
    if (!member->value.IsString()) continue;
    const std::wstring key = ole::FromUtf8(std::string(member->name.GetString(), member->name.GetStringLength()));
    const std::wstring where =
        ole::FromUtf8(std::string(member->value.GetString(), member->value.GetStringLength()));
    if (context.checker && FAILED(context.checker->CheckWhereClause(BString(where)))) {
      SetErrorInfo(0, nullptr);
      errors.Add(kInvalidFormat, kSyntax);
      return;
    }
    LONG id = -1;
    if (context.table) {
      id = context.inheritNames ? FindLayerIdByName(*context.table, key.c_str())
                                : FindLayerIdByNumber(*context.table, DecimalNumber(key));
    }
    if (id < 0) {
      errors.Add(kInvalidFormat, L"Parameter 'layerDefs' contains no existing layer '" + key + L"'.");
      continue;
    }
    // The clause is ANDed into the layer's definition: its names must be the table's.
    ComPtr<ITable> table = context.dataTable ? context.dataTable(id) : nullptr;
    String checked;
    if (!table ||
        FAILED(GdbCoreUtil::ValidateWhereClauseEx(false, context.checker, table.get(), where.c_str(), checked))) {
      SetErrorInfo(0, nullptr);
      errors.Add(kInvalidFormat, kSyntax);
      return;
    }
    layerIds->push_back(id);
    whereClauses->push_back(where);
  }
}

void ValidateLayerDefs(WMSServerX& server, const std::wstring& layerDefs, std::vector<LONG>* layerIds,
                       std::vector<std::wstring>* whereClauses, WMSErrorList& errors) {
  WMSLayerDefsContext context;
  context.table = &server.LayerTable();
  context.inheritNames = server.InheritLayerNames();
  context.checker = server.WhereClauseChecker();
  context.dataTable = [&server](LONG id) { return server.LayerDataTable(id); };
  ValidateLayerDefs(context, layerDefs, layerIds, whereClauses, errors);
}

WMSBBox ValidateBBox(const std::wstring& bbox, WMSErrorList& errors) {
  WMSBBox box;
  if (bbox.empty()) {
    errors.Add(kInvalidFormat, L"Parameter 'bbox' can not be empty.");
    return box;
  }
  const std::vector<std::wstring> items = SplitAt(bbox, L',');
  double values[4] = {0, 0, 0, 0};
  bool ok = items.size() >= 4;
  for (size_t i = 0; i < items.size() && i < 4; ++i)
    if (!ReadNumber(items[i], &values[i])) ok = false;
  box = {values[0], values[1], values[2], values[3]};
  if (!ok || box.minx > box.maxx || box.miny > box.maxy)
    errors.Add(kInvalidFormat, L"Parameter 'bbox' contains inconsistent values.");
  return box;
}

LONG ValidateWidth(const std::wstring& width, LONG limit, WMSErrorList& errors) {
  return ValidateSize(width, limit, L"width", errors);
}

LONG ValidateHeight(const std::wstring& height, LONG limit, WMSErrorList& errors) {
  return ValidateSize(height, limit, L"height", errors);
}

bool ValidateTransparent(const std::wstring& transparent, WMSErrorList& errors) {
  if (transparent.empty() || SameNoCase(transparent, L"FALSE")) return false;
  if (SameNoCase(transparent, L"TRUE")) return true;
  errors.Add(kInvalidFormat, L"Parameter 'transparent' contains unacceptable value.");
  return false;
}

std::wstring ValidateExceptions(const std::wstring& exceptions, int version, WMSErrorList& errors) {
  const std::wstring fallback = version == 111 ? L"application/vnd.ogc.se_xml" : L"text/xml";
  if (exceptions.empty()) return fallback;
  static const wchar_t* const kKnown[] = {L"WMS_XML",
                                          L"INIMAGE",
                                          L"BLANK",
                                          L"application/vnd.ogc.se_xml",
                                          L"application/vnd.ogc.se_inimage",
                                          L"application/vnd.ogc.se_blank",
                                          L"text/xml",
                                          L"XML"};
  for (const wchar_t* known : kKnown)
    if (SameNoCase(exceptions, known)) return exceptions;
  errors.Add(kInvalidFormat, L"Parameter 'exceptions' contains unacceptable value.");
  return fallback;
}

bool ValidateStyles(const std::wstring& styles, size_t layerCount, std::vector<std::wstring>* styleNames,
                    WMSErrorList& errors) {
  styleNames->clear();
  std::vector<std::wstring> names = SplitAt(styles, L',');
  if (names.size() == 1 && names[0].empty()) names.clear();
  if (names.empty()) {
    styleNames->assign(layerCount, std::wstring());
    return true;
  }
  if (names.size() != layerCount) {
    errors.Add(L"StyleNotDefined", L"Parameters 'styles' and 'layers' should have the same number of values.");
    return false;
  }
  *styleNames = names;
  for (const std::wstring& name : names)
    if (!name.empty() && name != L"default") return false;
  return true;
}

bool ReaspectImageSize(const WMSBBox& bbox, LONG* width, LONG* height, LONG* column, LONG* row) {
  if (!width || !height || *width < 1 || *height < 1) return false;
  const double dx = bbox.maxx - bbox.minx, dy = bbox.maxy - bbox.miny;
  // A box without area (or not finite) has no aspect to follow.
  if (!(dx > 0) || !(dy > 0) || !std::isfinite(dx) || !std::isfinite(dy)) return false;
  const double w = *width, h = *height;
  if (w / h > dx / dy) {
    const double newWidth = dx / (dy / h);
    if (w - newWidth < 1.0) return false;
    if (column) *column = static_cast<LONG>(*column * newWidth / w);
    *width = static_cast<LONG>(newWidth);
    return true;
  }
  if (w / h < dx / dy) {
    const double newHeight = dy / (dx / w);
    if (h - newHeight < 1.0) return false;
    if (row) *row = static_cast<LONG>(*row * newHeight / h);
    *height = static_cast<LONG>(newHeight);
    return true;
  }
  return false;
}

}  // namespace ovra
