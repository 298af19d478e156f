// The web scene entry: one web scene JSON document to a new CIM map document holding one scene.
#pragma once

#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/ValueArrays.h>

namespace ovra {

class JSONWebConverter;

// ConvertWebSceneToCIM (slot 5). The reader's base URI and repository are put back on every return.
HRESULT ConvertWebSceneToCIMImpl(JSONWebConverter& converter, IJSONObject* webScene, ICIMRepository* repository,
                                 ICIMMapDocument** document, IStringArray** binaryReferencePaths);

// Alpha of a web transparency in percent: (1 - t / 100) x 255 truncated, t clamped to 0..100.
LONG AlphaOfTransparency(LONG transparency);

}  // namespace ovra
