// XML types of the geodatabase values: query and spatial filters, id sets, fields and
// record sets (fields, then records of typed values).
#include <unordered_set>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/XMLTypeLists.h>
#include <Qzbase/XMLTypes.h>

#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>

#include "GdalData.h"
#include "Tabulon/ClassIds.h"
#include "Tabulon/Domain.h"
#include "Tabulon/FIDSet.h"
#include "Tabulon/GdbTypes.h"
#include "Tabulon/Fields.h"
#include "Tabulon/QueryFilter.h"
#include "Tabulon/RecordSet.h"
#include "Tabulon/Row.h"
#include "Tabulon/Table.h"

namespace {

// A field read through Get's interface and written through Put's.
template <class Get, class Put>
QzXmlField Field(const wchar_t* name, QzXmlKind kind, std::function<HRESULT(Get*, VARIANT*)> get,
                 std::function<HRESULT(Put*, VARIANT*)> put, const wchar_t* type = L"") {
  // The holder is queried for the needed interface at each access, so reading and writing may use
  // different interfaces of one object. A missing interface gives the query's own error on
  // reading, but E_INVALIDARG on writing, where the input is to blame. An empty put function
  // leaves f.put unset.
  QzXmlField f;
  f.name = name;
  f.kind = kind;
  f.type = type;
  f.get = [get](IUnknown* holder, VARIANT* v) {
    ComPtr<Get> h;
    HRESULT hr = h.QueryFrom(holder);
    return FAILED(hr) ? hr : get(h.get(), v);
  };
  if (put)
    f.put = [put](IUnknown* holder, VARIANT* v) {
      ComPtr<Put> h;
      HRESULT hr = h.QueryFrom(holder);
      return FAILED(hr) ? E_INVALIDARG : put(h.get(), v);
    };
  return f;
}

// The variant is made a valid null BSTR before the getter runs, so it holds a well-formed empty
// string even if the getter stores nothing. The setter reads bstrVal without looking at vt and so
// depends on the value having been read as QzXmlKind::String.
#define TABULON_STRING(G, P, Name, GetCall, PutCall)                                                          \
  Field<G, P>(Name, QzXmlKind::String,                                                                        \
              [](G* h, VARIANT* v) { v->vt = VT_BSTR; v->bstrVal = nullptr; return h->GetCall(&v->bstrVal); }, \
              [](P* h, VARIANT* v) { return h->PutCall(v->bstrVal); })
// G is the interface for reading and P the one for writing; they differ where an object is edited
// through a separate interface, as with IField and IFieldEdit. The setter takes lVal without
// checking vt.
#define TABULON_LONG(G, P, Name, GetCall, PutCall)                                          \
  Field<G, P>(Name, QzXmlKind::Int, [](G* h, VARIANT* v) { v->vt = VT_I4; return h->GetCall(&v->lVal); }, \
              [](P* h, VARIANT* v) { return h->PutCall(v->lVal); })
// The value travels as a VARIANT_BOOL in boolVal, where true is -1, and not as a C++ bool.
#define TABULON_BOOL(G, P, Name, GetCall, PutCall)                                               \
  Field<G, P>(Name, QzXmlKind::Bool, [](G* h, VARIANT* v) { v->vt = VT_BOOL; return h->GetCall(&v->boolVal); }, \
              [](P* h, VARIANT* v) { return h->PutCall(v->boolVal); })

// An object field whose registered type has the field's name.
#define TABULON_OBJECT(G, P, Name, T, GetCall, PutCall)                                      \
  Field<G, P>(                                                                              \
      Name, QzXmlKind::Object,                                                              \
      [](G* h, VARIANT* v) {                                                                \
        T* o = nullptr;                                                                     \
        HRESULT hr = h->GetCall(&o);                                                        \
        if (SUCCEEDED(hr) && o) v->vt = VT_UNKNOWN, v->punkVal = o;                         \
        return hr;                                                                          \
      },                                                                                    \
      [](P* h, VARIANT* v) {                                                                \
        ComPtr<T> o;                                                                        \
        if (v->vt == VT_UNKNOWN && v->punkVal && FAILED(o.QueryFrom(v->punkVal)))          \
          return E_INVALIDARG;                                                              \
        return h->PutCall(o.get());                                                         \
      },                                                                                    \
      Name)

QzXmlType QueryFilterType() {
  QzXmlType t;
  t.name = L"QueryFilter";
  t.iid = ole::iid_of<IQueryFilter>();
  t.clsid = tabulon::CLSID_QueryFilter;
  t.fields.push_back(TABULON_STRING(IQueryFilter, IQueryFilter, L"SubFields", get_SubFields, put_SubFields));
  t.fields.push_back(TABULON_STRING(IQueryFilter, IQueryFilter, L"WhereClause", get_WhereClause, put_WhereClause));
  // Reading goes through IUnknown so that a filter lacking IQueryFilterDefinition can still be
  // written: the getter then succeeds with a null string. Writing asks for the interface itself,
  // so a postfix clause for an object that can't hold one ends in E_INVALIDARG.
  t.fields.push_back(Field<IUnknown, IQueryFilterDefinition>(
      L"PostfixClause", QzXmlKind::String,
      [](IUnknown* h, VARIANT* v) {
        ComPtr<IQueryFilterDefinition> d;
        v->vt = VT_BSTR;
        v->bstrVal = nullptr;
        return SUCCEEDED(d.QueryFrom(h)) ? d->get_PostfixClause(&v->bstrVal) : S_OK;
      },
      [](IQueryFilterDefinition* h, VARIANT* v) { return h->put_PostfixClause(v->bstrVal); }));
  return t;
}

QzXmlType SpatialFilterType() {
  QzXmlType t;
  t.name = L"SpatialFilter";
  // The base is given by its registered name and must match the name set in QueryFilterType. The
  // fields below are those the spatial filter adds to it.
  t.base = L"QueryFilter";
  t.iid = ole::iid_of<ISpatialFilter>();
  t.clsid = tabulon::CLSID_SpatialFilter;
  // If the getter succeeds with no geometry, the variant is left as the caller prepared it. In the
  // other direction, a value without an object passes null to putref_Geometry, while an object of
  // the wrong interface is refused with E_INVALIDARG.
  t.fields.push_back(
      TABULON_OBJECT(ISpatialFilter, ISpatialFilter, L"Geometry", IGeometry, get_Geometry, putref_Geometry));
  t.fields.push_back(TABULON_STRING(ISpatialFilter, ISpatialFilter, L"GeometryField", get_GeometryField, put_GeometryField));
  t.fields.push_back(TABULON_LONG(ISpatialFilter, ISpatialFilter, L"SpatialRel", get_SpatialRel, put_SpatialRel));
  t.fields.push_back(TABULON_STRING(ISpatialFilter, ISpatialFilter, L"SpatialRelDescription", get_SpatialRelDescription,
                                    put_SpatialRelDescription));
  return t;
}

QzXmlType FIDSetType() {
  QzXmlType t;
  t.name = L"FIDSet";
  t.iid = ole::iid_of<IFIDSet>();
  t.clsid = tabulon::CLSID_FIDSet;
  // Ids are written as one FID element apiece, so a set of 3 and 7 becomes two elements with the
  // texts "3" and "7". An empty set adds no children.
  t.writeContent = [](IUnknown* object, QzXmlNode* element) {
    ComPtr<IFIDSet> ids;
    HRESULT hr = ids.QueryFrom(object);
    LONG count = 0;
    // Reset must come before the loop, since Next continues from the set's current position and an
    // earlier caller may have moved it.
    if (FAILED(hr) || FAILED(hr = ids->Count(&count)) || FAILED(hr = ids->Reset())) return hr;
    for (LONG i = 0; i < count; ++i) {
      LONGLONG id = 0;
      // Comparing with S_OK also catches success codes such as S_FALSE: a set that ends before its
      // announced count fails instead of being written short.
      if (ids->Next(&id) != S_OK) return E_FAIL;
      QzXmlNode e = QzXmlMakeNode(L"FID");
      e.text = std::to_wstring(id);
      element->children.push_back(std::move(e));
    }
    return S_OK;
  };
  t.readContent = [](const QzXmlNode& element, IUnknown* object) {
    ComPtr<IFIDSet> ids;
    HRESULT hr = ids.QueryFrom(object);
    if (FAILED(hr)) return hr;
    for (const QzXmlNode& c : element.children) {
      VARIANT v;
      // Any child other than FID makes the whole element invalid. Ids are read as 64-bit values,
      // hence llVal. Those added before a bad child stay in the object, so a caller should discard
      // it after a failure.
      if (c.name != L"FID" || FAILED(QzXmlReadValue(QzXmlKind::Int64, L"", c, &v))) return E_INVALIDARG;
      if (FAILED(ids->Add(v.llVal))) return E_INVALIDARG;
    }
    return S_OK;
  };
  t.xsdContent = L"<xs:sequence><xs:element name=\"FID\" type=\"xs:long\" minOccurs=\"0\" maxOccurs=\"unbounded\"/></xs:sequence>";
  return t;
}

// Domains: the abstract Domain and its kinds; a coded value domain's codes travel as its
// CodedValues element, read into a new domain and copied over.
QzXmlType DomainType() {
  QzXmlType t;
  t.name = L"Domain";
  // An abstract type gets no clsid, because there is no object to create for it; RangeDomainType
  // and CodedValueDomainType name it as their base.
  t.isAbstract = true;
  t.iid = ole::iid_of<IDomain>();
  t.fields.push_back(TABULON_STRING(IDomain, IDomain, L"Name", get_Name, put_Name));
  t.fields.push_back(TABULON_STRING(IDomain, IDomain, L"Description", get_Description, put_Description));
  t.fields.push_back(TABULON_LONG(IDomain, IDomain, L"FieldType", get_FieldType, put_FieldType));
  return t;
}

QzXmlType RangeDomainType() {
  QzXmlType t;
  t.name = L"RangeDomain";
  t.base = L"Domain";
  t.iid = ole::iid_of<IRangeDomain>();
  t.clsid = tabulon::CLSID_RangeDomain;
  // The limits use QzXmlKind::Value instead of a fixed kind because their type varies with the
  // domain. The getter fills in the whole variant, type included, and the setter hands it on as it
  // is.
  t.fields.push_back(Field<IRangeDomain, IRangeDomain>(
      L"MinValue", QzXmlKind::Value, [](IRangeDomain* h, VARIANT* v) { return h->get_MinValue(v); },
      [](IRangeDomain* h, VARIANT* v) { return h->put_MinValue(*v); }));
  t.fields.push_back(Field<IRangeDomain, IRangeDomain>(
      L"MaxValue", QzXmlKind::Value, [](IRangeDomain* h, VARIANT* v) { return h->get_MaxValue(v); },
      [](IRangeDomain* h, VARIANT* v) { return h->put_MaxValue(*v); }));
  return t;
}

// This describes the code list alone, yet uses the same interface and class as
// CodedValueDomainType: a coded value domain stands in as the container for its own codes. The
// type name has to stay equal to the one given for the CodedValues field there.
QzXmlType CodedValuesType() {
  QzXmlType t;
  t.name = L"ArrayOfCodedValue";
  t.iid = ole::iid_of<ICodedValueDomain>();
  t.clsid = tabulon::CLSID_CodedValueDomain;
  t.writeContent = [](IUnknown* object, QzXmlNode* element) {
    ComPtr<ICodedValueDomain> d;
    HRESULT hr = d.QueryFrom(object);
    LONG count = 0;
    if (FAILED(hr) || FAILED(hr = d->get_CodeCount(&count))) return hr;
    for (LONG i = 0; i < count; ++i) {
      BString name;
      VARIANT value;
      VariantInit(&value);
      if (FAILED(hr = d->get_CodeName(i, &name)) || FAILED(hr = d->get_CodeValue(i, &value))) return hr;
      QzXmlNode code = QzXmlMakeNode(L"CodedValue"), n = QzXmlMakeNode(L"Name"), c = QzXmlMakeNode(L"Code");
      n.text = name.str();
      hr = QzXmlWriteValue(QzXmlKind::Value, L"", &value, &c);
      // The variant is cleared before the result is tested, so a string code is freed on the
      // failure path too.
      VariantClear(&value);
      if (FAILED(hr)) return hr;
      code.children.push_back(std::move(n));
      code.children.push_back(std::move(c));
      element->children.push_back(std::move(code));
    }
    return S_OK;
  };
  t.readContent = [](const QzXmlNode& element, IUnknown* object) {
    ComPtr<ICodedValueDomain> d;
    if (FAILED(d.QueryFrom(object))) return E_INVALIDARG;
    for (const QzXmlNode& code : element.children) {
      // The shape is strict: exactly two children, Name first and Code second, with no elements
      // nested in Name. The size test has to come before the indexed accesses.
      if (code.name != L"CodedValue" || code.children.size() != 2 || code.children[0].name != L"Name" ||
          code.children[1].name != L"Code" || !code.children[0].children.empty())
        return E_INVALIDARG;
      VARIANT value;
      if (FAILED(QzXmlReadValue(QzXmlKind::Value, L"", code.children[1], &value))) return E_INVALIDARG;
      // The codes' own type; the domain they are copied into keeps its field type.
      ComPtr<IDomain> domain;
      // The type follows from the variant: VT_BSTR, VT_I8 and VT_R8 have their own field types,
      // and whatever else arrives, such as VT_I4, counts as integer. It is set anew for each code,
      // so the container ends up with the type of its last one.
      if (SUCCEEDED(domain.QueryFrom(object)))
        domain->put_FieldType(value.vt == VT_BSTR ? tabulon::kFieldString : value.vt == VT_I8 ? tabulon::kFieldBigInteger
                              : value.vt == VT_R8 ? tabulon::kFieldDouble : tabulon::kFieldInteger);
      HRESULT hr = d->AddCode(value, BString(code.children[0].text));
      VariantClear(&value);
      if (FAILED(hr)) return E_INVALIDARG;
    }
    return S_OK;
  };
  t.xsdContent =
      L"<xs:sequence><xs:element name=\"CodedValue\" minOccurs=\"0\" maxOccurs=\"unbounded\"><xs:complexType>"
      L"<xs:sequence><xs:element name=\"Name\" type=\"xs:string\"/><xs:element name=\"Code\"/></xs:sequence>"
      L"</xs:complexType></xs:element></xs:sequence>";
  return t;
}

QzXmlType CodedValueDomainType() {
  QzXmlType t;
  t.name = L"CodedValueDomain";
  t.base = L"Domain";
  t.iid = ole::iid_of<ICodedValueDomain>();
  t.clsid = tabulon::CLSID_CodedValueDomain;
  t.fields.push_back(Field<IUnknown, ICodedValueDomain>(
      L"CodedValues", QzXmlKind::Object,
      [](IUnknown* h, VARIANT* v) {
        // The domain returns itself as the value, to be written under the ArrayOfCodedValue type.
        // The variant owns a reference that VariantClear releases, so one has to be added here;
        // without it the domain would lose a reference its holder still counts on.
        h->AddRef();
        v->vt = VT_UNKNOWN;
        v->punkVal = h;
        return S_OK;
      },
      [](ICodedValueDomain* h, VARIANT* v) {
        ComPtr<ICodedValueDomain> codes;
        // A missing value is refused too, since its vt isn't VT_UNKNOWN. That test also guards
        // punkVal, which means nothing for other variant types.
        if (v->vt != VT_UNKNOWN || FAILED(codes.QueryFrom(v->punkVal))) return E_INVALIDARG;
        LONG count = 0;
        codes->get_CodeCount(&count);
        for (LONG i = 0; i < count; ++i) {
          BString name;
          VARIANT value;
          VariantInit(&value);
          HRESULT hr = codes->get_CodeName(i, &name);
          if (SUCCEEDED(hr)) hr = codes->get_CodeValue(i, &value);
          if (SUCCEEDED(hr)) hr = h->AddCode(value, name);
          // Runs on success and failure alike, which is why the three calls before it are chained
          // through hr instead of returning early. Codes copied before a failure remain in the
          // target domain.
          VariantClear(&value);
          if (FAILED(hr)) return hr;
        }
        return S_OK;
      },
      L"ArrayOfCodedValue"));
  return t;
}

// Properties are read through IField and set through IFieldEdit, so an object has to offer both to
// make the round trip.
QzXmlType FieldType() {
  QzXmlType t;
  t.name = L"Field";
  t.iid = ole::iid_of<IField>();
  t.clsid = tabulon::CLSID_Field;
  t.fields.push_back(TABULON_STRING(IField, IFieldEdit, L"Name", get_Name, put_Name));
  t.fields.push_back(TABULON_STRING(IField, IFieldEdit, L"AliasName", get_AliasName, put_AliasName));
  t.fields.push_back(TABULON_LONG(IField, IFieldEdit, L"Type", get_Type, put_Type));
  t.fields.push_back(TABULON_LONG(IField, IFieldEdit, L"Length", get_Length, put_Length));
  t.fields.push_back(TABULON_LONG(IField, IFieldEdit, L"Precision", get_Precision, put_Precision));
  t.fields.push_back(TABULON_LONG(IField, IFieldEdit, L"Scale", get_Scale, put_Scale));
  t.fields.push_back(TABULON_BOOL(IField, IFieldEdit, L"IsNullable", get_IsNullable, put_IsNullable));
  t.fields.push_back(TABULON_BOOL(IField, IFieldEdit, L"Editable", get_Editable, put_Editable));
  t.fields.push_back(TABULON_LONG(IField, IFieldEdit, L"GeometryType", get_GeometryType, put_GeometryType));
  // A field without a spatial reference or domain is normal: a null object from the getter isn't
  // an error, and reading back no object sets null.
  t.fields.push_back(TABULON_OBJECT(IField, IFieldEdit, L"SpatialReference", ISpatialReference, get_SpatialReference,
                                    putref_SpatialReference));
  t.fields.push_back(TABULON_OBJECT(IField, IFieldEdit, L"Domain", IDomain, get_Domain, putref_Domain));
  return t;
}

QzXmlType FieldsType() {
  QzXmlType t;
  t.name = L"Fields";
  t.iid = ole::iid_of<IFields>();
  t.clsid = tabulon::CLSID_Fields;
  // The collection is described by its count and item accessors, with IFieldsEdit::AddField as the
  // way to append when reading. Each item is written as an element named Field.
  QzXmlList l = QzXmlObjectList<IFields, IField>(L"Field", &IFields::get_FieldCount, &IFields::get_Field);
  l.add = QzXmlListAddObject<IFieldsEdit, IField>(&IFieldsEdit::AddField);
  t.list = std::move(l);
  return t;
}

// Writes the Fields element first and then the Records element. Records carry no field names: the
// third Value in a record belongs to the third field, so the record set's fields and the table's
// row values must share one order.
HRESULT WriteRecordSet(IUnknown* object, QzXmlNode* element) {
  ComPtr<IRecordSet> records;
  ComPtr<IFields> fields;
  ComPtr<ITable> table;
  HRESULT hr = records.QueryFrom(object);
  if (FAILED(hr) || FAILED(hr = records->get_Fields(&fields)) || FAILED(hr = records->get_Table(&table))) return hr;
  if (!fields || !table) return E_FAIL;
  VARIANT v;
  v.vt = VT_UNKNOWN;
  // The variant borrows the pointer without AddRef and so must not be passed to VariantClear. The
  // fields ComPtr keeps the object alive for the duration of the call.
  v.punkVal = fields.get();
  QzXmlNode fieldsNode = QzXmlMakeNode(L"Fields");
  if (FAILED(hr = QzXmlWriteValue(QzXmlKind::Object, L"Fields", &v, &fieldsNode))) return hr;
  element->children.push_back(std::move(fieldsNode));
  LONG count = 0;
  if (FAILED(hr = fields->get_FieldCount(&count))) return hr;
  ComPtr<ICursor> cursor;
  // A successful call that yields no cursor is turned into E_FAIL; returning hr itself would
  // report success for a record set that was never written.
  if (FAILED(hr = table->Search(nullptr, VARIANT_FALSE, &cursor)) || !cursor) return FAILED(hr) ? hr : E_FAIL;
  QzXmlNode rows = QzXmlMakeNode(L"Records");
  for (;;) {
    ComPtr<IRow> row;
    hr = cursor->NextRow(&row);
    if (FAILED(hr)) return hr;
    // A success code other than S_OK, or a missing row, is the normal end of the cursor. Real
    // failures have already returned above.
    if (hr != S_OK || !row) break;
    QzXmlNode record = QzXmlMakeNode(L"Record");
    for (LONG i = 0; i < count; ++i) {
      VARIANT value;
      VariantInit(&value);
      if (FAILED(hr = row->get_Value(i, &value))) return hr;
      QzXmlNode e = QzXmlMakeNode(L"Value");
      hr = QzXmlWriteValue(QzXmlKind::Value, L"", &value, &e);
      VariantClear(&value);
      if (FAILED(hr)) return hr;
      record.children.push_back(std::move(e));
    }
    rows.children.push_back(std::move(record));
  }
  // Added even when the table has no rows, so an empty record set still has a Records element.
  element->children.push_back(std::move(rows));
  return S_OK;
}

// Builds the table from the Fields element, then creates and stores one row per record. Malformed
// input gives E_INVALIDARG, and failures to create or store a row give E_FAIL. Rows stored before
// an error aren't taken back, so the target should be dropped when this fails.
HRESULT ReadRecordSet(const QzXmlNode& element, IUnknown* object) {
  ComPtr<IRecordSetInit> init;
  if (FAILED(init.QueryFrom(object))) return E_INVALIDARG;
  const QzXmlNode* fieldsNode = QzXmlChild(element, L"Fields");
  const QzXmlNode* rows = QzXmlChild(element, L"Records");
  // Records may be absent, but counting the children rules out unknown and repeated elements:
  // Fields with two Records elements has 3 children where 2 are expected.
  if (!fieldsNode || element.children.size() != (rows ? 2u : 1u)) return E_INVALIDARG;
  VARIANT v;
  if (FAILED(QzXmlReadValue(QzXmlKind::Object, L"Fields", *fieldsNode, &v)) || v.vt != VT_UNKNOWN) return E_INVALIDARG;
  ComPtr<IFields> fields;
  // The ComPtr takes its own reference before VariantClear gives up the variant's; in the opposite
  // order the object could be destroyed first. A failed query leaves fields null, which is caught
  // below.
  fields.QueryFrom(v.punkVal);
  VariantClear(&v);
  ComPtr<ITable> table;
  if (!fields || FAILED(init->CreateTable(fields.get(), &table)) || !table) return E_INVALIDARG;
  ComPtr<IFields> tableFields;
  if (FAILED(table->get_Fields(&tableFields)) || !tableFields) return E_FAIL;
  LONG fieldCount = 0;
  fields->get_FieldCount(&fieldCount);
  // Without Records the result is an empty table, which counts as success.
  if (!rows) return S_OK;
  // Holds the ids of the rows stored so far in this call and decides whether a record may claim
  // its own id.
  std::unordered_set<LONGLONG> ids;
  for (const QzXmlNode& record : rows->children) {
    // Values are matched by position to the fields of the document, not of the table, so the count
    // must agree exactly. This also makes the index into record.children valid.
    if (record.name != L"Record" || record.children.size() != static_cast<size_t>(fieldCount)) return E_INVALIDARG;
    ComPtr<IRow> row;
    if (FAILED(table->CreateRow(&row)) || !row) return E_FAIL;
    for (LONG i = 0; i < fieldCount; ++i) {
      const QzXmlNode& e = record.children[i];
      if (e.name != L"Value" || e.ns != kQzXmlNsOvra) return E_INVALIDARG;
      VARIANT value;
      if (FAILED(QzXmlReadValue(QzXmlKind::Value, L"", e, &value))) return E_INVALIDARG;
      // Values by field name: the table may have added its own id field.
      ComPtr<IField> field;
      BString name;
      LONG index = -1;
      HRESULT hr = fields->get_Field(i, &field);
      if (SUCCEEDED(hr)) hr = field->get_Name(&name);
      if (SUCCEEDED(hr)) hr = tableFields->FindField(name, &index);
      LONG type = -1;
      field->get_Type(&type);
      // The record keeps its id unless an earlier record took it.
      if (SUCCEEDED(hr) && type == tabulon::kFieldOID) {
        // Integer variants of either width are accepted; with any other type the id becomes -1,
        // which fails the test below and leaves the numbering to the table.
        LONGLONG oid = value.vt == VT_I8 ? value.llVal : value.vt == VT_I4 ? value.lVal : -1;
        if (oid >= 0 && !ids.count(oid)) tabulon::SetNewRowOid(row.get(), oid);
      } else if (SUCCEEDED(hr) && index >= 0) {
        hr = row->put_Value(index, value);
      }
      // Comes before the check of hr so that a string or object value is released on the error
      // path as well.
      VariantClear(&value);
      if (FAILED(hr)) return E_INVALIDARG;
    }
    LONGLONG stored = -1;
    // The id is asked for after Store and recorded as it really is, since the table may have
    // chosen it. If the records claim 5, 5 and 6, the second can't have 5; should the table give
    // it 6, the third finds 6 taken and is numbered by the table too.
    if (FAILED(row->Store()) || FAILED(row->get_OID(&stored))) return E_FAIL;
    ids.insert(stored);
  }
  return S_OK;
}

QzXmlType RecordSetType() {
  QzXmlType t;
  t.name = L"RecordSet";
  t.iid = ole::iid_of<IRecordSet>();
  t.clsid = tabulon::CLSID_RecordSet;
  t.writeContent = WriteRecordSet;
  t.readContent = ReadRecordSet;
  // The schema mirrors the reader and writer: Fields is required, Records is optional, and a Value
  // may be nil. A change to either function's layout has to be repeated in this string.
  t.xsdContent =
      L"<xs:sequence><xs:element name=\"Fields\" type=\"tns:Fields\"/><xs:element name=\"Records\" minOccurs=\"0\">"
      L"<xs:complexType><xs:sequence><xs:element name=\"Record\" minOccurs=\"0\" maxOccurs=\"unbounded\">"
      L"<xs:complexType><xs:sequence><xs:element name=\"Value\" nillable=\"true\" minOccurs=\"0\" "
      L"maxOccurs=\"unbounded\"/></xs:sequence></xs:complexType></xs:element></xs:sequence></xs:complexType>"
      L"</xs:element></xs:sequence>";
  return t;
}

// The array exists for its constructors, which run during static initialisation and receive the
// finished descriptions. A new type function has no effect until it is listed here. Base types
// stand ahead of those that name them, Domain before RangeDomain for example.
const QzXmlTypeRegistrar kTypes[] = {
    QzXmlTypeRegistrar(QueryFilterType()), QzXmlTypeRegistrar(SpatialFilterType()), QzXmlTypeRegistrar(FIDSetType()),
    QzXmlTypeRegistrar(DomainType()),      QzXmlTypeRegistrar(RangeDomainType()),   QzXmlTypeRegistrar(CodedValuesType()),
    QzXmlTypeRegistrar(CodedValueDomainType()), QzXmlTypeRegistrar(FieldType()),       QzXmlTypeRegistrar(FieldsType()),        QzXmlTypeRegistrar(RecordSetType()),
};

}  // namespace
