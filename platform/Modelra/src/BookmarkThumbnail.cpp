/*
 * Keeps a bookmark's thumbnail as a binary reference named after a hash of the image, while the
 * bookmark itself holds just that reference's URI. Setting reads the stream within a size limit,
 * recognises PNG or JPEG by the leading bytes and reuses a reference already stored under the same
 * URI. Getting follows the URI back through a repository or a map document and hands out a new
 * memory stream.
 */
#include "Modelra/BookmarkThumbnail.h"

#include <cstdint>
#include <cstdio>

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>
#include <ole/comptr.h>

std::string CIMThumbnailImageKind(std::string_view bytes) {
  static constexpr std::string_view png("\x89PNG\r\n\x1a\n", 8);
  // The comparison is strict, so a signature with no image data after it is not taken for an
  // image.
  if (bytes.size() > png.size() && bytes.substr(0, png.size()) == png) return "png";
  if (bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8 &&
      static_cast<unsigned char>(bytes[2]) == 0xFF)
    return "jpg";
  return {};
}

HRESULT CIMReadStreamBytes(IStream* stream, size_t limit, std::string* bytes) {
  if (!stream || !bytes) return E_POINTER;
  bytes->clear();
  LARGE_INTEGER start{};
  // Rewinding first makes the result independent of where the caller left the stream.
  HRESULT hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  char buffer[16384];
  for (;;) {
    ULONG read = 0;
    hr = stream->Read(buffer, sizeof buffer, &read);
    if (FAILED(hr)) return hr;
    if (read == 0) break;
    // Checked before appending, so the string never grows past the limit; exactly limit bytes are
    // still accepted.
    if (bytes->size() + read > limit) {
      bytes->clear();
      return E_INVALIDARG;
    }
    bytes->append(buffer, read);
    // S_FALSE from Read means fewer bytes came than were asked for, so the stream has ended; the
    // bytes it did deliver are already appended.
    if (hr == S_FALSE) break;
  }
  return S_OK;
}

namespace {

// FNV-1a: the same image gets the same name.
std::wstring ContentName(const std::string& bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  // Sixteen hexadecimal digits for 64 bits, plus the terminator.
  wchar_t text[17];
  std::swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(hash));
  return text;
}

ComPtr<ICIMBinaryReference> FoundInRepository(ICIMRepository* repository, const std::wstring& uri) {
  ComPtr<ICIMBinaryReference> reference;
  // Any result other than S_OK counts as not found, success codes included.
  if (repository->GetBinaryReference(uri.c_str(), reference.GetAddressOf()) != S_OK) return nullptr;
  return reference;
}

// A document read without its repository keeps the images in its own binary references.
ComPtr<ICIMBinaryReference> FoundInDocument(ICIMMapDocument* document, const std::wstring& uri) {
  ComPtr<IArrayOfCIMBinaryReference> references;
  LONG count = 0;
  if (document->get_BinaryReferences(references.GetAddressOf()) != S_OK || !references ||
      FAILED(references->get_Count(&count)))
    return nullptr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMBinaryReference> reference;
    BSTR name = nullptr;
    const bool found = SUCCEEDED(references->get_Item(i, reference.GetAddressOf())) && reference &&
                       SUCCEEDED(reference->get_URI(&name)) && name && uri == name;
    // Freed on each turn, after the comparison and whether or not it matched; SysFreeString
    // accepts null.
    SysFreeString(name);
    if (found) return reference;
  }
  return nullptr;
}

}  // namespace

HRESULT CIMSetBookmarkThumbnail(ICIMBookmark* bookmark, ICIMRepository* repository, IStream* image) {
  if (!bookmark) return E_POINTER;
  // A bookmark that never had a thumbnail keeps none written.
  BSTR previous = nullptr;
  if (bookmark->get_Thumbnail(&previous) == S_OK) bookmark->put_Thumbnail(nullptr);
  SysFreeString(previous);
  // Without a repository or an image the call is a plain removal. The old thumbnail is already
  // cleared here, so an image refused further down leaves the bookmark with none.
  if (!repository || !image) return S_OK;

  std::string bytes;
  HRESULT hr = CIMReadStreamBytes(image, kCIMMaxBookmarkThumbnailBytes, &bytes);
  if (FAILED(hr)) return hr;
  const std::string kind = CIMThumbnailImageKind(bytes);
  if (kind.empty()) return E_INVALIDARG;

  const std::wstring uri = L"CIMPATH=thumbnails/" + ContentName(bytes) + (kind == "png" ? L".png" : L".jpg");
  ComPtr<ICIMBinaryReference> existing;
  // Equal bytes give an equal URI, so an image that is already stored is not added a second time.
  if (repository->GetBinaryReference(uri.c_str(), existing.GetAddressOf()) != S_OK || !existing) {
    ComPtr<ICIMBinaryReference> reference;
    hr = QzCreateInstance(CLSID_CIMBinaryReference, nullptr, CLSCTX_ALL, IID_ICIMBinaryReference, reference.OutVoid());
    if (FAILED(hr)) return hr;
    SAFEARRAY* data = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!data) return E_OUTOFMEMORY;
    void* target = nullptr;
    if (FAILED(SafeArrayAccessData(data, &target))) {
      SafeArrayDestroy(data);
      return E_OUTOFMEMORY;
    }
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(target));
    SafeArrayUnaccessData(data);
    hr = reference->put_URI(uri.c_str());
    if (SUCCEEDED(hr)) hr = reference->put_Data(data);
    // Destroyed before hr is tested, so a failing setter does not leak the array.
    SafeArrayDestroy(data);
    if (FAILED(hr)) return hr;
    hr = repository->AddBinaryReference(reference.get());
    if (FAILED(hr)) return hr;
  }
  // Written last: if storing the image fails, the bookmark never points at a reference that was
  // not added.
  return bookmark->put_Thumbnail(uri.c_str());
}

HRESULT CIMGetBookmarkThumbnail(ICIMBookmark* bookmark, IUnknown* source, IStream** image) {
  if (!bookmark || !image) return E_POINTER;
  *image = nullptr;
  ComPtr<ICIMRepository> repository;
  ComPtr<ICIMMapDocument> document;
  // The document is asked for only when the source is not a repository; a source that is neither
  // gives E_NOINTERFACE.
  if (!source || ((FAILED(source->QueryInterface(IID_ICIMRepository, repository.OutVoid())) || !repository) &&
                  (FAILED(source->QueryInterface(IID_ICIMMapDocument, document.OutVoid())) || !document)))
    return E_NOINTERFACE;
  BSTR uri = nullptr;
  const HRESULT got = bookmark->get_Thumbnail(&uri);
  const std::wstring name = uri ? uri : L"";
  SysFreeString(uri);
  if (got != S_OK || name.empty()) return S_FALSE;
  ComPtr<ICIMBinaryReference> reference = repository ? FoundInRepository(repository.get(), name)
                                                     : FoundInDocument(document.get(), name);
  if (!reference) return S_FALSE;
  SAFEARRAY* data = nullptr;
  HRESULT hr = reference->get_Data(&data);
  if (FAILED(hr) || !data) return S_FALSE;
  const ULONG count = data->rgsabound[0].cElements;
  ComPtr<IStream> stream;
  hr = count == 0 || count > kCIMMaxBookmarkThumbnailBytes
           ? S_FALSE
           : QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid());
  void* bytes = nullptr;
  // Each step from here needs S_OK, so the S_FALSE of an empty or oversized image skips straight
  // to the one place where the array is destroyed.
  if (hr == S_OK) hr = SafeArrayAccessData(data, &bytes);
  if (hr == S_OK) {
    ULONG written = 0;
    hr = stream->Write(bytes, count, &written);
    SafeArrayUnaccessData(data);
    if (SUCCEEDED(hr) && written != count) hr = E_FAIL;
  }
  SafeArrayDestroy(data);
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  // Writing left the position at the end; the caller is to read from the first byte.
  LARGE_INTEGER start{};
  hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  *image = stream.Detach();
  return S_OK;
}
