/*
 * Moves the filters of a building scene layer between JSON and their stored form. ReadFilters
 * keeps the layer's filter list as JSON text together with the id of the active filter, while
 * ToFilter builds a new filter object from one stored filter by copying a fixed choice of members.
 */
#include "Mervel/BuildingSceneLayerUtil.h"

#include <Mervel/JSONWrapper.h>
#include <Qzbase/BString.h>

#include "InstanceCreation.h"

namespace Kesh {
namespace {

using JSONWrapper::JSONArr;
using JSONWrapper::JSONObj;

// Members that are missing or not strings are left out rather than converted.
void CopyText(const JSONObj& from, IJSONObject* to, const wchar_t* key) {
  const Variant value = from.GetValue(key);
  if (value.vt == VT_BSTR) to->AddString(BString(key), value.bstrVal);
}

// An object member copied through its text; left out when it is not an object.
HRESULT CopyObject(const JSONObj& from, IJSONObject* to, const wchar_t* key) {
  // S_FALSE means there was nothing to copy. Going through text gives the target a member of its
  // own instead of sharing the source's child object.
  const JSONObj child = from.GetChild(key);
  if (!child) return S_FALSE;
  const BString text = child.ToJSONString();
  if (text.IsEmpty()) return S_FALSE;
  ComPtr<IJSONObjectEx> adder;
  if (FAILED(to->QueryInterface(ole::iid_of<IJSONObjectEx>(), adder.OutVoid())) || !adder) return E_NOINTERFACE;
  return adder->AddMemberFromString(BString(key), text.get());
}

}  // namespace

// Returns S_FALSE when the layer has neither a filter list nor an active id. A member that is
// absent leaves the corresponding property of `filters` untouched.
HRESULT BuildingSceneLayerUtil::ReadFilters(IJSONObject* layerJSON, ICIMObject3DRenderingFilters* filters) {
  if (!layerJSON || !filters) return E_POINTER;
  const JSONWrapper::JSONObj layer(layerJSON);
  HRESULT result = S_FALSE;
  if (JSONWrapper::JSONArr list = layer.GetArray(L"filters")) {
    BString text;
    if (SUCCEEDED(list.Get()->ToJSONString(text.Out())) && !text.IsEmpty()) {
      if (FAILED(result = filters->put_Filters(text.c_str()))) return result;
    }
  }
  const BString active = layer.GetString(L"activeFilterId");
  if (!active.IsEmpty()) result = filters->put_ActiveFilterID(active.c_str());
  return result;
}

HRESULT BuildingSceneLayerUtil::ToFilter(IJSONObject* storedFilter, IJSONObject** filter) {
  // The output is cleared before any work, so a later failure leaves the caller a null pointer; on
  // success the caller owns the reference.
  if (!storedFilter || !filter) return E_POINTER;
  *filter = nullptr;
  ComPtr<IJSONObject> made = instance::Create<IJSONObject>(CLSID_JSONObject);
  if (!made) return E_OUTOFMEMORY;
  const JSONObj stored(storedFilter);
  for (const wchar_t* key : {L"id", L"name", L"description"}) CopyText(stored, made.get(), key);
  // An empty block list still produces an empty `filterBlocks` array, whereas a missing one
  // produces no member.
  if (const JSONArr blocks = stored.GetArray(L"filterBlocks")) {
    ComPtr<IJSONArray> list;
    HRESULT hr = made->CreateMemberArray(BString(L"filterBlocks"), list.GetAddressOf());
    if (FAILED(hr) || !list) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    blocks.ForEachObject([&](const JSONObj& block) {
      ComPtr<IJSONObject> entry;
      // This return ends only the current block; the remaining blocks are still copied.
      if (FAILED(list->CreateObject(entry.GetAddressOf())) || !entry) return;
      CopyText(block, entry.get(), L"title");
      // The result is ignored here, so a block without a mode object is still kept with its other
      // members.
      CopyObject(block, entry.get(), L"filterMode");
      CopyText(block, entry.get(), L"filterExpression");
    });
  }
  CopyObject(stored, made.get(), L"filterAuthoringInfo");
  *filter = made.Detach();
  return S_OK;
}

}  // namespace Kesh
