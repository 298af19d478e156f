// The storage factory and its one store: a local folder. Stores that need a remote
// service (object stores, blob containers) are not served here and are refused.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <Formix/ErrorReport.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/String.h>

#include "Plandra/CloudStorage.h"

namespace {

namespace fs = std::filesystem;

// Missing objects and failed writes come back as E_INVALIDARG too, so the message, not the code,
// tells these cases apart.
HRESULT Refuse(REFIID iid, const std::wstring& message) { return formix::ReportError(E_INVALIDARG, iid, message, L"Plandra"); }

// A name of '/'-separated parts, none empty, "." or "..", without backslashes: it stays
// inside the folder it is taken from.
bool IsSafeName(const std::wstring& name) {
  // A null character inside the name would end the path early at the system call, so that the file
  // opened would differ from the name checked.
  if (name.empty() || name.find(L'\\') != std::wstring::npos || name.find(L'\0') != std::wstring::npos) return false;
  size_t start = 0;
  // Takes the name part by part. "a/b.bin" passes; "/a", "a//b" and "a/" each yield an empty part
  // and are refused, which also rules out absolute names.
  while (true) {
    size_t end = name.find(L'/', start);
    const std::wstring part = name.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (part.empty() || part == L"." || part == L"..") return false;
    if (end == std::wstring::npos) return true;
    start = end + 1;
  }
}

fs::path PathOf(const std::wstring& text) { return fs::path(ole::ToUtf8(text)); }

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A store over one root folder. Paths are worked out anew on each call from root_ and serviceId_,
// so a change of the service id redirects the calls after it and moves no existing object.
class FolderStorage : public QzObject<ICloudStorage2> {
 public:
  explicit FolderStorage(fs::path root) : root_(std::move(root)) {}

  HRESULT QueryOther(REFIID iid, void** out) override {
    // The class is declared with ICloudStorage2, so a request for its base ICloudStorage is
    // answered here. CreateStore relies on this for the pointer it hands out.
    if (iid != IID_ICloudStorage) return QzObject::QueryOther(iid, out);
    *out = static_cast<ICloudStorage*>(this);
    AddRef();
    return S_OK;
  }

  HRESULT get_Provider(BSTR* provider) override { return Text(kFolderStorageProvider, provider); }
  HRESULT get_PathSeparator(BSTR* separator) override { return Text(L"/", separator); }
  HRESULT ObjectExists(BSTR name, VARIANT_BOOL* exists) override {
    if (!exists) return E_POINTER;
    fs::path path;
    if (HRESULT hr = ObjectPath(name, &path); FAILED(hr)) return hr;
    std::error_code ec;
    *exists = fs::is_regular_file(path, ec) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT WriteObject(BSTR name, SAFEARRAY* bytes) override {
    fs::path path;
    if (HRESULT hr = ObjectPath(name, &path); FAILED(hr)) return hr;
    if (!bytes || SafeArrayGetDim(bytes) != 1) return Refuse(IID_ICloudStorage, L"The object's bytes are no vector.");
    VARTYPE type = VT_EMPTY;
    LONG lower = 0, upper = -1;
    // Checking the element type matters because the data is used as raw bytes below; an array of
    // wider elements would be stored with the wrong length.
    if (FAILED(SafeArrayGetVartype(bytes, &type)) || type != VT_UI1 || FAILED(SafeArrayGetLBound(bytes, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(bytes, 1, &upper)))
      return Refuse(IID_ICloudStorage, L"The object's bytes are no vector of bytes.");
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(bytes, &data))) return E_FAIL;
    // Both bounds are inclusive: 0 to 9 gives 10 bytes, and an empty vector, 0 to -1, gives 0 and
    // stores an empty object.
    HRESULT hr = Store(path, static_cast<const char*>(data), static_cast<size_t>(upper - lower + 1));
    // The data lock is released whether or not the write worked, which is why the result is kept
    // in hr first.
    SafeArrayUnaccessData(bytes);
    return hr;
  }
  HRESULT ReadObject(BSTR name, SAFEARRAY** bytes) override {
    if (!bytes) return E_POINTER;
    *bytes = nullptr;
    fs::path path;
    if (HRESULT hr = ObjectPath(name, &path); FAILED(hr)) return hr;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Refuse(IID_ICloudStorage, L"The store holds no object " + std::wstring(name) + L".");
    const std::vector<char> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return E_FAIL;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(content.size()));
    if (!array) return E_OUTOFMEMORY;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
      // The array has not been handed out yet, so it is freed here and the caller keeps the null
      // set at the start.
      SafeArrayDestroy(array);
      return E_FAIL;
    }
    std::copy(content.begin(), content.end(), static_cast<char*>(data));
    SafeArrayUnaccessData(array);
    *bytes = array;
    return S_OK;
  }
  HRESULT DeleteObject(BSTR name) override {
    fs::path path;
    if (HRESULT hr = ObjectPath(name, &path); FAILED(hr)) return hr;
    std::error_code ec;
    if (!fs::remove(path, ec)) return Refuse(IID_ICloudStorage, L"The store holds no object " + std::wstring(name) + L".");
    return S_OK;
  }
  HRESULT put_ServiceId(BSTR serviceId) override {
    const std::wstring id = serviceId ? serviceId : L"";
    // The id becomes a folder below the root and so has to pass the same check as object names.
    // Null or empty goes back to the root itself; a refused id leaves the previous one in force.
    if (!id.empty() && !IsSafeName(id)) return Refuse(IID_ICloudStorage, L"The service id is no plain name.");
    serviceId_ = id;
    return S_OK;
  }
  HRESULT get_ServiceId(BSTR* serviceId) override { return Text(serviceId_.c_str(), serviceId); }
  HRESULT UploadFile(BSTR path, BSTR name) override {
    fs::path target;
    if (HRESULT hr = ObjectPath(name, &target); FAILED(hr)) return hr;
    std::ifstream in(PathOf(path ? path : L""), std::ios::binary);
    // A null path was opened as an empty one, which fails, so both cases end here before anything
    // is written.
    if (!path || !in) return Refuse(IID_ICloudStorage2, L"The file to upload cannot be read.");
    const std::vector<char> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return E_FAIL;
    return Store(target, content.data(), content.size());
  }

 private:
  static HRESULT Text(const wchar_t* text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocString(text);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT ObjectPath(BSTR name, fs::path* path) const {
    // Taking the length from the BSTR keeps embedded nulls in the text, where IsSafeName can find
    // them; a plain copy would stop at the first.
    const std::wstring text = name ? std::wstring(name, SysStringLen(name)) : L"";
    if (!IsSafeName(text)) return Refuse(IID_ICloudStorage, L"The object name is no relative name inside the store.");
    *path = serviceId_.empty() ? root_ / PathOf(text) : root_ / PathOf(serviceId_) / PathOf(text);
    return S_OK;
  }
  // Written to a neighbour first and renamed, so a reader never sees half an object.
  static HRESULT Store(const fs::path& path, const char* data, size_t size) {
    std::error_code ec;
    // create_directories returns false for a folder that already exists, so success is judged by
    // the error code and not by the result.
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Refuse(IID_ICloudStorage, L"The store's folder cannot be written.");
    fs::path temporary = path;
    // The neighbour lies in the same folder, so the rename stays within one file system and can
    // replace an older object in one step.
    temporary += ".partial";
    {
      // The inner block closes the stream before the rename. The flush belongs to the test because
      // write may only fill the buffer, and a full disk would then show up too late.
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      if (!out || !out.write(data, static_cast<std::streamsize>(size)) || !out.flush()) {
        fs::remove(temporary, ec);
        return Refuse(IID_ICloudStorage, L"The object cannot be written.");
      }
    }
    fs::rename(temporary, path, ec);
    if (ec) {
      fs::remove(temporary, ec);
      return Refuse(IID_ICloudStorage, L"The object cannot be written.");
    }
    return S_OK;
  }

  const fs::path root_;
  std::wstring serviceId_;
};

// Creates stores from a JSON description shaped like {"provider": ..., "info": {"path": ...}}. The
// checks run from provider to folder, and each failure leaves the caller's pointer null.
class StorageFactory : public QzObject<IStorageFactory> {
 public:
  HRESULT SupportsProvider(BSTR provider, VARIANT_BOOL* supported) override {
    if (!supported) return E_POINTER;
    *supported = provider && String(provider).EqualsNoCase(kFolderStorageProvider) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_Providers(BSTR* providers) override {
    if (!providers) return E_POINTER;
    *providers = SysAllocString(kFolderStorageProvider);
    return *providers ? S_OK : E_OUTOFMEMORY;
  }
  // The settings are never put into a message: they may hold keys.
  HRESULT CreateStore(IJSONObject* description, ICloudStorage** store) override {
    if (!store) return E_POINTER;
    *store = nullptr;
    if (!description) return E_POINTER;
    BString provider, path;
    ComPtr<IJSONObject> info;
    VARIANT_BOOL found = VARIANT_FALSE, supported = VARIANT_FALSE;
    if (FAILED(description->GetString(BString(L"provider"), provider.Out(), &found)) || !found)
      return Refuse(IID_IStorageFactory, L"The store description names no provider.");
    // The result needs no check: the pointer passed is not null, and a null provider simply reads
    // as unsupported.
    SupportsProvider(provider, &supported);
    if (!supported)
      return Refuse(IID_IStorageFactory, L"The storage provider " + provider.str() + L" is not available; only " +
                                             kFolderStorageProvider + L" stores can be created.");
    if (FAILED(description->GetChild(BString(L"info"), &info, &found)) || !found || !info ||
        FAILED(info->GetString(BString(L"path"), path.Out(), &found)) || !found)
      return Refuse(IID_IStorageFactory, L"The store's info names no folder.");
    const fs::path root = PathOf(path.str());
    std::error_code ec;
    // A relative folder would depend on the working directory of the process. The folder must
    // exist beforehand; a mistyped path is refused and not created.
    if (!root.is_absolute() || !fs::is_directory(root, ec))
      return Refuse(IID_IStorageFactory, L"The store's folder is no existing absolute folder.");
    ComPtr<ICloudStorage2> made = QzMakeObject<FolderStorage, ICloudStorage2>(root.lexically_normal());
    if (!made) return E_OUTOFMEMORY;
    // The query adds the caller's reference, while made drops its own at the end of the function.
    return made->QueryInterface(IID_ICloudStorage, reinterpret_cast<void**>(store));
  }
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

const QzClassRegistrar registrar(CLSID_StorageFactory, L"StorageFactory", QzCreateObjectOf<StorageFactory>);

}  // namespace
