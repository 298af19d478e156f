// The PVQ workspace factory with its connection pool and connection sharing, the factory
// of a connection kind without data sources, and the sharing default.
#include "Tabulon/ConnectionFileWorkspace.h"

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Formix/ErrorReport.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/QzObject.h>

#include "GdalData.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// A connection file names one database; anything larger is no connection file.
constexpr std::streamoff kMaxConnectionFileBytes = 64 * 1024;

HRESULT Fail(HRESULT hr, const std::wstring& m) {
  return formix::ReportError(hr, IID_IWorkspaceFactory, m, L"Tabulon");
}

// The process's connections to databases named by connection files.
class ConnectionRegistry {
 public:
  static ConnectionRegistry& Instance() {
    static ConnectionRegistry registry;
    return registry;
  }

  HRESULT Open(const std::string& database, std::shared_ptr<GdalSource>* out) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::time_t now = std::time(nullptr);
    Settle(now);
    if (auto it = kept_.find(database); it != kept_.end()) {
      it->second.lastUsed = now;
      *out = it->second.source;
      return S_OK;
    }
    HRESULT hr = OpenGeoPackageSource(database, out);
    if (FAILED(hr)) return hr;
    (*out)->schemaLockable = true;
    (*out)->takesSchemaLocks = schemaLocking_;
    ++opened_;
    made_.push_back(*out);
    if (Sharing() || poolSize_ > 0) kept_[database] = Kept{*out, now};
    Settle(now);
    return S_OK;
  }

  void Hold() {
    std::lock_guard<std::mutex> guard(lock_);
    ++holders_;
  }
  // False when nothing held sharing.
  bool LetGo() {
    std::lock_guard<std::mutex> guard(lock_);
    if (holders_ == 0) return false;
    --holders_;
    Settle(std::time(nullptr));
    return true;
  }
  // Closes what the pool does not keep unless another holder still shares.
  void ReleaseShared() {
    std::lock_guard<std::mutex> guard(lock_);
    const bool others = holders_ > 1 || sharedByDefault_;
    if (!others) Settle(std::time(nullptr), true);
  }
  bool SetDefault(bool on) {
    std::lock_guard<std::mutex> guard(lock_);
    const bool changed = sharedByDefault_ != on;
    sharedByDefault_ = on;
    Settle(std::time(nullptr));
    return changed;
  }
  void SetPool(long timeout, long size) {
    std::lock_guard<std::mutex> guard(lock_);
    poolTimeout_ = timeout;
    poolSize_ = size;
    Settle(std::time(nullptr));
  }
  // Applies to the connections open now too: tables opened from then on follow it.
  void SetSchemaLocking(bool on) {
    std::lock_guard<std::mutex> guard(lock_);
    schemaLocking_ = on;
    for (const std::weak_ptr<GdalSource>& made : made_)
      if (std::shared_ptr<GdalSource> source = made.lock()) source->takesSchemaLocks = on;
  }
  bool SchemaLocking() {
    std::lock_guard<std::mutex> guard(lock_);
    return schemaLocking_;
  }
  HRESULT PushIdentity(std::wstring name) {
    std::lock_guard<std::mutex> guard(lock_);
    identities_.push_back(std::move(name));
    return S_OK;
  }
  bool PopIdentity() {
    std::lock_guard<std::mutex> guard(lock_);
    if (identities_.empty()) return false;
    identities_.pop_back();
    return true;
  }
  bool Identity(std::wstring* name) {
    std::lock_guard<std::mutex> guard(lock_);
    if (identities_.empty()) return false;
    *name = identities_.back();
    return true;
  }
  void Counts(LONG* opened, LONG* open) {
    std::lock_guard<std::mutex> guard(lock_);
    size_t alive = 0;
    for (auto it = made_.begin(); it != made_.end();) {
      if (it->expired()) {
        it = made_.erase(it);
      } else {
        ++alive;
        ++it;
      }
    }
    *opened = static_cast<LONG>(opened_);
    *open = static_cast<LONG>(alive);
  }

 private:
  struct Kept {
    std::shared_ptr<GdalSource> source;
    std::time_t lastUsed = 0;
  };

  bool Sharing() const { return holders_ > 0 || sharedByDefault_; }

  // Without sharing only the pool keeps connections: none unused for its time-out, at most
  // its size, the least recently used closed first.
  void Settle(std::time_t now, bool force = false) {
    if (Sharing() && !force) return;
    for (auto it = kept_.begin(); it != kept_.end();) {
      if (poolSize_ == 0 || now - it->second.lastUsed >= poolTimeout_) it = kept_.erase(it);
      else ++it;
    }
    while (kept_.size() > static_cast<size_t>(poolSize_)) {
      auto oldest = kept_.begin();
      for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (it->second.lastUsed < oldest->second.lastUsed) oldest = it;
      kept_.erase(oldest);
    }
  }

  std::mutex lock_;
  std::map<std::string, Kept> kept_;
  std::vector<std::weak_ptr<GdalSource>> made_;
  std::vector<std::wstring> identities_;
  bool schemaLocking_ = true;
  long holders_ = 0;
  bool sharedByDefault_ = false;
  long poolSize_ = 0;
  long poolTimeout_ = 300;
  long opened_ = 0;
};

// The database a connection file names, made absolute; empty with error info otherwise.
HRESULT ReadConnectionFile(const std::wstring& path, std::string* database) {
  const fs::path file(path);
  if (file.extension() != ".pvq") return Fail(E_INVALIDARG, L"\"" + path + L"\" is not a connection file (.pvq).");
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail(E_INVALIDARG, L"The connection file \"" + path + L"\" cannot be read.");
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxConnectionFileBytes)
    return Fail(E_INVALIDARG, L"The connection file \"" + path + L"\" is too large.");
  in.seekg(0);
  std::string text(static_cast<size_t>(size), '\0');
  if (size > 0 && !in.read(text.data(), size))
    return Fail(E_INVALIDARG, L"The connection file \"" + path + L"\" cannot be read.");
  rapidjson::Document doc;
  if (!QzParseJSONDocument<rapidjson::kParseDefaultFlags | rapidjson::kParseValidateEncodingFlag>(text, &doc).Ok() ||
      !doc.IsObject() || !doc.HasMember("database") || !doc["database"].IsString() ||
      doc["database"].GetStringLength() == 0)
    return Fail(E_INVALIDARG, L"The connection file \"" + path + L"\" names no database.");
  fs::path named(std::string(doc["database"].GetString(), doc["database"].GetStringLength()));
  if (named.is_relative()) named = file.parent_path() / named;
  if (named.extension() != ".gpkg")
    return Fail(E_INVALIDARG, L"The connection file \"" + path + L"\" names no GeoPackage database.");
  std::error_code ec;
  const fs::path full = fs::weakly_canonical(named, ec);
  *database = ec ? named.lexically_normal().string() : full.string();
  return S_OK;
}

class PvqWorkspaceFactory final : public QzObject<IWorkspaceFactory, IWorkspaceFactoryControl, IConnectionPooling,
                                                  IConnectionStatistics, IConnectionIdentity, ISchemaLockSetting,
                                                  IRequestFinisher> {
 public:
  HRESULT OpenFromFile(BSTR path, IWorkspace** workspace) override {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    std::string database;
    HRESULT hr = ReadConnectionFile(BString(path).str(), &database);
    if (FAILED(hr)) return hr;
    std::shared_ptr<GdalSource> source;
    if (FAILED(hr = ConnectionRegistry::Instance().Open(database, &source))) return hr;
    return CreateGeoPackageWorkspace(std::move(source), workspace);
  }
  HRESULT Create(BSTR, BSTR, BSTR* path) override {
    if (!path) return E_POINTER;
    *path = nullptr;
    return Fail(E_NOTIMPL, L"Connection files are written by the administrator, not by the factory.");
  }
  HRESULT IsWorkspace(BSTR path, VARIANT_BOOL* is) override {
    if (!is) return E_POINTER;
    ComPtr<IWorkspace> workspace;
    *is = SUCCEEDED(OpenFromFile(path, workspace.GetAddressOf())) ? VARIANT_TRUE : VARIANT_FALSE;
    SetErrorInfo(0, nullptr);
    return S_OK;
  }

  HRESULT Begin() override {
    ConnectionRegistry::Instance().Hold();
    tookEffect_ = true;
    return S_OK;
  }
  HRESULT End() override { return ConnectionRegistry::Instance().LetGo() ? S_OK : S_FALSE; }
  HRESULT ReleaseShared() override {
    ConnectionRegistry::Instance().ReleaseShared();
    return S_OK;
  }
  HRESULT get_TookEffect(VARIANT_BOOL* tookEffect) override {
    if (!tookEffect) return E_POINTER;
    *tookEffect = tookEffect_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  HRESULT SetPool(LONG timeoutSeconds, LONG size) override {
    if (timeoutSeconds < 0 || size < 0)
      return Fail(E_INVALIDARG, L"A connection pool needs a size and a time-out of 0 or more.");
    ConnectionRegistry::Instance().SetPool(timeoutSeconds, size);
    return S_OK;
  }
  HRESULT GetConnectionCounts(LONG* opened, LONG* open) override {
    if (!opened || !open) return E_POINTER;
    ConnectionRegistry::Instance().Counts(opened, open);
    return S_OK;
  }

  HRESULT get_SchemaLocking(VARIANT_BOOL* on) override {
    if (!on) return E_POINTER;
    *on = ConnectionRegistry::Instance().SchemaLocking() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT EnableSchemaLocking() override {
    ConnectionRegistry::Instance().SetSchemaLocking(true);
    return S_OK;
  }
  HRESULT DisableSchemaLocking() override {
    ConnectionRegistry::Instance().SetSchemaLocking(false);
    return S_OK;
  }

  HRESULT PushIdentity(BSTR name, LONG kind, LONG flags, IUnknown* token) override {
    const std::wstring text = BString(name).str();
    if (text.empty()) return Fail(E_INVALIDARG, L"A database identity needs a name.");
    if (kind != 0 || flags != 0 || token)
      return Fail(E_INVALIDARG, L"Database identities are pushed by name only.");
    return ConnectionRegistry::Instance().PushIdentity(text);
  }
  HRESULT PopIdentity() override {
    return ConnectionRegistry::Instance().PopIdentity() ? S_OK
                                                        : Fail(E_UNEXPECTED, L"No database identity is pushed.");
  }
  HRESULT get_Identity(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    std::wstring text;
    if (!ConnectionRegistry::Instance().Identity(&text)) return S_FALSE;
    *name = SysAllocString(text.c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT get_Finished(VARIANT_BOOL* finished) override {
    if (!finished) return E_POINTER;
    *finished = finished_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Finish() override {
    if (finished_) return S_OK;
    finished_ = true;
    ConnectionRegistry::Instance().ReleaseShared();
    return S_OK;
  }
  HRESULT put_Switch(VARIANT_BOOL on) override {
    if (on != VARIANT_FALSE) {
      ConnectionRegistry::Instance().Hold();
      return S_OK;
    }
    return ConnectionRegistry::Instance().LetGo() ? S_OK : S_FALSE;
  }

 private:
  std::atomic<bool> tookEffect_ = false;
  bool finished_ = false;
};

class UnavailableConnectionFactory final : public QzObject<IWorkspaceFactory, IWorkspaceFactoryControl, ISchemaLockSetting> {
 public:
  HRESULT get_SchemaLocking(VARIANT_BOOL* on) override {
    if (!on) return E_POINTER;
    *on = Locking() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT EnableSchemaLocking() override {
    Locking() = true;
    return S_OK;
  }
  HRESULT DisableSchemaLocking() override {
    Locking() = false;
    return S_OK;
  }
  HRESULT OpenFromFile(BSTR path, IWorkspace** workspace) override {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    return Fail(E_FAIL, L"This platform has no data source for the connection \"" + BString(path).str() + L"\".");
  }
  HRESULT Create(BSTR, BSTR, BSTR* path) override {
    if (!path) return E_POINTER;
    *path = nullptr;
    return Fail(E_FAIL, L"This platform has no data source for this connection kind.");
  }
  HRESULT IsWorkspace(BSTR, VARIANT_BOOL* is) override {
    if (!is) return E_POINTER;
    *is = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Begin() override { return S_FALSE; }
  HRESULT End() override { return S_FALSE; }
  HRESULT ReleaseShared() override { return S_FALSE; }
  HRESULT get_TookEffect(VARIANT_BOOL* tookEffect) override {
    if (!tookEffect) return E_POINTER;
    *tookEffect = VARIANT_FALSE;
    return S_OK;
  }

 private:
  static std::atomic<bool>& Locking() {
    static std::atomic<bool> on{true};
    return on;
  }
};

class ConnectionSharingDefault final : public QzObject<IConnectionSharingDefault> {
 public:
  HRESULT put_SharedByDefault(VARIANT_BOOL on) override {
    return ConnectionRegistry::Instance().SetDefault(on != VARIANT_FALSE) ? S_OK : S_FALSE;
  }
};

const QzClassRegistrar kPvq(CLSID_PvqWorkspaceFactory, L"PvqWorkspaceFactory", &QzCreateObjectOf<PvqWorkspaceFactory>);
const QzClassRegistrar kSwitchedPvq(CLSID_SwitchedPvqWorkspaceFactory, L"PvqWorkspaceFactory",
                                    &QzCreateObjectOf<PvqWorkspaceFactory>);
const QzClassRegistrar kUnavailable(CLSID_UnavailableConnectionFactory, L"UnavailableConnectionFactory",
                                    &QzCreateObjectOf<UnavailableConnectionFactory>);
const QzClassRegistrar kSharingDefault(CLSID_ConnectionSharingDefault, L"ConnectionSharingDefault",
                                       &QzCreateObjectOf<ConnectionSharingDefault>);

}  // namespace
}  // namespace tabulon
