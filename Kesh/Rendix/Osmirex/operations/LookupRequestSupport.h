// What the id-driven lookups (raster values, attachments, HTML popups, subtype infos)
// share: the timed log scope with its preparation messages, and the preparation of the
// layer description that their description-taking forms receive.
#pragma once

#include <chrono>
#include <functional>

#include <Carto/RequestDescriptions.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "service/OperationLogScope.h"

namespace ovra {

class Osmirex;
struct ServiceInstance;

// The begin and end messages of a lookup ("%s has started.", "%s has completed.") and,
// at level 5, its preparation messages with the seconds the preparation took.
class LookupLogScope {
 public:
  LookupLogScope(Osmirex* service, const wchar_t* source, const wchar_t* operation, LogMessageId begin,
                 LogMessageId end, const wchar_t* context);
  // Writes the end of the preparation (once).
  void PreparationDone();

 private:
  Osmirex* service_;
  String operation_, context_;
  bool preparing_ = false;
  std::chrono::steady_clock::time_point started_;
  OperationLogScope scope_;
};

// The layer id of a lookup taking a description: the instance's engine refreshed, the
// description prepared (a dynamic layer it names made in the engine) and its layer id
// read. E_INVALIDARG for a description that is not a layer description, E_POINTER without
// a data-source manager, else the preparation's failure. The caller resets the view.
HRESULT PrepareLookupDescription(Osmirex* service, ServiceInstance* instance, IUnknown* description,
                                 const wchar_t* context, LONG* layerId);

// The description-taking form of a lookup: the instance of the map (or of the job the
// description names) leased and its view reset around `lookup`, which gets the prepared
// description's layer id and the map name that finds that instance again. E_FAIL (logged)
// for a map without an engine, else the preparation's failure or the lookup's answer.
HRESULT LookupWithDescription(Osmirex* service, BSTR mapName, IUnknown* description, const wchar_t* context,
                              const std::function<HRESULT(LONG, BSTR)>& lookup);

// The map name that finds `instance` again: a job's result map by its job, others by the
// request's name.
BString InstanceMapName(const ServiceInstance* instance, BSTR mapName);

}  // namespace ovra
