// The memory blob stream: a growable byte buffer with a position.
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "Qzbase/QzObject.h"
#include "Qzbase/Streams.h"
#include "values/ValueSupport.h"

namespace qzvalues {
namespace {

const wchar_t kSource[] = L"MemoryBlobStream";

}  // namespace

class MemoryBlobStream final : public QzObject<IByteStream> {
 public:
  // ISequentialStream
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    size_t available = position_ < data_.size() ? data_.size() - position_ : 0;
    ULONG n = static_cast<ULONG>(std::min<size_t>(cb, available));
    if (n) std::memcpy(pv, data_.data() + position_, n);
    position_ += n;
    if (pcbRead) *pcbRead = n;
    return n < cb ? S_FALSE : S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (position_ > std::numeric_limits<ULONG>::max() - cb) return STG_E_MEDIUMFULL;
    size_t end = position_ + cb;
    if (end > data_.size()) data_.resize(end);
    if (cb) std::memcpy(data_.data() + position_, pv, cb);
    position_ = end;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  // IStream
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    LONGLONG base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(data_.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target = base + move.QuadPart;
    if (target < 0 || target > static_cast<LONGLONG>(std::numeric_limits<ULONG>::max())) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<size_t>(target);
    if (newPosition) newPosition->QuadPart = position_;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER newSize) override {
    if (newSize.QuadPart > std::numeric_limits<ULONG>::max()) return STG_E_MEDIUMFULL;
    data_.resize(static_cast<size_t>(newSize.QuadPart));
    return S_OK;
  }

  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    size_t available = position_ < data_.size() ? data_.size() - position_ : 0;
    size_t n = static_cast<size_t>(std::min<ULONGLONG>(cb.QuadPart, available));
    HRESULT hr = WriteAll(target, data_.data() + position_, n);
    if (FAILED(hr)) return hr;
    position_ += n;
    if (read) read->QuadPart = n;
    if (written) written->QuadPart = n;
    return S_OK;
  }

  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = data_.size();
    return S_OK;
  }

  HRESULT Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    auto* copy = new MemoryBlobStream();
    copy->data_ = data_;
    copy->position_ = position_;
    *out = copy;
    return S_OK;
  }

  // IMemoryBlobStream
  HRESULT get_Size(ULONG* size) override {
    if (!size) return E_POINTER;
    *size = static_cast<ULONG>(data_.size());
    return S_OK;
  }

  HRESULT SaveToFile(BSTR path) override {
    std::ofstream file(Utf8Of(path), std::ios::binary | std::ios::trunc);
    if (file) file.write(data_.data(), static_cast<std::streamsize>(data_.size()));
    if (!file) return Fail(E_FAIL, L"Cannot write the file " + std::wstring(path ? path : L"") + L".", kSource);
    return S_OK;
  }

  HRESULT LoadFromFile(BSTR path) override {
    std::ifstream file(Utf8Of(path), std::ios::binary);
    if (!file) return Fail(STG_E_FILENOTFOUND, L"Cannot open the file " + std::wstring(path ? path : L"") + L".", kSource);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return Fail(STG_E_READFAULT, L"Cannot read the file " + std::wstring(path) + L".", kSource);
    data_.swap(bytes);
    position_ = 0;
    return S_OK;
  }

  HRESULT ExportToVariant(VARIANT* bytes) override { return BytesToVariant(data_.data(), data_.size(), bytes); }

  HRESULT ImportFromVariant(VARIANT bytes) override {
    std::string copy;
    HRESULT hr = BytesFromVariant(bytes, &copy);
    if (FAILED(hr)) return hr;
    data_.swap(copy);
    position_ = 0;
    return S_OK;
  }

  HRESULT ImportMemory(const BYTE* data, ULONG count) override {
    if (!data && count) return E_POINTER;
    data_.assign(reinterpret_cast<const char*>(data), count);
    position_ = 0;
    return S_OK;
  }

  HRESULT ExportMemory(BYTE** data, ULONG* count) override {
    if (!data || !count) return E_POINTER;
    *data = reinterpret_cast<BYTE*>(data_.data());
    *count = static_cast<ULONG>(data_.size());
    return S_OK;
  }

  // IByteStream
  HRESULT put_BufferSize(ULONG bytes) override {
    data_.reserve(bytes);
    return S_OK;
  }

  HRESULT get_BufferSize(ULONG* bytes) override {
    if (!bytes) return E_POINTER;
    *bytes = static_cast<ULONG>(std::min<size_t>(data_.capacity(), std::numeric_limits<ULONG>::max()));
    return S_OK;
  }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid == IID_IMemoryBlobStream || iid == IID_IStream || iid == IID_ISequentialStream) {
      *out = static_cast<IByteStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 private:
  std::string data_;
  size_t position_ = 0;
};

QZ_REGISTER_CLASS(MemoryBlobStream, "{BC929960-E736-11D0-9A93-080009EC734B}");

}  // namespace qzvalues
