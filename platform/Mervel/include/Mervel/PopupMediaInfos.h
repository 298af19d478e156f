// The media of a web popup in CIM form: its "popupElements" (or, without them, its "mediaInfos",
// "description" and "showAttachments") as the JSON text of a list of CIM media infos placed one per row.
#pragma once

#include <string>

#include <Qzbase/IJSONObject.h>

namespace Kesh {

// Empty text when the popup has no media.
std::wstring WebPopupToCIMMediaInfos(IJSONObject* popupInfo);

}  // namespace Kesh
