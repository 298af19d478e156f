/*
 * Switches tables, map views and relationship classes to a named geodatabase version and back. The
 * request-level functions hand the caller a changer object whose lifetime bounds the switch, and
 * write a 400 answer when it fails. The holder-level ones swap the pointer in a caller's ComPtr,
 * remember the old one and put it back later, without reporting a failure.
 */
#include "rest/VersionSwitch.h"

#include <memory>

#include <Qzbase/BString.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/Versions.h>

#include "rest/RequestFrame.h"

namespace ovra {

HRESULT ChangeToRequestVersion(ITable* table, IJSONObject* input, std::unique_ptr<Kesh::DatabaseVersionChanger>* changer,
                               IJSONObject** responseProperties, VARIANT* response, bool* refused) {
  *refused = false;
  BString version;
  if (!ReadText(input, L"gdbVersion", version) || version.IsEmpty()) return S_OK;
  *changer = std::make_unique<Kesh::DatabaseVersionChanger>(ComPtr<ITable>(table).As<IDataset>(), version.c_str());
  if (SUCCEEDED((*changer)->Status())) return S_OK;
  // The failed changer is dropped, so a caller never holds one whose status is a failure. The
  // caller must test `refused` as well as the HRESULT, which is that of writing the answer.
  changer->reset();
  *refused = true;
  return RESTSupport::HandleError(400, kVersionNotFound, responseProperties, response);
}

HRESULT ChangeViewToVersion(CXMapView* view, IMEMap* map, const wchar_t* version,
                            std::unique_ptr<Kesh::DatabaseVersionChanger>* changer, IJSONObject** responseProperties,
                            VARIANT* response, bool* refused) {
  *refused = false;
  if (!version || !*version) return S_OK;
  if (view)
    *changer = std::make_unique<CXDatabaseVersionChanger>(view, map, version, true);
  else
    *changer = std::make_unique<Kesh::DatabaseVersionChanger>(map, version);
  if (SUCCEEDED((*changer)->Status())) return S_OK;
  changer->reset();
  *refused = true;
  return RESTSupport::HandleError(400, kVersionNotFound, responseProperties, response);
}

void SwitchTableToVersion(VersionSwitchRecord* record, ComPtr<ITable>* holder, const wchar_t* version) {
  *record = VersionSwitchRecord();
  if (!version || !*version || !holder || !*holder) return;
  ComPtr<ITable> inVersion;
  if (FAILED(OpenTableInVersion(*holder, BString(version), &inVersion)) || !inVersion) {
    // The failure is not reported to the caller, so its error info must not linger and be taken
    // for that of a later call.
    ClearErrorInfo();
    return;
  }
  // The record keeps a bare pointer to the holder, which must therefore outlive it or be restored
  // first.
  record->holder = holder;
  record->previous = *holder;
  *holder = inVersion;
}

void RestoreTableVersion(VersionSwitchRecord* record) {
  // The record is emptied afterwards, so a second restore does nothing.
  if (record->holder) *record->holder = record->previous;
  *record = VersionSwitchRecord();
}

OpenRelationshipInVersion::OpenRelationshipInVersion(ComPtr<IUnknown>* holder, const wchar_t* version) {
  ComPtr<IRelationshipClass> relationship = holder ? holder->As<IRelationshipClass>() : nullptr;
  if (!version || !*version || !relationship) return;
  // The same class, found among the relationships of its origin opened in the version.
  ComPtr<IObjectClass> origin;
  BString name;
  ComPtr<IDataset> dataset = relationship.As<IDataset>();
  if (FAILED(relationship->get_OriginClass(&origin)) || !origin || !dataset || FAILED(dataset->get_Name(name.Out()))) return;
  ComPtr<ITable> table = origin.As<ITable>();
  VersionSwitchRecord record;
  // `table` is a local holder, so the switch reaches nothing outside and needs no restore;
  // `record.holder` serves as the sign that it worked.
  SwitchTableToVersion(&record, std::addressof(table), version);
  ComPtr<IEnumRelationshipClass> classes;
  ComPtr<IObjectClass> originInVersion = table.As<IObjectClass>();
  if (!record.holder || !originInVersion || FAILED(originInVersion->get_RelationshipClasses(tabulon::kRelRoleAny, &classes)) ||
      !classes)
    return;
  ComPtr<IRelationshipClass> candidate;
  while (classes->Next(&candidate) == S_OK && candidate) {
    BString candidateName;
    ComPtr<IDataset> named = candidate.As<IDataset>();
    // Names are compared without regard to case, and the first match is taken.
    if (named && SUCCEEDED(named->get_Name(candidateName.Out())) && QzCompareNoCase(candidateName.c_str(), name.c_str()) == 0) {
      holder_ = holder;
      previous_ = *holder;
      *holder = candidate.As<IUnknown>();
      return;
    }
    // Let go before the next fetch, so the loop test never sees the previous class.
    candidate = nullptr;
  }
}

OpenRelationshipInVersion::~OpenRelationshipInVersion() {
  // `holder_` is set only after a successful swap, so a scope that changed nothing restores
  // nothing.
  if (holder_) *holder_ = previous_;
}

}  // namespace ovra
