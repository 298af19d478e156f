// Subtypes, from the workspace tables gdb_subtypes and gdb_subtype_fields.
#include <cstdlib>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Formix/ErrorReport.h>

#include "TableExtras.h"
#include "TearOff.h"

namespace tabulon {
namespace {

HRESULT Fail(const std::wstring& message) { return formix::ReportError(E_INVALIDARG, IID_ISubtypes, message, L"Tabulon"); }

// Text that does not start with a number gives 0, and anything after the number is ignored.
LONG ToLong(const std::string& text) { return static_cast<LONG>(std::strtol(text.c_str(), nullptr, 10)); }

// Shares the read-only set with its table object, so it stays usable after that is released, and
// keeps its own position.
class EnumSubtype final : public QzObject<IEnumSubtype> {
 public:
  explicit EnumSubtype(std::shared_ptr<const SubtypeSet> set) : set_(std::move(set)) {}
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Next(BSTR* name, LONG* code) override {
    if (!name || !code) return E_POINTER;
    // Decided once, before the position moves: the name is read at next_, and only reading the
    // code advances it. At the end the caller gets an empty name and code 0 with S_FALSE.
    bool more = next_ < set_->subtypes.size();
    *name = BString(more ? set_->subtypes[next_].name : L"").Detach();
    *code = more ? set_->subtypes[next_++].code : 0;
    return more ? S_OK : S_FALSE;
  }

 private:
  std::shared_ptr<const SubtypeSet> set_;
  size_t next_ = 0;
};

// A tear-off of its table: every other interface is the table's.
class Subtypes final : public TearOff<ISubtypes> {
 public:
  Subtypes(IUnknown* owner, std::shared_ptr<const SubtypeSet> set) : TearOff(owner), set_(std::move(set)) {}

  // An empty field name is the mark of a table without subtypes; get_DefaultSubtypeCode tests the
  // same.
  HRESULT get_HasSubtype(VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    *has = set_->field.empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_SubtypeFieldName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = BString(set_->field).Detach();
    return S_OK;
  }
  HRESULT get_SubtypeFieldIndex(LONG* index) override {
    if (!index) return E_POINTER;
    *index = set_->fieldIndex;
    return S_OK;
  }
  HRESULT get_DefaultSubtypeCode(LONG* code) override {
    if (!code) return E_POINTER;
    *code = set_->defaultCode;
    // The code is written even when the call then fails for want of subtypes.
    return set_->field.empty() ? formix::ReportError(E_FAIL, IID_ISubtypes, L"The table has no subtypes.", L"Tabulon") : S_OK;
  }
  HRESULT get_Subtypes(IEnumSubtype** subtypes) override {
    if (!subtypes) return E_POINTER;
    *subtypes = QzMakeObject<EnumSubtype, IEnumSubtype>(set_).Detach();
    return *subtypes ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_SubtypeName(LONG code, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    const SubtypeSet::Subtype* subtype = Find(code);
    if (!subtype) return Fail(L"There is no subtype " + std::to_wstring(code) + L".");
    *name = BString(subtype->name).Detach();
    return S_OK;
  }
  // A setting of the subtype replaces the field's domain completely. If the setting has no domain
  // the answer is S_FALSE and null, without falling back to the field's.
  HRESULT get_Domain(LONG code, BSTR fieldName, IDomain** domain) override {
    if (!domain) return E_POINTER;
    *domain = nullptr;
    const SubtypeSet::FieldSetting* setting = nullptr;
    const FieldInfo* field = nullptr;
    HRESULT hr = Lookup(code, fieldName, &setting, &field);
    if (FAILED(hr)) return hr;
    *domain = setting ? setting->domain.get() : field->domain.get();
    // The pointer belongs to the shared set, so the caller needs a reference of its own.
    if (*domain) (*domain)->AddRef();
    return *domain ? S_OK : S_FALSE;
  }
  HRESULT get_DefaultValue(LONG code, BSTR fieldName, VARIANT* value) override {
    if (!value) return E_POINTER;
    // VariantCopy clears its destination first, so an uninitialised value from the caller must be
    // made empty before it.
    VariantInit(value);
    const SubtypeSet::FieldSetting* setting = nullptr;
    const FieldInfo* field = nullptr;
    HRESULT hr = Lookup(code, fieldName, &setting, &field);
    if (FAILED(hr)) return hr;
    // As with domains, a setting with an empty default hides the field's default.
    return VariantCopy(value, setting ? &setting->defaultValue : &field->defaultValue);
  }

 private:
  // The result points into set_ and is valid only while the set is held. With duplicate codes the
  // first subtype wins.
  const SubtypeSet::Subtype* Find(LONG code) const {
    for (const auto& s : set_->subtypes) {
      if (s.code == code) return &s;
    }
    return nullptr;
  }
  // Writes the outputs only on a match, so callers must pass both as null. A setting still null on
  // success means that the subtype has nothing special for this field, and the field's own values
  // apply.
  HRESULT Lookup(LONG code, BSTR fieldName, const SubtypeSet::FieldSetting** setting, const FieldInfo** field) const {
    const SubtypeSet::Subtype* subtype = Find(code);
    if (!subtype) return Fail(L"There is no subtype " + std::to_wstring(code) + L".");
    std::wstring name = BString(fieldName).str();
    for (const auto& f : set_->fields) {
      if (SameFieldName(f.name, name)) *field = &f;
    }
    if (!*field) return Fail(L"The field \"" + name + L"\" does not exist.");
    for (const auto& s : subtype->settings) {
      if (SameFieldName(s.field, (*field)->name)) *setting = &s;
    }
    return S_OK;
  }

  std::shared_ptr<const SubtypeSet> set_;
};

}  // namespace

// Never returns null: a table without subtypes, or a workspace other than a GeoPackage, gets a set
// with just its fields. Settings are read after the subtypes because they are attached to them by
// code.
std::shared_ptr<const SubtypeSet> ReadSubtypes(GdalSource& source, const std::string& layer, const std::vector<FieldInfo>& fields) {
  auto set = std::make_shared<SubtypeSet>();
  set->fields = fields;
  if (!source.IsGeoPackage()) return set;
  // The two tables are read whole once for the workspace; each table takes its rows.
  const auto& rows = source.CachedQuery(
      "SELECT table_name, subtype_field, subtype_code, subtype_name, is_default FROM gdb_subtypes ORDER BY subtype_code");
  for (const auto& all : rows) {
    if (all.size() != 5 || all[0] != layer) continue;
    // Drops the table name, which shifts the columns: row[0] is subtype_field and row[3] is
    // is_default.
    const std::vector<std::string> row(all.begin() + 1, all.end());
    std::wstring field = ole::FromUtf8(row[0]);
    for (size_t i = 0; i < fields.size(); ++i) {
      if (SameFieldName(fields[i].name, field)) set->fieldIndex = static_cast<LONG>(i);
    }
    // If no row so far has named an existing field, the table is treated as having no subtypes at
    // all.
    if (set->fieldIndex < 0) return std::make_shared<SubtypeSet>(SubtypeSet{{}, -1, 0, {}, fields});  // a stale entry
    // Takes the spelling of the table's field, which may differ from that in the row.
    set->field = fields[set->fieldIndex].name;
    SubtypeSet::Subtype subtype;
    subtype.code = ToLong(row[1]);
    subtype.name = ole::FromUtf8(row[2]);
    // The first subtype is the provisional default and a flagged one replaces it. With codes 1, 2
    // and 3 and 2 flagged, the default is 1, then 2; with none flagged it stays 1. The test must
    // come before push_back, or the list would never be empty here.
    if (row[3] == "1" || set->subtypes.empty()) set->defaultCode = subtype.code;
    set->subtypes.push_back(std::move(subtype));
  }
  if (set->subtypes.empty()) return set;
  const auto& settings =
      source.CachedQuery("SELECT table_name, subtype_code, field_name, domain_name, default_value FROM gdb_subtype_fields");
  for (const auto& all : settings) {
    if (all.size() != 5 || all[0] != layer) continue;
    const std::vector<std::string> row(all.begin() + 1, all.end());
    std::wstring name = ole::FromUtf8(row[1]);
    const FieldInfo* field = nullptr;
    for (const auto& f : fields) {
      if (SameFieldName(f.name, name)) field = &f;
    }
    for (auto& subtype : set->subtypes) {
      // Settings for an unknown field or code are dropped.
      if (!field || subtype.code != ToLong(row[0])) continue;
      SubtypeSet::FieldSetting setting;
      setting.field = field->name;
      // Without a domain name the setting is still stored, and its null domain then overrides the
      // field's.
      if (!row[2].empty()) setting.domain = source.Domain(row[2]);
      if (!row[3].empty()) {
        setting.defaultValue = Variant(ole::FromUtf8(row[3]));
        // The stored text is converted to the field's type; if that fails, the default becomes
        // empty and does not stay text of the wrong type.
        if (!setting.defaultValue.ChangeType(VarTypeOf(field->type))) setting.defaultValue.Clear();
      }
      subtype.settings.push_back(std::move(setting));
    }
  }
  return set;
}

// The caller must pass a valid out, which is written only on success.
HRESULT CreateSubtypes(IUnknown* owner, std::shared_ptr<const SubtypeSet> set, void** out) {
  // The nothrow form gives null when memory runs out, so the failure comes back as an HRESULT and
  // not as an exception from this allocation.
  auto* subtypes = new (std::nothrow) Subtypes(owner, std::move(set));
  if (!subtypes) return E_OUTOFMEMORY;
  *out = static_cast<ISubtypes*>(subtypes);
  return S_OK;
}

}  // namespace tabulon
