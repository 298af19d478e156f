/*
 * Turns the rows of a table into the classes a renderer shows: distinct values with their row
 * counts, or numeric ranges with labels. Both ways check the field types on the table, run the
 * filter through a cursor, read rows up to the sample limit and hand back a list that is complete
 * before the caller sees it. ValueText and NumberOf turn cell values into text and numbers, and
 * FormatNumber spells the bounds in labels. The minimum and the normalization total are kept from
 * the latest ClassBreaks run, so that call has to come before their getters.
 */
#include "Carto/ClassGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <ole/numbers.h>
#include <Qzbase/BString.h>
#include <ole/guid.h>
#include <Qzbase/Variant.h>
#include <Tabulon/Fields.h>
#include <Tabulon/Row.h>

#include "Carto/Classifiers.h"
#include "Carto/RendererParts.h"
#include "CartoRegistration.h"

namespace {

// A plain property holder without checks of its own; UniqueValues fills in the value, the label
// and the row count.
class UniqueValueItem : public QzObject<IUniqueValueItem> {
  CARTO_UNIQUE_VALUE_ITEM_PROPERTIES(CARTO_IMPLEMENT)
};
class UniqueValueItems : public carto::ListHolder<IUniqueValueItems, IUniqueValueItem> {};
class ClassBreakItem : public QzObject<IClassBreakItem> {
  CARTO_CLASS_BREAK_ITEM_PROPERTIES(CARTO_IMPLEMENT)
};
class ClassBreakItems : public carto::ListHolder<IClassBreakItems, IClassBreakItem> {};

// Jenks' method looks at this many values at most, picked evenly from the sorted ones:
// its cost grows with the square of the count, and with the number of classes.
constexpr size_t kNaturalBreaksSample = 2000;
// More classes than any legend shows; a request for more is refused rather than left to
// exhaust memory or time.
constexpr LONG kMaxClasses = 256;

// Relies on the numeric field type codes lying in one unbroken run from small integer to double.
bool IsNumericType(LONG type) { return type >= tabulon::kFieldSmallInteger && type <= tabulon::kFieldDouble; }
// An exclusion list: a type not named here passes, and ValueText then decides value by value
// whether there is a text.
bool HasValues(LONG type) {
  return type != tabulon::kFieldGeometry && type != tabulon::kFieldBlob && type != tabulon::kFieldRaster &&
         type != tabulon::kFieldXML;
}

// "YYYY-MM-DD hh:mm:ss" of an automation date (days since 1899-12-30).
std::wstring DateText(double date) {
  // The bound of three million days, some 8,200 years either way, and the finite check keep the
  // conversions to integers below in range. A date outside it gets an empty text.
  if (!std::isfinite(date) || std::fabs(date) > 3.0e6) return L"";
  const double whole = std::floor(date);
  long long seconds = std::llround((date - whole) * 86400.0);
  // Counting from a 1 March puts the leap day at the end of the counted year, so the month lengths
  // before it never shift. For 1970-01-01, date 25569, this gives day 719468.
  long long days = static_cast<long long>(whole) - 25569 + 719468;  // days from 0000-03-01
  // Rounding can reach a full day: a fraction of 0.999999 gives 86400 seconds, which must become
  // 00:00:00 of the next day and not hour 24.
  if (seconds >= 86400) seconds -= 86400, ++days;
  // An era is 400 years, or 146097 days. Integer division truncates toward zero, so negative days
  // are shifted first to make it round down: day -1 belongs to era -1, not 0. Day 719468 falls in
  // era 4, with 135080 days left over.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  // Takes the leap days out before dividing by 365. For 135080 days the corrections leave 134991,
  // which gives year 369 of the era.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months run from March as 0 in a 153-day pattern of five months. Day 306 gives month 10 and day
  // 1, which the next lines turn into January.
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year: 369 + 1600 + 1 = 1970.
  const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  wchar_t text[40];
  std::swprintf(text, 40, L"%04lld-%02lld-%02lld %02lld:%02lld:%02lld", y, m, d, seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

// The shortest decimal text that reads back as `value`, without an exponent, so that the
// values and labels of one field read alike whatever their size.
std::wstring ShortestDecimal(double value) {
  // Seventeen significant digits always read back as the same double, so this stands when no
  // shorter precision does.
  int precision = 17;
  for (int p = 1; p < 17; ++p)
    if (ole::ParseDouble(ole::FormatDoubleW(value, 'g', p).c_str(), nullptr) == value) {
      precision = p;
      break;
    }
  // Zero and values that are not finite have no usable logarithm, so they leave before the
  // exponent is taken.
  if (value == 0.0 || !std::isfinite(value)) return ole::FormatDoubleW(value, 'g', precision);
  const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  // Turns significant digits into decimal places. 1234.5 needs 5 digits and has exponent 3, hence
  // 5 - 1 - 3 = 1 place; 1e20 needs 1 digit, and the negative result is raised to 0, which writes
  // the number out in full.
  std::wstring text = ole::FormatDoubleW(value, 'f', std::max(0, precision - 1 - exponent));
  // log10 may land one below a power of ten: drop a trailing zero it left.
  if (text.find(L'.') != std::wstring::npos) {
    // The search stops at the point when nothing but zeros follow it; the point then goes too.
    const size_t end = text.find_last_not_of(L'0');
    text.erase(text[end] == L'.' ? end : end + 1);
  }
  return text;
}

// The text of a value; false for null.
bool ValueText(const VARIANT& value, std::wstring* text, double* number) {
  *number = std::nan("");
  // Strings leave `number` as NaN, which UniqueValues reads as "sort by text". Dates and booleans
  // give both forms, so dates sort by time.
  switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL: return false;
    case VT_BSTR: *text = value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) : L""; return true;
    case VT_DATE: *text = DateText(value.date); *number = value.date; return true;
    case VT_BOOL: *text = value.boolVal ? L"1" : L"0"; *number = value.boolVal ? 1 : 0; return true;
    default: break;
  }
  // The remaining types go through a double. One that does not convert returns false, so the
  // caller treats it like a null.
  Variant converted;
  if (FAILED(VariantChangeType(&converted, &value, 0, VT_R8))) return false;
  *number = converted.dblVal;
  *text = ShortestDecimal(converted.dblVal);
  return true;
}

// Strings are refused even when they would parse as a number, so text cannot slip into a
// classification.
bool NumberOf(const VARIANT& value, double* number) {
  if (value.vt == VT_EMPTY || value.vt == VT_NULL || value.vt == VT_BSTR) return false;
  Variant converted;
  if (FAILED(VariantChangeType(&converted, &value, 0, VT_R8))) return false;
  *number = converted.dblVal;
  // `number` may already hold an infinity or NaN when this returns false, so callers must test the
  // result first.
  return std::isfinite(*number);
}

// Goes through ValueText so that a break label without a number format is spelled like a unique
// value of the same number.
std::wstring Shortest(double value) {
  std::wstring text;
  double ignored;
  Variant v(value);
  ValueText(v, &text, &ignored);
  return text;
}

// A number written with the classic number format: rounded to decimal places or
// significant digits, with thousands separators, zero padding and a plus sign.
std::wstring FormatNumber(double value, INumberFormat* format) {
  if (!format) return Shortest(value);
  // The getters' results are not checked; these starting values stand for whatever a getter leaves
  // unset.
  LONG option = 0, digits = 6;
  VARIANT_BOOL separator = VARIANT_FALSE, pad = VARIANT_FALSE, plus = VARIANT_FALSE;
  format->get_RoundingOption(&option);
  format->get_RoundingValue(&digits);
  format->get_UseSeparator(&separator);
  format->get_ZeroPad(&pad);
  format->get_ShowPlusSign(&plus);
  // With option 1 `digits` counts significant digits and needs at least one; otherwise it counts
  // decimal places and may be 0. Both stop at 15.
  digits = std::clamp<LONG>(digits, option == 1 ? 1 : 0, 15);
  std::wstring text = ole::FormatDoubleW(value, option == 1 ? 'g' : 'f', digits);
  if (option == 1 && text.find_first_of(L"eE") != std::wstring::npos)
    text = ole::FormatDoubleW(ole::ParseDouble(text.c_str(), nullptr), 'f', 0);
  const size_t point = text.find(L'.');
  // Without zero padding "12.500" becomes "12.5". For "12.000" the search ends on the point, and
  // stepping back once removes that as well.
  if (point != std::wstring::npos && !pad) {
    size_t end = text.find_last_not_of(L'0');
    if (end == point) --end;
    text.erase(end + 1);
  }
  // A small negative number can round to nothing: -0.001 at two places is "-0.00", trimmed to
  // "-0". This has to follow the trimming to match.
  if (text == L"-0") text = L"0";
  if (separator) {
    // Separators go into the whole part alone, so the sign is left out at the front and the
    // decimals at the back. Otherwise "-123" would become "-,123".
    const size_t start = text[0] == L'-' ? 1 : 0;
    size_t end = text.find(L'.');
    if (end == std::wstring::npos) end = text.size();
    // Working from right to left keeps the positions still to come valid: "1234567" gets a comma
    // at 4, then at 1, giving "1,234,567".
    for (size_t i = end; i > start + 3; i -= 3) text.insert(i - 3, 1, L',');
  }
  // Runs last so that the sign is not counted as a digit when grouping. A positive value shown as
  // "0" gets no plus.
  if (plus && value > 0.0 && text != L"0") text.insert(0, 1, L'+');
  return text;
}

// UniqueValues leaves the stored minimum and total alone; ClassBreaks resets and sets them.
class ClassGenerator : public QzObject<IClassGenerator> {
 public:
  ClassGenerator() { DeviationInterval_.v = 1.0; }
  CARTO_CLASS_GENERATOR_PROPERTIES(CARTO_IMPLEMENT)

 public:
  // Rows with the same joined text count as one value. With fields holding A and 1 and the
  // delimiter ",", the text is "A,1". The values come in the order they were first read unless
  // sorting is on.
  HRESULT UniqueValues(ITable* table, IQueryFilter* filter, IStringArray* fields, BSTR delimiter,
                       IUniqueValueItems** result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    if (!table || !fields) return E_POINTER;
    LONG count = 0;
    HRESULT hr = fields->get_Count(&count);
    if (FAILED(hr)) return hr;
    if (count < 1 || count > 3) return E_INVALIDARG;
    std::vector<BString> names(static_cast<size_t>(count));
    for (LONG i = 0; i < count; ++i) {
      if (FAILED(hr = fields->get_Element(i, names[static_cast<size_t>(i)].Out()))) return hr;
      LONG type = 0;
      if (FAILED(hr = FieldType(table, names[static_cast<size_t>(i)], &type))) return hr;
      if (!HasValues(type)) return E_INVALIDARG;
    }
    ComPtr<ICursor> cursor;
    if (FAILED(hr = table->Search(filter, VARIANT_FALSE, &cursor))) return hr;
    if (!cursor) return E_FAIL;
    std::vector<LONG> indexes;
    // Rows are read by the cursor's own field positions, so the names are looked up again here
    // instead of reusing the table's.
    for (BString& name : names) {
      LONG index = -1;
      if (FAILED(hr = cursor->FindField(name, &index)) || index < 0) return FAILED(hr) ? hr : E_INVALIDARG;
      indexes.push_back(index);
    }
    const std::wstring joint = delimiter ? std::wstring(delimiter, SysStringLen(delimiter)) : L"";
    struct Found {
      std::wstring text;
      double number;
      LONG rows;
    };
    std::vector<Found> found;
    // Maps a text to its position in `found`, which keeps the order of first appearance that a
    // hash map would lose.
    std::unordered_map<std::wstring, size_t> seen;
    const LONG limit = SampleLimit_.v;
    LONG read = 0;
    for (;;) {
      // The limit counts rows read, including those dropped for a null; zero or less reads them
      // all.
      if (limit > 0 && read >= limit) break;
      ComPtr<IRow> row;
      if (FAILED(hr = cursor->NextRow(&row))) return hr;
      if (!row) break;
      ++read;
      std::wstring text;
      double number = std::nan("");
      bool skip = false;
      for (size_t i = 0; i < indexes.size() && !skip; ++i) {
        Variant value;
        if (FAILED(hr = row->get_Value(indexes[i], &value))) return hr;
        std::wstring part;
        double partNumber;
        if (!ValueText(value, &part, &partNumber)) {
          // One null field drops the whole row unless nulls are included, in which case it appears
          // as "<Null>" within the joined text.
          if (!IncludeNulls_.v) skip = true;
          part = L"<Null>";
        }
        if (i) text += joint;
        text += part;
        // The number is kept for a single field alone; joined values have no numeric order and
        // sort as text.
        number = indexes.size() == 1 ? partNumber : std::nan("");
      }
      if (skip) continue;
      // `found.size()` is the position the new entry gets from the push_back below, so the two
      // must stay in step.
      auto [at, added] = seen.emplace(text, found.size());
      if (added)
        found.push_back({text, number, 1});
      else if (found[at->second].rows < std::numeric_limits<LONG>::max())
        ++found[at->second].rows;
    }
    if (SortValues_.v) {
      std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        const bool an = !std::isnan(a.number), bn = !std::isnan(b.number);
        // Numeric order puts 2 before 10, which text order would not. Values equal as numbers fall
        // through to the text comparison.
        if (an && bn && a.number != b.number) return a.number < b.number;
        if (an != bn) return an;  // numbers before "<Null>"
        return a.text < b.text;
      });
    }
    ComPtr<IUniqueValueItems> items = QzMakeObject<UniqueValueItems, IUniqueValueItems>();
    if (!items) return E_OUTOFMEMORY;
    for (const Found& value : found) {
      ComPtr<IUniqueValueItem> item = QzMakeObject<UniqueValueItem, IUniqueValueItem>();
      if (!item) return E_OUTOFMEMORY;
      BString text(value.text);
      item->put_Value(text);
      item->put_Label(text);
      item->put_Count(value.rows);
      // A failure midway leaves `*result` null, and the partly filled list is released with its
      // ComPtr.
      if (FAILED(hr = items->Add(item.get()))) return hr;
    }
    *result = items.Detach();
    return S_OK;
  }

  // Reads and normalizes the numbers, sorts them, lets the chosen method compute the upper bounds,
  // then labels the classes. A smallest value of 0 with bounds 10 and 20 gives "0 - 10" and "10 -
  // 20". `breakCount` goes in as the wanted count and comes back as the number made.
  HRESULT ClassBreaks(ITable* table, IQueryFilter* filter, BSTR field, BSTR normalizationField,
                      LONG normalizationType, IUID* method, INumberFormat* labelFormat, LONG* breakCount,
                      IClassBreakItems** result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    if (!table || !field || !method || !breakCount) return E_POINTER;
    // Cleared before the remaining checks, so a run that fails there does not leave the figures of
    // an earlier one.
    minimum_ = 0.0;
    total_ = 0.0;
    GUID methodId{};
    {
      Variant value;
      HRESULT hr = method->get_Value(&value);
      if (FAILED(hr)) return hr;
      if (value.vt != VT_BSTR || !value.bstrVal || !ole::GuidFromString(value.bstrVal, &methodId)) return E_INVALIDARG;
    }
    const bool deviation = methodId == carto::CLSID_StandardDeviation;
    if (!deviation && methodId != carto::CLSID_EqualInterval && methodId != carto::CLSID_Quantile &&
        methodId != carto::CLSID_NaturalBreaks && methodId != carto::CLSID_GeometricalInterval)
      return E_INVALIDARG;
    // Standard deviation ignores the requested count, since its classes follow from the data and
    // the deviation interval.
    if (!deviation && (*breakCount < 1 || *breakCount > kMaxClasses)) return E_INVALIDARG;
    // 0 divides by a field, 1 takes the base-10 logarithm, 2 gives percent of the total and 4
    // leaves the values as they are.
    if (normalizationType != 0 && normalizationType != 1 && normalizationType != 2 && normalizationType != 4)
      return E_INVALIDARG;
    LONG type = 0;
    HRESULT hr = FieldType(table, field, &type);
    if (FAILED(hr)) return hr;
    if (!IsNumericType(type)) return E_INVALIDARG;
    if (normalizationType == 0) {
      if (!normalizationField || !*normalizationField) return E_INVALIDARG;
      if (FAILED(hr = FieldType(table, normalizationField, &type))) return hr;
      if (!IsNumericType(type) && type != tabulon::kFieldBigInteger) return E_INVALIDARG;
    }

    ComPtr<ICursor> cursor;
    if (FAILED(hr = table->Search(filter, VARIANT_FALSE, &cursor))) return hr;
    if (!cursor) return E_FAIL;
    LONG index = -1, divisorIndex = -1;
    if (FAILED(hr = cursor->FindField(field, &index)) || index < 0) return FAILED(hr) ? hr : E_INVALIDARG;
    if (normalizationType == 0 &&
        (FAILED(hr = cursor->FindField(normalizationField, &divisorIndex)) || divisorIndex < 0))
      return FAILED(hr) ? hr : E_INVALIDARG;
    std::vector<double> values;
    double total = 0.0;
    // The classification reads at most the sample limit of rows (0: all).
    const LONG limit = SampleLimit_.v;
    for (LONG read = 0; limit <= 0 || read < limit; ++read) {
      ComPtr<IRow> row;
      if (FAILED(hr = cursor->NextRow(&row))) return hr;
      if (!row) break;
      Variant value;
      double number = 0.0;
      if (FAILED(hr = row->get_Value(index, &value))) return hr;
      // Nulls, strings and non-finite numbers are passed over without an error, yet their rows
      // still count toward the limit.
      if (!NumberOf(value, &number)) continue;
      if (normalizationType == 0) {
        Variant divisorValue;
        double divisor = 0.0;
        if (FAILED(hr = row->get_Value(divisorIndex, &divisorValue))) return hr;
        // A row without a usable divisor is left out, since dividing by zero would put an infinity
        // among the sorted values.
        if (!NumberOf(divisorValue, &divisor) || divisor == 0.0) continue;
        number /= divisor;
      } else if (normalizationType == 1) {
        // Logarithms exist for positive numbers alone; the negated test also drops NaN. A value of
        // 1000 becomes 3.
        if (!(number > 0.0)) continue;
        number = std::log10(number);
      }
      total += number;
      values.push_back(number);
    }
    // Needs a second pass because the total is known after the last row. Values 1 and 3 total 4
    // and become 25 and 75.
    if (normalizationType == 2) {
      if (total == 0.0) return E_FAIL;
      for (double& v : values) v = v / total * 100.0;
      total_ = total;
    }
    if (values.empty()) return E_FAIL;
    // The smallest value is taken from the front below, and the natural breaks sample is picked by
    // position, so both depend on this order.
    std::sort(values.begin(), values.end());
    const int count = static_cast<int>(*breakCount);
    double mean = 0.0, spread = 0.0;
    std::vector<double> bounds;
    if (deviation) {
      bounds = carto::StandardDeviationBreaks(values, DeviationInterval_.v, &mean, &spread);
    } else if (methodId == carto::CLSID_EqualInterval) {
      bounds = carto::EqualIntervalBreaks(values, count);
    } else if (methodId == carto::CLSID_Quantile) {
      bounds = carto::QuantileBreaks(values, count);
    } else if (methodId == carto::CLSID_GeometricalInterval) {
      bounds = carto::GeometricalIntervalBreaks(values, count);
    } else {
      std::vector<double> sample = values;
      if (sample.size() > kNaturalBreaksSample) {
        sample.clear();
        // Spreads the picks so that the first and last values are always in. With 10000 values,
        // index 0 takes position 0, index 1 takes 9999 / 1999 = 5 and index 1999 takes 9999.
        for (size_t i = 0; i < kNaturalBreaksSample; ++i)
          sample.push_back(values[i * (values.size() - 1) / (kNaturalBreaksSample - 1)]);
      }
      bounds = carto::NaturalBreaks(sample, count);
    }
    if (bounds.empty()) return E_FAIL;

    ComPtr<IClassBreakItems> items = QzMakeObject<ClassBreakItems, IClassBreakItems>();
    if (!items) return E_OUTOFMEMORY;
    double lower = values.front();
    for (size_t i = 0; i < bounds.size(); ++i) {
      ComPtr<IClassBreakItem> item = QzMakeObject<ClassBreakItem, IClassBreakItem>();
      if (!item) return E_OUTOFMEMORY;
      item->put_LowerBound(lower);
      item->put_UpperBound(bounds[i]);
      std::wstring label;
      if (deviation) {
        // Bounds are shown as distances from the mean: with mean 50 and spread 10, a first bound
        // of 40 gives "< -1 Std. Dev.". Without spread the distance is 0, which avoids a division
        // by zero.
        auto deviations = [&](double v) { return spread > 0.0 ? (v - mean) / spread : 0.0; };
        if (bounds.size() == 1)
          label = FormatNumber(deviations(lower), labelFormat) + L" - " +
                  FormatNumber(deviations(bounds[i]), labelFormat) + L" Std. Dev.";
        else if (i == 0)
          label = L"< " + FormatNumber(deviations(bounds[i]), labelFormat) + L" Std. Dev.";
        else if (i + 1 == bounds.size())
          label = L"> " + FormatNumber(deviations(lower), labelFormat) + L" Std. Dev.";
        else
          label = FormatNumber(deviations(lower), labelFormat) + L" - " +
                  FormatNumber(deviations(bounds[i]), labelFormat) + L" Std. Dev.";
      } else {
        label = FormatNumber(lower, labelFormat) + L" - " + FormatNumber(bounds[i], labelFormat);
      }
      item->put_Label(BString(label));
      if (FAILED(hr = items->Add(item.get()))) return hr;
      // The next class starts where this one ends, so the ranges leave no gap.
      lower = bounds[i];
    }
    // Set on success alone, and in normalized units: a logarithm or a percentage where one was
    // asked for.
    minimum_ = values.front();
    *breakCount = static_cast<LONG>(bounds.size());
    *result = items.Detach();
    return S_OK;
  }

  HRESULT get_Minimum(double* value) override { return value ? (*value = minimum_, S_OK) : E_POINTER; }
  HRESULT get_NormalizationTotal(double* value) override { return value ? (*value = total_, S_OK) : E_POINTER; }

 private:
  // Looks the name up on the table. An unknown name gives E_INVALIDARG even though FindField
  // itself succeeded.
  static HRESULT FieldType(ITable* table, BSTR name, LONG* type) {
    LONG index = -1;
    HRESULT hr = table->FindField(name, &index);
    if (FAILED(hr)) return hr;
    if (index < 0) return E_INVALIDARG;
    ComPtr<IFields> fields;
    ComPtr<IField> field;
    if (FAILED(hr = table->get_Fields(&fields)) || !fields) return FAILED(hr) ? hr : E_FAIL;
    if (FAILED(hr = fields->get_Field(index, &field)) || !field) return FAILED(hr) ? hr : E_FAIL;
    return field->get_Type(type);
  }

  // Both stay 0 until ClassBreaks sets them, and the total is set for normalization type 2 alone.
  double minimum_ = 0.0;
  double total_ = 0.0;
};

}  // namespace

// The two list classes have no registration here; the generator makes them itself.
CARTO_REGISTER(ClassGenerator);
CARTO_REGISTER(UniqueValueItem);
CARTO_REGISTER(ClassBreakItem);
