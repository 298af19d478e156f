// Workspaces on GDAL (GeoPackage files, shapefile folders, in-memory datasets) and their
// factories.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/SqliteFileStamp.h>
#include <Qzbase/SqliteSchemaNames.h>
#include <Qzbase/Variant.h>
#include <Formix/ErrorReport.h>
#include <Formix/OgrBridge.h>

#include "DomainsInternal.h"
#include "FieldsInternal.h"
#include "GdalData.h"
#include "SchemaLocks.h"
#include "RuleClassesInternal.h"
#include "TableExtras.h"
#include "Tabulon/Archives.h"
#include "Tabulon/Versions.h"
#include "Tabulon/ClassIds.h"
#include "Tabulon/RuleClasses.h"
#include "Tabulon/SQLSyntax.h"
#include <Qzbase/GdalDrivers.h>

namespace tabulon {

namespace {

// Read-only GeoPackage handles of sources that are gone, for the next source on the same
// file: an open reads the whole schema, and a map's load, its data checks and its first
// draw each open the file. A handle is kept only while the file is as it was before the
// handle was opened; its layers are cleared of filters when it is kept.
constexpr size_t kMaxIdleHandles = 4;

// Owned by the pool while it waits. The stamp was taken before the dataset was opened, so it is
// compared with a fresh stamp of the path before the handle is given out again.
struct IdleHandle {
  std::string path;
  SqliteFileStamp stamp;
  std::unique_ptr<GDALDataset> dataset;
};

// A read-only GeoPackage handle while it is open: the file as it was before it was opened,
// and the layers cursors narrowed (filters, columns left out), the only ones cleared when
// the handle is kept: clearing a layer makes GDAL read its definition.
struct OpenHandle {
  // A fresh entry starts with no narrowed layers, because a handle from the idle list was cleared
  // before it went in and a newly opened one has no filters yet.
  SqliteFileStamp stamp;
  std::vector<std::string> narrowed;
};

// The lock guards both containers. TakeIdleHandle moves a handle from the idle list, which owns
// it, into the table of open handles, which only knows its address; KeepIdleHandle moves it back.
// Code here closes datasets and stamps files outside the lock where it can, so that one source's
// file access does not hold up the others.
struct HandlePool {
  std::mutex lock;
  std::deque<IdleHandle> idle;                                  // oldest first
  std::unordered_map<const GDALDataset*, OpenHandle> openedAt;  // read-only GeoPackage handles open
};

HandlePool& Handles() {
  static HandlePool* pool = new HandlePool;  // outlives every source, those freed at exit too
  return *pool;
}

// Goes by the driver that really opened the dataset, not by the path's extension. A failed open,
// passed as null, answers false.
bool IsGeoPackageHandle(GDALDataset* ds) {
  const GDALDriver* driver = ds ? ds->GetDriver() : nullptr;
  return driver && EQUAL(driver->GetDescription(), "GPKG");
}

// An idle handle of `path` as it is now; null when there is none.
GDALDataset* TakeIdleHandle(const std::string& path, const SqliteFileStamp& now) {
  HandlePool& pool = Handles();
  // Declared outside the locked block so that outdated datasets are closed after the lock is
  // released.
  std::vector<std::unique_ptr<GDALDataset>> stale;
  GDALDataset* found = nullptr;
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    for (auto it = pool.idle.begin(); it != pool.idle.end();) {
      if (it->path != path) {
        ++it;
      } else if (!(it->stamp == now)) {
        // The file has changed since this handle was opened, so its schema may be out of date. It
        // can never match again and leaves the pool now.
        stale.push_back(std::move(it->dataset));
        it = pool.idle.erase(it);
      } else if (!found) {
        // Ownership passes to the caller as a raw pointer. The entry made next carries the stamp
        // on, and without it KeepIdleHandle would close the handle instead of keeping it a second
        // time.
        found = it->dataset.release();
        pool.openedAt[found] = OpenHandle{now, {}};
        it = pool.idle.erase(it);
      } else {
        // Further matching handles stay for other callers. The loop still runs to the end so that
        // outdated handles of this path behind the match are removed too.
        ++it;
      }
    }
  }
  return found;
}

// Clears the filters and left-out columns of the layers named.
void ClearLayers(GDALDataset* ds, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    OGRLayer* layer = ds->GetLayerByName(name.c_str());
    // A layer that can no longer be found by name has nothing to clear, so it is passed over.
    if (!layer) continue;
    layer->SetAttributeFilter(nullptr);
    layer->SetSpatialFilter(nullptr);
    layer->SetIgnoredFields(nullptr);
    layer->ResetReading();
  }
}

// Clears the layers cursors narrowed on the open handle `ds`, which stays open.
void ClearNarrowedLayers(GDALDataset* ds) {
  std::vector<std::string> narrowed;
  {
    // The list is swapped out under the lock and the layers are cleared after it. The handle keeps
    // its entry, now with an empty list, so that later narrowing is noted afresh.
    HandlePool& pool = Handles();
    std::lock_guard<std::mutex> guard(pool.lock);
    auto it = pool.openedAt.find(ds);
    if (it != pool.openedAt.end()) narrowed.swap(it->second.narrowed);
  }
  ClearLayers(ds, narrowed);
}

// Takes ownership in every case: the dataset either joins the idle list or is closed when this
// returns. Only handles with an entry in the open table can be kept, so shapefile, in-memory and
// update handles are simply closed here.
void KeepIdleHandle(const std::string& path, std::unique_ptr<GDALDataset> ds) {
  if (!ds) return;
  HandlePool& pool = Handles();
  std::optional<SqliteFileStamp> then;
  std::vector<std::string> narrowed;
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    auto it = pool.openedAt.find(ds.get());
    if (it != pool.openedAt.end()) {
      then = it->second.stamp;
      narrowed = std::move(it->second.narrowed);
      // The entry goes whether or not the handle is kept, since after this call the address is
      // either idle or free for another dataset to use.
      pool.openedAt.erase(it);
    }
  }
  // The file is stamped again and compared with the stamp from before the open. If it was A at
  // opening and something wrote to it meanwhile, it is now B, the two differ, and the handle is
  // closed rather than offered to a later source.
  const std::optional<SqliteFileStamp> now = then ? SqliteFileStampOf(path) : std::nullopt;
  if (!now || !(*now == *then)) return;
  ClearLayers(ds.get(), narrowed);
  // Declared before the guard, so it is destroyed after it: the dataset pushed out is closed once
  // the lock is free.
  std::unique_ptr<GDALDataset> dropped;
  std::lock_guard<std::mutex> guard(pool.lock);
  pool.idle.push_back(IdleHandle{path, *now, std::move(ds)});
  // With four handles idle, a fifth makes the size five and the one at the front, which has waited
  // longest, is dropped. One removal is enough because each call adds one handle.
  if (pool.idle.size() > kMaxIdleHandles) {
    dropped = std::move(pool.idle.front().dataset);
    pool.idle.pop_front();
  }
}

// Keeps the names of the tables and views of the GeoPackage `ds` just opened (its schema
// is read already, so asking costs little) for other readers of the file as it was.
void KeepSchemaNames(GDALDataset* ds, const std::string& path, const SqliteFileStamp& before) {
  // Names already kept for this same state of the file need not be read again.
  if (FindSqliteSchemaNames(before)) return;
  SqliteSchemaNames kept;
  CPLPushErrorHandler(CPLQuietErrorHandler);
  OGRLayer* rows = ds->ExecuteSQL(
      "SELECT name, (SELECT application_id FROM pragma_application_id) FROM sqlite_master WHERE type IN ('table', 'view')",
      nullptr, nullptr);
  CPLPopErrorHandler();
  if (!rows) return;
  // Any surprise in the result, such as another column count or a null cell, rejects the whole
  // list. A partial list would make other readers believe that a table does not exist.
  bool read = rows->GetLayerDefn()->GetFieldCount() == 2;
  for (auto& f : *rows) {
    if (!read || !f->IsFieldSetAndNotNull(0) || !f->IsFieldSetAndNotNull(1)) {
      read = false;
      break;
    }
    kept.names.emplace_back(f->GetFieldAsString(0));
    kept.applicationId = f->GetFieldAsInteger64(1);
  }
  // The result set belongs to the dataset and has to be given back on the failure path as well,
  // which is why the loop breaks instead of returning.
  ds->ReleaseResultSet(rows);
  // The stamp is taken again after the query. If the file changed between the first stamp and now,
  // the names may belong to the newer state and must not be stored under the older one.
  const std::optional<SqliteFileStamp> after = read && !kept.names.empty() ? SqliteFileStampOf(path) : std::nullopt;
  if (after && *after == before) KeepSqliteSchemaNames(before, std::move(kept));
}

// Opens a dataset keeping the process's numeric locale: the SQLite driver's spatial
// extension sets LC_NUMERIC while it loads and never restores it. A read-only GeoPackage
// comes from the idle handles when one is left of the file as it is.
GDALDataset* OpenKeepingLocale(const std::string& path, unsigned flags, const char* const* drivers = nullptr) {
  // The flags must match exactly. An open for update, or with any further flag, neither takes an
  // idle handle nor gets an entry that would let it be kept.
  const bool readOnly = flags == (GDAL_OF_VECTOR | GDAL_OF_READONLY);
  bool gpkgAllowed = !drivers;
  // No driver list means that any driver may open the file, GeoPackage included. With a list that
  // names only the shapefile driver the result stays false, and the file is not stamped at all.
  for (const char* const* d = drivers; d && *d; ++d) gpkgAllowed = gpkgAllowed || EQUAL(*d, "GPKG");
  // Stamped before the open, not after it: a write that lands while GDAL reads the schema then
  // makes the stamps differ later, and the handle is not reused.
  const std::optional<SqliteFileStamp> before = readOnly && gpkgAllowed ? SqliteFileStampOf(path) : std::nullopt;
  if (before)
    if (GDALDataset* idle = TakeIdleHandle(path, *before)) return idle;
  const char* current = std::setlocale(LC_NUMERIC, nullptr);
  // Copied into a string because the text setlocale returns may be overwritten by the next call,
  // and opening the dataset can make such calls.
  const std::string saved = current ? current : "C";
  GDALDataset* ds = GDALDataset::Open(path.c_str(), flags, drivers);
  const char* after = std::setlocale(LC_NUMERIC, nullptr);
  if (!after || saved != after) std::setlocale(LC_NUMERIC, saved.c_str());
  if (!before || !IsGeoPackageHandle(ds)) return ds;
  {
    HandlePool& pool = Handles();
    std::lock_guard<std::mutex> guard(pool.lock);
    // Handles closed elsewhere leave their entry: a later handle at that address records
    // its own before it can be kept, and the table is cleared when it grows large.
    if (pool.openedAt.size() > 4096) pool.openedAt.clear();
    // Overwrites whatever entry an earlier dataset at the same address left behind, including its
    // stamp and its narrowed layers.
    pool.openedAt[ds] = OpenHandle{*before, {}};
  }
  KeepSchemaNames(ds, path, *before);
  return ds;
}

}  // namespace

// To be called when a filter or a set of ignored fields is put on a layer, so that the handle can
// be cleared before another user gets it. Handles without an entry, such as those open for update,
// are ignored. A layer narrowed repeatedly is listed once.
void NoteNarrowedLayer(GDALDataset* ds, OGRLayer* layer) {
  if (!ds || !layer) return;
  HandlePool& pool = Handles();
  std::lock_guard<std::mutex> guard(pool.lock);
  auto it = pool.openedAt.find(ds);
  if (it == pool.openedAt.end()) return;
  std::vector<std::string>& narrowed = it->second.narrowed;
  const char* name = layer->GetName();
  if (std::find(narrowed.begin(), narrowed.end(), name) == narrowed.end()) narrowed.emplace_back(name);
}

// Idle read-only handles kept per source: enough for the requests drawing at once.
constexpr size_t kMaxIdleReaders = 4;

// Hands the dataset back when a reader is done. A lent main handle first tries to return to its
// place; failing that, it is treated like any other reader. A lease without a dataset, as for an
// in-memory source, has nothing to return.
ReaderLease::~ReaderLease() {
  if (!dataset_) return;
  // Runs before readersLock_ is taken below, because TakeBackMain locks that mutex itself and a
  // std::mutex cannot be locked twice by one thread.
  if (main_ && source_->TakeBackMain(this)) return;
  std::unique_ptr<GDALDataset> stale;
  {
    std::lock_guard<std::mutex> guard(source_->readersLock_);
    // A handle leased before the last change of the source may hold old content. If it was leased
    // in generation 3 and the source is now at 4, it is closed, even when there is room among the
    // idle readers.
    if (generation_ == source_->generation_ && source_->idleReaders_.size() < kMaxIdleReaders)
      source_->idleReaders_.push_back(std::move(dataset_));
    else
      stale = std::move(dataset_);
  }
}

// Passes the read-only handles on to the process-wide pool, where the next source on the same file
// can find them. An in-memory dataset has no file to be opened from again, so it just goes with
// its source.
GdalSource::~GdalSource() {
  if (memory) return;
  std::vector<std::unique_ptr<GDALDataset>> readers;
  {
    std::lock_guard<std::mutex> guard(readersLock_);
    readers.swap(idleReaders_);
  }
  for (std::unique_ptr<GDALDataset>& reader : readers) KeepIdleHandle(path, std::move(reader));
  // A main handle open for update is closed with the source. One that is null is ignored by
  // KeepIdleHandle.
  if (!update) KeepIdleHandle(path, std::move(dataset.held_));
}

// Replaces the main dataset and closes the previous one, if it is still here. Resetting the lent
// mark matters: a lease still out with the old handle can then no longer put it back over the new
// one. The driver is noted now so that GeoPackage() can be answered while the dataset is lent out.
MainHandle& MainHandle::operator=(std::unique_ptr<GDALDataset> ds) {
  held_ = std::move(ds);
  lent_ = false;
  geoPackage_ = held_ && EQUAL(held_->GetDriverName(), "GPKG");
  return *this;
}

// Returns the main dataset, getting a substitute when the original is out with a reader. The
// substitute becomes the main handle for good; the lent one finds the mark cleared on its return
// and goes to the idle readers instead.
GDALDataset* MainHandle::get() {
  if (held_ || !lent_) return held_.get();
  lent_ = false;
  // An idle handle of the source serves, cleared of what its cursors narrowed; else the
  // file is opened again.
  {
    std::lock_guard<std::mutex> guard(owner_.readersLock_);
    if (!owner_.idleReaders_.empty()) {
      held_ = std::move(owner_.idleReaders_.back());
      owner_.idleReaders_.pop_back();
    }
  }
  if (held_) {
    // The last reader may have left filters or ignored fields on this handle. Users of the main
    // handle expect whole layers, so they are cleared first.
    ClearNarrowedLayers(held_.get());
    return held_.get();
  }
  const char* drivers[] = {VectorDriverFor("gpkg"), nullptr};
  CPLPushErrorHandler(CPLQuietErrorHandler);
  held_.reset(drivers[0] ? OpenKeepingLocale(owner_.path, GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers) : nullptr);
  CPLPopErrorHandler();
  // A file gone meanwhile leaves a dataset of no layers: each use reports its table missing.
  if (!held_) {
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("Memory");
    held_.reset(memory ? memory->Create(owner_.path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
  }
  return held_.get();
}

// Gives a reader the main handle, which spares opening the file a second time. It is refused when
// the source is being updated, is in memory or wants fresh reads, or when the dataset is not a
// GeoPackage or is already out.
bool GdalSource::LendMain(ReaderLease* lease) {
  // Only tries the lock: if another thread is working on the main dataset, the reader opens its
  // own handle instead of waiting. The mutex is recursive, so a thread that already holds it gets
  // through.
  std::unique_lock<std::recursive_mutex> guard(lock, std::try_to_lock);
  if (!guard.owns_lock() || update || memory || freshReads || !dataset.held_ || !dataset.GeoPackage()) return false;
  lease->dataset_ = std::move(dataset.held_);
  lease->main_ = true;
  dataset.lent_ = true;
  return true;
}

// Puts a lent handle back as the main one. On false the lease still owns the dataset and its
// destructor decides what becomes of it. That happens when the lock is busy, when get() has found
// a substitute meanwhile, or when the source has gone over to updating.
bool GdalSource::TakeBackMain(ReaderLease* lease) {
  std::unique_lock<std::recursive_mutex> guard(lock, std::try_to_lock);
  if (!guard.owns_lock() || !dataset.lent_ || dataset.held_ || update) return false;
  {
    std::lock_guard<std::mutex> readers(readersLock_);
    // After a change the handle may show old content, so it must not become the main handle again.
    if (lease->generation_ != generation_) return false;
  }
  ClearNarrowedLayers(lease->dataset_.get());
  dataset.held_ = std::move(lease->dataset_);
  dataset.lent_ = false;
  return true;
}

// Finds a dataset for one reader, cheapest way first: an idle reader of this source, then the main
// handle, then an open, which may itself be served from the process-wide pool. The lease owns the
// result, and the pointer returned is good for as long as the lease lives. The result can be null
// when the file cannot be opened.
GDALDataset* GdalSource::OpenReader(ReaderLease* lease) {
  // An in-memory dataset exists once, so readers share the main one. The lease stays empty and its
  // destructor does nothing.
  if (memory) return dataset.get();
  // The lease shares ownership of the source, so the source cannot be destroyed before its readers
  // have given their handles back.
  lease->source_ = shared_from_this();
  {
    std::lock_guard<std::mutex> guard(readersLock_);
    // Noted before any handle is chosen or opened. A change that comes during the open raises the
    // source's number, and the handle is then not reused afterwards.
    lease->generation_ = generation_;
    if (!idleReaders_.empty() && !freshReads) {
      lease->dataset_ = std::move(idleReaders_.back());
      idleReaders_.pop_back();
      return lease->dataset_.get();
    }
  }
  if (LendMain(lease)) return lease->dataset_.get();
  lease->dataset_.reset(OpenKeepingLocale(path, GDAL_OF_VECTOR | GDAL_OF_READONLY));
  return lease->dataset_.get();
}

// Marks everything read so far as outdated. Idle readers are dropped at once, readers still leased
// are turned away by their older generation when they come back, and CachedQuery discards its
// answers at its next call.
void GdalSource::Changed() {
  // Declared before the guard so that the datasets are closed after the mutex is released.
  std::vector<std::unique_ptr<GDALDataset>> stale;
  std::lock_guard<std::mutex> guard(readersLock_);
  ++generation_;
  stale.swap(idleReaders_);
}

// Makes the source writable, reopening the file for update the first time. Callers in this file
// that go on to edit hold the source's lock across the call, since it replaces the main dataset
// and pointers to its layers die with it.
HRESULT GdalSource::EnsureUpdate() {
  if (readOnly)
    return formix::ReportError(E_ACCESSDENIED, IID_IWorkspace, L"\"" + ole::FromUtf8(path) + L"\" is read-only.", L"Tabulon");
  // Comes before the early return, so each call outdates the readers even when the source is
  // already open for update. It also closes the idle readers before the file is opened for
  // writing.
  Changed();
  if (update || memory) return S_OK;
  std::unique_ptr<GDALDataset> ds(OpenKeepingLocale(path, GDAL_OF_VECTOR | GDAL_OF_UPDATE));
  if (!ds) return formix::ReportError(E_FAIL, IID_IWorkspace, L"\"" + ole::FromUtf8(path) + L"\" cannot be opened for editing.", L"Tabulon");
  // The old dataset is replaced only after the new one has opened, so a failed open leaves the
  // source readable as before.
  dataset = std::move(ds);
  update = true;
  return S_OK;
}

bool GdalSource::IsGeoPackage() const { return !memory && dataset.GeoPackage(); }

ComPtr<IDomain> GdalSource::Domain(const std::string& name) {
  auto it = domains_.find(name);
  if (it != domains_.end()) return it->second;
  // Reached the first time a name is asked for. A name without a domain is cached as null, so
  // repeated lookups of it do not go back to GDAL.
  const OGRFieldDomain* domain = dataset->GetFieldDomain(name);
  ComPtr<IDomain> result = domain ? DomainFromOgr(*domain) : ComPtr<IDomain>();
  domains_[name] = result;
  return result;
}

// Makes sure the dataset has a domain of this name and gives the name back for the field
// definition to refer to. The output name is set even when the call fails.
bool GdalSource::AddDomain(IDomain* domain, std::string* name) {
  BString n;
  domain->get_Name(&n);
  *name = n.ToUtf8();
  // A domain already stored under the name is taken as it is; its definition is not compared with
  // the one passed in.
  if (Domain(*name)) return true;
  std::unique_ptr<OGRFieldDomain> ogr = DomainToOgr(domain);
  std::string reason;
  if (!ogr || name->empty() || !dataset->AddFieldDomain(std::move(ogr), reason)) return false;
  // Replaces the null that the lookup above has just cached. Without this, Domain() would go on
  // answering that the name does not exist.
  domains_[*name] = domain;
  return true;
}

// Returns each row as text. A null cell becomes an empty string and cannot be told from empty
// text, and a statement that fails gives no rows, just like one that finds none. Errors are kept
// quiet while the statement is executed.
std::vector<std::vector<std::string>> GdalSource::Query(const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  CPLPushErrorHandler(CPLQuietErrorHandler);
  OGRLayer* result = dataset->ExecuteSQL(sql.c_str(), nullptr, nullptr);
  CPLPopErrorHandler();
  if (!result) return rows;
  for (auto& f : *result) {
    std::vector<std::string> row;
    for (int i = 0; i < f->GetFieldCount(); ++i) row.push_back(f->IsFieldSetAndNotNull(i) ? f->GetFieldAsString(i) : "");
    rows.push_back(std::move(row));
  }
  dataset->ReleaseResultSet(result);
  return rows;
}

// Answers repeated statements from memory until the source changes. The reference points into the
// cache: a later call that finds a new generation empties it, so rows needed for longer should be
// copied.
const std::vector<std::vector<std::string>>& GdalSource::CachedQuery(const std::string& sql) {
  unsigned long generation;
  {
    std::lock_guard<std::mutex> guard(readersLock_);
    generation = generation_;
  }
  // Compared at each call, as Changed() does not touch the answers itself. An answer from
  // generation 7 is thus not returned once the source is at 8.
  if (answersGeneration_ != generation) {
    answers_.clear();
    answersGeneration_ = generation;
  }
  auto found = answers_.find(sql);
  if (found == answers_.end()) found = answers_.emplace(sql, Query(sql)).first;
  return found->second;
}

// Makes a quoted SQL string, doubling the quotes inside: O'Neil becomes 'O''Neil', and empty text
// becomes ''. It is meant for values; names of tables and columns are quoted differently.
std::string SqlLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

namespace {

HRESULT Fail(HRESULT hr, const std::wstring& m) { return formix::ReportError(hr, IID_IWorkspace, m, L"Tabulon"); }

enum class Kind { GeoPackage, Shapefile, Memory };

// A COM face on a GdalSource that others may share. The dataset, the current version, the
// historical moment and the fresh-reads switch live in the source, so setting them here affects
// every workspace on it. The kind, the fixed version and the editing flags belong to this object
// alone.
class Workspace final : public QzObject<IWorkspace, IWorkspaceEdit, ISQLSyntax, IWorkspaceExtensionManager,
                                         IDatabaseConnectionInfo, IWorkspaceDatasetDelete, IHistoricalWorkspace,
                                         IVersionedWorkspace, IVersion, IWorkspaceFreshReads> {
 public:
  // `version`: the version its tables always read ("" the default); none follows the
  // source's current version.
  Workspace(std::shared_ptr<GdalSource> source, Kind kind, std::optional<std::string> version = std::nullopt)
      : source_(std::move(source)), kind_(kind), version_(std::move(version)) {}

  HRESULT get_PathName(BSTR* path) override {
    if (!path) return E_POINTER;
    *path = BString(ole::FromUtf8(source_->path)).Detach();
    return S_OK;
  }
  HRESULT get_Type(LONG* type) override {
    if (!type) return E_POINTER;
    *type = kind_ == Kind::Shapefile ? kWorkspaceFileSystem : kWorkspaceLocalDatabase;
    return S_OK;
  }
  HRESULT GetDatasetNames(LONG type, SAFEARRAY** names) override {
    if (!names) return E_POINTER;
    std::vector<std::wstring> found = Names(type);
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(found.size()));
    if (!array) return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(found.size()); ++i) {
      BString b(found[i]);
      // SafeArrayPutElement stores a copy of the string, so the local one can be freed at the end
      // of each round.
      SafeArrayPutElement(array, &i, b.get());
    }
    *names = array;
    return S_OK;
  }
  HRESULT get_NameExists(LONG type, BSTR name, VARIANT_BOOL* exists) override {
    if (!exists) return E_POINTER;
    *exists = VARIANT_FALSE;
    std::string wanted = BString(name).ToUtf8();
    for (const std::wstring& n : Names(type)) {
      // Names are compared without regard to case, and only among datasets of the type asked for:
      // a table's name does not exist when feature classes are asked about.
      if (EQUAL(ole::ToUtf8(n).c_str(), wanted.c_str())) *exists = VARIANT_TRUE;
    }
    return S_OK;
  }
  HRESULT get_WorkspaceFactoryID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = kind_ == Kind::GeoPackage ? CLSID_GeoPackageWorkspaceFactory
             : kind_ == Kind::Shapefile ? CLSID_ShapefileWorkspaceFactory : CLSID_InMemoryWorkspaceFactory;
    return S_OK;
  }
  HRESULT get_DBMSKind(LONG* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_ == Kind::GeoPackage ? kDBMSSQLite : kDBMSFile;
    return S_OK;
  }
  // Extensions by class id: a GeoPackage has the rule extension.
  HRESULT FindExtension(IUID* extensionClass, IUnknown** extension) override {
    if (!extension) return E_POINTER;
    *extension = nullptr;
    Variant value;
    CLSID clsid{};
    if (!extensionClass || FAILED(extensionClass->get_Value(&value)) || value.vt != VT_BSTR ||
        FAILED(CLSIDFromString(value.bstrVal, &clsid)))
      return Fail(E_INVALIDARG, L"The extension class is no class id.");
    // S_FALSE counts as success in COM, so callers have to look at the pointer, which is null
    // here, and not only at the result.
    if (clsid != CLSID_RuleClassExtension) return S_FALSE;
    return CreateRuleClassExtension(source_, this, extension);
  }
  HRESULT GetSpecialCharacter(LONG kind, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (kind < kSQLDelimitedIdentifierPrefix || kind > kSQLStringQuote) return Fail(E_INVALIDARG, L"Unknown SQL character kind " + std::to_wstring(kind) + L".");
    *text = BString(kind == kSQLStringQuote ? L"'" : L"\"").Detach();
    return S_OK;
  }

 private:
  // Sorts layers by their geometry: one with a geometry field is a feature class, one without is a
  // table. Relationship classes are no layers and are added from their own list, so they appear
  // when that type or any type is asked for.
  std::vector<std::wstring> Names(LONG type) {
    std::vector<std::wstring> found;
    {
      std::lock_guard<std::recursive_mutex> guard(source_->lock);
      for (OGRLayer* layer : source_->dataset->GetLayers()) {
        bool spatial = layer->GetLayerDefn()->GetGeomFieldCount() > 0;
        // A relationship table belongs to its relationship class.
        if (!spatial && IsRelationshipTable(*source_, layer->GetName())) continue;
        if (type == kDatasetAny || (type == kDatasetFeatureClass && spatial) || (type == kDatasetTable && !spatial)) {
          found.push_back(ole::FromUtf8(layer->GetName()));
        }
      }
      if (type == kDatasetAny || type == kDatasetRelationshipClass) {
        for (const std::string& name : RelationshipClassNames(*source_)) found.push_back(ole::FromUtf8(name));
      }
    }
    return found;
  }

 public:
  HRESULT OpenTable(BSTR name, ITable** table) override {
    if (!table) return E_POINTER;
    std::string n = BString(name).ToUtf8();
    LONG id = 0;
    {
      std::lock_guard<std::recursive_mutex> guard(source_->lock);
      int count = source_->dataset->GetLayerCount();
      // The loop variable outlives the loop: it holds the index of the match, or the count when
      // there is none. The table created below gets the index plus one, so the first layer has the
      // id 1.
      for (id = 0; id < count; ++id) {
        if (EQUAL(source_->dataset->GetLayer(id)->GetName(), n.c_str())) break;
      }
      if (id == count) {
        *table = nullptr;
        return Fail(E_INVALIDARG, L"The dataset \"" + BString(name).str() + L"\" does not exist in \"" + ole::FromUtf8(source_->path) + L"\".");
      }
    }
    return tabulon::CreateTable(source_, this, n, id + 1, table, version_);
  }
  HRESULT OpenFeatureClass(BSTR name, IFeatureClass** featureClass) override {
    if (!featureClass) return E_POINTER;
    *featureClass = nullptr;
    ComPtr<ITable> table;
    HRESULT hr = OpenTable(name, &table);
    if (FAILED(hr)) return hr;
    // The dataset is opened as a table first and then asked for its type. A plain table is refused
    // with a clear message, and the table object is released when this returns.
    ComPtr<IDataset> ds = table.As<IDataset>();
    LONG type = 0;
    ds->get_Type(&type);
    if (type != kDatasetFeatureClass) return Fail(E_INVALIDARG, L"\"" + BString(name).str() + L"\" is a table, not a feature class.");
    return table->QueryInterface(IID_IFeatureClass, reinterpret_cast<void**>(featureClass));
  }
  HRESULT CreateFeatureClass(BSTR name, IFields* fields, LONG shapeType, ISpatialReference* sr, IFeatureClass** featureClass) override {
    if (!featureClass) return E_POINTER;
    *featureClass = nullptr;
    ComPtr<ITable> table;
    HRESULT hr = Create(name, fields, shapeType, sr, &table);
    if (FAILED(hr)) return hr;
    return table->QueryInterface(IID_IFeatureClass, reinterpret_cast<void**>(featureClass));
  }
  HRESULT CreateTable(BSTR name, IFields* fields, ITable** table) override {
    if (!table) return E_POINTER;
    return Create(name, fields, formix::kGeometryNull, nullptr, table);
  }
  // Describes the handle as it is now, not the file's permissions. A GeoPackage opened through
  // OpenFromFile answers true until an edit has made EnsureUpdate reopen it.
  HRESULT get_IsReadOnly(VARIANT_BOOL* readOnly) override {
    if (!readOnly) return E_POINTER;
    *readOnly = source_->update || source_->memory ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }

  HRESULT put_HistoricalMoment(DATE moment) override {
    // NaN, infinities and negative values are refused; zero is accepted.
    if (!std::isfinite(moment) || moment < 0) return Fail(E_INVALIDARG, L"A historical moment must be a date.");
    source_->historicalMoment = moment;
    return S_OK;
  }
  HRESULT get_HistoricalMoment(DATE* moment) override {
    if (!moment) return E_POINTER;
    *moment = source_->historicalMoment.load();
    return S_OK;
  }
  HRESULT IsArchived(BSTR dataset, VARIANT_BOOL* archived) override {
    if (!archived) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    // An unknown name is no error: the layer is null and the answer is false. The table lookup
    // below gets the name as the layer has it, which may differ in case from the one passed in.
    OGRLayer* layer = source_->dataset ? source_->dataset->GetLayerByName(BString(dataset).ToUtf8().c_str()) : nullptr;
    *archived = layer && !ArchiveTableName(*source_, layer->GetName()).empty() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  // --- IWorkspaceFreshReads
  HRESULT get_FreshReads(VARIANT_BOOL* on) override {
    if (!on) return E_POINTER;
    *on = source_->freshReads ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_FreshReads(VARIANT_BOOL on) override {
    source_->freshReads = on != VARIANT_FALSE;
    return S_OK;
  }

  // --- IVersionedWorkspace
  HRESULT FindVersion(BSTR name, IVersion** version) override {
    if (!version) return E_POINTER;
    *version = nullptr;
    std::string stored;
    HRESULT hr = Resolve(name, &stored);
    if (FAILED(hr)) return hr;
    *version = QzMakeObject<Workspace, IVersion>(source_, kind_, stored).Detach();
    return *version ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_DefaultVersionName(BSTR* name) override {
    if (!name) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    *name = BString(ole::FromUtf8(ReadVersions(*source_).defaultName)).Detach();
    return S_OK;
  }
  HRESULT put_CurrentVersion(BSTR name) override {
    std::string stored;
    // An empty name skips the lookup and stores an empty current version, for which
    // get_CurrentVersion answers with the default version's name.
    HRESULT hr = BString(name).IsEmpty() ? S_OK : Resolve(name, &stored);
    if (FAILED(hr)) return hr;
    source_->SetCurrentVersion(stored);
    return S_OK;
  }
  HRESULT get_CurrentVersion(BSTR* name) override {
    if (!name) return E_POINTER;
    std::string current = source_->CurrentVersion();
    if (current.empty()) return get_DefaultVersionName(name);
    *name = BString(ole::FromUtf8(current)).Detach();
    return S_OK;
  }
  HRESULT IsVersioned(BSTR dataset, VARIANT_BOOL* versioned) override {
    if (!versioned) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    OGRLayer* layer = source_->dataset ? source_->dataset->GetLayerByName(BString(dataset).ToUtf8().c_str()) : nullptr;
    *versioned = layer && !VersionsTableName(*source_, layer->GetName()).empty() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT RefreshVersions() override {
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    source_->ForgetAnswers();
    return S_OK;
  }
  // --- IVersion: the version this object's tables read.
  HRESULT get_VersionName(BSTR* name) override {
    if (!name) return E_POINTER;
    // Three cases: without a fixed version the object follows the source's current one, an empty
    // version stands for the default, and anything else is the name itself.
    if (!version_ || version_->empty()) return version_ ? get_DefaultVersionName(name) : get_CurrentVersion(name);
    *name = BString(ole::FromUtf8(*version_)).Detach();
    return S_OK;
  }

  HRESULT DeleteDataset(BSTR name) override {
    const std::string n = BString(name).ToUtf8();
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    if (editing_) return Fail(E_FAIL, L"A dataset cannot be dropped while the workspace is edited.");
    // Both refusals come before EnsureUpdate, so a drop that is turned down does not reopen the
    // file for writing or outdate its readers.
    if (SchemaLocks::Others(source_->path, n, nullptr) > 0)
      return Fail(E_FAIL, L"The schema of \"" + BString(name).str() + L"\" is locked: the dataset is in use.");
    ChangedOnExit changed{*source_};
    HRESULT hr = source_->EnsureUpdate();
    if (FAILED(hr)) return hr;
    return DropLayer(n) ? S_OK : Fail(E_INVALIDARG, L"The dataset \"" + BString(name).str() + L"\" cannot be dropped.");
  }

  // Makes the source writable and allows edit operations. No transaction starts yet;
  // StartEditOperation opens one for each operation.
  HRESULT StartEditing(VARIANT_BOOL) override {
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    HRESULT hr = source_->EnsureUpdate();
    if (FAILED(hr)) return hr;
    editing_ = true;
    return S_OK;
  }
  HRESULT StopEditing(VARIANT_BOOL saveEdits) override {
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    ChangedOnExit changed{*source_};
    // The argument decides about a transaction that is still open. Operations ended earlier
    // through StopEditOperation were committed then and stay, even when editing stops without
    // saving.
    if (inOperation_) {
      if (saveEdits) {
        source_->dataset->CommitTransaction();
      } else {
        source_->dataset->RollbackTransaction();
      }
      inOperation_ = false;
    }
    editing_ = false;
    source_->dataset->FlushCache();
    return S_OK;
  }
  HRESULT StartEditOperation() override {
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    if (!editing_) return Fail(E_FAIL, L"Start editing before an edit operation.");
    if (inOperation_) return Fail(E_FAIL, L"An edit operation is already open.");
    // Data sources without transactions write each edit at once.
    inOperation_ = source_->dataset->StartTransaction() == OGRERR_NONE;
    operationOpen_ = true;
    return S_OK;
  }
  HRESULT StopEditOperation() override { return EndOperation(true); }
  HRESULT AbortEditOperation() override { return EndOperation(false); }
  HRESULT get_IsBeingEdited(VARIANT_BOOL* editing) override {
    if (!editing) return E_POINTER;
    *editing = editing_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  // Ends the open operation by commit or rollback. The flags are cleared before GDAL is called, so
  // a commit that fails is reported but does not leave the operation marked as open.
  HRESULT EndOperation(bool commit) {
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    ChangedOnExit changed{*source_};
    if (!operationOpen_) return Fail(E_FAIL, L"No edit operation is open.");
    operationOpen_ = false;
    // The operation ran without a transaction, so its edits are already written. Stopping
    // therefore succeeds with nothing left to do, while aborting has to fail because nothing can
    // be taken back.
    if (!inOperation_) return commit ? S_OK : Fail(E_FAIL, L"This data source cannot undo an edit operation.");
    inOperation_ = false;
    OGRErr err = commit ? source_->dataset->CommitTransaction() : source_->dataset->RollbackTransaction();
    return err == OGRERR_NONE ? S_OK : Fail(E_FAIL, L"The edit operation cannot be ended.");
  }

  // Drops the layer named `name` (ignoring case); call with the lock held, open for update.
  bool DropLayer(const std::string& name) {
    GDALDataset* ds = source_->dataset.get();
    for (int i = 0; i < ds->GetLayerCount(); ++i) {
      // Copied because the layer owns its name and is gone after DeleteLayer, while the name is
      // still needed for the maps below.
      const std::string layerName = ds->GetLayer(i)->GetName();
      if (!EQUAL(layerName.c_str(), name.c_str())) continue;
      if (ds->DeleteLayer(i) != OGRERR_NONE) return false;
      // The maps are keyed by layer name. Entries left behind would hand the old id column, next
      // id and row order to a new dataset created under the same name.
      source_->oidNames.erase(layerName);
      source_->nextOids.erase(layerName);
      source_->storedOrder.erase(layerName);
      return true;
    }
    return false;
  }

  // A dataset whose schema cannot be completed is dropped again, so no half-made one stays.
  HRESULT Create(BSTR name, IFields* fields, LONG shapeType, ISpatialReference* sr, ITable** out) {
    *out = nullptr;
    HRESULT hr = CreateLayer(name, fields, shapeType, sr);
    // S_FALSE alone leads to a drop. An ordinary failure may mean that the name was already taken,
    // and dropping then would delete the dataset that was there before.
    if (hr == S_FALSE) {
      ComPtr<IErrorInfo> info;
      // GetErrorInfo takes the error out of the thread. It is put back after the drop, so the
      // caller sees why the creation failed even if dropping reports something of its own.
      GetErrorInfo(0, info.GetAddressOf());
      {
        std::lock_guard<std::recursive_mutex> guard(source_->lock);
        ChangedOnExit changed{*source_};
        DropLayer(BString(name).ToUtf8());
      }
      SetErrorInfo(0, info.get());
      return E_FAIL;
    }
    if (FAILED(hr)) return hr;
    return OpenTable(name, out);
  }

  // Reports a failure that comes after the layer exists. Create turns the S_FALSE into a drop and
  // returns E_FAIL, so callers outside never see it.
  static HRESULT Unfinished(const std::wstring& message) {
    Fail(E_FAIL, message);
    return S_FALSE;
  }
  // S_FALSE (error info set) when the layer was made but its schema failed.
  HRESULT CreateLayer(BSTR name, IFields* fields, LONG shapeType, ISpatialReference* sr) {
    std::string n = BString(name).ToUtf8();
    if (n.empty()) return Fail(E_INVALIDARG, L"A dataset needs a name.");
    OGRwkbGeometryType type;
    switch (shapeType) {
      case formix::kGeometryNull: type = wkbNone; break;
      case formix::kGeometryPoint: type = wkbPoint; break;
      case formix::kGeometryMultipoint: type = wkbMultiPoint; break;
      case formix::kGeometryPolyline: type = wkbMultiLineString; break;
      case formix::kGeometryPolygon: type = wkbMultiPolygon; break;
      default: return Fail(E_INVALIDARG, L"Unsupported shape type " + std::to_wstring(shapeType) + L".");
    }
    std::vector<FieldInfo> infos;
    LONG count = 0;
    if (fields) fields->get_FieldCount(&count);
    // All field definitions are read before the lock is taken and the file opened for writing, so
    // an unreadable field changes nothing in the source.
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IField> f;
      fields->get_Field(i, &f);
      FieldInfo info;
      if (!ReadFieldInfo(f, &info)) return Fail(E_INVALIDARG, L"Field " + std::to_wstring(i) + L" cannot be read.");
      // A spatial reference passed by the caller wins. Otherwise the first geometry field that has
      // one supplies it.
      if (info.type == kFieldGeometry && !sr) sr = info.sr;
      infos.push_back(info);
    }
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    ChangedOnExit changed{*source_};
    HRESULT hr = source_->EnsureUpdate();
    if (FAILED(hr)) return hr;
    if (source_->dataset->GetLayerByName(n.c_str())) return Fail(E_INVALIDARG, L"The dataset \"" + BString(name).str() + L"\" already exists.");
    const OGRSpatialReference* osr = formix::GetOgrSpatialReference(sr);
    std::string fidName = "OBJECTID", shapeName;
    for (const auto& i : infos) {
      if (i.type == kFieldOID) fidName = ole::ToUtf8(i.name);
      if (i.type == kFieldGeometry) shapeName = ole::ToUtf8(i.name);
      // A shape field whose definition has heights or measures keeps them.
      if (i.type == kFieldGeometry && type != wkbNone && i.hasZ) type = wkbSetZ(type);
      // The two flags add up over the lines above: a polygon shape type starts as wkbMultiPolygon,
      // and a field with both heights and measures makes it the ZM form. A dataset without a shape
      // type stays at wkbNone, whatever its fields say.
      if (i.type == kFieldGeometry && type != wkbNone && i.hasM) type = wkbSetM(type);
    }
    CPLStringList options;
    // GeoPackage layers get their id and shape column names through creation options, with
    // OBJECTID as the id column when no field gives another name.
    if (kind_ == Kind::GeoPackage) options.SetNameValue("FID", fidName.c_str());
    if (kind_ == Kind::GeoPackage && !shapeName.empty()) options.SetNameValue("GEOMETRY_NAME", shapeName.c_str());
    // The Memory driver names neither column: its layers get them here.
    bool memoryShape = kind_ == Kind::Memory && !shapeName.empty() && type != wkbNone;
    OGRLayer* layer = source_->dataset->CreateLayer(n.c_str(), memoryShape ? nullptr : const_cast<OGRSpatialReference*>(osr),
                                                    memoryShape ? wkbNone : type, options.List());
    if (!layer) return Fail(E_FAIL, L"The dataset \"" + BString(name).str() + L"\" cannot be created: " + ole::FromUtf8(CPLGetLastErrorMsg()));
    if (memoryShape) {
      OGRGeomFieldDefn shape(shapeName.c_str(), type);
      shape.SetSpatialRef(const_cast<OGRSpatialReference*>(osr));
      if (layer->CreateGeomField(&shape) != OGRERR_NONE) return Unfinished(L"The shape field cannot be created.");
    }
    if (kind_ == Kind::Memory) {
      // In-memory layers have their id column's name and next id kept by the source, with ids
      // starting at 1. A row order remembered under this name belongs to an earlier layer and is
      // removed.
      source_->oidNames[layer->GetName()] = fidName;
      source_->nextOids[layer->GetName()] = 1;
      source_->storedOrder.erase(layer->GetName());
    }
    for (const auto& i : infos) {
      // The id and shape columns were dealt with when the layer was created; making them again
      // here would give the dataset a second, ordinary column for each.
      if (i.type == kFieldOID || i.type == kFieldGeometry) continue;
      OGRFieldSubType sub;
      OGRFieldType ogrType = OgrTypeOf(i.type, &sub);
      OGRFieldDefn defn(ole::ToUtf8(i.name).c_str(), ogrType);
      defn.SetSubType(sub);
      // A width is set for text with a positive length only. Length 0 leaves the field without a
      // limit.
      if (ogrType == OFTString && i.length > 0) defn.SetWidth(i.length);
      std::string domain;
      // The domain is stored before the field that refers to it by name. A failure here comes
      // after the layer was made, hence Unfinished and not a plain failure.
      if (i.domain && !source_->AddDomain(i.domain, &domain)) return Unfinished(L"The domain of the field \"" + i.name + L"\" cannot be stored.");
      if (i.domain) defn.SetDomainName(domain);
      if (!i.alias.empty()) defn.SetAlternativeName(ole::ToUtf8(i.alias).c_str());
      if (layer->CreateField(&defn) != OGRERR_NONE) return Unfinished(L"The field \"" + i.name + L"\" cannot be created.");
    }
    return S_OK;
  }

  HRESULT Resolve(BSTR name, std::string* stored) {
    const std::string wanted = BString(name).ToUtf8();
    std::lock_guard<std::recursive_mutex> guard(source_->lock);
    if (ResolveVersion(*source_, wanted, stored)) return S_OK;
    return Fail(E_INVALIDARG, L"The version \"" + BString(name).str() + L"\" does not exist in \"" +
                                  ole::FromUtf8(source_->path) + L"\".");
  }

  std::shared_ptr<GdalSource> source_;
  Kind kind_;
  std::optional<std::string> version_;
  // operationOpen_ says that the caller has started an operation, inOperation_ that a GDAL
  // transaction really stands behind it. On a data source without transactions the first is true
  // and the second false, and EndOperation needs both to choose its answer.
  bool editing_ = false, inOperation_ = false, operationOpen_ = false;
};


// In-memory workspaces by name, for the life of the process.
std::mutex g_memoryLock;
// Hold g_memoryLock while using the map, including any iterator into it. The map shares ownership
// of each source, so a workspace's data stays when the last object using it is released.
std::map<std::string, std::shared_ptr<GdalSource>>& MemoryWorkspaces() {
  static std::map<std::string, std::shared_ptr<GdalSource>> workspaces;
  return workspaces;
}

// One factory for the three kinds, chosen at compile time. Opening an in-memory workspace returns
// the source registered under that name, so its users share the data, whereas opening a file makes
// a new source each time.
template <Kind K>
class WorkspaceFactory final : public QzObject<IWorkspaceFactory> {
 public:
  WorkspaceFactory() { QzRegisterGdalDrivers(); }

  HRESULT OpenFromFile(BSTR path, IWorkspace** workspace) override {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    std::string p = BString(path).ToUtf8();
    std::shared_ptr<GdalSource> source;
    if (K == Kind::Memory) {
      std::lock_guard<std::mutex> guard(g_memoryLock);
      auto it = MemoryWorkspaces().find(p);
      if (it == MemoryWorkspaces().end()) return Fail(E_INVALIDARG, L"There is no in-memory workspace \"" + BString(path).str() + L"\".");
      source = it->second;
    } else {
      const char* drivers[] = {VectorDriverFor(K == Kind::GeoPackage ? "gpkg" : "shp"), nullptr};
      CPLPushErrorHandler(CPLQuietErrorHandler);
      // Only the driver for this kind may open the path, so a factory does not accept files of
      // another format. When that driver is not registered, the open is skipped and reported like
      // any other failure.
      std::unique_ptr<GDALDataset> ds(drivers[0] ? OpenKeepingLocale(p, GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers) : nullptr);
      CPLPopErrorHandler();
      if (!ds) return Fail(E_INVALIDARG, L"The workspace \"" + BString(path).str() + L"\" cannot be opened.");
      source = std::make_shared<GdalSource>();
      source->path = p;
      source->dataset = std::move(ds);
    }
    *workspace = QzMakeObject<Workspace, IWorkspace>(source, K).Detach();
    return *workspace ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Create(BSTR parent, BSTR name, BSTR* path) override {
    if (!path) return E_POINTER;
    *path = nullptr;
    std::string n = BString(name).ToUtf8();
    // The name is joined to the parent folder below, so one that is empty, contains a slash or is
    // a dot entry is refused first. The same rule holds for in-memory names, for which the parent
    // is ignored.
    if (n.empty() || n.find('/') != std::string::npos || n == "." || n == "..") {
      return Fail(E_INVALIDARG, L"\"" + BString(name).str() + L"\" is not a workspace name.");
    }
    std::string full;
    if (K == Kind::Memory) {
      // Held from the check to the insertion, so two threads creating the same name cannot both
      // succeed.
      std::lock_guard<std::mutex> guard(g_memoryLock);
      if (MemoryWorkspaces().count(n)) return Fail(E_INVALIDARG, L"The in-memory workspace \"" + BString(name).str() + L"\" already exists.");
      auto source = std::make_shared<GdalSource>();
      source->path = n;
      source->memory = true;
      GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("Memory");
      source->dataset.reset(driver ? driver->Create(n.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
      if (!source->dataset) return Fail(E_FAIL, L"The in-memory workspace cannot be created.");
      MemoryWorkspaces()[n] = source;
      full = n;
    } else {
      std::filesystem::path folder(BString(parent).ToUtf8());
      if (K == Kind::GeoPackage) {
        // The extension is added unless it is there: "roads" becomes "roads.gpkg", and "roads.v2"
        // becomes "roads.v2.gpkg".
        if (std::filesystem::path(n).extension() != ".gpkg") n += ".gpkg";
        full = (folder / n).string();
        if (std::filesystem::exists(full)) return Fail(E_INVALIDARG, L"\"" + ole::FromUtf8(full) + L"\" already exists.");
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
        // The dataset is closed at the end of this block, which finishes the file before its path
        // is returned. Nothing stays open; the caller opens the workspace through OpenFromFile.
        std::unique_ptr<GDALDataset> ds(driver ? driver->Create(full.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
        if (!ds) return Fail(E_FAIL, L"The GeoPackage \"" + ole::FromUtf8(full) + L"\" cannot be created.");
      } else {
        full = (folder / n).string();
        std::error_code ec;
        // create_directory also returns false for a folder that already exists, so an existing
        // folder is refused along with one that cannot be made.
        if (!std::filesystem::create_directory(full, ec)) return Fail(E_FAIL, L"The folder \"" + ole::FromUtf8(full) + L"\" cannot be created.");
      }
    }
    *path = BString(ole::FromUtf8(full)).Detach();
    return S_OK;
  }
  // Answers by really opening the workspace. For a GeoPackage the work is not lost: releasing it
  // ends its source, which offers the handle to the idle pool for an OpenFromFile that follows.
  HRESULT IsWorkspace(BSTR path, VARIANT_BOOL* is) override {
    if (!is) return E_POINTER;
    ComPtr<IWorkspace> ws;
    *is = SUCCEEDED(OpenFromFile(path, &ws)) ? VARIANT_TRUE : VARIANT_FALSE;
    // A failed open has left error information on the thread. Here it only means "no", so it is
    // cleared.
    SetErrorInfo(0, nullptr);
    return S_OK;
  }
};

}  // namespace

// The name of the vector driver that lists `extension` among its file extensions; null
// when there is none.
const char* VectorDriverFor(const char* extension) {
  GDALDriverManager* manager = GetGDALDriverManager();
  for (int i = 0; i < manager->GetDriverCount(); ++i) {
    GDALDriver* driver = manager->GetDriver(i);
    const char* extensions = driver->GetMetadataItem(GDAL_DMD_EXTENSIONS);
    if (!extensions || !driver->GetMetadataItem(GDAL_DCAP_VECTOR)) continue;
    // The extensions come as one text separated by spaces and are compared as whole words,
    // ignoring case. The first registered driver that matches wins, and the name returned belongs
    // to that driver.
    const CPLStringList listed(CSLTokenizeString2(extensions, " ", 0));
    if (listed.FindString(extension) >= 0) return driver->GetDescription();
  }
  return nullptr;
}

// Unlike the factory's workspaces, this one is not entered in the map of names. Any number can
// exist side by side under the same path text, none can be opened by name, and the data goes when
// the last user of the source lets go.
HRESULT CreatePrivateMemoryWorkspace(IWorkspace** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  QzRegisterGdalDrivers();
  auto source = std::make_shared<GdalSource>();
  source->path = "records";
  source->memory = true;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("Memory");
  source->dataset.reset(driver ? driver->Create("records", 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
  if (!source->dataset) return Fail(E_FAIL, L"An in-memory workspace cannot be created.");
  *out = QzMakeObject<Workspace, IWorkspace>(source, Kind::Memory).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Opens the file as the GeoPackage factory does, but returns the bare source, which
// CreateGeoPackageWorkspace can wrap later. The output is emptied first, so it holds no older
// source after a failure.
HRESULT OpenGeoPackageSource(const std::string& path, std::shared_ptr<GdalSource>* out) {
  if (!out) return E_POINTER;
  out->reset();
  QzRegisterGdalDrivers();
  const char* drivers[] = {VectorDriverFor("gpkg"), nullptr};
  CPLPushErrorHandler(CPLQuietErrorHandler);
  std::unique_ptr<GDALDataset> ds(drivers[0] ? OpenKeepingLocale(path, GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers)
                                             : nullptr);
  CPLPopErrorHandler();
  if (!ds) return Fail(E_INVALIDARG, L"The workspace \"" + ole::FromUtf8(path) + L"\" cannot be opened.");
  auto source = std::make_shared<GdalSource>();
  source->path = path;
  source->dataset = std::move(ds);
  *out = std::move(source);
  return S_OK;
}

// Puts a workspace on an existing source instead of opening the file again. It shares the source's
// handles, cached answers and current version with the source's other users.
HRESULT CreateGeoPackageWorkspace(std::shared_ptr<GdalSource> source, IWorkspace** out) {
  if (!out) return E_POINTER;
  *out = source ? QzMakeObject<Workspace, IWorkspace>(std::move(source), Kind::GeoPackage).Detach() : nullptr;
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Accepts only a source marked as in memory; for any other the output is null and the call fails.
HRESULT CreateMemoryWorkspace(std::shared_ptr<GdalSource> source, IWorkspace** out) {
  if (!out) return E_POINTER;
  *out = source && source->memory ? QzMakeObject<Workspace, IWorkspace>(std::move(source), Kind::Memory).Detach() : nullptr;
  return *out ? S_OK : E_OUTOFMEMORY;
}

namespace {

using GeoPackageWorkspaceFactory = WorkspaceFactory<Kind::GeoPackage>;
using ShapefileWorkspaceFactory = WorkspaceFactory<Kind::Shapefile>;
using InMemoryWorkspaceFactory = WorkspaceFactory<Kind::Memory>;
// These constants are built when the program or library is loaded, and each ties a class id to the
// function that creates its factory.
const QzClassRegistrar kGpkg(CLSID_GeoPackageWorkspaceFactory, L"GeoPackageWorkspaceFactory", &QzCreateObjectOf<GeoPackageWorkspaceFactory>);
const QzClassRegistrar kShp(CLSID_ShapefileWorkspaceFactory, L"ShapefileWorkspaceFactory", &QzCreateObjectOf<ShapefileWorkspaceFactory>);
// The folder class id creates the shapefile factory. Workspaces opened through it therefore report
// the shapefile factory's id from get_WorkspaceFactoryID.
const QzClassRegistrar kFolder(CLSID_FolderWorkspaceFactory, L"FolderWorkspaceFactory",
                             &QzCreateObjectOf<ShapefileWorkspaceFactory>);
const QzClassRegistrar kMem(CLSID_InMemoryWorkspaceFactory, L"InMemoryWorkspaceFactory", &QzCreateObjectOf<InMemoryWorkspaceFactory>);

}  // namespace
}  // namespace tabulon
