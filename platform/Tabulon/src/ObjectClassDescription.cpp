// Required fields of new tables and feature classes.
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Formix/GeometryTypes.h>

#include "FieldsInternal.h"
#include "Tabulon/ObjectClassDescription.h"

namespace tabulon {
namespace {

constexpr const wchar_t* kShapeField = L"SHAPE";

// OBJECTID comes first and SHAPE follows only when shape is true. The id field is neither nullable
// nor editable; for SHAPE those settings keep the defaults of FieldInfo.
std::vector<FieldInfo> RequiredFields(bool shape) {
  FieldInfo oid;
  oid.name = L"OBJECTID";
  oid.type = kFieldOID;
  oid.length = 4;
  oid.nullable = false;
  oid.editable = false;
  std::vector<FieldInfo> fields{oid};
  if (shape) {
    FieldInfo geometry;
    geometry.name = kShapeField;
    geometry.type = kFieldGeometry;
    // Polygon is set whatever geometry the new feature class is meant for, since nothing here
    // receives that choice.
    geometry.geometryType = formix::kGeometryPolygon;
    fields.push_back(geometry);
  }
  return fields;
}

class ObjectClassDescription final : public QzObject<IObjectClassDescription> {
 public:
  HRESULT get_RequiredFields(IFields** fields) override {
    if (!fields) return E_POINTER;
    *fields = MakeFields(RequiredFields(false)).Detach();
    // A null result from MakeFields is reported as lack of memory.
    return *fields ? S_OK : E_OUTOFMEMORY;
  }
};

class FeatureClassDescription final : public QzObject<IObjectClassDescription, IFeatureClassDescription> {
 public:
  HRESULT get_RequiredFields(IFields** fields) override {
    if (!fields) return E_POINTER;
    *fields = MakeFields(RequiredFields(true)).Detach();
    return *fields ? S_OK : E_OUTOFMEMORY;
  }
  // Uses the same constant as RequiredFields, so the name returned matches the geometry field in
  // the list. The caller owns the string.
  HRESULT get_ShapeFieldName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = BString(kShapeField).Detach();
    return S_OK;
  }
};

QZ_REGISTER_CLASS(ObjectClassDescription, "{B9B0B1E8-3F1C-4C35-8A3E-5D6A7C8E9F03}");
QZ_REGISTER_CLASS(FeatureClassDescription, "{B9B0B1E8-3F1C-4C35-8A3E-5D6A7C8E9F04}");

}  // namespace
}  // namespace tabulon
