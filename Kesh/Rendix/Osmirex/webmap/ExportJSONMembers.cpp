/*
 * Wraps the raw JSON interfaces' create calls so that export writers get wrapper objects back,
 * with an empty wrapper in place of an error code.
 */
#include "webmap/ExportJSONMembers.h"

#include <ole/comptr.h>

namespace ovra {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

JSONObj GetOrCreateChild(const JSONObj& json, const wchar_t* key) {
  // An existing child is returned as it is, so several writers can add to the same object.
  if (JSONObj child = json.GetChild(key)) return child;
  ComPtr<IJSONObject> created;
  if (!json.Get() || FAILED(json.Get()->CreateMemberObject(BString(key), created.GetAddressOf())) || !created)
    return JSONObj();
  return JSONObj(created.get());
}

// Unlike GetOrCreateChild, this doesn't look for an existing member first.
JSONArr CreateChildArray(const JSONObj& json, const wchar_t* key) {
  ComPtr<IJSONArray> created;
  if (!json.Get() || FAILED(json.Get()->CreateMemberArray(BString(key), created.GetAddressOf())) || !created)
    return JSONArr();
  return JSONArr(created.get());
}

JSONObj NewEntry(const JSONArr& entries) {
  ComPtr<IJSONObject> created;
  if (!entries.Get() || FAILED(entries.Get()->CreateObject(created.GetAddressOf())) || !created) return JSONObj();
  return JSONObj(created.get());
}

}  // namespace ovra
