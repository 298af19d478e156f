// Attachments: files kept with the rows of a table, in the table "<table>__ATTACH" of the
// same workspace (see samples/README.md for its fields).
#pragma once

#include <ole/oleauto.h>

#include "Tabulon/Table.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Which field of the attachment table keeps an attachment property.
struct IAttachmentFieldMapping : IUnknown {
  // property: tabulon::AttachmentProperty. S_FALSE and null when the table keeps no such
  // property.
  virtual HRESULT get_Field(LONG property, IField** field) = 0;

 protected:
  ~IAttachmentFieldMapping() = default;
};
OLE_DECLARE_IID(IAttachmentFieldMapping, "{8C2A6D13-5E4F-4B7A-9A61-2F0D3E7C1B58}");

// The attachment information of a table; the object also answers IAttachmentFieldMapping.
struct IAttachmentInfo : IUnknown {
  virtual HRESULT get_AttachmentTable(ITable** table) = 0;
  // The field of the attachment table that holds the object id of the row attached to.
  virtual HRESULT get_ParentKeyFieldName(BSTR* name) = 0;

 protected:
  ~IAttachmentInfo() = default;
};
OLE_DECLARE_IID(IAttachmentInfo, "{E3B7F925-6C1D-4A08-8B4E-9D5A2C6F0E13}");

struct IAttachmentManager;

// Tables and feature classes answer ITableAttachments.
struct ITableAttachments : IUnknown {
  virtual HRESULT get_HasAttachments(VARIANT_BOOL* has) = 0;
  // S_FALSE and null without attachments.
  virtual HRESULT get_AttachmentInfo(IAttachmentInfo** info) = 0;
  // The attachments' manager (Tabulon/AttachmentManager.h); S_FALSE and null without.
  virtual HRESULT get_AttachmentManager(IAttachmentManager** manager) = 0;

 protected:
  ~ITableAttachments() = default;
};
OLE_DECLARE_IID(ITableAttachments, "{5F9C3B2E-1D7A-4E6B-A0C8-7B4E2D1F9A36}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
