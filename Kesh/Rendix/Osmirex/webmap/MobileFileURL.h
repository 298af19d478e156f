// Local paths of mobile maps as file URLs: made relative to the converter's "RelativePath" folder first.
#pragma once

#include <optional>
#include <string>

namespace ovra {

class JSONWebConverter;

// The "RelativePath" option when the converter has options and the value is a text.
std::optional<std::wstring> MobileRelativePathOption(JSONWebConverter& converter);

// `path` made relative to "RelativePath" (when set), as an unescaped file URL. False when the URL cannot
// be made; `converted` then holds the relative (or given) path.
bool ConvertToMobileFileURL(JSONWebConverter& converter, const std::wstring& path, std::wstring& converted);

}  // namespace ovra
