// Which codes of the EPSG registry replace one another, from PROJ's records of deprecated
// coordinate systems and the ones that supersede them.
#pragma once

#include <ole/oleauto.h>

namespace formix {

// False when PROJ knows no coordinate system of that code. Otherwise `latest` is the code
// that supersedes it (itself when it is current) and `previous` the deprecated code it
// supersedes (itself when there is none; the lowest when there are several).
bool CoordinateSystemSuccession(LONG code, LONG* latest, LONG* previous);

}  // namespace formix

namespace XmlUtils {

// Whether GML coordinates of the system of that EPSG code are written latitude (or
// northing) first: the axis order of the authority, as PROJ records it. False for an unknown
// code.
bool GmlSwapAxis(LONG code);

}  // namespace XmlUtils
