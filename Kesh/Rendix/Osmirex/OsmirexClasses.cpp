// The module's classes: the one class table, in registration order.
#include <iterator>

#include "frame/ClassFactory.h"
#include "frame/ClassTable.h"
#include "service/FolderDynamicLayerProvider.h"
#include "service/MapServerWorkspaceInfo.h"
#include "service/Osmirex.h"
#include "servicedefinition/SDGenerator.h"
#include "tilecache/MapCookerX.h"
#include "tilecache/TileDescription.h"
#include "webmap/DocumentMapResolverFactory.h"
#include "webmap/JSONLayerHelper.h"
#include "webmap/JSONWebConverter.h"
#include "webresources/SymbolServer.h"
#include "webresources/WebResourceWrapper.h"
#include "webresources/WebSceneLayerModificationResource.h"
#include "webresources/WebStyle.h"
#include "webresources/WebVoxelStaticSectionResource.h"
#include "wms/MEFeatureLayerDrawingDescription.h"
#include "wms/WMSServerX.h"

#include <Osmirex/ClassIds.h>

namespace ovra {
namespace {

// Runs once for each table entry while the table is being initialised: the macro calls it and
// stores the factory pointer it returns, not the function's address. All instantiations return the
// same interface pointer, so unrelated classes can share one table.
template <class T>
IClassFactory* NewClassObject() {
  return new ClassFactory<T>();
}

// Name is used twice, pasted into the class id constant and turned into a wide string, so
// CLSID_Name must exist; Type only selects the factory. The WebStyle entry starts with
// &CLSID_WebStyle, L"WebStyle", NewClassObject<WebStyle>().
#define OVRA_CLASS_ENTRY(Name, Type) \
  {&CLSID_##Name, L## #Name, NewClassObject<Type>(), {}, 0, nullptr, 0, 0}

// Built at load; the order is the order of registration.
ClassTableEntry classTable[] = {
    OVRA_CLASS_ENTRY(Osmirex, Osmirex),
    OVRA_CLASS_ENTRY(MapCookerX, MapCookerX),
    OVRA_CLASS_ENTRY(TileDescription, TileDescription),
    OVRA_CLASS_ENTRY(WMSServerX, WMSServerX),
    OVRA_CLASS_ENTRY(MEFeatureLayerDrawingDescription, MEFeatureLayerDrawingDescription),
    OVRA_CLASS_ENTRY(MapServerWorkspaceInfo, MapServerWorkspaceInfo),
    OVRA_CLASS_ENTRY(SDGenerator, SDGenerator),
    OVRA_CLASS_ENTRY(JSONWebConverter, JSONWebConverter),
    OVRA_CLASS_ENTRY(JSONLayerHelper, JSONLayerHelper),
    OVRA_CLASS_ENTRY(WebStyle, WebStyle),
    OVRA_CLASS_ENTRY(FolderDynamicLayerProvider, FolderDynamicLayerProvider),
    OVRA_CLASS_ENTRY(WebResourceWrapper, WebResourceWrapper),
    OVRA_CLASS_ENTRY(WebSceneLayerModificationResource, WebSceneLayerModificationResource),
    OVRA_CLASS_ENTRY(WebVoxelStaticSectionResource, WebVoxelStaticSectionResource),
    OVRA_CLASS_ENTRY(SymbolServer, SymbolServer),
    OVRA_CLASS_ENTRY(DocumentMapResolverFactory, DocumentMapResolverFactory),
    {nullptr, nullptr, nullptr, {}, 0, nullptr, 0, 0},
};

}  // namespace

// The entries are writable and end with an all-null one. Their factories are made by dynamic
// initialisation, so a static initialiser in another source file may run before they are filled
// in.
ClassTableEntry* ClassTable() { return classTable; }
// Leaves out the null terminator: 17 array elements give 16 classes.
size_t ClassTableCount() { return std::size(classTable) - 1; }

}  // namespace ovra
