// The attachment infos of the attachments resources and the answer of one attachment.
#pragma once

#include <cstdint>
#include <string>

#include <Qzbase/IJSONObject.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/PropertySet.h>
#include <ole/oleauto.h>

namespace ovra {

// Attachments up to this size travel in the answer; larger ones as a file.
constexpr ULONG kInlineAttachmentBytes = 5000000;

struct AttachmentInfo {
  LONGLONG id = -1;
  LONGLONG parentId = -1;
  LONGLONG size = 0;
  std::wstring name, contentType, keywords, exifInfo;
  bool hasKeywords = false;
  bool hasExifInfo = false;
};

// The engine's attachment info ("AttachmentID", "ParentID", "Name", "ContentType",
// "Size", "Keywords", and "ExifInfo" when `withExifInfo`); false when the ids or the size
// are missing.
bool ReadAttachmentInfo(IPropertySet* info, AttachmentInfo* out, bool withExifInfo);

// {"id", "contentType", "size", "name", "keywords", "exifInfo"} (keywords and EXIF
// information when read),
// as a named member (null: an array element) or as a new object.
HRESULT WriteAttachmentInfo(IJSONWriter* writer, const wchar_t* name, const AttachmentInfo& info);
HRESULT AttachmentInfoObject(const AttachmentInfo& info, IJSONObject** object);

// The body of one attachment: a copy of `bytes` (VT_ARRAY | VT_UI1) up to
// kInlineAttachmentBytes; above, the bytes written to a new file in `outputDirectory`
// named "_qvs_map_attach" + a UUID + the content type's extension, the response property
// "returnType": "file" and the body {"outputPath", "name", "contentType"} (VT_UNKNOWN).
HRESULT AnswerAttachmentData(const AttachmentInfo& info, SAFEARRAY* bytes, const wchar_t* outputDirectory,
                             IJSONObject* responseProperties, VARIANT* response);

}  // namespace ovra
