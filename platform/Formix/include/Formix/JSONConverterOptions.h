// The options interface of the JSON converters: the geodatabase converter (geometries and
// record sets through a JSON writer, Tabulon) and the geometry JSON converter answer it.
#pragma once

#include <Qzbase/IJSONWriter.h>
#include <Qzbase/PropertySet.h>

#include "Formix/Geometry.h"

struct IRecordSet;  // Tabulon/RecordSet.h

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IJSONConverterGdb : IUnknown {
  // Binds the converter to `writer` (the geometry converter also takes none: options only)
  // and takes the options, which hold until the next call.
  virtual HRESULT Init(IJSONWriter* writer, IPropertySet* options) = 0;
  // A member `name` of the writer's open object (null `name` for an unnamed value).
  virtual HRESULT WriteGeometry(BSTR name, IGeometry* geometry) = 0;
  // The record set as the writer's next unnamed object.
  virtual HRESULT WriteRecordSet(IRecordSet* records) = 0;

 protected:
  ~IJSONConverterGdb() = default;
};
OLE_DECLARE_IID(IJSONConverterGdb, "{AB718CDF-0C06-4D18-9AA4-A6C54B2BC28C}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
