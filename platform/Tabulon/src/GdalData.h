// Shared state of a workspace on GDAL: the dataset handle and how to open another one.
#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "Tabulon/Domain.h"
#include "Tabulon/Workspace.h"

namespace tabulon {

struct GdalSource;

// A read-only handle of a file source lent to one cursor; given back to the source's idle
// handles when it ends, unless the data changed meanwhile.
class ReaderLease {
 public:
  ReaderLease() = default;
  ReaderLease(const ReaderLease&) = delete;
  ReaderLease& operator=(const ReaderLease&) = delete;
  ~ReaderLease();
  explicit operator bool() const { return dataset_ != nullptr; }

 private:
  friend struct GdalSource;
  std::shared_ptr<GdalSource> source_;
  std::unique_ptr<GDALDataset> dataset_;
  unsigned long generation_ = 0;
  bool main_ = false;  // the source's main handle, lent
};

// The main handle of a source (schema, edits). A read-only GeoPackage's one is lent to a
// cursor when no other handle is idle, so that a process that opens a file and draws once
// opens it once; used while lent, the file is opened again. Use with the source's lock held.
class MainHandle {
 public:
  explicit MainHandle(GdalSource& owner) : owner_(owner) {}
  MainHandle(const MainHandle&) = delete;
  MainHandle& operator=(const MainHandle&) = delete;
  GDALDataset* get();
  GDALDataset* operator->() { return get(); }
  explicit operator bool() const { return held_ || lent_; }
  MainHandle& operator=(std::unique_ptr<GDALDataset> ds);
  void reset(GDALDataset* ds = nullptr) { *this = std::unique_ptr<GDALDataset>(ds); }
  // Whether the handle opened is a GeoPackage's; may be read without the lock.
  bool GeoPackage() const { return geoPackage_; }

 private:
  friend struct GdalSource;
  GdalSource& owner_;
  std::unique_ptr<GDALDataset> held_;
  bool lent_ = false;
  std::atomic<bool> geoPackage_{false};
};

struct GdalSource : std::enable_shared_from_this<GdalSource> {
  GdalSource() : dataset(*this) {}
  GdalSource(const GdalSource&) = delete;
  GdalSource& operator=(const GdalSource&) = delete;
  // Read-only GeoPackage handles left unchanged go to the process's idle handles.
  ~GdalSource();

  std::string path;  // file or folder; the name of an in-memory workspace
  bool memory = false;
  bool update = false;  // the main handle is open for update
  bool readOnly = false;  // refuses every edit (data read from a service)
  // Its tables hold shared schema locks while they live (SchemaLocks.h), in force while
  // it takes them.
  bool schemaLockable = false;
  std::atomic<bool> takesSchemaLocks{false};
  MainHandle dataset;
  std::recursive_mutex lock;  // guards the main handle
  std::map<std::string, std::string> oidNames;  // object id names of in-memory layers
  std::map<std::string, long long> nextOids;  // in memory, object ids count from 1
  // In memory, the position each row was first stored at: rows stored under ids of their
  // own (a copied selection) come back in that order, not by id.
  std::map<std::string, std::unordered_map<long long, unsigned long long>> storedOrder;
  // Fresh reads (IWorkspaceFreshReads): no handle opened before is lent, and extents and
  // estimates are read through a handle of their own.
  std::atomic<bool> freshReads{false};
  // The moment (OLE date) archived tables are read at; 0 reads their current rows.
  std::atomic<double> historicalMoment{0.0};
  // The named version (as gdb_versions stores it) versioned tables are read in; empty
  // reads the default version.
  std::string CurrentVersion() const;
  void SetCurrentVersion(const std::string& name);

  // A dataset for one cursor: a read-only handle of its own for files (an idle one when
  // there is one and reads need not be fresh), the main one in memory. A GDAL dataset
  // serves one thread at a time, so a handle is never lent to two cursors at once.
  GDALDataset* OpenReader(ReaderLease* lease);
  // Opens the main handle for update; the data counts as changed.
  HRESULT EnsureUpdate();
  // The data changed (a write, a commit, a rollback): handles lent or idle are not
  // handed out again, so readers see what was committed.
  void Changed();
  bool IsGeoPackage() const;

  // The workspace's domain of that name, one object per name; null when there is none.
  // Call with `lock` held.
  ComPtr<IDomain> Domain(const std::string& name);
  // Adds `domain` to the data source unless a domain of its name is there; false when
  // the data source cannot keep it. Call with `lock` held, open for update.
  bool AddDomain(IDomain* domain, std::string* name);
  // Rows of a query on the main handle, as text (null values as empty text); empty when
  // the query fails, e.g. because the table does not exist. Call with `lock` held.
  std::vector<std::vector<std::string>> Query(const std::string& sql);
  // The rows of Query(sql), run once for each generation of the data: every table of a
  // workspace reads the workspace-wide tables (subtypes) from one answer. Call with `lock`
  // held.
  const std::vector<std::vector<std::string>>& CachedQuery(const std::string& sql);
  // The next CachedQuery of every text asks the file again. Call with `lock` held.
  void ForgetAnswers() { answersGeneration_ = ~0ul; }
  // Rises with every change of the data through this source.
  unsigned long Generation() const { return generation_; }

 private:
  friend class ReaderLease;
  friend class MainHandle;
  // Lends the main handle to `lease` when it is read-only, unused and not lent: true when it
  // did.
  bool LendMain(ReaderLease* lease);
  // Takes the main handle back from `lease` unless it was opened again or the data changed:
  // true when it did.
  bool TakeBackMain(ReaderLease* lease);
  std::map<std::string, ComPtr<IDomain>> domains_;
  std::map<std::string, std::vector<std::vector<std::string>>> answers_;  // of the generation below
  unsigned long answersGeneration_ = ~0ul;
  std::mutex readersLock_;  // guards the two below
  std::vector<std::unique_ptr<GDALDataset>> idleReaders_;
  unsigned long generation_ = 0;
  mutable std::mutex versionLock_;  // guards the one below
  std::string currentVersion_;
};

// A cursor is about to narrow `layer` of the file handle `ds` (filters, columns left out):
// the layer is cleared when the handle is kept for another source.
void NoteNarrowedLayer(GDALDataset* ds, OGRLayer* layer);

// Marks the source changed when a write ends, however it ends.
struct ChangedOnExit {
  GdalSource& source;
  ~ChangedOnExit() { source.Changed(); }
};

// 'text' as an SQL literal.
std::string SqlLiteral(const std::string& text);

// An in-memory workspace of its own, known to no factory (record sets).
HRESULT CreatePrivateMemoryWorkspace(IWorkspace** out);

// A GeoPackage file opened read-only as a source of its own; E_INVALIDARG with a message
// when it cannot be opened.
HRESULT OpenGeoPackageSource(const std::string& path, std::shared_ptr<GdalSource>* out);
// A workspace over a GeoPackage source; every workspace made over one source shares it.
HRESULT CreateGeoPackageWorkspace(std::shared_ptr<GdalSource> source, IWorkspace** out);
// A workspace over an in-memory source of its own (a Memory dataset), known to no factory.
HRESULT CreateMemoryWorkspace(std::shared_ptr<GdalSource> source, IWorkspace** out);

// The name of the vector driver that lists `extension` among its file extensions; null
// when there is none.
const char* VectorDriverFor(const char* extension);

// Gives a new row of ours the object id it is stored under (Store then writes it there).
bool SetNewRowOid(IRow* row, LONGLONG oid);

// A table or feature class over a layer of `source`.
// `version`: the version the table always reads ("" the default one); none follows the
// source's current version.
HRESULT CreateTable(std::shared_ptr<GdalSource> source, IWorkspace* workspace, const std::string& layerName, LONG classId,
                    ITable** out, const std::optional<std::string>& version = std::nullopt);

}  // namespace tabulon
