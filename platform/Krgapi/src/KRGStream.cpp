// File and memory streams.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include <Qzbase/QzObject.h>

#include "Krgapi/KRGError.h"
#include "Krgapi/KRGStreams.h"

namespace KRG {
namespace {

// Behaviour shared by both streams: the ones that do not apply answer E_NOTIMPL.
class StreamBase : public QzObject<IStream> {
 public:
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!target) return E_POINTER;
    std::vector<char> buffer(64 * 1024);
    uint64_t left = cb.QuadPart, total = 0;
    while (left > 0) {
      ULONG want = ULONG(std::min<uint64_t>(left, buffer.size())), got = 0;
      HRESULT hr = Read(buffer.data(), want, &got);
      if (FAILED(hr)) return hr;
      if (got == 0) break;
      hr = WriteAll(target, buffer.data(), got);
      if (FAILED(hr)) return hr;
      total += got;
      left -= got;
    }
    if (read) read->QuadPart = total;
    if (written) written->QuadPart = total;
    return S_OK;
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != IID_ISequentialStream) return QzObject::QueryOther(iid, out);
    *out = static_cast<ISequentialStream*>(this);
    AddRef();
    return S_OK;
  }
};

class FileStream : public StreamBase {
 public:
  explicit FileStream(FILE* file) : file_(file) {}
  ~FileStream() override { std::fclose(file_); }
  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    size_t n = std::fread(pv, 1, cb, file_);
    if (read) *read = ULONG(n);
    return n < cb ? S_FALSE : S_OK;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    size_t n = std::fwrite(pv, 1, cb, file_);
    if (written) *written = ULONG(n);
    return n < cb ? STG_E_MEDIUMFULL : S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin > 2) return STG_E_INVALIDFUNCTION;
    if (fseeko(file_, move.QuadPart, kWhence[origin]) != 0) return STG_E_INVALIDFUNCTION;
    if (position) position->QuadPart = uint64_t(ftello(file_));
    return S_OK;
  }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return E_POINTER;
    std::memset(stat, 0, sizeof(*stat));
    off_t here = ftello(file_);
    fseeko(file_, 0, SEEK_END);
    stat->cbSize.QuadPart = uint64_t(ftello(file_));
    fseeko(file_, here, SEEK_SET);
    stat->type = STGTY_STREAM;
    return S_OK;
  }
  HRESULT Commit(DWORD) override { return std::fflush(file_) == 0 ? S_OK : STG_E_MEDIUMFULL; }

 private:
  FILE* file_;
};

class MemoryStream : public StreamBase {
 public:
  explicit MemoryStream(ULONG reserve) { bytes_.reserve(reserve); }
  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    size_t n = position_ < bytes_.size() ? std::min<size_t>(cb, bytes_.size() - position_) : 0;
    if (n) std::memcpy(pv, bytes_.data() + position_, n);
    position_ += n;
    if (read) *read = ULONG(n);
    return n < cb ? S_FALSE : S_OK;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    if (position_ + cb > bytes_.size()) bytes_.resize(position_ + cb);
    if (cb) std::memcpy(bytes_.data() + position_, pv, cb);
    position_ += cb;
    if (written) *written = cb;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    int64_t base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? int64_t(position_) : int64_t(bytes_.size());
    if (origin > 2 || base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
    position_ = size_t(base + move.QuadPart);
    if (position) position->QuadPart = position_;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    bytes_.resize(size_t(size.QuadPart));
    return S_OK;
  }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return E_POINTER;
    std::memset(stat, 0, sizeof(*stat));
    stat->cbSize.QuadPart = bytes_.size();
    stat->type = STGTY_STREAM;
    return S_OK;
  }

 private:
  std::vector<char> bytes_;
  size_t position_ = 0;
};

}  // namespace

HRESULT CreateStreamOnFILE(const wchar_t* path, const wchar_t* mode, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!path || !mode) return E_INVALIDARG;
  FILE* file = std::fopen(ole::ToUtf8(path).c_str(), ole::ToUtf8(mode).c_str());
  if (!file) {
    std::wstring message = L"Cannot open the file " + std::wstring(path);
    return ReportError(STG_E_FILENOTFOUND, message.c_str());
  }
  *out = QzMakeObject<FileStream, IStream>(file).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateKRGMemoryStream(ULONG initialSize, IStream** out) {
  if (!out) return E_POINTER;
  *out = QzMakeObject<MemoryStream, IStream>(initialSize).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT WriteAll(IStream* stream, const void* bytes, size_t length) {
  if (!stream) return E_POINTER;
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    ULONG chunk = ULONG(std::min<size_t>(length, 1u << 30)), written = 0;
    HRESULT hr = stream->Write(p, chunk, &written);
    if (FAILED(hr)) return hr;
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
    if (got < sizeof buffer) return S_OK;
  }
}

}  // namespace KRG
