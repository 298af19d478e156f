// The layer descriptions of a map request that does not draw the map as it is: only the
// requested layers, visible, each in copies of its parent groups, drawn with the SLD user
// style named for it and filtered by the request's layerDefs clauses.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <ole/comptr.h>

#include <Carto/RequestDescriptions.h>

#include "wms/SLDocument.h"
#include "wms/WMSLayerTable.h"

struct ISQLCheck;

namespace ovra {

class WMSServerX;

// Whether a clause may be ANDed into the definition expression of the layer.
using WhereClauseGate = std::function<bool(LONG layerId, const std::wstring& clause)>;

// The gate of the layer's where-clause checker; a null checker lets nothing through.
WhereClauseGate MakeWhereClauseGate(ISQLCheck* checker);

// The documents a style is looked up in, in this order; any may be null.
struct WMSStyleDocuments {
  const SLDocument* sldBody = nullptr;
  const SLDocument* sld = nullptr;
  const SLDocument* custom = nullptr;
};

// Replaces the map description's layer descriptions. `layerIds` and `styleNames` run in
// step; `definitionIds` and `definitionClauses` too.
HRESULT BuildRequestedLayerDescriptions(const WMSLayerTable& table, IMapDescription* map,
                                        const std::vector<LONG>& layerIds,
                                        const std::vector<std::wstring>& styleNames, const WMSStyleDocuments& styles,
                                        const std::vector<LONG>& definitionIds,
                                        const std::vector<std::wstring>& definitionClauses,
                                        const WhereClauseGate& gate);
// The same with the extension's layer table, own SLD document and checker.
HRESULT BuildRequestedLayerDescriptions(const WMSServerX& server, IMapDescription* map,
                                        const std::vector<LONG>& layerIds,
                                        const std::vector<std::wstring>& styleNames, const SLDocument* sldBody,
                                        const SLDocument* sld, const std::vector<LONG>& definitionIds,
                                        const std::vector<std::wstring>& definitionClauses);

// The first description of the id in the list, or null.
ComPtr<ILayerDescription> FindLayerDescription(LONG layerId, ILayerDescriptions* descriptions);
// A group: a new group description with the group's settings and no members (its
// visibility that of a new description); a layer: a full copy.
ComPtr<ILayerDescription> CopyLayerDescription(const WMSLayerTable& table, ILayerDescription* description);
// The copy of the id's description with copies of all its members; null without one.
ComPtr<ILayerDescription> CopyLayerDescriptionTree(const WMSLayerTable& table, LONG layerId,
                                                   ILayerDescriptions* descriptions);

// Puts the user style (layer name, style name) of the first document that has it on the
// description: one drawing description with the rules' renderers and label classes merged,
// and the style's feature constraint ANDed into the definition expression.
void ApplyStyleToLayerDescription(ILayerDescription* description, const std::wstring& layerName,
                                  const std::wstring& styleName, const WMSStyleDocuments& styles,
                                  const WhereClauseGate& gate);

// ANDs every clause of the layer, in list order, into its definition expression; a clause
// the gate refuses is left out.
void ApplyLayerDefinitions(LONG layerId, ILayerDescription* description, const std::vector<LONG>& definitionIds,
                           const std::vector<std::wstring>& definitionClauses, const WhereClauseGate& gate);

// `expression` with `clause` ANDed in: the clause alone when the expression is empty.
std::wstring AndWhereClause(const std::wstring& expression, const std::wstring& clause);

}  // namespace ovra
