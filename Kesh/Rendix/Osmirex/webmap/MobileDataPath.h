// The item path text that ties a layer or standalone table to its dataset inside a data file.
#pragma once

#include <optional>
#include <string>

#include <ole/oleauto.h>

namespace ovra {

// "<data path>?itemId=<numeric item id>" of a layer or standalone table definition; empty when the
// definition has no data path. With `relativeTo` (an absolute folder) an absolute data path is written
// relative to it, with '/' between its steps.
std::wstring BuildMobileDataPath(IUnknown* definition, const std::optional<std::wstring>& relativeTo = std::nullopt);

}  // namespace ovra
