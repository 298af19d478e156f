/*
 * Builds and tears down the map service object, answers its interface queries and gates its
 * operations by capability. The constructor creates the helper objects, fills the operation
 * tables, builds the REST resource tree and starts the instance list with a fresh ServiceInstance;
 * the destructor cuts that list back to one instance before clearing it. RequestScope brackets a
 * request and resets the request state kept on the object. Both capability checks end in
 * operationTables, so they depend on the constructor having filled it.
 */
#include "service/Osmirex.h"

#include <unistd.h>

#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/JSONConverterGeometry.h>
#include <Formix/SpatialReference.h>
#include <Mervel/RepositoryUtil.h>
#include <Qzbase/RequestStatistics.h>
#include <Qzbase/ValueArrays.h>
#include <Tabulon/SQLCheck.h>
#include <ole/errorinfo.h>

#include "frame/TypedCreators.h"
#include "service/TemporaryFonts.h"

namespace ovra {
namespace {

// Does not report a failed creation, so the pointer has to be tested before use, as the
// constructor does with the statistics object.
ComPtr<IUnknown> CreateInHouse(REFCLSID clsid, REFIID iid) {
  ComPtr<IUnknown> object;
  CreateByClassId(clsid, iid, object.OutVoid());
  return object;
}

QzCriticalSection constructionLock;

}  // namespace

QzCriticalSection& Osmirex::ConstructionLock() { return constructionLock; }

// Only the outermost scope takes hold of the service. When a request is already running, or the
// service is null, service_ stays null and both constructor and destructor do nothing, so a
// handler that calls another one on the same object keeps the outer request's state.
RequestScope::RequestScope(Osmirex* service) : service_(service && !service->inRequest ? service : nullptr) {
  if (!service_) return;
  service_->inRequest = true;
  service_->request = RequestState();
  // What a caller reads after this request is what this request raised.
  SetErrorInfo(0, nullptr);
}

RequestScope::~RequestScope() {
  if (!service_) return;
  // Moving in a fresh state drops what the request held except the two metering values, which stay
  // readable until the next outermost scope resets them.
  RequestState ended;
  ended.meteringUnits = service_->request.meteringUnits;
  ended.meteringCost = service_->request.meteringCost;
  service_->request = std::move(ended);
  service_->inRequest = false;
}

Osmirex::Osmirex(IUnknown* outer)
    : Unknown(outer),
      ServerObjectBase(L"MapServer", L"map,query,data"),
      expressionValidator(
          CreateInHouse(tabulon::CLSID_QueryTextChecker, IID_ISQLCheck)),
      levelOfDetailConverter(
          CreateInHouse(CLSID_LevelOfDetailConverter, IID_LevelOfDetailConverter)),
      geometryConverters{
          CreateInHouse(formix::CLSID_GeometryJSONConverter, IID_IJSONConverterGeometry),
          CreateInHouse(formix::CLSID_GeometryJSONConverter, IID_IJSONConverterGeometry)} {
  // Held to the end of the body, so two service objects under construction do not build their
  // tables, resource trees and instance lists at the same time.
  QzAutoLock guard(constructionLock);
  ComPtr<IUnknown> statistics = CreateInHouse(CLSID_RequestStatistics, IID_IRequestStatistics);
  if (statistics) requestStatistics = statistics.As<IRequestTimers>();
  operationTables.Build();
  envelope = CreateInHouse(formix::CLSID_Envelope, IID_IEnvelope);
  helperObject = CreateInHouse(CLSID_ServiceHelper, IID_ServiceHelper);
  defaultImageType = CreateAs<IImageType>(carto::CLSID_ImageType);
  if (defaultImageType) {
    defaultImageType->put_Format(1);
    defaultImageType->put_ReturnType(0);
  }
  spatialReferenceFactory =
      CreateInHouse(formix::CLSID_SpatialReferenceEnvironment, IID_ISpatialReferenceFactory2);
  BuildRESTResourceTree(this);
  ResetServiceInstanceList(&instances, &Logger(), this, new ServiceInstance());
  const Kesh::RepositoryUtil::MSDVersionInfo current = Kesh::RepositoryUtil::MSDVersionInfo::GetCurrentVersion();
  // Major 3, minor 1 and patch 4 would give "3.1.4".
  version = String::Format(L"%d.%d.%d", current.major, current.minor, current.patch);
}

Osmirex::~Osmirex() {
  instances.currentIndex = 0;
  // The steps below need a real instance in slot 0. If the list is empty or its first entry is
  // null, the other entries are deleted and a fresh instance takes the slot; deleting a null entry
  // is harmless.
  if (instances.instances.empty() || !instances.instances.front()) {
    for (ServiceInstance* instance : instances.instances) delete instance;
    instances.instances.assign(1, new ServiceInstance());
  }
  // Slot 0 survives: of three instances, those at 1 and 2 are deleted and the list shrinks to one.
  for (size_t i = 1; i < instances.instances.size(); ++i) delete instances.instances[i];
  instances.instances.resize(1);
  // The current pointer may refer to an instance just deleted, so it is moved to the survivor
  // before the list is used again.
  instances.current = instances.instances.front();
  // The result is ignored, so a file that is already gone does not disturb the teardown.
  if (!temporaryOutputFileName.IsEmpty()) unlink(temporaryOutputFileName.ToUtf8().c_str());
  if (validationErrors) validationErrors->RemoveAll();
  // Has to come before ClearServiceInstances, because it works on the instance in slot 0.
  RemoveTempFonts(instances.instances.front());
  ClearServiceInstances(&instances);
  operationTables.Clear();
}

// Each cast selects the base subobject whose method table matches the requested id; returning
// plain `this` would give callers the wrong table. Where two ids share a line they get the same
// pointer, so the wider interface must begin with the methods of the narrower one. A newly
// implemented interface stays invisible to callers until it has a line here, unless the base class
// answers for it.
HRESULT Osmirex::InternalQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IMapServer) return Answer(static_cast<IMapServer*>(this), out);
  if (iid == IID_IMapServer2) return Answer(static_cast<IMapServer2*>(this), out);
  if (iid == IID_IMapServer3) return Answer(static_cast<IMapServer3*>(this), out);
  if (iid == IID_IMapServer4) return Answer(static_cast<IMapServer4*>(this), out);
  if (iid == IID_IMapServerImpl) return Answer(static_cast<IMapServerImpl*>(this), out);
  if (iid == IID_IMapServerInit || iid == IID_IMapServerInit2) return Answer(static_cast<IMapServerInit2*>(this), out);
  if (iid == IID_IMapServerInit4) return Answer(static_cast<IMapServerInit4*>(this), out);
  if (iid == IID_IMapServerInit5) return Answer(static_cast<IMapServerInit5*>(this), out);
  if (iid == IID_IObjectConstruct) return Answer(static_cast<IObjectConstruct*>(this), out);
  if (iid == IID_IObjectValidate) return Answer(static_cast<IObjectValidate*>(this), out);
  if (iid == IID_IRequestHandler || iid == IID_IRequestHandler2) return Answer(static_cast<IRequestHandler2*>(this), out);
  if (iid == IID_IObjectActivate) return Answer(static_cast<IObjectActivate*>(this), out);
  if (iid == IID_IObjectUpdate) return Answer(static_cast<IObjectUpdate*>(this), out);
  if (iid == IID_ILogSupport) return Answer(static_cast<ILogSupport*>(this), out);
  if (iid == IID_ITiledMapServer || iid == IID_ITiledMapServer2) return Answer(static_cast<ITiledMapServer2*>(this), out);
  if (iid == IID_ITiledMapServer3) return Answer(static_cast<ITiledMapServer3*>(this), out);
  if (iid == IID_IServerObjectConfigurationManager || iid == IID_IServerObjectConfigurationManager2)
    return Answer(static_cast<IServerObjectConfigurationManager2*>(this), out);
  if (iid == IID_IMapServerDataAccess) return Answer(static_cast<IMapServerDataAccess*>(this), out);
  if (iid == IID_IMapServerTileManager) return Answer(static_cast<IMapServerTileManager*>(this), out);
  if (iid == IID_IDynamicMapServer) return Answer(static_cast<IDynamicMapServer*>(this), out);
  if (iid == IID_IOsmirexObjects) return Answer(static_cast<IOsmirexObjects*>(this), out);
  if (iid == IID_ISupportErrorInfo) return Answer(static_cast<ISupportErrorInfo*>(this), out);
  if (iid == IID_IRESTRequestHandler) return Answer(static_cast<IRESTRequestHandler*>(this), out);
  if (iid == IID_IMapServerInit3) return Answer(static_cast<IMapServerInit3*>(this), out);
  if (iid == IID_IOsmirexImpl) return Answer(static_cast<IOsmirexImpl*>(this), out);
  if (iid == IID_IMapServerErrors) return Answer(static_cast<IMapServerErrors*>(this), out);
  if (iid == IID_IDynamicServiceHost) return Answer(static_cast<IDynamicServiceHost*>(this), out);
  if (iid == IID_IDynamicServiceHostCache) return Answer(static_cast<IDynamicServiceHostCache*>(this), out);
  if (iid == IID_IDynamicServiceConfigAccess) return Answer(static_cast<IDynamicServiceConfigAccess*>(this), out);
  if (iid == IID_IDynamicServiceHostImpl) return Answer(static_cast<IDynamicServiceHostImpl*>(this), out);
  if (iid == IID_IMapServerWSDLSource) return Answer(static_cast<IMapServerWSDLSource*>(this), out);
  if (iid == IID_IServerObjectRetirement) return Answer(static_cast<IServerObjectRetirement*>(this), out);
  return Unknown::InternalQueryInterface(iid, out);
}

HRESULT Osmirex::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_OsmirexObject;
  return S_OK;
}

HRESULT Osmirex::InterfaceSupportsErrorInfo(REFIID iid) { return iid == IID_IObjectValidate ? S_OK : S_FALSE; }

HRESULT Osmirex::InitLogging(IUnknown*) { return E_NOTIMPL; }

HRESULT Osmirex::QueryHyperlinks(IUnknown*, IUnknown*, ILongArray*, IUnknown**) {
  return RaiseErrorInfo(this, E_NOTIMPL, 0, L"QueryHyperlinks is not supported by this service.", IID_IMapServer2);
}

HRESULT Osmirex::GetCacheName(BSTR, LONG, BSTR*) { return S_OK; }

HRESULT Osmirex::ConnectToDocumentEx(const wchar_t*, IUnknown*) { return E_NOTIMPL; }

// The shorter form passes 0 for the additional argument of the full overload.
HRESULT Osmirex::GetDefaultLayerDrawingDescriptions(BSTR mapName, ILongArray* layerIds, IUnknown* symbolOutputOptions,
                                                    IUnknown** descriptions) {
  return GetDefaultLayerDrawingDescriptions(mapName, layerIds, symbolOutputOptions, 0, descriptions);
}

HRESULT CheckOperationCapability(Osmirex* object, const wchar_t* capabilities, const wchar_t* operationName,
                                 bool rest) {
  return object->operationTables.Check(object->Logger(), object, capabilities, operationName, rest);
}

// The operation name wins over the resource name: resource "layers" with operation "query" is
// checked as "query", a data operation, while "legend" alone is checked as a map operation. With
// both null or empty, L"" is looked up. The context must have been stored as an Osmirex pointer,
// since the cast from void* does not adjust it. A false result has also been logged and has raised
// error info on the way.
bool CheckRESTCapability(void* context, const wchar_t* capabilities, const wchar_t* resourceName,
                         const wchar_t* operationName) {
  const wchar_t* name = operationName && *operationName ? operationName
                        : resourceName && *resourceName ? resourceName
                                                        : L"";
  return CheckOperationCapability(static_cast<Osmirex*>(context), capabilities, name, true) == S_OK;
}

}  // namespace ovra
