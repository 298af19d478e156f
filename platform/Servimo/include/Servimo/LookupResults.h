// The answers of the id-driven lookups: raster values and attachments, each an array of
// property sets (one per point or attachment, in request order).
#pragma once

#include <Qzbase/PropertySet.h>
#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Per point: "Column", "Row", "X", "Y" (the pixel centre in the raster's spatial
// reference) and one value per band ("Pixel Value" for a single band, else "Band_1",
// ...); a band value is VT_EMPTY at nodata.
struct IImageResults : IUnknown {
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Element(LONG index, IPropertySet** values) = 0;

 protected:
  ~IImageResults() = default;
};
OLE_DECLARE_IID(IImageResults, "{8FF8B47A-F6FC-44A9-994A-A2867604D80E}");

// Per attachment: "AttachmentID", "ParentID", "Name", "ContentType", "Size", "Keywords".
struct IAttachmentInfoArray : IUnknown {
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Element(LONG index, IPropertySet** info) = 0;

 protected:
  ~IAttachmentInfoArray() = default;
};
OLE_DECLARE_IID(IAttachmentInfoArray, "{A49C9464-759A-498F-8E50-A8E33208F260}");

// The infos with the data: "Data" (VT_ARRAY | VT_UI1) for transport 1, "Path" (the file
// written) for transport 2.
struct IAttachmentDataArray : IUnknown {
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Element(LONG index, IPropertySet** data) = 0;

 protected:
  ~IAttachmentDataArray() = default;
};
OLE_DECLARE_IID(IAttachmentDataArray, "{919AD1C1-C442-4BF8-B79B-FCE8941815FA}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
