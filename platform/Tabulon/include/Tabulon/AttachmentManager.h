// The attachment manager of a table (ITableAttachments::get_AttachmentManager): the
// attachments of rows, or by their own ids, and a query of them by conditions on the rows
// and on the attachments. The manager also answers IAttachmentQuery.
#pragma once

#include <Qzbase/Streams.h>
#include <Qzbase/ValueArrays.h>
#include <ole/oleauto.h>

#include "Tabulon/FIDSet.h"
#include "Tabulon/Fields.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IAttachment : IUnknown {
  virtual HRESULT get_AttachmentID(LONGLONG* id) = 0;
  virtual HRESULT get_ParentID(LONGLONG* id) = 0;  // the object id of the row attached to
  virtual HRESULT get_ParentGlobalID(BSTR* id) = 0;  // empty when the table has no global ids
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_ContentType(BSTR* type) = 0;
  virtual HRESULT get_Size(LONGLONG* size) = 0;
  // The bytes; S_FALSE and null when read as an info only.
  virtual HRESULT get_Data(IMemoryBlobStream** data) = 0;
  // The value kept for a tabulon::AttachmentProperty; S_FALSE and VT_EMPTY when none is.
  virtual HRESULT get_PropertyValue(LONG property, VARIANT* value) = 0;

 protected:
  ~IAttachment() = default;
};
OLE_DECLARE_IID(IAttachment, "{5A391EEF-864C-4D14-B06F-A9FB01453DA5}");

struct IEnumAttachment : IUnknown {
  virtual HRESULT Reset() = 0;
  // S_FALSE and null after the last.
  virtual HRESULT Next(IAttachment** attachment) = 0;

 protected:
  ~IEnumAttachment() = default;
};
OLE_DECLARE_IID(IEnumAttachment, "{6CC1A2D0-30B3-4078-847C-8D910E1173DC}");

struct IAttachmentManager : IUnknown {
  // Whether the table's rows have global ids.
  virtual HRESULT get_HasGlobalIDs(VARIANT_BOOL* has) = 0;
  // The attachments of the rows `ids` (object ids), by row then attachment id; with
  // `infoOnly` their bytes are not read.
  virtual HRESULT GetAttachmentsByParentIDs(LONG count, const LONGLONG* ids, VARIANT_BOOL infoOnly,
                                            IEnumAttachment** attachments) = 0;
  // The attachments of these attachment ids (ids that name none are left out).
  virtual HRESULT GetAttachmentsByAttachmentIDs(LONG count, const LONGLONG* ids, VARIANT_BOOL infoOnly,
                                                IEnumAttachment** attachments) = 0;

 protected:
  ~IAttachmentManager() = default;
};
OLE_DECLARE_IID(IAttachmentManager, "{05A46356-7597-4DF6-A280-FA2B8364AEA5}");

// The attachments a query found, by row then attachment id.
struct IAttachmentResultList : IUnknown {
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT GetRecord(LONG index, LONGLONG* attachmentId, LONGLONG* parentId, BSTR* parentGlobalId) = 0;
  // The record's value of a tabulon::AttachmentProperty; VT_EMPTY when the table keeps none.
  virtual HRESULT GetValue(LONG index, LONG property, VARIANT* value) = 0;

 protected:
  ~IAttachmentResultList() = default;
};
OLE_DECLARE_IID(IAttachmentResultList, "{936F0366-BB45-4840-9DB1-8C2C0E11545D}");

struct IAttachmentQuery : IUnknown {
  // The attachment table's field of a tabulon::AttachmentProperty; S_FALSE and null when none.
  virtual HRESULT GetField(LONG property, IField** field) = 0;
  // The attachments of the rows that `where` selects (the table's clause; empty for all)
  // and, when given, whose object id is in `objectIds` or global id in `globalIds`; of
  // those, the ones `attachmentsWhere` selects (on the attachment table), of a content
  // type of `contentTypes` (case ignored), of a size from `minSize` to `maxSize` (bytes,
  // empty for no bound) and with `keywords` in their keywords (case ignored; empty for
  // any). Then `offset` records are skipped and at most `count` (0: all) are kept, and at
  // most `maxRecordCount` (0: no limit). Clauses are checked like every where clause.
  virtual HRESULT QueryAttachments(IFIDSet* objectIds, IStringArray* globalIds, BSTR where, BSTR attachmentsWhere,
                                   IStringArray* contentTypes, BSTR minSize, BSTR maxSize, BSTR keywords, LONG offset,
                                   LONG count, LONG maxRecordCount, IAttachmentResultList** result) = 0;

 protected:
  ~IAttachmentQuery() = default;
};
OLE_DECLARE_IID(IAttachmentQuery, "{3F877C43-425C-40AA-B95C-655BDAEA4487}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
