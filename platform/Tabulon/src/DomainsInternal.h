// Domains to and from GDAL's field domains.
#pragma once

#include <memory>

#include <ogr_api.h>
#include <ogr_feature.h>
#include <ole/comptr.h>

#include "Tabulon/Domain.h"

namespace tabulon {

// Null for a domain kind without counterpart here (glob domains).
ComPtr<IDomain> DomainFromOgr(const OGRFieldDomain& domain);
// Null for a domain that is not one of ours.
std::unique_ptr<OGRFieldDomain> DomainToOgr(IDomain* domain);

}  // namespace tabulon
