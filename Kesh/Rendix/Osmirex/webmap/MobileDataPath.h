// The item path text that ties a layer or standalone table to its dataset inside a data file.
#pragma once

#include <string>

#include <ole/oleauto.h>

namespace ovra {

// "<data path>?itemId=<numeric item id>" of a layer or standalone table definition; empty when the
// definition has no data path.
std::wstring BuildMobileDataPath(IUnknown* definition);

}  // namespace ovra
