// Tables, feature classes, cursors and rows over OGR layers.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <cwctype>
#include <set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <geos_c.h>
#include <ogr_api.h>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Formix/ErrorReport.h>
#include <Formix/OgrBridge.h>

#include "FieldsInternal.h"
#include "GdalData.h"
#include "SchemaLocks.h"
#include "SqlText.h"
#include "TableExtras.h"
#include "Tabulon/AnnotationClass.h"
#include "Tabulon/DataElement.h"
#include "Tabulon/FIDSet.h"
#include "Tabulon/GdbCoreUtil.h"
#include "Tabulon/RecordSet.h"
#include "Tabulon/StatisticsSession.h"
#include "Tabulon/TableChangeValue.h"
#include "WhereClauseParser.h"

namespace tabulon {
namespace {

HRESULT Fail(HRESULT hr, const std::wstring& message) { return formix::ReportError(hr, IID_ITable, message, L"Tabulon"); }

std::wstring W(const char* s) { return ole::FromUtf8(s ? s : ""); }

// Whether the library call since the last CPLErrorReset failed.
bool GdalFailed() { return CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal; }

// E_FAIL reported as `what` followed by the library's last error message.
HRESULT GdalFail(const std::wstring& what) { return Fail(E_FAIL, what + W(CPLGetLastErrorMsg())); }

// `name` as an SQL identifier: in double quotes, each one inside doubled.
template <class C>
std::basic_string<C> QuotedName(const std::basic_string<C>& name) {
  // For example a"b becomes "a""b", so a quote in a name cannot end the identifier early.
  std::basic_string<C> out(1, C('"'));
  for (C c : name) {
    out += c;
    if (c == C('"')) out += c;
  }
  return out + C('"');
}

// Widens ASCII text into `out`; false at the first byte outside ASCII. Texts are mostly
// short: eight or sixteen bytes at a time, the last block overlapping the one before
// rather than a byte loop for the rest.
bool WidenAscii(const char* s, size_t n, wchar_t* out) {
#if defined(__SSE2__)
  // The unpacking below interleaves each byte with zeros twice, which turns it into a 32-bit unit.
  // It writes characters four at a time, so it fits only a four-byte wchar_t.
  static_assert(sizeof(wchar_t) == 4, "four-byte characters");
  const __m128i zero = _mm_setzero_si128();
  auto store = [&](__m128i bytes, size_t at, int quads) {
    __m128i low = _mm_unpacklo_epi8(bytes, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi16(low, zero));
    if (quads > 1) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 4), _mm_unpackhi_epi16(low, zero));
    if (quads > 2) {
      __m128i high = _mm_unpackhi_epi8(bytes, zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpacklo_epi16(high, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 12), _mm_unpackhi_epi16(high, zero));
    }
  };
  auto eight = [&](size_t at) {
    __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + at));
    // The mask collects the top bit of each byte. If it is not zero, some byte is outside ASCII
    // and the whole conversion is given up, whatever was already written to the output.
    if (_mm_movemask_epi8(b)) return false;
    store(b, at, 2);
    return true;
  };
  auto four = [&](size_t at) {
    int32_t w;
    // Copying four bytes into an integer reads exactly four, at any alignment, so nothing beyond
    // the text is touched.
    std::memcpy(&w, s + at, 4);
    __m128i b = _mm_cvtsi32_si128(w);
    if (_mm_movemask_epi8(b)) return false;
    store(b, at, 1);
    return true;
  };
  if (n >= 8) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      if (_mm_movemask_epi8(b)) return false;
      store(b, i, 4);
    }
    if (i + 8 <= n) {
      if (!eight(i)) return false;
      i += 8;
    }
    // The tail is read as the last eight bytes, which may rewrite characters already stored with
    // the same values. For n = 13, one block covers 0 to 7 and the last covers 5 to 12. For n =
    // 20, the loop covers 0 to 15 and the last block covers 12 to 19.
    return i == n || eight(n - 8);
  }
  // Lengths four to seven take two overlapping blocks of four: n = 6 covers 0 to 3 and then 2 to
  // 5. Shorter texts, the empty one among them, fall through to the byte loop.
  if (n >= 4) return four(0) && four(n - 4);
#endif
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c & 0x80) return false;
    out[i] = static_cast<wchar_t>(c);
  }
  return true;
}

// One allocation and one pass for ASCII text, the common case; other text is decoded as
// UTF-8.
BSTR Utf8ToBstr(const char* s) {
  size_t n = std::strlen(s);
  // Checked before the cast to UINT, which would otherwise cut a huge length to a small one while
  // the widening still ran over the full n bytes.
  if (n > std::numeric_limits<UINT>::max() / sizeof(wchar_t) - 8) return nullptr;  // no such string
  BSTR b = ole::SysAllocStringToFill(static_cast<UINT>(n));
  if (!b) return nullptr;
  if (WidenAscii(s, n, b)) return b;
  // The string allocated for n characters is useless here, since UTF-8 sequences of several bytes
  // make the decoded text shorter. It is freed and another is allocated at the decoded length.
  SysFreeString(b);
  return BString(W(s)).Detach();
}

// wkbFlatten drops the Z and M variants, so a 3D point still counts as a point. A type not listed,
// such as a geometry collection or the unknown type, gives kGeometryNull. A layer can therefore
// have a geometry field and still have that shape type.
int GeometryTypeOf(OGRwkbGeometryType t) {
  switch (wkbFlatten(t)) {
    case wkbPoint: return formix::kGeometryPoint;
    case wkbMultiPoint: return formix::kGeometryMultipoint;
    case wkbLineString:
    case wkbMultiLineString: return formix::kGeometryPolyline;
    case wkbPolygon:
    case wkbMultiPolygon: return formix::kGeometryPolygon;
    // Surfaces of faces: the multipatch of 3D objects.
    case wkbPolyhedralSurface:
    case wkbTIN: return formix::kGeometryMultiPatch;
    default: return formix::kGeometryNull;
  }
}

// Days since 1899-12-30, the OLE date.
double ToOleDate(int y, int m, int d, int hh, int mm, float ss) {
  // Counts days in years that begin in March, so that the leap day falls at the end of the year,
  // and in eras of 400 years, which have 146097 days each. January and February belong to the year
  // before. For 1900-01-01 the era is 4, the year of the era 299 and the day of that year 306,
  // which gives -25567 days from 1970-01-01.
  auto days = [](int y, int m, int d) {
    y -= m <= 2;
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;  // days since 1970-01-01
  };
  // 25569 is the OLE date of 1970-01-01. Noon on 1900-01-01 therefore gives -25567 + 25569 + 0.5 =
  // 2.5.
  return days(y, m, d) + 25569.0 + (hh * 3600.0 + mm * 60.0 + ss) / 86400.0;
}

// The inverse of ToOleDate, with the same March-based years. For 2.5 the shifted day number is
// 693901, so era 4, day 109513 of the era, year 299 and day 306, which leads back to 1900-01-01.
// The fraction 0.5 becomes 43200 seconds, 12:00:00.
void FromOleDate(double date, int* y, int* m, int* d, int* hh, int* mm, float* ss) {
  long long z = static_cast<long long>(std::floor(date)) - 25569 + 719468;
  double frac = (date - std::floor(date)) * 86400.0;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
  // The time is rounded to whole seconds, so fractions of a second do not survive a trip through
  // an OLE date.
  int secs = static_cast<int>(std::lround(frac));
  *hh = secs / 3600;
  *mm = (secs / 60) % 60;
  *ss = static_cast<float>(secs % 60);
}

// Column of a cursor or table: the object id, an attribute (OGR index) or the shape.
struct Column {
  // The index counts fields in the OGR definition, not in the schema. It is -1 for the object id,
  // which OGR keeps apart from the fields.
  enum Kind { Oid, Attribute, Shape } kind;
  int ogrIndex;
  OGRFieldType ogrType = OFTString;  // of an attribute: read without asking the definition
  // How a row reads the value straight from a feature of a checked definition; the
  // others are converted.
  enum Read : unsigned char { ReadOther, ReadI2, ReadI4, ReadI8, ReadR8, ReadText } read = ReadOther;
};

// An attribute column of an OGR field of `ogrType`, held as a field of `fieldType`.
Column AttributeColumn(int ogrIndex, OGRFieldType ogrType, int fieldType) {
  // Dates, times, binary and list types keep ReadOther and go through Row::ConvertValue. A 32-bit
  // integer is read as I2 or I4 by the field type, so its variant has the type the field
  // announces.
  Column c{Column::Attribute, ogrIndex, ogrType};
  switch (ogrType) {
    case OFTInteger: c.read = fieldType == kFieldSmallInteger ? Column::ReadI2 : Column::ReadI4; break;
    case OFTInteger64: c.read = Column::ReadI8; break;
    case OFTReal: c.read = Column::ReadR8; break;
    case OFTString: c.read = Column::ReadText; break;
    default: break;
  }
  return c;
}

// Entry i of `fields` describes what callers see and entry i of `columns` says where its value
// comes from, so the two must grow together. Tables, rows and cursors share a schema through
// shared pointers and do not change it once published. A table whose fields change builds another
// one, and rows already handed out keep theirs.
struct Schema {
  std::vector<FieldInfo> fields;
  std::vector<Column> columns;
  int oidIndex = -1, shapeIndex = -1;
  ComPtr<IFields> Fields() const { return MakeFields(fields); }
  // Gives the first field that SameFieldName accepts, or -1 when there is none. The result is a
  // position in the schema, not an OGR index.
  int Find(const std::wstring& name) const {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (SameFieldName(fields[i].name, name)) return static_cast<int>(i);
    }
    return -1;
  }
};

class Table;

}  // namespace
// Declared in the named namespace ahead of Row, because the qualified friend declaration inside
// Row can only refer to a function that is already declared.
bool SetNewRowOid(IRow* row, LONGLONG oid);
namespace {

// A row over one OGR feature. Fill takes the feature, and its values are converted when they are
// asked for. Values put by a caller go to `values_` alone and reach the data source when Store
// passes the row to Table::StoreRow. The row holds a reference on its table, taken in the
// constructor and given back in the destructor.
class Row final : public QzObject<IFeature> {
 public:
  Row(Table* table, std::shared_ptr<const Schema> schema, bool feature);
  ~Row() override;
  HRESULT get_HasOID(VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    *has = schema_->oidIndex >= 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_OID(LONGLONG* oid) override {
    if (!oid) return E_POINTER;
    *oid = oid_;
    return S_OK;
  }
  HRESULT get_Fields(IFields** fields) override {
    if (!fields) return E_POINTER;
    *fields = schema_->Fields().Detach();
    return S_OK;
  }
  HRESULT get_Value(LONG index, VARIANT* value) override {
    if (!value) return E_POINTER;
    std::memset(value, 0, sizeof *value);  // VariantInit, without a call per value
    if (index < 0 || index >= count_) return OutOfRange(index);
    // Values not asked for before are converted straight into the caller's copy.
    if (!Ready(index)) {
      // A value read here goes to the caller without being kept, so it stays not ready and a
      // second read converts it again from the feature. The shape cannot be handled like that:
      // Convert takes the geometry out of the feature, so its result has to be held by the row.
      const Column& c = columns_[index];
      if (c.kind != Column::Shape) {
        if (!ReadRaw(c, value)) ConvertValue(index, value);
        if (value->vt == VT_BSTR && !value->bstrVal) {  // the text could not be allocated
          value->vt = VT_EMPTY;
          return E_OUTOFMEMORY;
        }
        return S_OK;
      }
      Convert(index);
    }
    const VARIANT& held = values_[index];
    if (held.vt == VT_UNKNOWN && held.punkVal) {  // the shape: one more reference
      held.punkVal->AddRef();
      *value = held;
      return S_OK;
    }
    // Other values are copied whole, so the caller gets a string or byte array of its own to
    // clear.
    return VariantCopy(value, &held);
  }
  HRESULT put_Value(LONG index, VARIANT value) override;
  // Kept out of line: the reads of values need no room for its message.
  [[gnu::cold, gnu::noinline]] static HRESULT OutOfRange(LONG index) {
    return Fail(E_INVALIDARG, L"Field index " + std::to_wstring(index) + L" is out of range.");
  }
  HRESULT get_Table(ITable** table) override;
  HRESULT Store() override;
  HRESULT Delete() override;
  // Gives the object the row holds, not a copy. A row without a shape answers S_FALSE with a null
  // pointer, which SUCCEEDED would accept. That is why the callers here compare with S_OK.
  HRESULT get_Shape(IGeometry** shape) override {
    if (!shape) return E_POINTER;
    *shape = nullptr;
    if (schema_->shapeIndex < 0) return S_FALSE;
    Ensure(schema_->shapeIndex);
    if (values_[schema_->shapeIndex].vt != VT_UNKNOWN || !values_[schema_->shapeIndex].punkVal) return S_FALSE;
    return values_[schema_->shapeIndex].punkVal->QueryInterface(IID_IGeometry, reinterpret_cast<void**>(shape));
  }
  HRESULT get_ShapeCopy(IGeometry** shape) override {
    ComPtr<IGeometry> g;
    HRESULT hr = get_Shape(&g);
    if (hr != S_OK) {
      if (shape) *shape = nullptr;
      return hr;
    }
    ComPtr<ISpatialReference> sr;
    g->get_SpatialReference(&sr);
    LONG kind = 0;
    g->get_GeometryType(&kind);
    // The geometry is cloned, so changes to the copy do not reach the row. The kind is passed
    // along as well, so the copy is created with the geometry type of the original.
    return formix::CreateGeometry(formix::CloneOgrGeometry(g), sr, shape, kind);
  }
  HRESULT putref_Shape(IGeometry* shape) override {
    if (schema_->shapeIndex < 0) return Fail(E_FAIL, L"The table has no shape field.");
    // The caller's object must not be taken for one the row made. Without this, a later refill in
    // Convert could replace the geometry inside an object that belongs to the caller.
    ForgetOwnShape();
    values_[schema_->shapeIndex] = shape ? Variant(static_cast<IUnknown*>(shape)) : Variant();
    if (!shape) values_[schema_->shapeIndex].vt = VT_NULL;
    // Marks the put value as current, so that Ensure does not replace it with the shape of the
    // feature.
    MarkReady(schema_->shapeIndex);
    return S_OK;
  }
  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    ComPtr<IGeometry> g;
    if (get_Shape(&g) != S_OK) return Fail(E_FAIL, L"The feature has no shape.");
    return g->get_Envelope(extent);
  }

  // Fills the row from a feature (recycled rows are refilled). Values are converted when
  // first asked for; the shape is projected with `ct` at once.
  // Inline: a cursor refills its row once per row read.
  [[gnu::always_inline]] void Fill(std::unique_ptr<OGRFeature>&& f, ISpatialReference* sr,
                                   const OGRCoordinateTransformation* ct) {
    oid_ = f->GetFID();
    // Done while the feature is still at hand and before anything reads its geometry, so the shape
    // converted later is already in the system given as `sr`.
    if (ct) Project(f.get(), ct);
    source_ = std::move(f);
    // A cursor's features normally share one definition, so comparing the pointer saves checking
    // every column for every row.
    if (source_->GetDefnRef() != rawDefn_) CheckDefinition();
    raw_ = rawDefn_ != nullptr;
    if (sr_.get() != sr) sr_ = sr;
    // After the counter wraps, the stamps of four billion fills ago would look current.
    if (++generation_ == 0) RestartGenerations();
  }
  // Converts a value of the feature, once.
  void Ensure(size_t index) {
    if (!Ready(index)) Convert(index);
  }
  void EnsureAll() {
    for (size_t i = 0; i < values_.size(); ++i) Ensure(i);
  }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid == IID_IRow) {
      *out = static_cast<IRow*>(this);
      AddRef();
      return S_OK;
    }
    return QzObject::QueryOther(iid, out);
  }

 private:
  friend class Table;
  friend bool tabulon::SetNewRowOid(IRow* row, LONGLONG oid);
  void Convert(size_t index);
  void ConvertValue(size_t index, VARIANT* value) const;
  // The shape of `f` in the output system (none when it cannot be projected).
  [[gnu::noinline]] static void Project(OGRFeature* f, const OGRCoordinateTransformation* ct);
  [[gnu::cold, gnu::noinline]] void RestartGenerations();
  // The object id and plain fields of a checked definition, read straight from the
  // feature; false for the others.
  [[gnu::always_inline]] bool ReadRaw(const Column& c, VARIANT* v) const {
    const OGRFeature& f = *source_;
    if (c.kind == Column::Oid) {
      v->vt = VT_I8;
      v->llVal = f.GetFID();
      return true;
    }
    // The object id was answered above and needs no definition. Attributes are read here only when
    // the definition of this very feature passed CheckDefinition.
    if (!raw_ || c.read == Column::ReadOther) return false;
    const int k = c.ogrIndex;
    // The Unsafe calls check neither the index nor the type. CheckDefinition has compared both for
    // every attribute column, which is what permits them here.
    if (!f.IsFieldSetAndNotNullUnsafe(k)) {
      v->vt = VT_NULL;
      return true;
    }
    switch (c.read) {
      case Column::ReadI2:
        v->vt = VT_I2;
        v->iVal = static_cast<SHORT>(f.GetFieldAsIntegerUnsafe(k));
        return true;
      case Column::ReadI4:
        v->vt = VT_I4;
        v->lVal = f.GetFieldAsIntegerUnsafe(k);
        return true;
      case Column::ReadI8:
        v->vt = VT_I8;
        v->llVal = f.GetFieldAsInteger64Unsafe(k);
        return true;
      case Column::ReadR8:
        v->vt = VT_R8;
        v->dblVal = f.GetFieldAsDoubleUnsafe(k);
        return true;
      // ReadOther returned earlier, so what remains is ReadText. A string that cannot be allocated
      // leaves a null pointer, which get_Value turns into E_OUTOFMEMORY.
      default:
        v->vt = VT_BSTR;
        v->bstrVal = Utf8ToBstr(f.GetFieldAsStringUnsafe(k));
        return true;
    }
  }
  // Whether the columns match the feature's definition (indexes and types), so that
  // values can be read without the checks of each call.
  void CheckDefinition();
  // A value is ready when it was converted (or put) since the row was last filled: each
  // fill starts a new generation instead of clearing a flag per value.
  bool Ready(size_t index) const { return readyIn_[index] == generation_; }
  void MarkReady(size_t index) { readyIn_[index] = generation_; }
  void ForgetOwnShape() {
    ownShape_ = nullptr;
    ownHandle_ = nullptr;
  }

  // The constructor fills these members in the order they are declared: `columns_` and `values_`
  // are taken from `schema_`, and `readyIn_` and `count_` from the size of `values_`. Moving a
  // declaration would make it read a member that is not set yet.
  Table* table_;
  std::shared_ptr<const Schema> schema_;
  const Column* columns_;  // the schema's, read once per value
  std::vector<Variant> values_;
  std::vector<unsigned> readyIn_;  // the generation in which values_[i] got its value
  unsigned generation_ = 0;
  LONG count_;  // of values
  std::unique_ptr<OGRFeature> source_;  // what the values not ready yet are read from
  const OGRFeatureDefn* rawDefn_ = nullptr;  // the definition the columns were checked against
  bool raw_ = false;  // source_ has that definition
  ComPtr<ISpatialReference> sr_;
  IGeometry* ownShape_ = nullptr;  // the shape object values_ holds when the row made it
  formix::GeometryHandle* ownHandle_ = nullptr;  // and the same object, to refill it
  LONGLONG oid_ = -1;
  bool feature_;
};

// Options of one search, from the filter.
struct SearchPlan {
  // Table::Plan fills this and hands it to the cursor, which then owns it and changes it as it
  // goes: Open may clear the offset and Collect drops the spatial filter.
  std::shared_ptr<Schema> schema;  // the columns handed out
  std::string where;
  std::unique_ptr<OGRGeometry> spatial;  // in the layer's system
  LONG rel = kSpatialRelIntersects;
  std::string relPattern;
  std::vector<std::pair<Column, bool>> order;  // column, descending
  // Rows are skipped and counted after all filters were applied. A count of 0 means no limit.
  LONG offset = 0, count = 0;
  // Null when the rows are to stay in the layer's own system.
  ComPtr<ISpatialReference> outputSr;
  // The layer read instead of the table's (an archive at a past moment, the rows of a named
  // version) and its field holding the object ids of the table's rows.
  std::string archive;
  std::string archiveOid;
};

// One layer of a data source, served through the table, feature class and dataset interfaces. Init
// reads the layer's definition into a schema that CreateRow, GetRow and Search hand on to rows and
// cursors. Calls that use the source's main dataset hold its lock. The lock is recursive, since
// AddField calls Init while it holds it. Edits call EnsureUpdate first and look the layer up by
// name afterwards.
class Table final : public QzObject<ITable, IFeatureClass, IDataset, IGeoDataset, IObjectClass, IRowCountEstimate,
                                    ITableChangeValue, ITableMetadataItems> {
 public:
  Table(std::shared_ptr<GdalSource> source, IWorkspace* workspace, const std::string& layer, LONG classId,
        std::optional<std::string> version)
      : source_(std::move(source)), workspace_(workspace), layerName_(layer), classId_(classId), version_(std::move(version)) {
    if (source_->schemaLockable) {
      SchemaLocks::Hold(source_->path, layer, &source_->takesSchemaLocks);
      // Kept apart from the layer name because Init replaces that one with the layer's own
      // spelling, and the destructor must release the lock under the name it was taken with.
      lockedName_ = layer;
      holdsSchemaLock_ = true;
    }
  }
  ~Table() override {
    if (holdsSchemaLock_) SchemaLocks::Release(source_->path, lockedName_, &source_->takesSchemaLocks);
  }

  HRESULT Init() {
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    OGRLayer* layer = source_->dataset->GetLayerByName(layerName_.c_str());
    if (!layer) return Fail(E_INVALIDARG, L"The dataset \"" + W(layerName_.c_str()) + L"\" does not exist.");
    // From here on the name is spelled as the layer spells it. The lookups by name, such as those
    // in `oidNames` and `storedOrder`, use this spelling.
    layerName_ = layer->GetName();
    auto schema = std::make_shared<Schema>();
    FieldInfo oid;
    auto named = source_->oidNames.find(layerName_);
    // The name comes from the layer's id column if it has one, then from the name recorded for
    // this layer in the source, and is FID otherwise.
    oid.name = layer->GetFIDColumn() && *layer->GetFIDColumn() ? W(layer->GetFIDColumn())
               : named != source_->oidNames.end()               ? W(named->second.c_str())
                                                                : L"FID";
    oid.type = kFieldOID;
    oid.nullable = false;
    oid.editable = false;
    oid.length = 4;
    // The object id is field 0 of every table, and get_OIDFieldName relies on that. The attributes
    // follow in OGR order and the shape comes last: with three attributes the id is 0, the
    // attributes 1 to 3 and the shape 4.
    schema->oidIndex = 0;
    schema->fields.push_back(oid);
    schema->columns.push_back({Column::Oid, -1});
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    for (int i = 0; i < defn->GetFieldCount(); ++i) {
      const OGRFieldDefn* f = defn->GetFieldDefn(i);
      FieldInfo info;
      info.name = W(f->GetNameRef());
      info.alias = W(f->GetAlternativeNameRef());
      info.type = FieldTypeOfOgr(f->GetType(), f->GetSubType());
      info.length = f->GetWidth();
      info.precision = f->GetWidth();
      info.scale = f->GetPrecision();
      info.nullable = f->IsNullable();
      if (!f->GetDomainName().empty()) info.domain = source_->Domain(f->GetDomainName());
      schema->fields.push_back(info);
      schema->columns.push_back(AttributeColumn(i, f->GetType(), info.type));
    }
    shapeType_ = GeometryTypeOf(layer->GetGeomType());
    // Only the first geometry field becomes the shape. Without one `shapeIndex` stays -1, which is
    // how the rest of the code recognises a plain table.
    if (defn->GetGeomFieldCount() > 0) {
      const OGRGeomFieldDefn* g = defn->GetGeomFieldDefn(0);
      formix::CreateSpatialReference(g->GetSpatialRef(), &sr_);
      FieldInfo shape;
      shape.name = g->GetNameRef() && *g->GetNameRef() ? W(g->GetNameRef()) : L"Shape";
      shape.type = kFieldGeometry;
      shape.geometryType = shapeType_;
      shape.hasZ = wkbHasZ(layer->GetGeomType());
      shape.hasM = wkbHasM(layer->GetGeomType());
      shape.sr = sr_;
      schema->shapeIndex = static_cast<int>(schema->fields.size());
      schema->fields.push_back(shape);
      schema->columns.push_back({Column::Shape, 0});
    }
    // The finished schema replaces the old one as a whole, so rows and cursors that hold the old
    // one keep a consistent pair of fields and columns. The subtypes depend on the fields and are
    // dropped, to be read again on demand.
    schema_ = schema;
    subtypes_.reset();
    attachmentTable_ = AttachmentTableName(*source_, layerName_);
    archiveTable_ = ArchiveTableName(*source_, layerName_);
    versionsTable_ = VersionsTableName(*source_, layerName_);
    return S_OK;
  }

  // --- ITable
  HRESULT get_Fields(IFields** fields) override {
    if (!fields) return E_POINTER;
    *fields = schema_->Fields().Detach();
    return S_OK;
  }
  HRESULT FindField(BSTR name, LONG* index) override {
    if (!index) return E_POINTER;
    *index = schema_->Find(BString(name).str());
    return S_OK;
  }
  HRESULT get_HasOID(VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    *has = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_OIDFieldName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = BString(schema_->fields[0].name).Detach();
    return S_OK;
  }
  HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override;
  HRESULT RowCount(IQueryFilter* filter, LONGLONG* count) override;
  HRESULT GetRow(LONGLONG oid, IRow** row) override;
  HRESULT CreateRow(IRow** row) override {
    if (!row) return E_POINTER;
    auto r = QzMakeObject<Row, IRow>(this, schema_, shapeType_ != formix::kGeometryNull);
    *row = r.Detach();
    return S_OK;
  }
  HRESULT AddField(IField* field) override {
    FieldInfo info;
    // The checks that need no write access come first: a readable field, a name not in use and no
    // schema lock held by others. The table's own lock is passed along so that it is not counted
    // against itself.
    if (!ReadFieldInfo(field, &info)) return E_POINTER;
    if (schema_->Find(info.name) >= 0) return Fail(E_INVALIDARG, L"The field \"" + info.name + L"\" already exists.");
    if (SchemaLocks::Others(source_->path, layerName_, holdsSchemaLock_ ? &source_->takesSchemaLocks : nullptr) > 0)
      return Fail(E_FAIL, L"The schema of \"" + W(layerName_.c_str()) + L"\" is locked: the dataset is in use.");
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    ChangedOnExit changed{*source_};
    HRESULT hr = source_->EnsureUpdate();
    if (FAILED(hr)) return hr;
    OGRLayer* layer = source_->dataset->GetLayerByName(layerName_.c_str());
    OGRFieldSubType sub;
    OGRFieldDefn defn(ole::ToUtf8(info.name).c_str(), OgrTypeOf(info.type, &sub));
    defn.SetSubType(sub);
    if (info.type == kFieldString) defn.SetWidth(info.length);
    std::string domain;
    // The domain is added to the source before the field is created, because the field definition
    // refers to it by the name returned here.
    if (info.domain && !source_->AddDomain(info.domain, &domain)) return Fail(E_FAIL, L"The domain of the field \"" + info.name + L"\" cannot be stored.");
    if (info.domain) defn.SetDomainName(domain);
    if (!layer || layer->CreateField(&defn) != OGRERR_NONE) return Fail(E_FAIL, L"The field \"" + info.name + L"\" cannot be added.");
    // Reads the layer again, so the schema shows the field as the data source created it and not
    // as it was requested.
    return Init();
  }
  HRESULT get_Indexes(IIndexes** indexes) override {
    if (!indexes) return E_POINTER;
    *indexes = nullptr;
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    return ReadIndexes(*source_, layerName_, schema_->fields, indexes);
  }

  // --- IFeatureClass
  HRESULT get_ShapeType(LONG* type) override {
    if (!type) return E_POINTER;
    *type = shapeType_;
    return S_OK;
  }
  HRESULT get_ShapeFieldName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = BString(schema_->shapeIndex >= 0 ? schema_->fields[schema_->shapeIndex].name : L"").Detach();
    return S_OK;
  }
  HRESULT FeatureCount(IQueryFilter* filter, LONGLONG* count) override { return RowCount(filter, count); }
  HRESULT GetFeature(LONGLONG oid, IFeature** feature) override {
    if (!feature) return E_POINTER;
    ComPtr<IRow> row;
    HRESULT hr = GetRow(oid, &row);
    if (FAILED(hr)) return hr;
    return row->QueryInterface(IID_IFeature, reinterpret_cast<void**>(feature));
  }
  HRESULT get_FeatureType(LONG* type) override {
    if (!type) return E_POINTER;
    *type = kFeatureTypeSimple;
    // Annotation classes are point classes with the annotation fields.
    if (shapeType_ == formix::kGeometryPoint && HasAnnotationFields(schema_->Fields().get())) *type = kFeatureTypeAnnotation;
    return S_OK;
  }
  HRESULT CreateFeature(IFeature** feature) override {
    if (!feature) return E_POINTER;
    *feature = QzMakeObject<Row, IFeature>(this, schema_, true).Detach();
    return S_OK;
  }

  // --- IDataset
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = BString(W(layerName_.c_str())).Detach();
    return S_OK;
  }
  // A layer of unknown or mixed geometry has the shape type kGeometryNull but still has a shape
  // field. The second condition makes it a feature class all the same.
  HRESULT get_Type(LONG* type) override {
    if (!type) return E_POINTER;
    *type = shapeType_ != formix::kGeometryNull || schema_->shapeIndex >= 0 ? kDatasetFeatureClass : kDatasetTable;
    return S_OK;
  }
  HRESULT get_Workspace(IWorkspace** workspace) override {
    if (!workspace) return E_POINTER;
    return workspace_.CopyTo(workspace);
  }

  // --- ITableMetadataItems
  HRESULT GetItem(const char* name, std::string* value) override {
    // An item that does not exist answers S_FALSE with an empty value, and a missing layer answers
    // a failure.
    if (!name || !value) return E_POINTER;
    value->clear();
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    OGRLayer* layer = source_->dataset->GetLayerByName(layerName_.c_str());
    if (!layer) return Fail(E_FAIL, L"The dataset \"" + W(layerName_.c_str()) + L"\" does not exist.");
    const char* item = layer->GetMetadataItem(name);
    if (!item) return S_FALSE;
    *value = item;
    return S_OK;
  }
  HRESULT SetItem(const char* name, const std::string& value) override {
    if (!name || !*name) return E_INVALIDARG;
    if (source_->readOnly) return Fail(E_ACCESSDENIED, L"The data source is read-only.");
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    HRESULT hr = source_->EnsureUpdate();
    if (FAILED(hr)) return hr;
    OGRLayer* layer = source_->dataset->GetLayerByName(layerName_.c_str());
    if (!layer) return Fail(E_FAIL, L"The dataset \"" + W(layerName_.c_str()) + L"\" does not exist.");
    // Clears earlier errors, so that the test after the flush and the message reported belong to
    // this write.
    CPLErrorReset();
    if (layer->SetMetadataItem(name, value.c_str()) != CE_None)
      return GdalFail(L"The metadata of \"" + W(layerName_.c_str()) + L"\" cannot be stored: ");
    // Files keep the items only once written out.
    if (!source_->memory) source_->dataset->FlushCache(false);
    // Flushing returns nothing that is checked above, so a failure to write the file shows up
    // here. Changed is called only after both steps went through.
    if (GdalFailed()) return GdalFail(L"The metadata of \"" + W(layerName_.c_str()) + L"\" cannot be stored: ");
    source_->Changed();
    return S_OK;
  }

  // The layer extents and estimates are read from: the main handle's, or with fresh reads
  // one of a handle opened for the call (kept by `lease`).
  OGRLayer* StatsLayer(ReaderLease* lease) {
    // The main handle is asked for only when needed: while lent, asking opens the file again.
    GDALDataset* ds = source_->freshReads && !source_->memory ? source_->OpenReader(lease) : nullptr;
    // With no reader opened, or none wanted, the main dataset serves.
    if (!ds) ds = source_->dataset.get();
    return ds->GetLayerByName(layerName_.c_str());
  }

  // --- IGeoDataset
  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    // Declared in the calling function because the layer belongs to the handle the lease keeps. It
    // has to live until the last use of the layer.
    ReaderLease fresh;
    OGRLayer* layer = StatsLayer(&fresh);
    OGREnvelope e;
    ComPtr<IGeometry> g;
    std::unique_ptr<OGRGeometry> box;
    CPLErrorReset();
    // TRUE lets OGR scan the features when the extent is not recorded. A table without a shape
    // field is not asked and counts as having no extent.
    bool known = layer && schema_->shapeIndex >= 0 && layer->GetExtent(&e, TRUE) == OGRERR_NONE;
    // An empty layer has no extent; a failing one is an error.
    if (!known && GdalFailed()) return GdalFail(L"The extent of \"" + W(layerName_.c_str()) + L"\" cannot be read: ");
    if (known) {
      // The ring has just the two opposite corners, which is enough to give the polygon the right
      // envelope. The polygon takes ownership of the ring. When no extent is known, `box` stays
      // null and goes to CreateGeometry like that.
      auto poly = std::make_unique<OGRPolygon>();
      auto* ring = new OGRLinearRing();
      ring->addPoint(e.MinX, e.MinY);
      ring->addPoint(e.MaxX, e.MaxY);
      poly->addRingDirectly(ring);
      box = std::move(poly);
    }
    HRESULT hr = formix::CreateGeometry(std::move(box), sr_, &g, formix::kGeometryEnvelope);
    if (FAILED(hr)) return hr;
    return g->QueryInterface(IID_IEnvelope, reinterpret_cast<void**>(extent));
  }
  HRESULT get_SpatialReference(ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    return sr_.CopyTo(sr);
  }

  // --- IObjectClass
  HRESULT get_AliasName(BSTR* alias) override { return get_Name(alias); }
  HRESULT get_ObjectClassID(LONG* id) override {
    if (!id) return E_POINTER;
    *id = classId_;
    return S_OK;
  }
  // --- IRowCountEstimate
  HRESULT get_RowCountEstimate(LONGLONG* count) override {
    if (!count) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    ReaderLease fresh;
    OGRLayer* layer = StatsLayer(&fresh);
    *count = -1;
    if (!layer) return S_OK;
    CPLErrorReset();
    // Filters left on the layer by an earlier use would otherwise limit the count.
    layer->SetSpatialFilter(nullptr);
    if (layer->SetAttributeFilter(nullptr) != OGRERR_NONE || GdalFailed()) {
      return GdalFail(L"The filter of \"" + W(layerName_.c_str()) + L"\" cannot be cleared: ");
    }
    // FALSE asks for a count only if it comes cheaply. OGR answers -1 when it would have to read
    // the rows, and -1 is also the answer here when the layer is missing.
    GIntBig known = layer->GetFeatureCount(FALSE);
    if (GdalFailed()) return GdalFail(L"The rows of \"" + W(layerName_.c_str()) + L"\" cannot be counted: ");
    *count = known;
    return S_OK;
  }

  // --- ITableChangeValue
  // A GeoPackage records when each table last changed; with the edits made through this
  // source that tells every change. Other sources cannot tell (0).
  HRESULT GetChangeValue(LONG kind, LONG* value) override {
    // Kind 2 is the one kind answered. Other kinds give E_INVALIDARG with the value already set to
    // 0.
    if (!value) return E_POINTER;
    *value = 0;
    if (kind != 2) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    if (!source_->IsGeoPackage()) return S_OK;
    auto rows = source_->Query("SELECT last_change FROM gpkg_contents WHERE table_name = " + SqlLiteral(layerName_));
    if (rows.empty() || rows[0].empty() || rows[0][0].empty()) return S_OK;
    // FNV-1a over the change time and the source's edit count, kept positive and not 0.
    uint32_t hash = 2166136261u;
    // The edit count is part of the key, so an edit through this source changes the key even when
    // the recorded time stays the same.
    const std::string key = rows[0][0] + "#" + std::to_string(source_->Generation());
    for (unsigned char c : key) hash = (hash ^ c) * 16777619u;
    *value = static_cast<LONG>(hash & 0x7fffffffu);
    // A hash such as 0x80000000 becomes 0 once its top bit is masked off. It is moved to 1,
    // because 0 tells the caller that the change value is unknown.
    if (*value == 0) *value = 1;
    return S_OK;
  }

  HRESULT get_RelationshipClasses(LONG role, IEnumRelationshipClass** classes) override {
    return FindRelationshipClasses(source_, workspace_, layerName_, role, classes);
  }

  HRESULT Plan(IQueryFilter* filter, SearchPlan* plan);
  HRESULT PlanFilter(IQueryFilter* filter, SearchPlan* plan);
  HRESULT StoreRow(Row& row);
  HRESULT DeleteRow(LONGLONG oid);
  const std::shared_ptr<GdalSource>& Source() const { return source_; }
  const std::string& LayerName() const { return layerName_; }
  ISpatialReference* SpatialRef() const { return sr_; }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    // These interfaces are served by objects of their own, created for each request and given the
    // table to work with. Interfaces not listed go to the base class.
    if (iid == IID_ISubtypes) return CreateSubtypes(static_cast<ITable*>(this), Subtypes(), out);
    if (iid == IID_ITableAttachments) return CreateTableAttachments(static_cast<ITable*>(this), workspace_, attachmentTable_, out);
    if (iid == IID_IDatasetComponent) return CreateDatasetComponent(static_cast<ITable*>(this), out);
    return QzObject::QueryOther(iid, out);
  }

 private:
  // The subtypes, read when first asked for: most opened tables are never asked.
  std::shared_ptr<const SubtypeSet> Subtypes() {
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    // Kept until Init clears it. The lock guards both the reading and the cached pointer.
    if (!subtypes_) subtypes_ = ReadSubtypes(*source_, layerName_, schema_->fields);
    return subtypes_;
  }

  std::shared_ptr<GdalSource> source_;
  ComPtr<IWorkspace> workspace_;
  std::string layerName_;
  LONG classId_;
  std::shared_ptr<const Schema> schema_;
  int shapeType_ = formix::kGeometryNull;
  ComPtr<ISpatialReference> sr_;
  std::shared_ptr<const SubtypeSet> subtypes_;
  std::string attachmentTable_;
  std::string archiveTable_;
  std::string lockedName_;
  bool holdsSchemaLock_ = false;
  std::string versionsTable_;
  std::optional<std::string> version_;  // the version read always; none: the source's

 public:
  // Rows read in a named version are not the table's own: they cannot be edited.
  HRESULT RefuseVersionEdit() const {
    // A version given to the table takes precedence over the source's current one, even if it is
    // empty. An empty name means the table's own rows, which may be edited, and a table without a
    // versions table is not affected by versions.
    if (versionsTable_.empty() || (version_ ? *version_ : source_->CurrentVersion()).empty()) return S_OK;
    return Fail(E_FAIL, L"\"" + W(layerName_.c_str()) + L"\" is read in a named version, whose rows cannot be edited.");
  }
};

// Whether a DE-9IM pattern asks the interiors or boundaries of the two shapes to meet
// (a cell other than F or * among II, IB, BI and BB): only then can a box prefilter it.
bool PatternNeedsContact(const std::string& pattern) {
  if (pattern.size() != 9) return true;
  // The cells run II, IB, IE, BI, BB, BE, EI, EB, EE, so these four are the pairs of interiors and
  // boundaries. FF*FF****, the pattern of disjoint shapes, gives false, because features far from
  // the filter geometry match it. T******** gives true.
  for (size_t cell : {0, 1, 3, 4})
    if (pattern[cell] != 'F' && pattern[cell] != '*') return true;
  return false;
}

// Reads the rows of one search. Open prepares the layer and must succeed before the first NextRow.
// Without an order, rows of a file are streamed from a reader handle. With an order, or for a
// source in memory, Open collects and sorts the matches and NextRow hands them out. The spatial
// relation is tested in Matches in both cases.
class Cursor final : public QzObject<ICursor> {
 public:
  Cursor(ComPtr<ITable> owner, Table* table, SearchPlan plan, bool recycling)
      : owner_(std::move(owner)), table_(table), plan_(std::move(plan)), recycling_(recycling) {}

  HRESULT Open() {
    GDALDataset* ds = table_->Source()->OpenReader(&reader_);
    if (!ds) return Fail(E_FAIL, L"The data source cannot be opened for reading.");
    // In memory the layer is shared: read the matching rows at once, under the lock.
    std::unique_lock<std::recursive_mutex> guard(table_->Source()->lock, std::defer_lock);
    // Held until Open returns, which covers the collecting at its end. Once the rows are collected
    // the cursor reads the shared layer no more.
    if (table_->Source()->memory) guard.lock();
    const std::string& name = plan_.archive.empty() ? table_->LayerName() : plan_.archive;
    layer_ = ds->GetLayerByName(name.c_str());
    if (!layer_) return Fail(E_FAIL, L"The dataset \"" + W(name.c_str()) + L"\" is gone.");
    if (!table_->Source()->memory) NoteNarrowedLayer(ds, layer_);
    if (!plan_.archive.empty()) archiveOid_ = layer_->GetLayerDefn()->GetFieldIndex(plan_.archiveOid.c_str());
    // Computed once, since both the index clause and the envelope test for each feature use it.
    if (plan_.spatial) plan_.spatial->getEnvelope(&envelope_);
    // An envelope relation on a GeoPackage asks its spatial index directly: a spatial
    // filter would test each feature on the box's edge exactly.
    OGRGeometry* spatial = plan_.spatial.get();
    std::string where = plan_.where;
    if (spatial && plan_.rel == kSpatialRelEnvelopeIntersects && reader_ && table_->Source()->IsGeoPackage() &&
        layer_->TestCapability(OLCFastSpatialFilter)) {
      where = IndexClause(where);
      // OGR then gets no spatial filter, but `plan_.spatial` stays set. Matches still compares the
      // exact envelopes and drops rows that met only the index's rounded boxes.
      spatial = nullptr;
    }
    // A file without a spatial index gains nothing from OGR's filter but that exact test
    // (a copy of each shape on the box's edge into GEOS): the envelopes are compared here.
    if (spatial && plan_.rel == kSpatialRelEnvelopeIntersects && reader_ &&
        !layer_->TestCapability(OLCFastSpatialFilter))
      spatial = nullptr;
    // A relation pattern that no cell of the interiors and boundaries must meet can hold
    // for features far from the geometry: every feature is read and tested.
    if (spatial && plan_.rel == kSpatialRelRelation && !PatternNeedsContact(plan_.relPattern)) spatial = nullptr;
    // A page of a GeoPackage in object id order is cut by SQLite: collecting and sorting
    // the whole selection would cost every page the full table.
    // (Not for an archive or version, whose own ids are not the rows'.)
    if (!spatial && !plan_.spatial && reader_ && plan_.archive.empty() && table_->Source()->IsGeoPackage() && plan_.order.size() == 1 &&
        plan_.order[0].first.kind == Column::Oid && !plan_.order[0].second && (plan_.offset > 0 || plan_.count > 0)) {
      // For offset 20 and count 10 the subquery ends in ORDER BY the id column LIMIT 10 OFFSET 20.
      // An offset without a count gives LIMIT -1, which SQLite takes as no limit. A spatial filter
      // rules this path out, since Matches would drop rows after the page was cut.
      const std::string fid = QuotedName(std::string(layer_->GetFIDColumn()));
      where = fid + " IN (SELECT " + fid + " FROM " + QuotedName(std::string(layer_->GetName())) +
              (where.empty() ? "" : " WHERE " + where) + " ORDER BY " + fid + " LIMIT " +
              std::to_string(plan_.count > 0 ? plan_.count : -1) + " OFFSET " + std::to_string(plan_.offset) + ")";
      // The subquery has skipped these rows already, and NextRow would skip as many again. The
      // count may stay, because the page holds no more rows than that.
      plan_.offset = 0;
    }
    CPLErrorReset();
    // Passing null clears a filter that an earlier use of the handle may have left. The same goes
    // for the spatial filter below.
    if (layer_->SetAttributeFilter(where.empty() ? nullptr : where.c_str()) != OGRERR_NONE) {
      return GdalFail(L"The data source refused the where clause: ");
    }
    CPLErrorReset();
    layer_->SetSpatialFilter(spatial);
    if (GdalFailed()) return GdalFail(L"The data source refused the spatial filter: ");
    HRESULT hr = IgnoreUnwanted();
    if (FAILED(hr)) return hr;
    CPLErrorReset();
    layer_->ResetReading();
    if (GdalFailed()) return ReadFailure();
    if (plan_.outputSr && table_->SpatialRef()) {
      const OGRSpatialReference* from = formix::GetOgrSpatialReference(table_->SpatialRef());
      const OGRSpatialReference* to = formix::GetOgrSpatialReference(plan_.outputSr);
      // Starts as equal, so a comparison that sets nothing leads to no transformation. `ct_` stays
      // null when the systems agree, and Fill then leaves the shapes as they are.
      VARIANT_BOOL same = VARIANT_TRUE;
      table_->SpatialRef()->IsEqual(plan_.outputSr, &same);
      if (from && to && !same) {
        ct_.reset(OGRCreateCoordinateTransformation(from, to));
        if (!ct_) return Fail(E_FAIL, L"No transformation to the output spatial reference.");
      }
    }
    // Collecting happens inside Open, so for a cursor like this a read error is reported by Search
    // and not by the first NextRow.
    if (!plan_.order.empty() || table_->Source()->memory) return Collect();
    return S_OK;
  }

  HRESULT NextRow(IRow** row) override {
    if (!row) return E_POINTER;
    *row = nullptr;
    // Tested before reading, so a full page does not cost the search for one more match.
    if (plan_.count > 0 && handed_ >= plan_.count) return S_FALSE;
    std::unique_ptr<OGRFeature> f;
    while (true) {
      HRESULT hr = Next(&f);
      if (FAILED(hr)) return hr;
      if (!f) return S_FALSE;
      // Only matching rows count towards the offset. With offset 2 and count 3, the third, fourth
      // and fifth matches are handed out.
      if (!Matches(*f)) continue;
      if (skipped_ < plan_.offset) {
        ++skipped_;
        continue;
      }
      break;
    }
    ++handed_;
    // A recycled row is refilled only while the cursor holds the sole reference. A caller who kept
    // the last row keeps its values, and the cursor goes on with a new row.
    if (!recycling_ || !row_ || rowRefs() > 1) row_ = QzMakeObject<Row, IRow>(table_, plan_.schema, plan_.schema->shapeIndex >= 0);
    // The cast holds because `row_` is only ever set to a Row, on the line above.
    static_cast<Row*>(row_.get())->Fill(std::move(f), plan_.outputSr ? plan_.outputSr.get() : table_->SpatialRef(), ct_.get());
    return row_.CopyTo(row);
  }
  HRESULT get_Fields(IFields** fields) override {
    if (!fields) return E_POINTER;
    *fields = plan_.schema->Fields().Detach();
    return S_OK;
  }
  HRESULT FindField(BSTR name, LONG* index) override {
    if (!index) return E_POINTER;
    *index = plan_.schema->Find(BString(name).str());
    return S_OK;
  }

 private:
  // `where` and the rows whose index box meets the filter's envelope (the index keeps
  // boxes rounded outwards, so none is missed).
  std::string IndexClause(const std::string& where) const {
    // to_chars writes the shortest text that reads back as the same number and always uses a
    // point, whatever the locale. The limits in the SQL are therefore exactly those of the
    // envelope, and 32 characters are enough for any double.
    auto number = [](double v) {
      char text[32];
      auto end = std::to_chars(text, text + sizeof text, v).ptr;
      return std::string(text, end);
    };
    // GeoPackage names the spatial index table after the feature table and its geometry column.
    // The comparisons include equality, so boxes that merely touch the envelope are found: a
    // feature starting at x = 10 meets a filter box that ends at 10.
    std::string rtree = QuotedName(std::string("rtree_") + layer_->GetName() + "_" + layer_->GetGeometryColumn());
    std::string clause = QuotedName(std::string(layer_->GetFIDColumn())) + " IN (SELECT id FROM " + rtree + " WHERE minx <= " +
                         number(envelope_.MaxX) + " AND maxx >= " + number(envelope_.MinX) + " AND miny <= " +
                         number(envelope_.MaxY) + " AND maxy >= " + number(envelope_.MinY) + ")";
    // The parentheses keep an OR in the caller's clause from escaping the box condition, since AND
    // binds more tightly.
    return where.empty() ? clause : "(" + where + ") AND " + clause;
  }
  // A GeoPackage cursor of its own reads only the columns handed out or ordered by (SQLite
  // evaluates the where clause itself, so its columns need not be read).
  HRESULT IgnoreUnwanted() {
    if (!reader_ || !table_->Source()->IsGeoPackage()) return S_OK;
    std::set<int> wanted;
    // A spatial filter needs the geometry even if the shape is not handed out, because Matches
    // tests it.
    bool shape = plan_.spatial != nullptr;
    for (const Column& c : plan_.schema->columns) {
      if (c.kind == Column::Attribute) wanted.insert(c.ogrIndex);
      shape = shape || c.kind == Column::Shape;
    }
    for (const auto& o : plan_.order) {
      if (o.first.kind == Column::Attribute) wanted.insert(o.first.ogrIndex);
    }
    // Read replaces the feature's id with this field, so leaving it out would lose the object ids
    // of an archive or version.
    if (archiveOid_ >= 0) wanted.insert(archiveOid_);
    CPLStringList ignored;
    OGRFeatureDefn* defn = layer_->GetLayerDefn();
    for (int i = 0; i < defn->GetFieldCount(); ++i) {
      if (!wanted.count(i)) ignored.AddString(defn->GetFieldDefn(i)->GetNameRef());
    }
    if (!shape) ignored.AddString("OGR_GEOMETRY");
    // A handle used before may still leave out columns of an earlier cursor.
    CPLErrorReset();
    if (layer_->SetIgnoredFields(ignored.empty() ? nullptr : const_cast<const char**>(ignored.List())) != OGRERR_NONE) {
      return GdalFail(L"The data source cannot leave out the columns not asked for: ");
    }
    return S_OK;
  }
  ULONG rowRefs() const { return static_cast<Row*>(row_.get())->RefCount(); }
  // The next feature, null at the end; a null feature with a failure reported is no end.
  HRESULT Next(std::unique_ptr<OGRFeature>* f) {
    // Collected features are moved out one by one, so the sorted list can be walked once.
    if (sorted_) {
      f->reset();
      if (sortedPos_ < sortedRows_.size()) *f = std::move(sortedRows_[sortedPos_++]);
      return S_OK;
    }
    return Read(f);
  }
  HRESULT Read(std::unique_ptr<OGRFeature>* f) {
    // Only a failure reported during this read counts: the error counter spares a reset
    // per row.
    GUInt32 errors = CPLGetErrorCounter();
    f->reset(layer_->GetNextFeature());
    if (!*f && CPLGetErrorCounter() != errors && GdalFailed()) return ReadFailure();
    // A version read from an archive goes by the object id of its row.
    if (*f && archiveOid_ >= 0) (*f)->SetFID((*f)->GetFieldAsInteger64(archiveOid_));
    return S_OK;
  }
  HRESULT ReadFailure() const {
    return GdalFail(L"Reading \"" + W(table_->LayerName().c_str()) + L"\" failed: ");
  }
  bool Matches(const OGRFeature& f) const {
    // For kSpatialRelIndexIntersects whatever OGR's spatial filter let through is accepted without
    // a further test.
    if (!plan_.spatial || plan_.rel == kSpatialRelIndexIntersects) return true;
    const OGRGeometry* g = f.GetGeometryRef();
    // A feature without a geometry meets no spatial filter, whatever the relation or pattern.
    if (!g) return false;
    if (plan_.rel == kSpatialRelEnvelopeIntersects) {
      OGREnvelope e;
      g->getEnvelope(&e);
      return e.Intersects(envelope_);
    }
    const OGRGeometry* q = plan_.spatial.get();
    // The feature is the subject of each relation: Within keeps the features that lie within the
    // filter geometry, and Contains those that contain it.
    switch (plan_.rel) {
      case kSpatialRelTouches: return g->Touches(q);
      case kSpatialRelOverlaps: return g->Overlaps(q);
      case kSpatialRelCrosses: return g->Crosses(q);
      case kSpatialRelWithin: return g->Within(q);
      case kSpatialRelContains: return g->Contains(q);
      case kSpatialRelRelation: {
        GEOSContextHandle_t ctx = OGRGeometry::createGEOSContext();
        GEOSGeom a = g->exportToGEOS(ctx), b = q->exportToGEOS(ctx);
        // GEOS answers 1 for a match, 0 for none and 2 for an exception. Comparing with 1 treats a
        // failed test as no match. The geometries are destroyed before the context they were made
        // in.
        bool m = a && b && GEOSRelatePattern_r(ctx, a, b, plan_.relPattern.c_str()) == 1;
        if (a) GEOSGeom_destroy_r(ctx, a);
        if (b) GEOSGeom_destroy_r(ctx, b);
        OGRGeometry::freeGEOSContext(ctx);
        return m;
      }
      default: return g->Intersects(q);
    }
  }
  // Reads the matching features and orders them by the order-by columns (nulls first).
  HRESULT Collect() {
    std::unique_ptr<OGRFeature> f;
    while (true) {
      HRESULT hr = Read(&f);
      if (FAILED(hr)) return hr;
      if (!f) break;
      if (Matches(*f)) sortedRows_.push_back(std::move(f));
    }
    // Ties go by id, in memory by the order the rows were stored in.
    const bool byStoredOrder = InStoredOrder();
    auto cmp = [&](const std::unique_ptr<OGRFeature>& a, const std::unique_ptr<OGRFeature>& b) {
      for (auto [col, desc] : plan_.order) {
        int c = Compare(*a, *b, col);
        // Descending order turns the sign round for nulls too, so they come first in ascending
        // order and last in descending order.
        if (c != 0) return desc ? c > 0 : c < 0;
      }
      // When InStoredOrder has arranged the rows, ties compare as equal and the stable sort keeps
      // that arrangement. Otherwise the lower object id goes first, which makes the order of ties
      // repeatable.
      return !byStoredOrder && a->GetFID() < b->GetFID();
    };
    std::stable_sort(sortedRows_.begin(), sortedRows_.end(), cmp);
    // Filtering was done while collecting.
    plan_.spatial.reset();
    sorted_ = true;
    return S_OK;
  }
  // Puts memory rows into the order they were stored in, when that is not their id order;
  // true when it did. Call with the source's lock held.
  bool InStoredOrder() {
    if (!table_->Source()->memory) return false;
    auto known = table_->Source()->storedOrder.find(table_->LayerName());
    if (known == table_->Source()->storedOrder.end()) return false;
    std::vector<std::pair<unsigned long long, std::unique_ptr<OGRFeature>>> ranked;
    ranked.reserve(sortedRows_.size());
    bool inIdOrder = true;
    for (auto& f : sortedRows_) {
      // Rows without a recorded rank get the highest one and go last. If 5 was stored before 2 and
      // the layer gives 2, 5, the ranks read 1, 0. The drop shows that the stored order differs,
      // and sorting by rank gives 5, 2.
      auto at = known->second.find(f->GetFID());
      ranked.emplace_back(at != known->second.end() ? at->second : ~0ull, std::move(f));
      if (ranked.size() > 1 && ranked[ranked.size() - 2].first > ranked.back().first) inIdOrder = false;
    }
    if (!inIdOrder) std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The features were moved into `ranked`, so they have to be moved back even when no sorting
    // was needed.
    for (size_t i = 0; i < ranked.size(); ++i) sortedRows_[i] = std::move(ranked[i].second);
    return !inIdOrder;
  }
  static int Compare(const OGRFeature& a, const OGRFeature& b, const Column& c) {
    if (c.kind == Column::Oid) return a.GetFID() < b.GetFID() ? -1 : a.GetFID() > b.GetFID();
    int i = c.ogrIndex;
    bool na = !a.IsFieldSetAndNotNull(i), nb = !b.IsFieldSetAndNotNull(i);
    // Two nulls are equal, so the next order column decides between them. One null sorts below any
    // value.
    if (na || nb) return na == nb ? 0 : na ? -1 : 1;
    switch (a.GetFieldDefnRef(i)->GetType()) {
      case OFTInteger:
      case OFTInteger64: {
        // Both integer types are compared as 64-bit values and not by their difference, which
        // could overflow.
        GIntBig x = a.GetFieldAsInteger64(i), y = b.GetFieldAsInteger64(i);
        return x < y ? -1 : x > y;
      }
      case OFTReal: {
        double x = a.GetFieldAsDouble(i), y = b.GetFieldAsDouble(i);
        return x < y ? -1 : x > y;
      }
      default:
        // Text and the remaining types compare byte by byte in their string form, so capitals sort
        // before small letters: B comes before a.
        return std::strcmp(a.GetFieldAsString(i), b.GetFieldAsString(i));
    }
  }

  // Keeps the table alive for the raw pointer below. It is declared first and so released last,
  // after everything that was read through the table.
  ComPtr<ITable> owner_;
  Table* table_;
  SearchPlan plan_;
  bool recycling_;
  // Declared ahead of the row and the collected features, which are therefore destroyed before the
  // lease on the handle they were read from.
  ReaderLease reader_;
  int archiveOid_ = -1;  // the archive's object id field, when reading an archive
  OGRLayer* layer_ = nullptr;
  OGREnvelope envelope_;  // of the spatial filter
  std::unique_ptr<OGRCoordinateTransformation> ct_;
  ComPtr<IRow> row_;
  std::vector<std::unique_ptr<OGRFeature>> sortedRows_;
  size_t sortedPos_ = 0;
  bool sorted_ = false;
  LONG skipped_ = 0, handed_ = 0;
};

Row::Row(Table* table, std::shared_ptr<const Schema> schema, bool feature)
    : table_(table), schema_(std::move(schema)), columns_(schema_->columns.data()), values_(schema_->fields.size()), readyIn_(values_.size(), 0),
      count_(static_cast<LONG>(values_.size())), feature_(feature) {
  // In a new row the stamps and the generation are both 0, so every value counts as ready and is
  // the null set below. No read then reaches for a feature, which matters because a row from
  // CreateRow has none.
  table_->AddRef();
  for (auto& v : values_) v.vt = VT_NULL;
}

Row::~Row() { table_->Release(); }

void Row::Project(OGRFeature* f, const OGRCoordinateTransformation* ct) {
  // A shape that cannot be transformed is removed, so the row comes without a shape and not with
  // coordinates in the wrong system.
  if (f->GetGeometryRef() && f->GetGeometryRef()->transform(const_cast<OGRCoordinateTransformation*>(ct)) != OGRERR_NONE) {
    f->SetGeometryDirectly(nullptr);
  }
}

void Row::RestartGenerations() {
  std::fill(readyIn_.begin(), readyIn_.end(), 0);
  // The generation goes on at 1 while all stamps are 0, so no value counts as ready. Starting at 0
  // would make them all look current.
  generation_ = 1;
}

void Row::CheckDefinition() {
  const OGRFeatureDefn* defn = source_->GetDefnRef();
  // Stays null if a column does not match. ReadRaw then declines the attributes, ConvertValue
  // reads them with the checked calls, and the next Fill compares again, since no definition
  // equals null.
  rawDefn_ = nullptr;
  for (const Column& c : schema_->columns) {
    if (c.kind != Column::Attribute) continue;
    if (c.ogrIndex < 0 || c.ogrIndex >= defn->GetFieldCount() || defn->GetFieldDefn(c.ogrIndex)->GetType() != c.ogrType) return;
  }
  rawDefn_ = defn;
}

void Row::Convert(size_t i) {
  // Set before the work, so a shape that cannot be created stays null for this fill. A second try
  // would find no geometry, as the feature has already given it up.
  MarkReady(i);
  Variant& v = values_[i];
  const Column& c = columns_[i];
  if (c.kind == Column::Shape) {
    std::unique_ptr<OGRGeometry> g(source_->StealGeometry());
    // A recycled row reuses its own shape object when nobody else holds it.
    if (g && ownHandle_ && v.vt == VT_UNKNOWN && v.punkVal == static_cast<IUnknown*>(ownShape_) &&
        formix::ReplaceSoleOgrGeometry(ownHandle_, &g, sr_))
      return;
    // Reached when the old object is shared, was put by a caller or does not exist, or when there
    // is no geometry this time. The old value is released and the shape starts as null.
    ForgetOwnShape();
    v.Clear();
    v.vt = VT_NULL;
    if (!g) return;
    ComPtr<IGeometry> shape;
    if (SUCCEEDED(formix::CreateGeometry(std::move(g), sr_, &shape, schema_->fields[i].geometryType))) {
      // A plain pointer without a reference of its own. The reference is the one moved into the
      // variant below, so the pointer holds good only while `values_` has this object.
      ownShape_ = shape.get();
      ownHandle_ = formix::GeometryHandleOf(ownShape_);
      v.vt = VT_UNKNOWN;
      v.punkVal = shape.Detach();
    }
    return;
  }
  // ConvertValue overwrites the variant without freeing what it held, so a string or array from
  // the previous fill has to be released first.
  v.Clear();
  ConvertValue(i, &v);
}

void Row::ConvertValue(size_t i, VARIANT* out) const {
  const OGRFeature& f = *source_;
  VARIANT& v = *out;
  // Set first, so a field that is unset or null needs no more than an early return.
  v.vt = VT_NULL;
  const Column& c = columns_[i];
  if (ReadRaw(c, out)) return;
  if (c.kind == Column::Oid) {
    v.vt = VT_I8;
    v.llVal = f.GetFID();
    return;
  }
  int k = c.ogrIndex;
  if (!f.IsFieldSetAndNotNull(k)) return;
  switch (c.ogrType) {
    case OFTInteger:
      if (schema_->fields[i].type == kFieldSmallInteger) {
        v.vt = VT_I2;
        v.iVal = static_cast<SHORT>(f.GetFieldAsInteger(k));
      } else {
        v.vt = VT_I4;
        v.lVal = f.GetFieldAsInteger(k);
      }
      break;
    case OFTInteger64:
      v.vt = VT_I8;
      v.llVal = f.GetFieldAsInteger64(k);
      break;
    case OFTReal:
      v.vt = VT_R8;
      v.dblVal = f.GetFieldAsDouble(k);
      break;
    case OFTDate:
    case OFTDateTime:
    case OFTTime: {
      int y, m, d, hh, mm, tz;
      float ss;
      f.GetFieldAsDateTime(k, &y, &m, &d, &hh, &mm, &ss, &tz);
      v.vt = VT_DATE;
      // A time alone becomes the fraction of a day, with 06:00 giving 0.25, since it has no date
      // to count from. The time zone flag that was read along is not carried into the value.
      v.date = c.ogrType == OFTTime ? (hh * 3600.0 + mm * 60.0 + ss) / 86400.0 : ToOleDate(y, m, d, hh, mm, ss);
      break;
    }
    case OFTBinary: {
      int n = 0;
      const GByte* bytes = const_cast<OGRFeature&>(f).GetFieldAsBinary(k, &n);
      SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
      // If the array cannot be created the value stays null. An empty binary field is different:
      // it gives an array of no bytes.
      if (!array) break;
      void* data = nullptr;
      SafeArrayAccessData(array, &data);
      if (n) std::memcpy(data, bytes, n);
      SafeArrayUnaccessData(array);
      v.vt = VT_ARRAY | VT_UI1;
      v.parray = array;
      break;
    }
    default: {
      v.vt = VT_BSTR;
      v.bstrVal = Utf8ToBstr(f.GetFieldAsString(k));
      break;
    }
  }
}

HRESULT Row::put_Value(LONG index, VARIANT value) {
  if (index < 0 || index >= static_cast<LONG>(values_.size())) return Fail(E_INVALIDARG, L"Field index " + std::to_wstring(index) + L" is out of range.");
  const FieldInfo& f = schema_->fields[index];
  if (!f.editable) return Fail(E_INVALIDARG, L"The field \"" + f.name + L"\" cannot be edited.");
  // Works on a copy, so a conversion to the field's type does not change the caller's variant.
  Variant v(value);
  if (v.vt == VT_EMPTY || v.vt == VT_NULL) {
    if (!f.nullable) return Fail(E_INVALIDARG, L"The field \"" + f.name + L"\" cannot be null.");
    if (index == schema_->shapeIndex) ForgetOwnShape();
    values_[index].Clear();
    values_[index].vt = VT_NULL;
    MarkReady(index);
    return S_OK;
  }
  VARTYPE want = VarTypeOf(f.type);
  // A value of another type is converted when it can be, for example a number given as text. Byte
  // fields are left out of this and accept a byte array or nothing, which the next test enforces.
  if (v.vt != want && !(want == VT_ARRAY + VT_UI1) && !v.ChangeType(want)) {
    return Fail(E_INVALIDARG, L"The value does not fit the field \"" + f.name + L"\".");
  }
  if (want == (VT_ARRAY | VT_UI1) && v.vt != want) return Fail(E_INVALIDARG, L"The field \"" + f.name + L"\" takes bytes.");
  if (index == schema_->shapeIndex) ForgetOwnShape();
  // Changes the row alone. The feature keeps the old value until Store writes the row, and a
  // refill drops the change.
  values_[index] = std::move(v);
  MarkReady(index);
  return S_OK;
}

HRESULT Row::get_Table(ITable** table) {
  if (!table) return E_POINTER;
  return table_->QueryInterface(IID_ITable, reinterpret_cast<void**>(table));
}

HRESULT Row::Store() { return table_->StoreRow(*this); }
HRESULT Row::Delete() {
  // An id below 0 marks a row that was created but never stored, so the layer has nothing to
  // delete.
  if (oid_ < 0) return Fail(E_FAIL, L"The row is not stored.");
  return table_->DeleteRow(oid_);
}

HRESULT Table::Plan(IQueryFilter* filter, SearchPlan* plan) {
  // A copy that holds all columns, so a search without sub-fields hands out everything. PlanFilter
  // replaces it when the filter names fields.
  plan->schema = std::make_shared<Schema>(*schema_);
  // In a named version a versioned table reads the rows kept for that version; at a past
  // moment an archived table reads the versions of its rows valid then. Both keep the
  // object ids of the table's rows in a field of their own.
  const std::string version = version_ ? *version_ : source_->CurrentVersion();
  const double moment = source_->historicalMoment.load();
  if (!version.empty() && !versionsTable_.empty()) {
    plan->archive = versionsTable_;
    plan->archiveOid = kVersionOidField;
  } else if (moment != 0 && !archiveTable_.empty()) {
    plan->archive = archiveTable_;
    plan->archiveOid = kArchiveOidField;
  }
  // The archive has to be chosen before this call, because the filter's object id conditions are
  // written against the id field of the layer that will be read.
  HRESULT hr = PlanFilter(filter, plan);
  if (FAILED(hr) || plan->archive.empty()) return hr;
  const std::string clause =
      plan->archiveOid == kVersionOidField ? VersionClause(version) : ArchiveMomentClause(moment);
  // The version or moment is added to the caller's condition in parentheses. An OR in the caller's
  // clause could otherwise let in rows of another version.
  plan->where = plan->where.empty() ? clause : "(" + plan->where + ") AND " + clause;
  return S_OK;
}

HRESULT Table::PlanFilter(IQueryFilter* filter, SearchPlan* plan) {
  // No filter means every row, every column and the layer's own order.
  if (!filter) return S_OK;
  BString where, subFields;
  filter->get_WhereClause(&where);
  filter->get_SubFields(&subFields);
  String safe;
  // The clause is checked before anything is built from it, and only the checked text goes on to
  // the translation.
  HRESULT hr = GdbCoreUtil::ValidateWhereClauseEx(false, nullptr, this, where.c_str(), safe);
  if (FAILED(hr)) return hr;
  // The checked clause goes to the data source in its own SQL: SQLite for a GeoPackage,
  // OGR's for the others, where the object id of a source without an id column is FID.
  if (!safe.str().empty()) {
    bool sqlite = source_->IsGeoPackage();
    // Turns a field name of the clause into the identifier for the SQL dialect. Answering false
    // makes Translate fail, so an unknown field is reported to the caller. The name written is the
    // schema's spelling, not the one in the request.
    auto resolve = [&](const std::wstring& n, std::wstring* sql) {
      int index = schema_->Find(n);
      if (index < 0) return false;
      if (!sqlite && index == schema_->oidIndex) {
        *sql = L"FID";
        return true;
      }
      if (!plan->archive.empty() && index == schema_->oidIndex) {
        *sql = QuotedName(W(plan->archiveOid.c_str()));
        return true;
      }
      const std::wstring& field = schema_->fields[index].name;
      // OGR's lexer also takes a backslash before a quote as an escape.
      if (!sqlite && (field.find(L'"') != std::wstring::npos || (!field.empty() && field.back() == L'\\'))) return false;
      *sql = QuotedName(field);
      return true;
    };
    WhereClauseParser parser(false, nullptr);
    std::wstring translated;
    if (!parser.Translate(safe.str(), sqlite ? WhereClauseParser::Dialect::SQLite : WhereClauseParser::Dialect::OgrSql, resolve,
                          &translated)) {
      return Fail(E_INVALIDARG, L"The where clause \"" + safe.str().substr(0, 200) + L"\" cannot be run on \"" + W(layerName_.c_str()) +
                                    L"\": " + parser.Error() + L".");
    }
    plan->where = ole::ToUtf8(translated);
  }
  // Object ids are numbers: the limit is written here, not taken from the request.
  ComPtr<IFIDSet> ids;
  if (auto selection = ComPtr<IQueryFilter>(filter).As<IQueryFilterSelection>()) selection->get_ObjectIds(&ids);
  if (ids) {
    std::string list;
    LONGLONG id = 0;
    // The set may have been walked before, so it is rewound first. Ids 3 and 7 give a list of 3,7
    // after IN.
    ids->Reset();
    while (ids->Next(&id) == S_OK) list += (list.empty() ? "" : ",") + std::to_string(id);
    std::string column = "FID";
    if (source_->IsGeoPackage())
      column = QuotedName(plan->archive.empty() ? ole::ToUtf8(schema_->fields[schema_->oidIndex].name)
                                                : plan->archiveOid);
    // A selection that holds no ids must match no rows, and 0 = 1 does that. Leaving the condition
    // out would return the whole table.
    std::string limit = list.empty() ? "0 = 1" : column + " IN (" + list + ")";
    plan->where = plan->where.empty() ? limit : "(" + plan->where + ") AND (" + limit + ")";
  }
  // Sub-fields: the object id always comes first.
  std::wstring list = subFields.str();
  if (FAILED(hr = GdbCoreUtil::CheckFieldList(list.c_str()))) return hr;
  // An empty list or a star anywhere in it keeps all the columns.
  if (!list.empty() && list.find(L'*') == std::wstring::npos) {
    auto schema = std::make_shared<Schema>();
    // The set orders by position in the table and drops duplicates. The columns therefore come in
    // table order, whatever order the list had. If NAME is field 1 and SHAPE field 4, the list
    // SHAPE,NAME,NAME gives the id, NAME and SHAPE at 0, 1 and 2.
    std::set<int> wanted{schema_->oidIndex};
    size_t start = 0;
    // The bound includes the end of the list, so a trailing comma yields one more, empty item. No
    // field has that name, and the list is refused instead of quietly shortened.
    while (start <= list.size()) {
      size_t comma = list.find(L',', start);
      std::wstring item = list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
      item.erase(0, item.find_first_not_of(L" \t\""));
      item.erase(item.find_last_not_of(L" \t\"") + 1);
      int index = schema_->Find(item);
      if (index < 0) return Fail(E_INVALIDARG, L"The field \"" + item + L"\" does not exist in \"" + W(layerName_.c_str()) + L"\".");
      wanted.insert(index);
      if (comma == std::wstring::npos) break;
      start = comma + 1;
    }
    for (int i : wanted) {
      // The positions of the shape and the object id are worked out again, because they shift when
      // fields in between are left out.
      if (i == schema_->shapeIndex) schema->shapeIndex = static_cast<int>(schema->fields.size());
      if (i == schema_->oidIndex) schema->oidIndex = static_cast<int>(schema->fields.size());
      schema->fields.push_back(schema_->fields[i]);
      schema->columns.push_back(schema_->columns[i]);
    }
    plan->schema = schema;
  }
  if (ComPtr<IQueryFilterDefinition> def = ComPtr<IQueryFilter>(filter).As<IQueryFilterDefinition>()) {
    BString postfix;
    def->get_PostfixClause(&postfix);
    def->GetPagination(&plan->offset, &plan->count);
    if (!postfix.IsEmpty()) {
      // Every item must name a field: nothing may be dropped.
      std::wstring given = postfix.str();
      // The sanitized clause must have as many commas as the given one. Fewer would mean that an
      // item was dropped, and the request is refused rather than sorted differently from what was
      // asked.
      std::wstring kept = StatisticsSession::SanitizeOrderByClause(given.c_str(), nullptr, false, nullptr, nullptr, nullptr, this).str();
      if (kept.empty() || !StatisticsSession::IsPlainOrderByClause(given.c_str()) ||
          std::count(kept.begin(), kept.end(), L',') != std::count(given.begin(), given.end(), L',')) {
        return Fail(E_INVALIDARG, L"Invalid order by clause \"" + postfix.str().substr(0, 200) + L"\".");
      }
      std::wstring items = kept;
      // Nine characters, the length of ORDER BY with its blank.
      if (items.rfind(L"ORDER BY ", 0) == 0) items = items.substr(9);
      size_t start = 0;
      while (start <= items.size()) {
        size_t comma = items.find(L',', start);
        std::wstring item = items.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        item.erase(0, item.find_first_not_of(L' '));
        // For "NAME" DESC the flag is set, the text is cut at the last blank, and the quotes come
        // off below, which leaves NAME.
        bool desc = item.size() > 5 && item.compare(item.size() - 5, 5, L" DESC") == 0;
        if (desc || (item.size() > 4 && item.compare(item.size() - 4, 4, L" ASC") == 0)) item = item.substr(0, item.rfind(L' '));
        if (item.size() > 2 && item.front() == L'"') item = item.substr(1, item.size() - 2);
        int index = schema_->Find(item);
        if (index == schema_->shapeIndex) return Fail(E_INVALIDARG, L"Rows cannot be ordered by the shape.");
        // Taken from the table's full schema, so rows can be ordered by a column that is not
        // handed out. IgnoreUnwanted keeps such columns readable.
        plan->order.emplace_back(schema_->columns[index], desc);
        if (comma == std::wstring::npos) break;
        start = comma + 1;
      }
    }
  }
  if (ComPtr<ISpatialFilter> spatial = ComPtr<IQueryFilter>(filter).As<ISpatialFilter>()) {
    ComPtr<IGeometry> g;
    spatial->get_Geometry(&g);
    // A spatial filter without a geometry sets no limit, and its relation is not read.
    if (g) {
      if (schema_->shapeIndex < 0) return Fail(E_INVALIDARG, L"A spatial filter needs a feature class.");
      spatial->get_SpatialRel(&plan->rel);
      BString pattern;
      spatial->get_SpatialRelDescription(&pattern);
      plan->relPattern = pattern.ToUtf8();
      // A pattern has nine cells, each T, F, * or a dimension 0, 1 or 2. Refused here, a bad one
      // does not reach GEOS for every feature.
      if (plan->rel == kSpatialRelRelation && (plan->relPattern.size() != 9 || plan->relPattern.find_first_not_of("TF*012") != std::string::npos)) {
        return Fail(E_INVALIDARG, L"\"" + pattern.str() + L"\" is not a spatial relation pattern.");
      }
      // A clone, because the geometry may be replaced and projected below while the caller's must
      // stay as it is.
      plan->spatial = formix::CloneOgrGeometry(g);
      if (!plan->spatial) return Fail(E_INVALIDARG, L"The filter geometry is empty or not a geometry of the platform.");
      // A polygon collapsed to a point or a line (a box of no size) relates as the point or
      // the line it covers: its degenerate ring would touch nothing.
      if (wkbFlatten(plan->spatial->getGeometryType()) == wkbPolygon) {
        OGREnvelope e;
        plan->spatial->getEnvelope(&e);
        // A box from 5,5 to 5,5 becomes the point 5,5. A box from 5,0 to 5,10 becomes the line
        // between these two corners.
        if (e.MinX == e.MaxX && e.MinY == e.MaxY) {
          plan->spatial = std::make_unique<OGRPoint>(e.MinX, e.MinY);
        } else if (e.MinX == e.MaxX || e.MinY == e.MaxY) {
          auto line = std::make_unique<OGRLineString>();
          line->addPoint(e.MinX, e.MinY);
          line->addPoint(e.MaxX, e.MaxY);
          plan->spatial = std::move(line);
        }
      }
      ComPtr<ISpatialReference> gsr;
      g->get_SpatialReference(&gsr);
      const OGRSpatialReference* from = formix::GetOgrSpatialReference(gsr);
      const OGRSpatialReference* to = formix::GetOgrSpatialReference(sr_);
      VARIANT_BOOL same = VARIANT_TRUE;
      // When either side has no spatial reference the two count as equal, and the filter's
      // coordinates are used as given.
      if (gsr && sr_) sr_->IsEqual(gsr, &same);
      if (from && to && !same) {
        std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(from, to));
        if (!ct || plan->spatial->transform(ct.get()) != OGRERR_NONE) return Fail(E_FAIL, L"The filter geometry cannot be projected into the data.");
      }
    }
  }
  if (schema_->shapeIndex >= 0) {
    filter->get_OutputSpatialReference(BString(schema_->fields[schema_->shapeIndex].name), &plan->outputSr);
  }
  return S_OK;
}

HRESULT Table::Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) {
  if (!cursor) return E_POINTER;
  *cursor = nullptr;
  SearchPlan plan;
  HRESULT hr = Plan(filter, &plan);
  if (FAILED(hr)) return hr;
  // The cursor gets a counted reference to the table besides the raw pointer, so it can outlive
  // the caller's own reference to the table.
  auto* c = new (std::nothrow) Cursor(ComPtr<ITable>(static_cast<ITable*>(this)), this, std::move(plan), recycling != VARIANT_FALSE);
  if (!c) return E_OUTOFMEMORY;
  hr = c->Open();
  if (FAILED(hr)) {
    // Gives up the reference from the creation, which destroys the cursor. On success that same
    // reference passes to the caller.
    c->Release();
    return hr;
  }
  *cursor = c;
  return S_OK;
}

HRESULT Table::RowCount(IQueryFilter* filter, LONGLONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  ComPtr<ICursor> cursor;
  // Counts by walking a cursor, so the relation test, the version read and the page limits apply
  // exactly as in a search. A recycling cursor does this with a single row object.
  HRESULT hr = Search(filter, VARIANT_TRUE, &cursor);
  if (FAILED(hr)) return hr;
  ComPtr<IRow> row;
  while ((hr = cursor->NextRow(&row)) == S_OK) ++*count;
  return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT Table::GetRow(LONGLONG oid, IRow** row) {
  if (!row) return E_POINTER;
  *row = nullptr;
  // Reads from the main dataset under the lock instead of through a cursor. The shape stays in the
  // table's own system, since no transformation is passed to Fill.
  std::lock_guard<std::recursive_mutex> guard(source_->lock);
  OGRLayer* layer = source_->dataset->GetLayerByName(layerName_.c_str());
  std::unique_ptr<OGRFeature> f(layer ? layer->GetFeature(oid) : nullptr);
  if (!f) return Fail(E_INVALIDARG, L"There is no row with object id " + std::to_wstring(oid) + L" in \"" + W(layerName_.c_str()) + L"\".");
  auto r = QzMakeObject<Row, IRow>(this, schema_, schema_->shapeIndex >= 0);
  static_cast<Row*>(r.get())->Fill(std::move(f), sr_, nullptr);
  *row = r.Detach();
  return S_OK;
}

HRESULT Table::StoreRow(Row& row) {
  if (HRESULT refused = RefuseVersionEdit(); FAILED(refused)) return refused;
  // The feature written below is built from nothing, so values the caller never asked for have to
  // be converted from the old feature first. They would otherwise be missing from the stored row.
  row.EnsureAll();
  std::lock_guard<std::recursive_mutex> guard(source_->lock);
  ChangedOnExit changed{*source_};
  HRESULT hr = source_->EnsureUpdate();
  if (FAILED(hr)) return hr;
  OGRLayer* layer = source_->dataset->GetLayerByName(layerName_.c_str());
  if (!layer) return Fail(E_FAIL, L"The dataset \"" + W(layerName_.c_str()) + L"\" is gone.");
  OGRFeature f(layer->GetLayerDefn());
  if (row.oid_ >= 0) f.SetFID(row.oid_);
  for (size_t i = 0; i < row.schema_->columns.size(); ++i) {
    const Column& c = row.schema_->columns[i];
    const Variant& v = row.values_[i];
    if (c.kind == Column::Oid) continue;
    if (c.kind == Column::Shape) {
      if (v.vt == VT_UNKNOWN && v.punkVal) {
        ComPtr<IGeometry> g;
        v.punkVal->QueryInterface(IID_IGeometry, g.OutVoid());
        // The clone is what gets projected and forced to the layer's type, and the row keeps the
        // shape as it was put.
        std::unique_ptr<OGRGeometry> og = formix::CloneOgrGeometry(g);
        ComPtr<ISpatialReference> gsr;
        if (og && g->get_SpatialReference(&gsr) == S_OK && sr_) {
          VARIANT_BOOL same = VARIANT_TRUE;
          sr_->IsEqual(gsr, &same);
          const OGRSpatialReference* from = formix::GetOgrSpatialReference(gsr);
          const OGRSpatialReference* to = formix::GetOgrSpatialReference(sr_);
          if (!same && from && to) {
            std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(from, to));
            if (!ct || og->transform(ct.get()) != OGRERR_NONE) return Fail(E_FAIL, L"The shape cannot be projected into the feature class.");
          }
        }
        if (og) {
          OGRwkbGeometryType t = layer->GetGeomType();
          // Fits the shape to the layer, for example a polygon to a multipolygon layer. A layer of
          // unknown type takes any shape as it is. forceTo consumes its argument and returns the
          // result, so ownership goes out and comes back in.
          if (wkbFlatten(t) != wkbUnknown) og.reset(OGRGeometryFactory::forceTo(og.release(), t));
          f.SetGeometryDirectly(og.release());
        }
      }
      continue;
    }
    int k = c.ogrIndex;
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) {
      // Writes an explicit null. A field left unset is a different state in OGR, for which a
      // default value may be filled in.
      f.SetFieldNull(k);
      continue;
    }
    switch (v.vt) {
      case VT_I2: f.SetField(k, v.iVal); break;
      case VT_I4: f.SetField(k, static_cast<int>(v.lVal)); break;
      case VT_I8: f.SetField(k, static_cast<GIntBig>(v.llVal)); break;
      case VT_R8: f.SetField(k, v.dblVal); break;
      case VT_DATE: {
        int y, m, d, hh, mm;
        float ss;
        FromOleDate(v.date, &y, &m, &d, &hh, &mm, &ss);
        f.SetField(k, y, m, d, hh, mm, ss);
        break;
      }
      case VT_ARRAY | VT_UI1: {
        void* data = nullptr;
        SafeArrayAccessData(v.parray, &data);
        // The starting bounds describe an empty array, so if the calls set nothing the length is
        // -1 - 0 + 1 = 0. Bounds 0 and 3 give 4 bytes.
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(v.parray, 1, &lower);
        SafeArrayGetUBound(v.parray, 1, &upper);
        f.SetField(k, static_cast<int>(upper - lower + 1), data);
        SafeArrayUnaccessData(v.parray);
        break;
      }
      default: f.SetField(k, ole::ToUtf8(v.ToString()).c_str()); break;
    }
  }
  auto next = source_->nextOids.find(layerName_);
  // Layers that have a counter in the source get their ids from it and not from the driver. The
  // counter moves on before the write, so a failed write uses up its number.
  if (row.oid_ < 0 && next != source_->nextOids.end()) f.SetFID(next->second++);
  OGRErr err = row.oid_ >= 0 ? layer->SetFeature(&f) : layer->CreateFeature(&f);
  if (err != OGRERR_NONE) return GdalFail(L"The row cannot be written to \"" + W(layerName_.c_str()) + L"\": ");
  // For a new row this is the id the layer gave it. From now on the row counts as stored, so the
  // next Store updates it and Delete accepts it.
  row.oid_ = f.GetFID();
  if (source_->memory) {
    auto& order = source_->storedOrder[layerName_];
    // The rank is the number of rows recorded so far. An id that is already there keeps its rank,
    // so updating a row does not move it in the stored order.
    order.try_emplace(row.oid_, order.size());
  }
  // EnsureAll marked this value ready, so the next read takes it from `values_`. Without this line
  // it would still show the value from before the row was stored.
  if (row.schema_->oidIndex >= 0) row.values_[row.schema_->oidIndex] = Variant(static_cast<LONGLONG>(row.oid_));
  return S_OK;
}

HRESULT Table::DeleteRow(LONGLONG oid) {
  if (HRESULT refused = RefuseVersionEdit(); FAILED(refused)) return refused;
  std::lock_guard<std::recursive_mutex> guard(source_->lock);
  ChangedOnExit changed{*source_};
  HRESULT hr = source_->EnsureUpdate();
  if (FAILED(hr)) return hr;
  OGRLayer* layer = source_->dataset->GetLayerByName(layerName_.c_str());
  if (!layer || layer->DeleteFeature(oid) != OGRERR_NONE) return Fail(E_FAIL, L"The row " + std::to_wstring(oid) + L" cannot be deleted.");
  if (source_->memory) {
    auto order = source_->storedOrder.find(layerName_);
    // Removes the rank along with the row. A row stored later under the same id would otherwise
    // inherit the place of the deleted one.
    if (order != source_->storedOrder.end()) order->second.erase(oid);
  }
  return S_OK;
}

}  // namespace

bool SetNewRowOid(IRow* row, LONGLONG oid) {
  auto* own = dynamic_cast<Row*>(row);
  // A null row, a row of another implementation and a row that already has an id are all refused.
  // Once the id is set, Store takes the row for a stored one and calls SetFeature with that id.
  if (!own || own->oid_ >= 0) return false;
  own->oid_ = oid;
  return true;
}

HRESULT CreateTable(std::shared_ptr<GdalSource> source, IWorkspace* workspace, const std::string& layerName, LONG classId,
                    ITable** out, const std::optional<std::string>& version) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* t = new (std::nothrow) Table(std::move(source), workspace, layerName, classId, version);
  if (!t) return E_OUTOFMEMORY;
  HRESULT hr = t->Init();
  if (SUCCEEDED(hr)) hr = t->QueryInterface(IID_ITable, reinterpret_cast<void**>(out));
  // Gives up the reference from the creation. After a successful QueryInterface the caller's
  // reference remains. After a failure this was the last one, and the table is destroyed, which
  // also releases its schema lock.
  t->Release();
  return hr;
}

}  // namespace tabulon
