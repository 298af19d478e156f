// Datum transformation parameters of requests.
#pragma once

#include <Qzbase/IJSONObject.h>
#include <Formix/GeoTransformation.h>
#include <Formix/JSONConverterGeometry.h>

namespace GDBGeodesyUtil {

// The member `key` of a request object as a geographic transformation: a number (its
// well-known id), a text holding a number or JSON, or an object (the converter's forms).
// A missing or null member gives S_FALSE and none; anything else unreadable fails with a
// message.
HRESULT ParseGeoTransformation(IJSONObject* input, IJSONConverterGeometry* converter, const wchar_t* key,
                               IGeoTransformation** out);

// Whether `transformation` connects the geographic systems of `input` (the data) and
// `output`: S_OK with `direction` (formix::TransformDirection) from the data to the output,
// S_FALSE when it does not connect them.
HRESULT ValidateGeotransform(ISpatialReference* output, ISpatialReference* input, IGeoTransformation* transformation,
                             LONG* direction);

}  // namespace GDBGeodesyUtil
