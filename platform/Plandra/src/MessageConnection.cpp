/*
 * Fetches a URL over HTTP and hands the body back as a COM object that can export it as a byte
 * array in a VARIANT. The connection holds only its download limits, so one object can send
 * several requests, and each response owns its own body. Connections come either from the class
 * registration or from the factory function with explicit limits.
 */
#include "Plandra/MessageConnection.h"

#include <cstring>
#include <new>
#include <string>

#include <Formix/ErrorReport.h>
#include <Qzbase/ByteArrayText.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/String.h>

#include "Plandra/TilesTable.h"

namespace plandra {
namespace {

class ResponseBytes final : public QzObject<IResponseBytes> {
 public:
  explicit ResponseBytes(std::string body) : body_(std::move(body)) {}
  HRESULT ExportToVariant(VARIANT* bytes) override {
    if (!bytes) return E_POINTER;
    // The variant is made empty first and typed only once the array exists, so a failed export
    // leaves nothing to free.
    VariantInit(bytes);
    SAFEARRAY* array = nullptr;
    const HRESULT hr = QzTextToByteArray(body_, &array);
    if (FAILED(hr)) return hr;
    bytes->vt = VT_ARRAY | VT_UI1;
    // The variant now owns the array, and clearing it frees the array. The body is kept, so a
    // further export makes a new one.
    bytes->parray = array;
    return S_OK;
  }

 private:
  std::string body_;
};

class HttpMessageConnection final : public QzObject<IMessageConnection> {
 public:
  // Without explicit limits a response may be as large as the largest tile that TilesTable stores.
  HttpMessageConnection() { limits_.maxBytes = CacheUtils::kMaxTileBytes; }
  explicit HttpMessageConnection(const CacheUtils::DownloadLimits& limits) : limits_(limits) {}
  HRESULT SendRequest(BSTR url, IUnknown** response) override {
    if (!response) return E_POINTER;
    *response = nullptr;
    if (!url || SysStringLen(url) == 0) return E_INVALIDARG;
    std::string body;
    std::wstring why;
    HRESULT hr = CacheUtils::HttpGet(ole::ToUtf8(std::wstring(url, SysStringLen(url))), limits_, &body, &why);
    if (FAILED(hr)) return formix::ReportError(hr, IID_IMessageConnection, why, L"Plandra");
    ComPtr<IResponseBytes> made = QzMakeObject<ResponseBytes, IResponseBytes>(std::move(body));
    if (!made) return E_OUTOFMEMORY;
    // Takes a reference for the caller; the local pointer then releases its own.
    return made->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(response));
  }

 private:
  CacheUtils::DownloadLimits limits_;
};

const QzClassRegistrar kConnection(CLSID_HttpMessageConnection, L"HttpMessageConnection",
                                   QzCreateObjectOf<HttpMessageConnection>);

}  // namespace

HRESULT CreateHttpMessageConnection(const CacheUtils::DownloadLimits& limits, IMessageConnection** connection) {
  if (!connection) return E_POINTER;
  *connection = QzMakeObject<HttpMessageConnection, IMessageConnection>(limits).Detach();
  return *connection ? S_OK : E_OUTOFMEMORY;
}

}  // namespace plandra
