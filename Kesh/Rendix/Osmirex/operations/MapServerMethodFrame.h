// What every map server method of the service object shares: turning the error info the
// map engine left on the thread into the service's own, the current operation name, the
// check of layer definition expressions, and the map and image records prepared from a
// map description and an image display.
#pragma once

#include <Carto/RequestDescriptions.h>
#include <Formix/Geometry.h>
#include <Qzbase/BString.h>
#include <Servimo/EngineRecords.h>
#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The error info of a failure that gathered several errors: one description per entry.
struct IErrorCollection : IUnknown {
  virtual HRESULT get_ErrorDescriptionCount(LONG* count) = 0;
  virtual HRESULT get_ErrorDescription(LONG index, BSTR* description) = 0;

 protected:
  ~IErrorCollection() = default;
};
OLE_DECLARE_IID(IErrorCollection, "{66353C17-DF5D-11D3-9FA0-00C04F6BDF0C}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace ovra {

class Osmirex;
struct ServiceInstance;

// Takes the thread's error info and turns its text (the descriptions of an error
// collection joined by two spaces, each closed by a full stop) into a log line (level 1,
// code 10837, `source`) and new error info of the service with `errorGuid`. Without a
// text only "General GeoDatabase Error." is logged and no error info is left. Returns
// `hr`.
HRESULT ReportComError(Osmirex* service, HRESULT hr, REFGUID errorGuid, const wchar_t* source);
// Releases the thread's error info, so the caller reads nothing stale.
void ClearThreadErrorInfo();
// E_FAIL with error info "Service is Disconnected From Data".
HRESULT ReportDisconnectedFromData(Osmirex* service);
// Logs "Failed to find the map." (level 1, code 10836) under `source`.
void LogMapNotFound(Osmirex* service, const wchar_t* source);

// The validator's answer on the layer description's definition expression; a refusal is
// logged (level 1, code 10849) while an operation name is set. S_OK for null.
HRESULT CheckLayerDefinitionExpression(Osmirex* service, IUnknown* layerDescription);

// Fits width x height into maxWidth x maxHeight keeping the aspect ratio: the side with
// the larger relative excess decides (the height on a tie), the other is truncated
// toward zero. False (outputs untouched) when either side is 0 or less.
bool FitImageSize(long width, long height, long maxWidth, long maxHeight, long* fittedWidth, long* fittedHeight);

// Lets the description's map area work out its extent for this service and display, when
// it is an area that does so; an area that cannot keeps the extent it has.
void ResolveMapArea(Osmirex* service, IMapDescription* mapDescription, IImageDisplay* imageDisplay);

// A copy of the envelope of the description's map area (the client's stays as it is),
// or null without one.
ComPtr<IEnvelope> MapAreaEnvelope(IMapDescription* mapDescription);

// Fills the map record (spatial reference, rotation, the map area's extent in that
// reference) and the image record (size fitted into the instance's limits, dpi) from a
// map description and an image display. E_INVALIDARG when a side is 0 or less.
HRESULT PrepareDescriptionRecords(Osmirex* service, ServiceInstance* instance, IMapDescription* mapDescription,
                                  IImageDisplay* imageDisplay, MapDescription& mapRecord,
                                  _ImageDescriptionDef& imageRecord);

// Sets the service's current operation name for the lifetime of the scope; clears it on
// every exit.
class CurrentOperationScope {
 public:
  CurrentOperationScope(Osmirex* service, const wchar_t* name);
  ~CurrentOperationScope();
  CurrentOperationScope(const CurrentOperationScope&) = delete;
  CurrentOperationScope& operator=(const CurrentOperationScope&) = delete;

 private:
  Osmirex* service_;
};

}  // namespace ovra
