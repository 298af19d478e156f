// File streams over Qzbase's file stream, and whole-stream reads and writes.
#include <algorithm>
#include <string>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>

#include "Krgapi/KRGError.h"
#include "Krgapi/KRGStreams.h"

namespace KRG {

HRESULT CreateStreamOnFILE(const wchar_t* path, const wchar_t* mode, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!path || !mode) return E_INVALIDARG;
  std::wstring m(mode);
  // Every 'b' is dropped, so "rb" and "r+b" become "r" and "r+"; "a" and "w+" match no case below
  // and are refused.
  m.erase(std::remove(m.begin(), m.end(), L'b'), m.end());
  LONG how = m == L"r" ? ovraFileStreamRead : m == L"w" ? ovraFileStreamCreate : m == L"r+" ? ovraFileStreamReadWrite : 0;
  if (!how) return ReportError(E_INVALIDARG, (L"The file mode " + std::wstring(mode) + L" is not supported.").c_str());
  ComPtr<IFileStream> file;
  HRESULT hr = QzCreateInstance(CLSID_FileStream, nullptr, CLSCTX_ALL, IID_IFileStream, file.OutVoid());
  if (FAILED(hr)) return hr;
  BString name(path);
  hr = file->Open(name, how);
  if (FAILED(hr)) return hr;
  return file->QueryInterface(IID_IStream, reinterpret_cast<void**>(out));
}

HRESULT WriteAll(IStream* stream, const void* bytes, size_t length) {
  if (!stream) return E_POINTER;
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    // Write takes a 32-bit count, so long data goes in pieces of at most 1 GiB. After a partial
    // write the loop carries on from the first byte not taken.
    ULONG chunk = ULONG(std::min<size_t>(length, 1u << 30)), written = 0;
    HRESULT hr = stream->Write(p, chunk, &written);
    if (FAILED(hr)) return hr;
    // A write that succeeds but takes nothing would otherwise repeat forever.
    if (written == 0) return E_FAIL;
    p += written;
    length -= written;
  }
  return S_OK;
}

HRESULT ReadAll(IStream* stream, std::string* bytes) {
  if (!stream || !bytes) return E_POINTER;
  bytes->clear();
  LARGE_INTEGER zero{};
  HRESULT hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  char buffer[64 * 1024];
  for (;;) {
    ULONG got = 0;
    hr = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr)) return hr;
    bytes->append(buffer, got);
    // A read that does not fill the buffer counts as the end. A stream of exactly 65,536 bytes
    // needs a second read, which gets 0 and ends the loop.
    if (got < sizeof buffer) return S_OK;
  }
}

}  // namespace KRG
