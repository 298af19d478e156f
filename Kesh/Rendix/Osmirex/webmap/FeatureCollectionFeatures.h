// Features of a feature collection layer written into its local feature class, the symbols
// features carry of their own, and the CIM layer that draws the feature class.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Tabulon/Row.h>
#include <Tabulon/Table.h>

#include "webmap/FeatureCollectionImportContext.h"

namespace ovra {

class JSONWebConverter;

// Fills `feature` from feature JSON: its shape, the renderer value (or the value of a symbol
// override when the feature carries a symbol the renderer does not hold) and its attributes.
// E_POINTER for an empty JSON or a missing feature; 0x80040959 for an object id past 32 bits;
// the failure of the geometry or of a value write otherwise.
HRESULT ImportFeatureCollectionFeature(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& feature,
                                       LONG geometryType, FeatureCollectionImportContext& context, IFeature* feature_);

// Writes `value` (empty as null) into the field `name`; message 7109 and E_INVALIDARG when the
// feature class has no such field.
HRESULT SetFeatureFieldValue(JSONWebConverter& converter, IFeatureClass* featureClass, IFeature* feature,
                             const wchar_t* name, const VARIANT& value);

// The CIM feature layer over `featureClass` with the context's renderer and overrides, its
// name, common properties and the visibility clause. E_POINTER for an empty JSON or missing
// feature class or out reference.
HRESULT CreateFeatureCollectionLayer(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                                     IFeatureClass* featureClass, FeatureCollectionImportContext& context,
                                     ComPtr<ICIMLayerDefinition>* cimLayer);

// Appends one class per override to the first group of a unique value renderer.
HRESULT AddSymbolOverrideClasses(ICIMRenderer* renderer, const std::vector<SymbolOverride>& overrides, bool numeric);

// The renderer's class count, less one when it draws its default symbol.
LONG CountUniqueValueClasses(ICIMUniqueValueRenderer* renderer);

// The renderer's field names brought in line with the names field validation gave.
void RenameRendererFields(ICIMRenderer* renderer, const std::vector<std::pair<std::wstring, std::wstring>>& renames);

// The union of the features' extents and the highest object id (-1 for none). The id is left
// unchanged when it does not fit in 32 bits.
void QueryFeatureClassExtentAndMaxOID(IFeatureClass* featureClass, ComPtr<IEnvelope>* extent, LONG* maxOid);

// The object ids of `ids` as an object id set kept in a binary reference, which joins the
// converter's pending definitions; `uri` gets its URI. E_INVALIDARG without a layer, E_FAIL for
// an empty array, E_POINTER without `uri`, E_UNEXPECTED when the layer's table has no data
// connection.
HRESULT CreateObjectIdSetReference(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONArr& ids,
                                   ICIMFeatureLayerDefinition* layer, BSTR* uri);

// The value of the k-th symbol override (k from 1) by name: "symbolOverride<k>".
std::wstring SymbolOverrideName(size_t k);

// A CIM symbol reference of web symbol JSON: CIM symbols, picture markers and the classic
// simple marker, line and fill symbols.
HRESULT ReadFeatureSymbol(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& symbol,
                          ComPtr<ICIMSymbolReference>* reference);

}  // namespace ovra
