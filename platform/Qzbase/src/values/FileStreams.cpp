// File streams: a seekable stream over a file, and a sequential gzip file stream.
#include <cstdio>
#include <cstring>
#include <limits>

#include <zlib.h>

#include "Qzbase/QzObject.h"
#include "Qzbase/Streams.h"
#include "values/ValueSupport.h"

namespace qzvalues {
namespace {

const wchar_t kFileSource[] = L"FileStream";
const wchar_t kGzipSource[] = L"GzipFileStream";

void FillStat(STATSTG* stat, ULONGLONG size) {
  std::memset(stat, 0, sizeof *stat);
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = size;
}

}  // namespace

class FileStream final : public QzObject<IFileStream, IStream> {
 public:
  ~FileStream() override { Close(); }

  HRESULT Open(BSTR path, LONG mode) override {
    const char* how = mode == ovraFileStreamRead ? "rb" : mode == ovraFileStreamCreate ? "wb" : mode == ovraFileStreamReadWrite ? "r+b" : nullptr;
    if (!how) return Fail(E_INVALIDARG, L"Unknown file stream mode.", kFileSource);
    Close();
    file_ = std::fopen(Utf8Of(path).c_str(), how);
    if (!file_)
      return Fail(mode == ovraFileStreamCreate ? STG_E_ACCESSDENIED : STG_E_FILENOTFOUND,
                  L"Cannot open the file " + std::wstring(path ? path : L"") + L".", kFileSource);
    return S_OK;
  }

  HRESULT Close() override {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    return S_OK;
  }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!file_) return NotOpen();
    size_t n = std::fread(pv, 1, cb, file_);
    if (pcbRead) *pcbRead = static_cast<ULONG>(n);
    if (std::ferror(file_)) return STG_E_READFAULT;
    return n < cb ? S_FALSE : S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!file_) return NotOpen();
    size_t n = std::fwrite(pv, 1, cb, file_);
    if (pcbWritten) *pcbWritten = static_cast<ULONG>(n);
    return n < cb ? STG_E_WRITEFAULT : S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    if (!file_) return NotOpen();
    int whence = origin == STREAM_SEEK_SET ? SEEK_SET : origin == STREAM_SEEK_CUR ? SEEK_CUR : origin == STREAM_SEEK_END ? SEEK_END : -1;
    if (whence < 0 || fseeko(file_, static_cast<off_t>(move.QuadPart), whence) != 0) return STG_E_INVALIDFUNCTION;
    if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(ftello(file_));
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_INVALIDFUNCTION; }

  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    ULONGLONG done = 0;
    char buffer[65536];
    while (done < cb.QuadPart) {
      ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(sizeof buffer, cb.QuadPart - done));
      ULONG got = 0;
      HRESULT hr = Read(buffer, want, &got);
      if (FAILED(hr)) return hr;
      if (got == 0) break;
      hr = WriteAll(target, buffer, got);
      if (FAILED(hr)) return hr;
      done += got;
    }
    if (read) read->QuadPart = done;
    if (written) written->QuadPart = done;
    return S_OK;
  }

  HRESULT Commit(DWORD) override { return file_ && std::fflush(file_) == 0 ? S_OK : STG_E_WRITEFAULT; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    if (!file_) return NotOpen();
    off_t here = ftello(file_);
    fseeko(file_, 0, SEEK_END);
    off_t size = ftello(file_);
    fseeko(file_, here, SEEK_SET);
    FillStat(stat, static_cast<ULONGLONG>(size));
    return S_OK;
  }

  HRESULT Clone(IStream**) override { return Fail(E_NOTIMPL, L"A file stream cannot be cloned.", kFileSource); }

 private:
  static HRESULT NotOpen() { return Fail(E_UNEXPECTED, L"The file stream is not open.", kFileSource); }

  std::FILE* file_ = nullptr;
};

QZ_REGISTER_CLASS(FileStream, "{381D1AA1-C06F-11D2-9F82-00C04F8ED211}");

class GzipFileStream final : public QzObject<IStream> {
 public:
  GzipFileStream(gzFile file, bool writing) : file_(file), writing_(writing) {}
  ~GzipFileStream() override { gzclose(file_); }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (writing_) return Fail(STG_E_ACCESSDENIED, L"The gzip stream is open for writing.", kGzipSource);
    ULONG done = 0;
    while (done < cb) {
      unsigned chunk = static_cast<unsigned>(std::min<ULONG>(cb - done, 1u << 30));
      int n = gzread(file_, static_cast<char*>(pv) + done, chunk);
      if (n < 0) return Fail(STG_E_READFAULT, L"The gzip data is corrupt.", kGzipSource);
      if (n == 0) break;
      done += static_cast<ULONG>(n);
    }
    if (pcbRead) *pcbRead = done;
    return done < cb ? S_FALSE : S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!writing_) return Fail(STG_E_ACCESSDENIED, L"The gzip stream is open for reading.", kGzipSource);
    if (cb && gzwrite(file_, pv, cb) != static_cast<int>(cb)) return STG_E_WRITEFAULT;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    // Only the position can be asked for: the stream is sequential.
    if (move.QuadPart != 0 || origin != STREAM_SEEK_CUR) return STG_E_INVALIDFUNCTION;
    if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(gztell(file_));
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_INVALIDFUNCTION; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Commit(DWORD) override {
    if (writing_ && gzflush(file_, Z_FINISH) != Z_OK) return STG_E_WRITEFAULT;
    return S_OK;
  }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    FillStat(stat, static_cast<ULONGLONG>(gztell(file_)));
    return S_OK;
  }
  HRESULT Clone(IStream**) override { return Fail(E_NOTIMPL, L"A gzip stream cannot be cloned.", kGzipSource); }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid == IID_ISequentialStream) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 private:
  gzFile file_;
  bool writing_;
};

}  // namespace qzvalues

HRESULT QzCreateGzipFileStream(const wchar_t* path, LONG mode, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  if (mode != ovraFileStreamRead && mode != ovraFileStreamCreate)
    return qzvalues::Fail(E_INVALIDARG, L"A gzip stream is opened for reading or for creating.", qzvalues::kGzipSource);
  std::string narrow = qzvalues::Utf8Of(path, path ? std::wcslen(path) : 0);
  gzFile file = gzopen(narrow.c_str(), mode == ovraFileStreamRead ? "rb" : "wb");
  if (!file)
    return qzvalues::Fail(STG_E_FILENOTFOUND, L"Cannot open the file " + std::wstring(path ? path : L"") + L".",
                          qzvalues::kGzipSource);
  *stream = new qzvalues::GzipFileStream(file, mode == ovraFileStreamCreate);
  return S_OK;
}
