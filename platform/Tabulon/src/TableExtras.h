// What tables keep beside their rows: subtypes, relationship classes, attachments and
// indexes, read from the workspace's own tables (GeoPackage files; see samples/README.md).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Qzbase/Variant.h>

#include "FieldsInternal.h"
#include "GdalData.h"
#include "Tabulon/Attachments.h"
#include "Tabulon/Indexes.h"
#include "Tabulon/RelationshipClass.h"
#include "Tabulon/Subtypes.h"

// Named texts a table keeps beside its rows in its workspace (the layer's metadata items of
// the data source; a GeoPackage stores them in its metadata tables).
struct ITableMetadataItems : IUnknown {
  // S_FALSE and an empty text when the item is not set.
  virtual HRESULT GetItem(const char* name, std::string* value) = 0;
  virtual HRESULT SetItem(const char* name, const std::string& value) = 0;

 protected:
  ~ITableMetadataItems() = default;
};
OLE_DECLARE_IID(ITableMetadataItems, "{5E0B7C1A-93D4-4F2E-8A61-2C7F0D94B3E5}");

namespace tabulon {

struct SubtypeSet {
  struct FieldSetting {
    std::wstring field;
    ComPtr<IDomain> domain;
    Variant defaultValue;
  };
  struct Subtype {
    LONG code = 0;
    std::wstring name;
    std::vector<FieldSetting> settings;  // fields the subtype mentions
  };
  std::wstring field;  // empty without subtypes
  LONG fieldIndex = -1;
  LONG defaultCode = 0;
  std::vector<Subtype> subtypes;
  std::vector<FieldInfo> fields;  // the table's fields, for what subtypes leave alone
};

// Call with the source's lock held.
std::shared_ptr<const SubtypeSet> ReadSubtypes(GdalSource& source, const std::string& layer, const std::vector<FieldInfo>& fields);
// ISubtypes of a table; `owner` answers every other interface.
HRESULT CreateSubtypes(IUnknown* owner, std::shared_ptr<const SubtypeSet> set, void** out);

// The relationship classes in which the layer takes part in `role` (tabulon::RelRole).
HRESULT FindRelationshipClasses(std::shared_ptr<GdalSource> source, IWorkspace* workspace, const std::string& layer, LONG role,
                                IEnumRelationshipClass** out);
// Relationship class names of the workspace, and the mapping tables that belong to them.
std::vector<std::string> RelationshipClassNames(GdalSource& source);
bool IsRelationshipTable(GdalSource& source, const std::string& layer);

// The attachment table of a layer ("<layer>__ATTACH"); empty when it has none.
std::string AttachmentTableName(GdalSource& source, const std::string& layer);
// ITableAttachments of a table; `owner` answers every other interface.
HRESULT CreateTableAttachments(IUnknown* owner, IWorkspace* workspace, const std::string& attachmentTable, void** out);

// The archive of a GeoPackage layer ("<layer>__ARCHIVE" with the fields gdb_archive_oid,
// gdb_from_date and gdb_to_date); empty when it has none. Call with the source's lock held.
std::string ArchiveTableName(GdalSource& source, const std::string& layer);
// The rows of an archive valid at `moment` (an OLE date), as an SQLite where clause.
std::string ArchiveMomentClause(double moment);
// The archive's field holding each version's object id in its table.
inline constexpr const char* kArchiveOidField = "gdb_archive_oid";

// The named versions of a GeoPackage source: the table gdb_versions(version_name,
// parent_version_name, description), the default version being the row without a parent
// ("DEFAULT" when there is no such table or row). Call with the source's lock held.
struct VersionList {
  std::string defaultName;
  std::vector<std::string> named;  // the others, as stored
};
VersionList ReadVersions(GdalSource& source);
// `name` as gdb_versions stores it, "" for the default version; false when the source has
// no version of that name (any case).
bool ResolveVersion(GdalSource& source, const std::string& name, std::string* stored);
// The rows of a versioned GeoPackage layer in its named versions ("<layer>__VERSIONS" with
// the fields gdb_version_name and gdb_version_oid); empty when it has none. Call with the
// source's lock held.
std::string VersionsTableName(GdalSource& source, const std::string& layer);
// The rows of `version` (as stored) in a versions table, as an SQLite where clause.
std::string VersionClause(const std::string& version);
inline constexpr const char* kVersionOidField = "gdb_version_oid";

// IDatasetComponent of a table; `owner` answers every other interface.
HRESULT CreateDatasetComponent(IUnknown* owner, void** out);

// Attribute indexes of a layer; `fields` are the table's.
HRESULT ReadIndexes(GdalSource& source, const std::string& layer, const std::vector<FieldInfo>& fields, IIndexes** out);

}  // namespace tabulon
