/*
 * Turns identify results into a WMS feature info XML document, built as one growing wide string.
 * WriteFeatureInfoDocument groups the results by layer and calls WriteFeatureInfoElement for those
 * within the limit, which pairs attribute names with values, adapts them to the requested format
 * and puts the shape in its field's place. Field text passes through CDataText and the layer title
 * through EscapeLayerNameAttribute, which both drop characters XML does not allow.
 */
#include "wms/FeatureInfoDocument.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <set>
#include <vector>

#include <Carto/SearchResults.h>
#include <Formix/Geometry.h>
#include <Formix/GeometryTypes.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/BString.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbTypes.h>

namespace ovra {

const wchar_t* const kFeatureInfoNamespace = L"http://www.osmirex.org/wms/featureinfo";

namespace {

// These are the character ranges of XML 1.0; the last one applies only where wchar_t is wider than
// two bytes.
bool XmlAllowed(wchar_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (sizeof(wchar_t) > 2 && c >= 0x10000 && static_cast<uint32_t>(c) <= 0x10FFFF);
}

std::wstring JsonEscaped(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
      case L'"': out += L"\\\""; break;
      case L'\\': out += L"\\\\"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      case L'\t': out += L"\\t"; break;
      case L'\b': out += L"\\b"; break;
      case L'\f': out += L"\\f"; break;
      default:
        if (c < 0x20) {
          wchar_t buffer[8];
          swprintf(buffer, 8, L"\\u%04x", static_cast<unsigned>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Whether `part` occurs in `text` after its first character, ignoring case.
bool ContainsAfterFirst(const std::wstring& text, const wchar_t* part) {
  // Only text is lowered, so part must be given in lower case. "text/xml" holds "xml" at 5 and
  // passes, while plain "xml" holds it at 0 and does not.
  const std::wstring lower = String(text).ToLower().str();
  const size_t at = lower.find(part);
  return at != std::wstring::npos && at > 0;
}

// An empty variant gives no text, but a null one gives the word Null. An object gives its geometry
// type name, or nothing when it is none of the four types; other values go through
// VariantChangeType, and a failed conversion gives an empty string.
std::wstring ValueText(const VARIANT& value) {
  if (value.vt == VT_EMPTY) return L"";
  if (value.vt == VT_NULL) return L"Null";
  if (value.vt == VT_BSTR) return value.bstrVal ? value.bstrVal : L"";
  if (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) {
    ComPtr<IGeometry> geometry = ComPtr<IUnknown>(value.punkVal).As<IGeometry>();
    LONG type = 0;
    if (geometry) geometry->get_GeometryType(&type);
    switch (type) {
      case formix::kGeometryPoint: return L"Point";
      case formix::kGeometryMultipoint: return L"Multipoint";
      case formix::kGeometryPolyline: return L"Polyline";
      case formix::kGeometryPolygon: return L"Polygon";
      default: return L"";
    }
  }
  Variant text;
  if (FAILED(VariantChangeType(&text, const_cast<VARIANT*>(&value), 0, VT_BSTR)) || text.vt != VT_BSTR) return L"";
  return text.bstrVal ? text.bstrVal : L"";
}

std::wstring FixedPoint(double x, double y) {
  auto number = [](double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.6f", v);
    std::wstring text;
    // The decimal separator of snprintf follows the C locale; a comma there would look like the
    // one between x and y, so 1,500000 becomes 1.500000.
    for (const char* p = buffer; *p; ++p) text += (*p == ',') ? L'.' : static_cast<wchar_t>(*p);
    return text;
  };
  return L"<ovra_wms:Point>" + number(x) + L"," + number(y) + L"</ovra_wms:Point>\n";
}

void GeometryLines(IGeometry* shape, std::wstring& out) {
  LONG type = 0;
  shape->get_GeometryType(&type);
  ComPtr<IGeometry> geometry(shape);
  if (type == formix::kGeometryPoint) {
    ComPtr<IPoint> point = geometry.As<IPoint>();
    double x = 0, y = 0;
    if (point && SUCCEEDED(point->QueryCoords(&x, &y))) out += FixedPoint(x, y);
    return;
  }
  ComPtr<IPointCollection> points = geometry.As<IPointCollection>();
  if (!points) return;
  LONG count = 0;
  points->get_PointCount(&count);
  if (type == formix::kGeometryMultipoint) {
    out += L"<ovra_wms:Multipoint>\n";
    for (LONG i = 0; i < count; ++i) {
      double x = 0, y = 0;
      if (SUCCEEDED(points->QueryPointCoords(i, &x, &y))) out += FixedPoint(x, y);
    }
    out += L"</ovra_wms:Multipoint>\n";
    return;
  }
  const bool polygon = type == formix::kGeometryPolygon || type == 5 || type == 11;
  const bool polyline = type == formix::kGeometryPolyline || type == 6 || type == 13;
  // Other types leave before the opening tag is written, so out stays unchanged for them.
  if (!polygon && !polyline) return;
  const wchar_t* outer = polygon ? L"Polygon" : L"Polyline";
  const wchar_t* part = polygon ? L"Ring" : L"Path";
  ComPtr<ISegmentCollection> parts = geometry.As<ISegmentCollection>();
  LONG partCount = 1;
  if (parts) parts->get_PartCount(&partCount);
  out += std::wstring(L"<ovra_wms:") + outer + L">\n";
  // index runs on across parts because points are numbered over the whole shape: with parts of 5
  // and 4 points, the second part reads points 5 to 8. The bound by count stops the loop if the
  // parts claim more points than there are.
  LONG index = 0;
  for (LONG p = 0; p < partCount; ++p) {
    LONG n = count;
    if (parts) parts->get_PartPointCount(p, &n);
    out += std::wstring(L"  <ovra_wms:") + part + L">\n";
    for (LONG i = 0; i < n && index < count; ++i, ++index) {
      double x = 0, y = 0;
      if (SUCCEEDED(points->QueryPointCoords(index, &x, &y))) out += FixedPoint(x, y);
    }
    out += std::wstring(L"</ovra_wms:") + part + L">\n";
  }
  out += std::wstring(polygon ? L"" : L"  ") + L"</ovra_wms:" + outer + L">\n";
}

// The layer's geometry field: its name as identify results name it (empty without one) and
// its place among the attributes identify reports (all fields but geometry, blob and raster).
struct ShapeField {
  std::wstring name;
  LONG position = 0;
};

ShapeField ShapeFieldOf(IMapLayerInfo* info) {
  ComPtr<IMapTableInfo> table = ComPtr<IMapLayerInfo>(info).As<IMapTableInfo>();
  ComPtr<IUnknown> list;
  if (table) table->get_Fields(&list);
  ComPtr<IFields> fields = list.As<IFields>();
  LONG count = 0;
  if (fields) fields->get_FieldCount(&count);
  // Counts the reported fields ahead of the geometry: for OBJECTID, a blob, Name and Shape the
  // position is 2, as the blob is skipped.
  LONG reported = 0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    LONG type = -1;
    if (FAILED(fields->get_Field(i, &field)) || !field || FAILED(field->get_Type(&type))) continue;
    if (type == tabulon::kFieldBlob || type == tabulon::kFieldRaster) continue;
    if (type != tabulon::kFieldGeometry) {
      ++reported;
      continue;
    }
    BString alias, name;
    field->get_AliasName(&alias);
    field->get_Name(&name);
    // The alias wins over the name, and the first geometry field ends the search.
    return {alias.IsEmpty() ? name.c_str() : alias.c_str(), reported};
  }
  return {};
}

// The field is named Shape whatever the layer calls it, and coordinates follow only when there is
// a geometry.
void WriteShapeField(const std::wstring& text, IGeometry* shape, std::wstring& document) {
  document += L"      <ovra_wms:Field>\n";
  document += L"        <ovra_wms:FieldName>Shape</ovra_wms:FieldName>\n";
  document += L"        <ovra_wms:FieldValue><![CDATA[" + CDataText(text) + L"]]></ovra_wms:FieldValue>\n";
  if (shape) {
    document += L"        <ovra_wms:FieldGeometry>\n";
    GeometryLines(shape, document);
    document += L"        </ovra_wms:FieldGeometry>\n";
  }
  document += L"      </ovra_wms:Field>\n";
}

}  // namespace

// The check runs on the output, not the input, so "]]" and ">" that meet only because a forbidden
// character between them was dropped are split too. For "a]]>b" the first section ends with "a]]"
// and the next starts with ">b".
std::wstring CDataText(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (!XmlAllowed(c)) continue;
    out += c;
    // "]]>" would end the section: close it after "]]" and open the next before ">".
    if (c == L'>' && out.size() >= 3 && out.compare(out.size() - 3, 3, L"]]>") == 0)
      out.insert(out.size() - 1, L"]]><![CDATA[");
  }
  return out;
}

// Works character by character on the input, so the ampersands of entities added here are not
// escaped again.
std::wstring EscapeLayerNameAttribute(const std::wstring& name) {
  std::wstring out;
  for (wchar_t c : name) {
    if (!XmlAllowed(c)) continue;
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'"': out += L"&quot;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Returns before writing anything when the result has no property set or its name and value arrays
// do not pair up, so document gets no half-written element. A negative shapePosition puts a
// missing shape after the last attribute.
void WriteFeatureInfoElement(IIdentifyResult* result, const std::wstring& shapeField, const std::wstring& infoFormat,
                             std::wstring& document, long shapePosition) {
  if (!result) return;
  ComPtr<IUnknown> propertiesObject, shapeObject;
  result->get_Properties(&propertiesObject);
  result->get_Shape(&shapeObject);
  ComPtr<IPropertySet> properties = propertiesObject.As<IPropertySet>();
  ComPtr<IGeometry> shape = shapeObject.As<IGeometry>();
  LONG wkid = 0;
  if (shape) {
    ComPtr<ISpatialReference> reference;
    if (SUCCEEDED(shape->get_SpatialReference(&reference)) && reference) reference->get_FactoryCode(&wkid);
  }
  if (!properties) return;
  Variant names, values;
  if (FAILED(properties->GetAllProperties(&names, &values)) || !(names.vt & VT_ARRAY) || !(values.vt & VT_ARRAY))
    return;
  SAFEARRAY* nameArray = names.parray;
  SAFEARRAY* valueArray = values.parray;
  // The two arrays may start at different bounds; only their lengths must agree, and each is
  // indexed from its own lower bound.
  LONG lower = 0, upper = -1, valueLower = 0, valueUpper = -1;
  if (!nameArray || !valueArray || FAILED(SafeArrayGetLBound(nameArray, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(nameArray, 1, &upper)) || FAILED(SafeArrayGetLBound(valueArray, 1, &valueLower)) ||
      FAILED(SafeArrayGetUBound(valueArray, 1, &valueUpper)) || upper - lower != valueUpper - valueLower)
    return;
  // The raw XML format also contains "xml", so it is excluded by name; its names and values get
  // neither the XML name filter nor the JSON escapes.
  const bool xml = ContainsAfterFirst(infoFormat, L"xml") &&
                   !String(infoFormat).EqualsNoCase(L"application/vnd.ovra.wms_raw_xml");
  const bool json = !xml && ContainsAfterFirst(infoFormat, L"json");
  document += L"    <ovra_wms:FeatureInfo>\n";
  document += L"<ovra_wms:CRS>" + std::to_wstring(wkid) + L"</ovra_wms:CRS>\n";
  std::vector<std::wstring> received;
  for (LONG i = 0; i <= upper - lower; ++i) {
    LONG at = lower + i;
    std::wstring name;
    if ((names.vt & VT_TYPEMASK) == VT_VARIANT) {
      Variant nameValue;
      SafeArrayGetElement(nameArray, &at, &nameValue);
      name = ValueText(nameValue);
    } else if ((names.vt & VT_TYPEMASK) == VT_BSTR) {
      // SafeArrayGetElement hands out a copy of the string, which the caller must free.
      BSTR text = nullptr;
      if (SUCCEEDED(SafeArrayGetElement(nameArray, &at, &text)) && text) {
        name = text;
        SysFreeString(text);
      }
    }
    received.push_back(name);
  }
  // The map service leaves geometry out of the attributes: the shape goes in the field's place.
  const bool shapeMissing =
      !shapeField.empty() && std::none_of(received.begin(), received.end(), [&](const std::wstring& name) {
        return String(name).EqualsNoCase(shapeField.c_str());
      });
  // Clamped to the attribute count: with 3 attributes, position 1 puts the shape before the
  // second, while 7 or a negative position gives 3, after the last.
  const LONG shapeAt = shapePosition < 0 ? upper - lower + 1 : std::min<LONG>(shapePosition, upper - lower + 1);
  std::wstring shapeText;
  if (shapeMissing && shape) {
    Variant geometry;
    geometry.vt = VT_UNKNOWN;
    // Detach hands the reference over to the variant instead of releasing it with the temporary.
    geometry.punkVal = shape.As<IUnknown>().Detach();
    shapeText = ValueText(geometry);
  }
  // Holds the names as written: a second Name becomes Name_, a third Name__.
  std::set<std::wstring> used;
  // One turn more than there are attributes lets the shape land after the last one; the break then
  // ends the loop before a value is read.
  for (LONG i = 0; i <= upper - lower + 1; ++i) {
    if (shapeMissing && i == shapeAt) WriteShapeField(shapeText, shape.get(), document);
    if (i > upper - lower) break;
    Variant value;
    LONG valueAt = valueLower + i;
    if ((values.vt & VT_TYPEMASK) == VT_VARIANT) SafeArrayGetElement(valueArray, &valueAt, &value);
    std::wstring name = received[i];
    std::wstring text = ValueText(value);
    // Keeps letters, digits, hyphen, dot and underscore, so "Pop (2020)" becomes "Pop2020".
    // Different names can become equal this way, which is why the check for duplicates comes
    // afterwards.
    if (xml) {
      std::wstring kept;
      for (wchar_t c : name)
        if (std::iswalnum(c) || c == L'-' || c == L'.' || c == L'_') kept += c;
      name = kept;
    } else if (json) {
      name = JsonEscaped(name);
      text = JsonEscaped(text);
    }
    while (used.count(name)) name += L"_";
    used.insert(name);
    // Compares the name as received, since name may have been filtered, escaped or given
    // underscores by now.
    if (!shapeField.empty() && String(received[i]).EqualsNoCase(shapeField.c_str())) {
      WriteShapeField(text, shape.get(), document);
    } else {
      document += L"      <ovra_wms:Field><ovra_wms:FieldName><![CDATA[" + CDataText(name) +
                  L"]]></ovra_wms:FieldName><ovra_wms:FieldValue><![CDATA[" + CDataText(text) +
                  L"]]></ovra_wms:FieldValue></ovra_wms:Field>\n";
    }
  }
  document += L"    </ovra_wms:FeatureInfo>\n";
}

// featureCount limits each layer on its own, not the whole document. Collections follow the order
// in which layers first occur in results: ids 4, 2, 4 give layer 4 with both its results, then
// layer 2.
std::wstring WriteFeatureInfoDocument(IUnknown* results, const WMSLayerTable& table, long featureCount,
                                      const std::wstring& infoFormat) {
  std::wstring document = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  document += L"<ovra_wms:FeatureInfoResponse version=\"1.3.0\"\n";
  document += L"\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n";
  document += std::wstring(L"\txmlns:ovra_wms=\"") + kFeatureInfoNamespace + L"\"\n";
  document += std::wstring(L"\txmlns=\"") + kFeatureInfoNamespace + L"\">\n";
  ComPtr<IIdentifyResults> list = ComPtr<IUnknown>(results).As<IIdentifyResults>();
  LONG count = 0;
  if (list) list->get_Count(&count);
  std::vector<ComPtr<IIdentifyResult>> all;
  std::vector<LONG> layers;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IIdentifyResult> result;
    LONG id = -1;
    if (FAILED(list->get_Element(i, &result)) || !result || FAILED(result->get_LayerID(&id))) continue;
    all.push_back(result);
    if (std::find(layers.begin(), layers.end(), id) == layers.end()) layers.push_back(id);
  }
  for (LONG id : layers) {
    ComPtr<IMapLayerInfo> info = GetLayerInfoById(table, id);
    if (!info) continue;  // a layer the table does not hold
    const ShapeField shapeField = ShapeFieldOf(info);
    document += L"  <ovra_wms:FeatureInfoCollection layername=\"" + EscapeLayerNameAttribute(GetLayerTitleById(table, id)) +
                L"\">\n";
    long written = 0;
    for (const ComPtr<IIdentifyResult>& result : all) {
      LONG resultLayer = -1;
      result->get_LayerID(&resultLayer);
      // With a featureCount of zero or less, a layer the table holds still gets its collection,
      // without entries.
      if (resultLayer != id || written >= featureCount) continue;
      WriteFeatureInfoElement(result, shapeField.name, infoFormat, document, shapeField.position);
      ++written;
    }
    document += L"  </ovra_wms:FeatureInfoCollection>\n";
  }
  document += L"</ovra_wms:FeatureInfoResponse>\n";
  return document;
}

}  // namespace ovra
