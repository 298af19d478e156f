// The field checker: table and field names a workspace can keep.
#include <cwctype>
#include <set>
#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

#include "FieldsInternal.h"
#include "Tabulon/FieldChecker.h"
#include "WhereClauseParser.h"

namespace tabulon {
namespace {

// Names in a file system workspace are cut to this length, the number added to a duplicate
// included.
constexpr size_t kShapefileFieldLength = 10;

class FieldError final : public QzObject<IFieldError> {
 public:
  FieldError(LONG index, LONG error) : index_(index), error_(error) {}
  HRESULT get_FieldIndex(LONG* index) override {
    if (!index) return E_POINTER;
    *index = index_;
    return S_OK;
  }
  HRESULT get_FieldError(LONG* error) override {
    if (!error) return E_POINTER;
    *error = error_;
    return S_OK;
  }

 private:
  LONG index_, error_;
};

class EnumFieldError final : public QzObject<IEnumFieldError> {
 public:
  explicit EnumFieldError(std::vector<ComPtr<IFieldError>> errors) : errors_(std::move(errors)) {}
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  // The end of the list is S_FALSE with a null error, which SUCCEEDED also accepts, so a loop has
  // to test for S_OK.
  HRESULT Next(IFieldError** error) override {
    if (!error) return E_POINTER;
    *error = nullptr;
    if (next_ >= errors_.size()) return S_FALSE;
    return errors_[next_++].CopyTo(error);
  }

 private:
  std::vector<ComPtr<IFieldError>> errors_;
  size_t next_ = 0;
};

// The key for the set of used names, so that names differing only in case count as duplicates.
std::wstring Upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

enum Rule { kCharacter = 1, kStart = 2, kReserved = 4 };

// The name with the character, starting-character and reserved-word rules applied;
// `rules` tells which ones changed it.
std::wstring FixName(const std::wstring& name, wchar_t prefix, int* rules) {
  *rules = 0;
  std::wstring fixed = name;
  for (auto& c : fixed) {
    if (!(std::iswalnum(c) || c == L'_')) {
      c = L'_';
      *rules |= kCharacter;
    }
  }
  // A digit or an underscore cannot start a name: "1st" becomes "F1st" with prefix F. As the
  // character rule runs first, "#a" turns into "_a" and then "F_a", with both bits set.
  if (!fixed.empty() && !std::iswalpha(fixed[0])) {
    fixed.insert(fixed.begin(), prefix);
    *rules |= kStart;
  }
  // Tested last, on the name as repaired so far, since the earlier rules may have changed it. An
  // empty name passes all three rules unchanged.
  if (IsSqlReservedWord(fixed)) {
    fixed += L'_';
    *rules |= kReserved;
  }
  return fixed;
}

class FieldChecker final : public QzObject<IFieldChecker> {
 public:
  HRESULT putref_ValidateWorkspace(IWorkspace* workspace) override {
    validate_ = workspace;
    return S_OK;
  }
  HRESULT putref_InputWorkspace(IWorkspace* workspace) override {
    input_ = workspace;
    return S_OK;
  }
  // Sets a bit in `errors` for each rule broken, where Validate keeps a single code per field. An
  // empty name sets the empty bit and comes back empty.
  HRESULT ValidateTableName(BSTR name, BSTR* fixedName, LONG* errors) override {
    if (!fixedName || !errors) return E_POINTER;
    std::wstring given = BString(name).str();
    int rules = 0;
    std::wstring fixed = FixName(given, L'T', &rules);
    *errors = (given.empty() ? kTableNameEmpty : 0) | (rules & kCharacter ? kTableNameInvalidCharacter : 0) |
              (rules & kStart ? kTableNameInvalidStartingCharacter : 0) | (rules & kReserved ? kTableNameSQLReservedWord : 0);
    *fixedName = BString(fixed).Detach();
    return S_OK;
  }
  // Builds new fields under repaired names and leaves `fields` as it is. `errors` may be null;
  // otherwise it stays null unless some name had to change.
  HRESULT Validate(IFields* fields, IEnumFieldError** errors, IFields** fixedFields) override {
    if (!fields || !fixedFields) return E_POINTER;
    *fixedFields = nullptr;
    if (errors) *errors = nullptr;
    // Without a workspace to validate against, names are not cut to a length.
    LONG type = kWorkspaceLocalDatabase;
    if (validate_) validate_->get_Type(&type);
    LONG count = 0;
    fields->get_FieldCount(&count);
    std::vector<FieldInfo> infos;
    std::vector<ComPtr<IFieldError>> found;
    std::set<std::wstring> used;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IField> field;
      fields->get_Field(i, &field);
      FieldInfo info;
      if (!ReadFieldInfo(field, &info)) return E_INVALIDARG;
      int rules = 0;
      std::wstring fixed = FixName(info.name, L'F', &rules);
      // One code per field: the first rule broken in this order wins, and the length and duplicate
      // checks below only fill in a code still missing.
      LONG error = rules & kCharacter ? kFieldNameInvalidCharacter
                   : rules & kStart   ? kFieldNameInvalidStartingCharacter
                   : rules & kReserved ? kFieldNameSQLReservedWord : kFieldNameNoError;
      // Cut before the duplicate check, because cutting can make two different names equal.
      if (type == kWorkspaceFileSystem && fixed.size() > kShapefileFieldLength) {
        fixed.resize(kShapefileFieldLength);
        if (!error) error = kFieldNameInvalidLength;
      }
      std::wstring base = fixed;
      // Each try starts again from `base`, so suffixes do not pile up. With "Population" in use,
      // "Populations" is cut to "Population", then to its first 8 characters plus "_1":
      // "Populati_1", again 10 long.
      for (int n = 1; used.count(Upper(fixed)); ++n) {
        std::wstring suffix = L"_" + std::to_wstring(n);
        fixed = (type == kWorkspaceFileSystem ? base.substr(0, kShapefileFieldLength - suffix.size()) : base) + suffix;
        if (!error) error = kFieldNameDuplicated;
      }
      used.insert(Upper(fixed));
      if (error) found.push_back(QzMakeObject<FieldError, IFieldError>(i, error));
      info.name = fixed;
      infos.push_back(std::move(info));
    }
    if (errors && !found.empty()) *errors = QzMakeObject<EnumFieldError, IEnumFieldError>(std::move(found)).Detach();
    *fixedFields = MakeFields(infos).Detach();
    return *fixedFields ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ComPtr<IWorkspace> validate_, input_;
};

QZ_REGISTER_CLASS(FieldChecker, "{84CF806B-3E95-11D2-AAE0-00C04FA33C20}");

}  // namespace
}  // namespace tabulon
