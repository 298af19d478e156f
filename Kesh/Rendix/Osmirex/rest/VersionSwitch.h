// "gdbVersion" of a request: the scopes that read a layer's or table's data in a named
// geodatabase version for the length of the request, and the answer when it is unknown.
#pragma once

#include <memory>

#include <Qzbase/IJSONObject.h>
#include <Servimo/DatabaseVersionChanger.h>
#include <Tabulon/RelationshipClass.h>
#include <Tabulon/Table.h>
#include <ole/comptr.h>

namespace ovra {

inline constexpr const wchar_t* kVersionNotFound = L"Unable to find the specified 'gdbVersion'.";

// The data of `table` read in the request's "gdbVersion" while `changer` lives (none for no
// version). When the table's workspace does not know the version, the 400 answer is written
// and `refused` set; its HRESULT is returned. S_OK otherwise.
HRESULT ChangeToRequestVersion(ITable* table, IJSONObject* input, std::unique_ptr<Kesh::DatabaseVersionChanger>* changer,
                               IJSONObject** responseProperties, VARIANT* response, bool* refused);

// The layers of a request's `view` (and the standalone tables of `map`), else, without a
// view, every layer and table of `map`, read in `version` while `changer` lives (none for
// no version); the 400 answer and `refused` when a workspace of the data does not know it.
HRESULT ChangeViewToVersion(CXMapView* view, IMEMap* map, const wchar_t* version,
                            std::unique_ptr<Kesh::DatabaseVersionChanger>* changer, IJSONObject** responseProperties,
                            VARIANT* response, bool* refused);

// A table holder switched to a version, and the table it held before.
struct VersionSwitchRecord {
  ComPtr<ITable>* holder = nullptr;
  ComPtr<ITable> previous;
};
// The holder's table opened again in `version`: on success the record keeps the holder and
// its former table. An empty version, no holder, a workspace without versions or an unknown
// version leave the holder and an empty record.
void SwitchTableToVersion(VersionSwitchRecord* record, ComPtr<ITable>* holder, const wchar_t* version);
// Puts the former table back into the holder; the record becomes empty.
void RestoreTableVersion(VersionSwitchRecord* record);

// The relationship class in a holder replaced for the scope's length by the same class
// opened in `version` (its two ends read that version). An empty version, or a class or
// version that cannot be opened, change nothing.
class OpenRelationshipInVersion {
 public:
  // `holder`: the IRelationshipClass of a relationship entry.
  OpenRelationshipInVersion(ComPtr<IUnknown>* holder, const wchar_t* version);
  ~OpenRelationshipInVersion();
  OpenRelationshipInVersion(const OpenRelationshipInVersion&) = delete;
  OpenRelationshipInVersion& operator=(const OpenRelationshipInVersion&) = delete;

 private:
  ComPtr<IUnknown>* holder_ = nullptr;
  ComPtr<IUnknown> previous_;
};

}  // namespace ovra
