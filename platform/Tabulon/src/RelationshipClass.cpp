// Relationship classes on GDAL's relationships (GeoPackage related tables).
#include <cctype>
#include <cstdint>
#include <vector>

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Formix/ErrorReport.h>

#include "TableExtras.h"
#include "Tabulon/RelQueryTable.h"

namespace tabulon {
namespace {

// Describes relationships between tables, from GDAL or made in memory. FindRelationshipClasses
// reads GDAL's relationships under the source's lock, copies each into plain data and wraps those
// that fit a layer and a role; the memory factory fills the same data from two tables and keys
// given by its caller. RelationshipClass then answers from that copy and turns to the workspace
// when a table has to be opened. The table ends are held directly for relationships in memory and
// stay null for those from GDAL.
struct RelationshipData {
  ComPtr<IObjectClass> originClass, destinationClass;  // in-memory classes hold their ends
  std::string name;
  LONG id = 0;
  std::string origin, destination, mappingTable;
  std::wstring forwardLabel, backwardLabel;
  LONG cardinality = kRelCardinalityOneToMany;
  bool composite = false;
  std::wstring originPrimary, originForeign, destinationPrimary, destinationForeign;
};

// Keys of several fields are cut to their first: {"A", "B"} gives "A". No fields give an empty
// key.
std::wstring First(const std::vector<std::string>& keys) { return keys.empty() ? L"" : ole::FromUtf8(keys[0]); }

// GDAL's left table becomes the origin and its right table the destination. All texts are copied,
// so the result does not depend on the GDAL object.
RelationshipData FromGdal(const GDALRelationship& r, LONG id) {
  RelationshipData d;
  d.name = r.GetName();
  d.id = id;
  d.origin = r.GetLeftTableName();
  d.destination = r.GetRightTableName();
  d.mappingTable = r.GetMappingTableName();
  // Without stored labels each side is labelled with the other side's name.
  d.forwardLabel = ole::FromUtf8(r.GetForwardPathLabel().empty() ? d.destination : r.GetForwardPathLabel());
  d.backwardLabel = ole::FromUtf8(r.GetBackwardPathLabel().empty() ? d.origin : r.GetBackwardPathLabel());
  switch (r.GetCardinality()) {
    case GRC_ONE_TO_ONE: d.cardinality = kRelCardinalityOneToOne; break;
    case GRC_MANY_TO_MANY: d.cardinality = kRelCardinalityManyToMany; break;
    default: d.cardinality = kRelCardinalityOneToMany; break;  // many-to-one is read from its "one" side
  }
  d.composite = r.GetType() == GRT_COMPOSITE;
  d.originPrimary = First(r.GetLeftTableFields());
  // Without a mapping table the foreign key is a field of the right table, and the destination
  // keys stay empty. With one, both foreign keys are fields of the mapping table, one pointing at
  // each end.
  if (d.mappingTable.empty()) {
    d.originForeign = First(r.GetRightTableFields());
  } else {
    d.originForeign = First(r.GetLeftMappingTableFields());
    d.destinationPrimary = First(r.GetRightTableFields());
    d.destinationForeign = First(r.GetRightMappingTableFields());
  }
  return d;
}

std::vector<RelationshipData> ReadAll(GdalSource& source) {
  std::vector<RelationshipData> all;
  LONG id = 0;
  for (const std::string& name : source.dataset->GetRelationshipNames()) {
    // Counts names, not relationships found, so the id is the place in GDAL's list starting at 1.
    // If the second of three names gives no relationship, the ids are 1 and 3. An id can thus
    // change when relationships are added or removed.
    ++id;
    if (const GDALRelationship* r = source.dataset->GetRelationship(name)) all.push_back(FromGdal(*r, id));
  }
  return all;
}

// Hands out a new BSTR that the caller must free. Missing labels and keys come back as empty text
// with S_OK, not as S_FALSE.
HRESULT OutText(const std::wstring& s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = BString(s).Detach();
  return S_OK;
}

class RelationshipClass final : public QzObject<IRelationshipClass, IDataset, IRelationshipClassExtended> {
 public:
  // Takes its own copy of the data and a counted reference to the workspace, which may be null for
  // a relationship in memory.
  RelationshipClass(RelationshipData data, IWorkspace* workspace) : d_(std::move(data)), workspace_(workspace) {}

  HRESULT get_RelationshipClassID(LONG* id) override {
    if (!id) return E_POINTER;
    *id = d_.id;
    return S_OK;
  }
  // Both ends go through Open, which prefers a held class and otherwise opens the table by name.
  HRESULT get_OriginClass(IObjectClass** origin) override { return Open(d_.originClass, d_.origin, origin); }
  HRESULT get_DestinationClass(IObjectClass** destination) override {
    return Open(d_.destinationClass, d_.destination, destination);
  }
  HRESULT get_OriginClassName(BSTR* name) override { return OutText(ole::FromUtf8(d_.origin), name); }
  HRESULT get_DestinationClassName(BSTR* name) override { return OutText(ole::FromUtf8(d_.destination), name); }
  HRESULT get_ForwardPathLabel(BSTR* label) override { return OutText(d_.forwardLabel, label); }
  HRESULT get_BackwardPathLabel(BSTR* label) override { return OutText(d_.backwardLabel, label); }
  HRESULT get_Cardinality(LONG* cardinality) override {
    if (!cardinality) return E_POINTER;
    *cardinality = d_.cardinality;
    return S_OK;
  }
  HRESULT get_IsComposite(VARIANT_BOOL* composite) override {
    if (!composite) return E_POINTER;
    *composite = d_.composite ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_IsAttributed(VARIANT_BOOL* attributed) override {
    // Goes by the mapping table alone, whatever the cardinality. Relationships made in memory
    // never have one, so RelQueryTableFactory does not refuse them on this ground.
    if (!attributed) return E_POINTER;
    *attributed = d_.mappingTable.empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_OriginPrimaryKey(BSTR* key) override { return OutText(d_.originPrimary, key); }
  HRESULT get_OriginForeignKey(BSTR* key) override { return OutText(d_.originForeign, key); }
  HRESULT get_DestinationPrimaryKey(BSTR* key) override { return OutText(d_.destinationPrimary, key); }
  HRESULT get_DestinationForeignKey(BSTR* key) override { return OutText(d_.destinationForeign, key); }
  HRESULT get_RelationshipTable(ITable** table) override {
    if (!table) return E_POINTER;
    *table = nullptr;
    // This return also covers relationships made in memory, so the workspace is used only where a
    // mapping table is named.
    if (d_.mappingTable.empty()) return S_FALSE;
    return workspace_->OpenTable(BString(ole::FromUtf8(d_.mappingTable)), table);
  }

  HRESULT get_IsExcluded(VARIANT_BOOL* excluded) override {
    if (!excluded) return E_POINTER;
    // Marks the link from a table to its attachment table, ignoring ASCII case: origin "Roads" and
    // destination "roads__attach" give true.
    std::string attachments = d_.origin + "__ATTACH", destination = d_.destination;
    for (std::string* text : {&attachments, &destination})
      for (char& c : *text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    *excluded = destination == attachments ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_CatalogID(GUID* id) override {
    if (!id) return E_POINTER;
    *id = GUID{};
    // Relationships made in memory keep id 0 and get the zero GUID with S_FALSE.
    if (d_.id <= 0) return S_FALSE;
    // A name-based (SHA-1) identifier of what defines the class.
    static const boost::uuids::uuid kNamespace = boost::uuids::string_generator()("{5B2E9C41-7A06-4D83-9F1B-C3E8A60D247F}");
    // The same name and ends give the same GUID in every run. The numeric id is left out, since it
    // depends on the order of the list. Changing the namespace or this text would change all
    // identifiers.
    const boost::uuids::uuid made =
        boost::uuids::name_generator_sha1(kNamespace)("relationship|" + d_.name + "|" + d_.origin + "|" + d_.destination);
    const uint8_t* b = made.data;
    // The UUID holds its bytes with the highest first, while a GUID starts with integers. Bytes 01
    // 02 03 04 must become Data1 0x01020304 whatever the byte order of the machine; Data4 is plain
    // bytes and is copied as it stands.
    id->Data1 = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    id->Data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
    id->Data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
    for (int i = 0; i < 8; ++i) id->Data4[i] = b[8 + i];
    return S_OK;
  }

  HRESULT get_Name(BSTR* name) override { return OutText(ole::FromUtf8(d_.name), name); }
  HRESULT get_Type(LONG* type) override {
    if (!type) return E_POINTER;
    *type = kDatasetRelationshipClass;
    return S_OK;
  }
  HRESULT get_Workspace(IWorkspace** workspace) override {
    if (!workspace) return E_POINTER;
    workspace_.CopyTo(workspace);
    return *workspace ? S_OK : S_FALSE;
  }

 private:
  // A held class is returned with a new reference. Otherwise the table is opened again on each
  // call, and the caller gets its IObjectClass side; the ITable reference used on the way is
  // released here.
  HRESULT Open(const ComPtr<IObjectClass>& held, const std::string& name, IObjectClass** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (held) return held.CopyTo(out);
    ComPtr<ITable> table;
    HRESULT hr = workspace_->OpenTable(BString(ole::FromUtf8(name)), &table);
    if (FAILED(hr)) return hr;
    return table->QueryInterface(IID_IObjectClass, reinterpret_cast<void**>(out));
  }

  RelationshipData d_;
  ComPtr<IWorkspace> workspace_;
};

class EnumRelationshipClass final : public QzObject<IEnumRelationshipClass> {
 public:
  explicit EnumRelationshipClass(std::vector<ComPtr<IRelationshipClass>> items) : items_(std::move(items)) {}
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  // After the last item the answer is null with S_FALSE, again and again, until Reset.
  HRESULT Next(IRelationshipClass** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (next_ >= items_.size()) return S_FALSE;
    return items_[next_++].CopyTo(item);
  }

 private:
  std::vector<ComPtr<IRelationshipClass>> items_;
  size_t next_ = 0;
};

std::string NameOf(IUnknown* table) {
  BString name;
  if (auto ds = ComPtr<IUnknown>(table).As<IDataset>()) ds->get_Name(&name);
  return name.ToUtf8();
}

// Relationships between two tables that exist only in memory (joins of a map).
class MemoryRelationshipClassFactory final : public QzObject<IMemoryRelationshipClassFactory> {
 public:
  HRESULT Open(BSTR name, IUnknown* origin, BSTR originKey, IUnknown* destination, BSTR destinationKey, BSTR forwardLabel,
               BSTR backwardLabel, LONG cardinality, IUnknown** relationship) override {
    if (!relationship) return E_POINTER;
    *relationship = nullptr;
    RelationshipData d;
    // QueryInterface stores both ends in d, which keeps them alive as long as the relationship
    // lives. This also covers tables that no workspace could open by name.
    if (!origin || !destination || FAILED(origin->QueryInterface(IID_IObjectClass, d.originClass.OutVoid())) ||
        FAILED(destination->QueryInterface(IID_IObjectClass, d.destinationClass.OutVoid()))) {
      return formix::ReportError(E_INVALIDARG, IID_IMemoryRelationshipClassFactory, L"Both ends of a relationship must be tables.", L"Tabulon");
    }
    // A range test, so it accepts whatever lies between the one-to-one and many-to-many constants.
    if (cardinality < kRelCardinalityOneToOne || cardinality > kRelCardinalityManyToMany) {
      return formix::ReportError(E_INVALIDARG, IID_IMemoryRelationshipClassFactory, L"Unknown cardinality " + std::to_wstring(cardinality) + L".", L"Tabulon");
    }
    d.name = BString(name).ToUtf8();
    d.origin = NameOf(origin);
    d.destination = NameOf(destination);
    d.forwardLabel = BString(forwardLabel).str();
    d.backwardLabel = BString(backwardLabel).str();
    d.cardinality = cardinality;
    d.originPrimary = BString(originKey).str();
    // The destination's key is stored as the origin's foreign key, because that is where a
    // relationship without a mapping table keeps it and where RelQueryTableFactory reads it.
    d.originForeign = BString(destinationKey).str();
    ComPtr<IWorkspace> workspace;
    // The workspace is the origin's, even if the destination lives in another. It may stay null,
    // as the ends are held and need no opening.
    if (auto ds = ComPtr<IUnknown>(origin).As<IDataset>()) ds->get_Workspace(&workspace);
    *relationship = QzMakeObject<RelationshipClass, IUnknown>(std::move(d), workspace).Detach();
    return *relationship ? S_OK : E_OUTOFMEMORY;
  }
};

const QzClassRegistrar kMemoryRelationships(CLSID_MemoryRelationshipClassFactory, L"MemoryRelationshipClassFactory",
                                            &QzCreateObjectOf<MemoryRelationshipClassFactory>);

}  // namespace

// Finds the relationships in which a layer plays the given role. No match is not an error: the
// caller gets S_OK and an empty enumerator.
HRESULT FindRelationshipClasses(std::shared_ptr<GdalSource> source, IWorkspace* workspace, const std::string& layer, LONG role,
                                IEnumRelationshipClass** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (role < kRelRoleAny || role > kRelRoleDestination) {
    return formix::ReportError(E_INVALIDARG, IID_IObjectClass, L"Unknown relationship role " + std::to_wstring(role) + L".", L"Tabulon");
  }
  std::vector<ComPtr<IRelationshipClass>> found;
  {
    // The lock covers reading from GDAL and copying the data. The enumerator is made after its
    // release, since it works on the copies alone.
    std::lock_guard<std::recursive_mutex> guard(source->lock);
    for (RelationshipData& d : ReadAll(*source)) {
      // Names are compared without regard to case. A table related to itself sets both flags but
      // is added once, because the test below is a single condition; that also makes it fine to
      // move d.
      bool origin = EQUAL(d.origin.c_str(), layer.c_str()), destination = EQUAL(d.destination.c_str(), layer.c_str());
      if ((role == kRelRoleOrigin && origin) || (role == kRelRoleDestination && destination) || (role == kRelRoleAny && (origin || destination))) {
        found.push_back(QzMakeObject<RelationshipClass, IRelationshipClass>(std::move(d), workspace));
      }
    }
  }
  *out = QzMakeObject<EnumRelationshipClass, IEnumRelationshipClass>(std::move(found)).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Neither this nor IsRelationshipTable takes the source's lock, so a caller that shares the source
// between threads has to hold it.
std::vector<std::string> RelationshipClassNames(GdalSource& source) { return source.dataset->GetRelationshipNames(); }

// Tells whether a layer serves as the mapping table of some relationship. It reads all
// relationships anew on each call, so a caller testing many layers repeats that work.
bool IsRelationshipTable(GdalSource& source, const std::string& layer) {
  for (const RelationshipData& d : ReadAll(source)) {
    if (EQUAL(d.mappingTable.c_str(), layer.c_str())) return true;
  }
  return false;
}

}  // namespace tabulon
