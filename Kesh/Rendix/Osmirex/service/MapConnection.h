// Connecting a service to its map: a map object handed over by the host, or a map
// document (".msd" or ".kolt") whose maps become one service instance each.
#pragma once

#include <ole/oleauto.h>

class ErrorCollectionHelper;
struct IPropertySet;
struct IProjectDocument;

namespace ovra {

class Osmirex;
struct ServiceInstance;

// The map of the service properties ("MapObject", else the document of "FileName" in
// "INPUT_DIRECTORY", else "FilePath"); a result other than S_OK moves the thread's error
// info into `errors`.
HRESULT ConnectServiceMap(Osmirex* object, IPropertySet* properties, ServiceInstance* instance,
                          ErrorCollectionHelper* errors);
// Opens the document at `path` and loads one instance per map: S_OK, S_FALSE when some
// data could not be connected, or the failure.
HRESULT Connect(Osmirex* object, ServiceInstance* instance, const wchar_t* path, ErrorCollectionHelper* errors,
                bool installFonts);
HRESULT LoadServiceInstances(Osmirex* object, ServiceInstance* instance, IProjectDocument* document,
                             ErrorCollectionHelper* errors);
// Moves the thread's pending error info into the collection under `code` and publishes
// the collection as the thread's error info.
void CollectPendingErrorInfo(ErrorCollectionHelper* errors, HRESULT code);

}  // namespace ovra
