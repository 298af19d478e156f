// Mobile scene JSON from a CIM map document holding a scene: {"scene", "item"}.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// The body of slot 32: E_POINTER for a null document or out-pointer.
HRESULT ConvertCIMSceneToMobileSceneImpl(JSONWebConverter& converter, ICIMMapDocument* document,
                                         IUnknown* mapResolver, IJSONObject** mobileScene);

// The whole document; an empty wrapper when the result object cannot be made.
Kesh::JSONWrapper::JSONObj WriteMobileSceneDocument(JSONWebConverter& converter, ICIMMapDocument* document,
                                                    IUnknown* mapResolver);

}  // namespace ovra
