/*
 * Does the work that map server methods have in common, around one service object. Error info is
 * taken off the thread, logged and raised again as the service's own. Definition expressions go to
 * the service's validator, and a refusal is logged under the operation name that
 * CurrentOperationScope keeps in the service's request. PrepareDescriptionRecords resolves the map
 * area, reads and projects its envelope, then fits the image size into the instance's limits.
 */
#include "operations/MapServerMethodFrame.h"

#include <Formix/SpatialReference.h>
#include <Qzbase/ServerObjectInterfaces.h>
#include <Tabulon/SQLCheck.h>

#include "operations/OperationMessages.h"
#include "service/Osmirex.h"

namespace ovra {
namespace {

// The text of an error collection's entries, or of a plain error info.
std::wstring CollectErrorText(IErrorInfo* info) {
  std::wstring text;
  if (!info) return text;
  ComPtr<IErrorCollection> collection;
  if (SUCCEEDED(info->QueryInterface(IID_IErrorCollection, collection.OutVoid())) && collection) {
    LONG count = 0;
    collection->get_ErrorDescriptionCount(&count);
    for (LONG i = 0; i < count; ++i) {
      BString item;
      collection->get_ErrorDescription(i, item.Out());
      if (!text.empty()) text += L"  ";
      text += item.str();
      // Tests the joined text, so an entry that already ends in a full stop gets no second one:
      // "A" and "B." become "A.  B.". An empty entry still adds a full stop.
      if (text.empty() || text.back() != L'.') text += L'.';
    }
    return text;
  }
  BString description;
  info->GetDescription(description.Out());
  return description.str();
}

}  // namespace

HRESULT ReportComError(Osmirex* service, HRESULT hr, REFGUID errorGuid, const wchar_t* source) {
  ComPtr<IErrorInfo> info;
  // GetErrorInfo takes the error object off the thread, so a second report of the same failure
  // would find no text.
  GetErrorInfo(0, &info);
  std::wstring text = CollectErrorText(info.get());
  if (!text.empty()) {
    LogModuleMessage(service->Logger(), 1, source, logmsg::kEngineError, text.c_str());
    RaiseErrorInfo(service, hr, 0, text.c_str(), errorGuid);
  } else {
    LogModuleMessage(service->Logger(), 1, source, logmsg::kEngineErrorNoText);
  }
  return hr;
}

void ClearThreadErrorInfo() {
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, &info);
}

HRESULT ReportDisconnectedFromData(Osmirex* service) {
  return RaiseErrorInfo(service, E_FAIL, 7046, nullptr, IID_IRequestHandler);
}

void LogMapNotFound(Osmirex* service, const wchar_t* source) {
  LogModuleMessage(service->Logger(), 1, source, logmsg::kMapNotFound);
}

HRESULT CheckLayerDefinitionExpression(Osmirex* service, IUnknown* layerDescription) {
  if (!layerDescription) return S_OK;
  BString expression;
  ComPtr<ILayerDescription> description;
  ComPtr<IStandaloneTableDescription> table;
  if (SUCCEEDED(layerDescription->QueryInterface(IID_ILayerDescription, description.OutVoid())) && description)
    description->get_DefinitionExpression(expression.Out());
  else if (SUCCEEDED(layerDescription->QueryInterface(carto::IID_MapTableDescription, table.OutVoid())) && table)
    table->get_DefinitionExpression(expression.Out());
  // A description that is neither a layer's nor a table's leaves the expression empty, and that
  // still goes to the validator. Without a validator the answer is an error, not a pass.
  ComPtr<ISQLCheck> validator = service->expressionValidator.As<ISQLCheck>();
  if (!validator) return E_UNEXPECTED;
  HRESULT hr = validator->CheckWhereClause(expression);
  if (FAILED(hr) && !service->request.methodName.IsEmpty())
    LogModuleMessage(service->Logger(), 1, service->request.methodName.c_str(), logmsg::kInvalidWhereClause,
                     expression.c_str());
  return hr;
}

void ResolveMapArea(Osmirex* service, IMapDescription* mapDescription, IImageDisplay* imageDisplay) {
  ComPtr<IMapExtent> area;
  if (mapDescription) mapDescription->get_MapArea(&area);
  if (ComPtr<IMapAreaCalculation> calculation = area.As<IMapAreaCalculation>())
    calculation->Calculate(service ? static_cast<IMapServer*>(service) : nullptr, mapDescription, imageDisplay);
}

ComPtr<IEnvelope> MapAreaEnvelope(IMapDescription* mapDescription) {
  ComPtr<IMapExtent> area;
  if (mapDescription) mapDescription->get_MapArea(&area);
  ComPtr<IUnknown> geometry;
  if (area) area->get_Extent(&geometry);
  ComPtr<IEnvelope> envelope;
  if (ComPtr<IGeometry> shape = geometry.As<IGeometry>()) shape->get_Envelope(&envelope);
  return envelope;
}

bool FitImageSize(long width, long height, long maxWidth, long maxHeight, long* fittedWidth, long* fittedHeight) {
  if (width <= 0 || height <= 0) return false;
  bool wide = width > maxWidth, tall = height > maxHeight;
  if (wide && tall) {
    // The share by which each side must shrink. The larger one decides, since scaling by it brings
    // the other side within its limit too. 4000 x 3000 into 2000 x 1000: 0.5 against 0.67, so the
    // height decides and the result is 1333 x 1000.
    const double overWidth = static_cast<double>(width - maxWidth) / width;
    const double overHeight = static_cast<double>(height - maxHeight) / height;
    wide = overHeight < overWidth;
    tall = !wide;
  }
  if (wide) {
    *fittedWidth = maxWidth;
    *fittedHeight = static_cast<long>(maxWidth * (static_cast<double>(height) / width));
  } else if (tall) {
    *fittedHeight = maxHeight;
    *fittedWidth = static_cast<long>(maxHeight * (static_cast<double>(width) / height));
  } else {
    *fittedWidth = width;
    *fittedHeight = height;
  }
  return true;
}

HRESULT PrepareDescriptionRecords(Osmirex* service, ServiceInstance* instance, IMapDescription* mapDescription,
                                  IImageDisplay* imageDisplay, MapDescription& mapRecord,
                                  _ImageDescriptionDef& imageRecord) {
  if (!instance || !mapDescription || !imageDisplay) return E_INVALIDARG;
  ComPtr<IUnknown> spatialReference;
  mapDescription->get_SpatialReference(&spatialReference);
  mapRecord.spatialReference = spatialReference;
  mapDescription->get_Rotation(&mapRecord.rotation);

  // Has to come before the envelope is read, because an area that works out its extent does so
  // here. Without an envelope the extent in `mapRecord` stays as the caller passed it.
  ResolveMapArea(service, mapDescription, imageDisplay);
  if (ComPtr<IEnvelope> extent = MapAreaEnvelope(mapDescription)) {
    if (ComPtr<ISpatialReference> target = spatialReference.As<ISpatialReference>()) extent->Project(target);
    extent->QueryCoords(&mapRecord.extent.XMin, &mapRecord.extent.YMin, &mapRecord.extent.XMax, &mapRecord.extent.YMax);
  }

  LONG width = 0, height = 0;
  double dpi = 96.0;
  imageDisplay->get_Width(&width);
  imageDisplay->get_Height(&height);
  imageDisplay->get_DPI(&dpi);
  long fittedWidth = 0, fittedHeight = 0;
  // A side of 0 or less has no aspect ratio to keep: refused rather than passed on.
  if (!FitImageSize(width, height, instance->MaxImageWidth, instance->MaxImageHeight, &fittedWidth, &fittedHeight))
    return E_INVALIDARG;
  imageRecord.width = static_cast<int32_t>(fittedWidth);
  imageRecord.height = static_cast<int32_t>(fittedHeight);
  imageRecord.dpi = imageRecord.outputDpi = dpi;
  // Truncation can bring a side down to 0: 5000 x 1 into 2000 x 2000 gives a height of 0.4, cut to
  // 0. Both records are already filled by then, so a caller must go by the result.
  return fittedWidth == 0 || fittedHeight == 0 ? E_INVALIDARG : S_OK;
}

CurrentOperationScope::CurrentOperationScope(Osmirex* service, const wchar_t* name) : service_(service) {
  service_->request.methodName = BString(name);
}

// Clears the name and does not bring back an earlier one, so after an inner scope on the same
// service ends, the outer operation has no name. The service must outlive the scope.
CurrentOperationScope::~CurrentOperationScope() {
  service_->request.methodName = BString(L"");
  service_->request.methodName.Clear();
}

}  // namespace ovra
