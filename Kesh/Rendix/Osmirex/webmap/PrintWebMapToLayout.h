// JSONWebConverter::ApplyPrintWebMapToLayout hands its checked arguments to ApplyPrintWebMapToLayoutImpl.
#pragma once

#include <ole/oleauto.h>

#include <Qzbase/IJSONObject.h>

namespace ovra {

class JSONWebConverter;

// A print request's web map converted and put into a private copy of the layout template (or
// a new, empty layout document), its map frame fitted and the layout options applied. The
// filled document goes into `layoutDocument` only on success; the caller's template is never
// changed.
HRESULT ApplyPrintWebMapToLayoutImpl(JSONWebConverter& converter, IJSONObject* webMap, IUnknown* layoutTemplate,
                                     BSTR mapFrameName, IUnknown** layoutDocument);

}  // namespace ovra
