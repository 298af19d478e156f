/*
 * Brings the fonts embedded in a project document to the drawing of one service instance and takes
 * them away again. Installation clears the instance's earlier fonts, gathers the font-named items,
 * and passes each through two stages: its bytes go into the process-wide PrivateFontFolder, then
 * the item is registered with the instance's font manager. A font that passes both is recorded in
 * instance->temporaryFonts, and RemoveTempFonts works from that list alone to undo both stages.
 */
#include "service/TemporaryFonts.h"

#include <cwctype>
#include <string>
#include <vector>

#include <Modelra/ProjectDocument.h>
#include <Qzbase/String.h>

#include "frame/ModuleState.h"
#include "service/LogMessages.h"
#include "service/PrivateFontFolder.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Font items of a document are its binary references named as font files.
bool IsFontName(const std::wstring& name) {
  static const wchar_t* const kExtensions[] = {L".ttf", L".otf", L".ttc"};
  String lower = String(name).ToLower();
  for (const wchar_t* extension : kExtensions) {
    std::wstring e(extension);
    // The name must be longer than the extension, which keeps a bare ".ttf" out and the
    // subtraction from wrapping: "a.TTF" has 5 characters, so the comparison starts at 1 and
    // matches in lower case.
    if (lower.Length() > e.size() && lower.str().compare(lower.Length() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

void LogInvalidFont(const ServerLogger& logger, const wchar_t* method, const wchar_t* name) {
  // Asked first so that the resource text is loaded and formatted only when the message will be
  // written.
  if (logger.WillLog(2))
    logger.LogMessage(2, method, logmsg::kInvalidEmbeddedFont.code,
                      String::Format(String(logmsg::kInvalidEmbeddedFont.textId, ResourceModule()), name ? name : L""));
}

}  // namespace

void OsmirexConverter::InstallTempFonts(ServiceInstance* instance, IProjectDocument* document, const ServerLogger& logger) {
  static const wchar_t kMethod[] = L"OsmirexConverter::InstallTempFonts";
  if (!document || !instance) return;
  // Done before the names are read, so a document that cannot list its items leaves the instance
  // without fonts.
  RemoveTempFonts(instance);
  ComPtr<IEnumCIMItemNames> names;
  if (FAILED(document->GetItemNames(&names)) || !names) return;
  std::vector<std::wstring> fontNames;
  names->Reset();
  for (;;) {
    BString name;
    if (names->Next(name.Out()) != S_OK) break;
    if (!name.IsEmpty() && IsFontName(name.str())) fontNames.push_back(name.str());
  }
  for (const std::wstring& name : fontNames) {
    ComPtr<ICIMFontItem> font;
    // GetFontStream has logged the reason already; a second message here would count the font
    // twice.
    if (FAILED(GetFontStream(document, name.c_str(), logger, &font))) continue;
    // The font's bytes through the stream interfaces of the item.
    ComPtr<ICIMFontStreamData> stream;
    ULONG size = 0;
    const BYTE* data = nullptr;
    void* handle = nullptr;
    int count = 0;
    if (SUCCEEDED(font.As<ICIMFontStreamSize>()->get_ByteCount(&size)) && SUCCEEDED(stream.QueryFrom(font.get())) &&
        SUCCEEDED(stream->get_DataPointer(&data)) && data && size > 0)
      handle = PrivateFontFolder::Instance().Add(data, size, &count);
    if (!handle || count == 0) {
      LogInvalidFont(logger, kMethod, name.c_str());
      continue;
    }
    // Drawing finds the font only once the manager holds it; a font it refuses is taken out again.
    ComPtr<IUnknown> registration;
    long faces = 0;
    // The font is in the folder by now, so a failure has to remove it by its handle. Success
    // without a registration object counts as failure, since UnregisterFont needs that object
    // later.
    if (!instance->fontManager ||
        FAILED(instance->fontManager->RegisterFont(font.get(), 0, 0, &registration, &faces)) || !registration) {
      PrivateFontFolder::Instance().Remove(handle);
      LogInvalidFont(logger, kMethod, name.c_str());
      continue;
    }
    TemporaryFont entry;
    entry.resource = handle;
    entry.font = std::move(registration);
    instance->temporaryFonts.push_back(std::move(entry));
  }
}

HRESULT OsmirexConverter::GetFontStream(IProjectDocument* document, const wchar_t* fontName, const ServerLogger& logger,
                                        ICIMFontItem** stream) {
  static const wchar_t kMethod[] = L"OsmirexConverter::GetFontStream";
  if (stream) *stream = nullptr;
  if (!document || !stream) return E_FAIL;
  ComPtr<IUnknown> item;
  ComPtr<ICIMFontItem> font;
  if (FAILED(document->GetItem(fontName, &item)) || !item || FAILED(font.QueryFrom(item))) {
    LogInvalidFont(logger, kMethod, fontName);
    return E_FAIL;
  }
  // The item is its own stream; without the byte count it cannot be installed.
  if (!font.As<ICIMFontStreamSize>()) {
    LogInvalidFont(logger, kMethod, fontName);
    return E_FAIL;
  }
  *stream = font.Detach();
  return S_OK;
}

void RemoveTempFonts(ServiceInstance* instance) {
  if (!instance) return;
  for (const TemporaryFont& font : instance->temporaryFonts) {
    if (font.resource) PrivateFontFolder::Instance().Remove(font.resource);
    if (instance->fontManager && font.font) instance->fontManager->UnregisterFont(font.font.get());
  }
  // Emptying the list makes a second call harmless: no handle is removed twice.
  instance->temporaryFonts.clear();
}

}  // namespace ovra
