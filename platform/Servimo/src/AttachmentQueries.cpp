// Attachments of rows of a layer or table: their infos, their bytes or files of them.
#include "Servimo/DynamicMapService.h"

#include <Mervel/CIMValues.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Rendix/MapServiceHelpers.h>
#include <Tabulon/AttachmentManager.h>
#include <Tabulon/Attachments.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/QueryFilter.h>
#include <ole/oleauto.h>
#include <ole/refcounted.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <map>
#include <string>

#include "SearchSupport.h"

using servimo::EngineError;

namespace {

// One implementation of the array interfaces for both the info and the data answers. The query
// fills items directly before it hands the object out; through the interface the array can be read
// but not changed.
template <class I>
class PropertySetArray final : public ole::RefCounted<I> {
 public:
  std::vector<ComPtr<IPropertySet>> items;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Answers IUnknown and the one interface it was instantiated for.
    if (iid != IID_IUnknown && iid != ole::iid_of<I>()) return E_NOINTERFACE;
    *out = static_cast<I*>(this);
    this->AddRef();
    return S_OK;
  }
  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = LONG(items.size());
    return S_OK;
  }
  HRESULT get_Element(LONG index, IPropertySet** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    // The index counts from 0, and the output is already null when an index is refused.
    if (index < 0 || size_t(index) >= items.size()) return E_INVALIDARG;
    *value = ComPtr<IPropertySet>(items[size_t(index)]).Detach();
    return S_OK;
  }
};

// A null array gives an empty list, and an element that cannot be read is left out.
std::vector<LONG> IdsOf(ILongArray* ids) {
  std::vector<LONG> out;
  LONG count = 0;
  if (ids) ids->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    LONG id = 0;
    if (SUCCEEDED(ids->get_Element(i, &id))) out.push_back(id);
  }
  return out;
}

// "<field> IN (...)" clauses of at most 1000 ids each, far below the clause size limit.
std::vector<std::wstring> InClauses(const std::wstring& field, const std::vector<LONG>& ids) {
  // 2500 ids give three clauses of 1000, 1000 and 500 ids. No ids give no clause, so callers that
  // loop over the result run no query at all.
  std::vector<std::wstring> clauses;
  for (size_t start = 0; start < ids.size(); start += 1000) {
    std::wstring list;
    for (size_t i = start; i < std::min(ids.size(), start + 1000); ++i) list += (list.empty() ? L"" : L",") + std::to_wstring(ids[i]);
    clauses.push_back(L"\"" + field + L"\" IN (" + list + L")");
  }
  return clauses;
}

// A table that does not support attachments, one that has none and one that returns no manager all
// end in the same E_INVALIDARG; a failure of get_AttachmentManager is passed on unchanged.
HRESULT ManagerOf(ITable* table, long id, ComPtr<IAttachmentManager>& manager) {
  ComPtr<ITableAttachments> attachments = ComPtr<ITable>(table).As<ITableAttachments>();
  VARIANT_BOOL has = VARIANT_FALSE;
  if (!attachments || FAILED(attachments->get_HasAttachments(&has)) || has == VARIANT_FALSE)
    return EngineError(E_INVALIDARG, L"The layer or table " + std::to_wstring(id) + L" has no attachments.");
  HRESULT hr = attachments->get_AttachmentManager(&manager);
  if (FAILED(hr)) return hr;
  return manager ? S_OK : EngineError(E_INVALIDARG, L"The layer or table " + std::to_wstring(id) + L" has no attachments.");
}

// The rows among `ids` that `user` may see.
HRESULT VisibleParents(ITable* table, const std::vector<LONG>& ids, const String& user, bool ownership,
                       std::vector<LONG>* visible) {
  // Runs one query per id clause and collects the object ids that come back, in the order of the
  // rows and not of the ids. An id without a row is simply absent from the result.
  visible->clear();
  // The clause is a copy because the ownership check below may replace it.
  for (std::wstring where : InClauses(servimo::OidFieldOf(table), ids)) {
    if (ownership) {
      String restricted;
      // The clause is replaced when the helper reports a change; otherwise the plain id clause is
      // used.
      if (MapServiceHelpers::UpdateWhereClauseForOwnershipAccessControl(table, where.c_str(), user.c_str(), restricted, false))
        where = restricted.c_str();
    }
    ComPtr<ICursor> cursor;
    HRESULT hr = servimo::SearchWhere(table, where, cursor);
    if (FAILED(hr)) return hr;
    ComPtr<IRow> row;
    while (cursor && (hr = cursor->NextRow(&row)) == S_OK && row) {
      LONGLONG oid = -1;
      row->get_OID(&oid);
      visible->push_back(LONG(oid));
    }
    // The loop ends with a success code at the last row, so a failure here is a real read error
    // and the partial list must not be used.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// What Collect gathers for one attachment. The source stays referenced because the bytes are read
// from it later, after the access check; id and parent are kept beside the property set for
// comparing.
struct Attachment {
  ComPtr<IAttachment> source;
  ComPtr<IPropertySet> info;
  LONG id = -1, parent = -1;
  std::wstring contentType;
};

// Takes over text: VariantClear frees it, so the caller must pass a string it owns and not use it
// afterwards. A null text is stored as an empty string.
HRESULT SetText(IPropertySet* set, const wchar_t* name, BSTR text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text ? text : SysAllocString(L"");
  HRESULT hr = servimo::SetProperty(set, name, v);
  VariantClear(&v);
  return hr;
}

// An integer variant owns no memory, so there is nothing to clear, unlike in SetText.
HRESULT SetLong(IPropertySet* set, const wchar_t* name, LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return servimo::SetProperty(set, name, v);
}

// The attachments of an enumeration, with their infos.
HRESULT Collect(IEnumAttachment* found, std::vector<Attachment>* out) {
  // Reads the enumeration to its end and builds one property set per attachment. The caller should
  // use the list only on success, because a failure can leave it partly filled.
  out->clear();
  ComPtr<IAttachment> attachment;
  HRESULT hr;
  while ((hr = found->Next(&attachment)) == S_OK && attachment) {
    Attachment a;
    a.source = attachment;
    a.info = servimo::NewPropertySet();
    if (!a.info) return E_OUTOFMEMORY;
    // A getter that fails leaves these defaults, so the ids then read -1 and the size 0.
    LONGLONG id = -1, parent = -1, size = 0;
    attachment->get_AttachmentID(&id);
    attachment->get_ParentID(&parent);
    attachment->get_Size(&size);
    a.id = LONG(id), a.parent = LONG(parent);
    BSTR name = nullptr, type = nullptr, keywords = nullptr;
    attachment->get_Name(&name);
    attachment->get_ContentType(&type);
    // Copied before SetText receives type further down, since that call frees the string.
    a.contentType = type ? type : L"";
    VARIANT words;
    VariantInit(&words);
    attachment->get_PropertyValue(tabulon::kAttachmentKeywords, &words);
    // The text is duplicated because clearing words frees the original. Keywords of another type
    // leave the pointer null, which SetText stores as an empty string.
    if (words.vt == VT_BSTR) keywords = SysAllocString(words.bstrVal);
    VariantClear(&words);
    SetLong(a.info, L"AttachmentID", a.id);
    SetLong(a.info, L"ParentID", a.parent);
    SetText(a.info, L"Name", name);
    SetText(a.info, L"ContentType", type);
    SetLong(a.info, L"Size", LONG(size));
    SetText(a.info, L"Keywords", keywords);
    VARIANT exif;
    VariantInit(&exif);
    // ExifInfo is the one property that may be missing from the set: it is added when the value is
    // text or a byte array, and left out otherwise.
    attachment->get_PropertyValue(tabulon::kAttachmentExifInfo, &exif);
    // The store keeps the EXIF information as text or as its UTF-8 bytes.
    if (exif.vt == VT_BSTR) {
      SetText(a.info, L"ExifInfo", SysAllocString(exif.bstrVal));
    } else if (exif.vt == (VT_ARRAY | VT_UI1) && exif.parray) {
      void* bytes = nullptr;
      if (SUCCEEDED(SafeArrayAccessData(exif.parray, &bytes))) {
        // The length comes from the array bound because the bytes need not end in a zero. The copy
        // lets the array be unlocked before the text is converted.
        const std::string text(static_cast<const char*>(bytes), exif.parray->rgsabound[0].cElements);
        SafeArrayUnaccessData(exif.parray);
        SetText(a.info, L"ExifInfo", SysAllocString(ole::FromUtf8(text).c_str()));
      }
    }
    VariantClear(&exif);
    out->push_back(std::move(a));
  }
  return FAILED(hr) ? hr : S_OK;
}

// The extension of files of a content type.
std::wstring ExtensionOf(std::wstring type) {
  // Lowercasing makes the lookup ignore case, so Image/PNG gives .png. The whole string must match
  // an entry; everything else becomes .bin.
  for (wchar_t& c : type) c = wchar_t(std::towlower(c));
  static const std::map<std::wstring, std::wstring> known = {
      {L"text/plain", L".txt"}, {L"text/html", L".html"}, {L"text/csv", L".csv"}, {L"application/json", L".json"},
      {L"application/pdf", L".pdf"}, {L"application/zip", L".zip"}, {L"application/xml", L".xml"}, {L"text/xml", L".xml"},
      {L"image/png", L".png"}, {L"image/jpeg", L".jpg"}, {L"image/gif", L".gif"}, {L"image/tiff", L".tif"},
      {L"image/bmp", L".bmp"}, {L"image/svg+xml", L".svg"}};
  auto found = known.find(type);
  return found == known.end() ? L".bin" : found->second;
}

}  // namespace

// Returns the infos of the attachments of those given rows that the user may see. Hidden or
// nonexistent rows drop out without an error, whereas QueryAttachmentData refuses the whole
// request. The steps are chained through hr, so after a failure the later ones are skipped.
HRESULT DynamicMapService::QueryAttachmentInfos(long id, ILongArray* objectIds, const String& userName, bool ownership,
                                                IAttachmentInfoArray** infos) {
  if (!infos) return E_POINTER;
  *infos = nullptr;
  ITable* table = Table(id);
  if (!table) return EngineError(E_INVALIDARG, L"There is no layer or table with the id " + std::to_wstring(id) + L".");
  if (!objectIds) return EngineError(E_INVALIDARG, L"Attachment infos need the object ids of the rows.");
  ComPtr<IAttachmentManager> manager;
  HRESULT hr = ManagerOf(table, id, manager);
  std::vector<LONG> parents;
  if (SUCCEEDED(hr)) hr = VisibleParents(table, IdsOf(objectIds), userName, ownership, &parents);
  ComPtr<IEnumAttachment> found;
  const std::vector<LONGLONG> wide(parents.begin(), parents.end());
  if (SUCCEEDED(hr)) hr = manager->GetAttachmentsByParentIDs(LONG(wide.size()), wide.data(), VARIANT_TRUE, &found);
  std::vector<Attachment> attachments;
  // A call that succeeds without giving an enumeration counts as a failure.
  if (SUCCEEDED(hr)) hr = found ? Collect(found, &attachments) : E_FAIL;
  if (FAILED(hr)) return hr;
  ComPtr<PropertySetArray<IAttachmentInfoArray>> answer;
  answer.Attach(new PropertySetArray<IAttachmentInfoArray>);
  for (const Attachment& a : attachments) answer->items.push_back(a.info);
  *infos = answer.Detach();
  return S_OK;
}

// Delivers the content of the attachments named, either as a Data property or as files whose Path
// is returned. It is all or nothing: one id that is missing or not visible, or one attachment that
// cannot be read, fails the whole call. Access is checked before the first byte is read.
HRESULT DynamicMapService::QueryAttachmentData(long id, ILongArray* attachmentIds, long transportType,
                                               const String& userName, bool ownership, IAttachmentDataArray** data) {
  if (!data) return E_POINTER;
  *data = nullptr;
  ITable* table = Table(id);
  if (!table) return EngineError(E_INVALIDARG, L"There is no layer or table with the id " + std::to_wstring(id) + L".");
  if (!attachmentIds) return EngineError(E_INVALIDARG, L"Attachment data need the attachment ids.");
  if (transportType != 1 && transportType != 2)
    return EngineError(E_INVALIDARG, L"The attachment transport " + std::to_wstring(transportType) + L" is not 1 (bytes) or 2 (files).");
  std::error_code ec;
  // Checked ahead of the queries, so a missing output directory is reported before any work is
  // done. Transport 1 does not need the directory.
  if (transportType == 2 && (physicalOutput_.IsEmpty() || !std::filesystem::is_directory(physicalOutput_.c_str(), ec)))
    return EngineError(E_FAIL, L"The output directory " + std::wstring(physicalOutput_.c_str()) + L" does not exist.");
  ComPtr<IAttachmentManager> manager;
  HRESULT hr = ManagerOf(table, id, manager);
  const std::vector<LONG> requested = IdsOf(attachmentIds);
  const std::vector<LONGLONG> wide(requested.begin(), requested.end());
  ComPtr<IEnumAttachment> enumeration;
  if (SUCCEEDED(hr)) hr = manager->GetAttachmentsByAttachmentIDs(LONG(wide.size()), wide.data(), VARIANT_FALSE, &enumeration);
  std::vector<Attachment> found;
  if (SUCCEEDED(hr)) hr = enumeration ? Collect(enumeration, &found) : E_FAIL;
  std::vector<LONG> parents, visible;
  // The request names attachments, but visibility is decided by row, so the parents are looked up
  // first. Several attachments may share a parent; the repeated id does no harm in an IN list.
  for (const Attachment& a : found) parents.push_back(a.parent);
  if (SUCCEEDED(hr)) hr = VisibleParents(table, parents, userName, ownership, &visible);
  if (FAILED(hr)) return hr;
  // Every attachment asked for must exist and be the user's to see.
  for (LONG wanted : requested) {
    // A missing attachment and one on a hidden row give the same message, so the answer does not
    // reveal which of the two it was.
    auto it = std::find_if(found.begin(), found.end(), [&](const Attachment& a) { return a.id == wanted; });
    if (it == found.end() || std::find(visible.begin(), visible.end(), it->parent) == visible.end())
      return EngineError(E_INVALIDARG, L"There is no attachment with the id " + std::to_wstring(wanted) + L".");
  }
  ComPtr<PropertySetArray<IAttachmentDataArray>> answer;
  answer.Attach(new PropertySetArray<IAttachmentDataArray>);
  std::vector<std::filesystem::path> written;
  // Removes the files written so far before reporting, so that a failed request leaves no files
  // behind without a caller who knows their paths.
  auto fail = [&](HRESULT failure, const std::wstring& text) {
    for (const auto& path : written) std::filesystem::remove(path, ec);
    return EngineError(failure, text);
  };
  // The answer follows the order of the enumeration, which need not be that of the requested ids;
  // callers match by AttachmentID.
  for (Attachment& a : found) {
    ComPtr<IMemoryBlobStream> bytes;
    if (FAILED(a.source->get_Data(&bytes)) || !bytes)
      return fail(E_FAIL, L"The data of the attachment " + std::to_wstring(a.id) + L" cannot be read.");
    if (transportType == 1) {
      VARIANT v;
      VariantInit(&v);
      if (FAILED(hr = bytes->ExportToVariant(&v))) return fail(hr, L"The data of the attachment " + std::to_wstring(a.id) + L" cannot be read.");
      // The content is added to the info set that Collect built, so each element carries the infos
      // as well.
      servimo::SetProperty(a.info, L"Data", v);
      VariantClear(&v);
    } else {
      // A name of its own: the attachment's name is the client's and may be anything.
      std::filesystem::path path;
      do {
        GUID unique;
        CoCreateGuid(&unique);
        wchar_t name[64];
        swprintf(name, 64, L"_qvs_map_attach%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", unique.Data1, unique.Data2,
                 unique.Data3, unique.Data4[0], unique.Data4[1], unique.Data4[2], unique.Data4[3], unique.Data4[4],
                 unique.Data4[5], unique.Data4[6], unique.Data4[7]);
        // The extension comes from the fixed table in ExtensionOf, so no text of the client gets
        // into the path.
        path = std::filesystem::path(physicalOutput_.c_str()) / (name + ExtensionOf(a.contentType));
      } while (std::filesystem::exists(path, ec));
      BString file(path.wstring().c_str());
      // Recorded before saving, so that a file left half written by a failed save is removed too.
      written.push_back(path);
      if (FAILED(hr = bytes->SaveToFile(file))) return fail(hr, L"The attachment file " + path.wstring() + L" could not be written.");
      // SetText frees what it is given, so it gets a copy while file keeps its own string.
      SetText(a.info, L"Path", SysAllocString(file));
    }
    answer->items.push_back(a.info);
  }
  *data = answer.Detach();
  return S_OK;
}
