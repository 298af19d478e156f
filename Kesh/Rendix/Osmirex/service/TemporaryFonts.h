// The fonts a map document embeds, installed for the process while its service uses them.
#pragma once

#include <Qzbase/ServerLogger.h>
#include <ole/oleauto.h>

struct IProjectDocument;
struct ICIMFontItem;

namespace ovra {

struct ServiceInstance;

struct OsmirexConverter {
  // Removes the instance's earlier fonts, then installs every font item of the document;
  // a font that cannot be read or registered is logged and skipped.
  static void InstallTempFonts(ServiceInstance* instance, IProjectDocument* document, const ServerLogger& logger);
  // The font item of that name; E_FAIL (logged) when there is none.
  static HRESULT GetFontStream(IProjectDocument* document, const wchar_t* fontName, const ServerLogger& logger,
                               ICIMFontItem** stream);
};

// Uninstalls and forgets every temporary font of the instance.
void RemoveTempFonts(ServiceInstance* instance);

}  // namespace ovra
