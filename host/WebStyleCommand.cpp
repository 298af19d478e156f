/*
 * Turns the items of a style file into a web style: options and input files are checked first,
 * then the module's style object is created, configured, fed item by item and finally asked for
 * its archives or folders. That one object carries the state through all the steps, which is why
 * the settings precede the items and the rules precede WriteArchives. Output paths go to stdout,
 * the names of skipped items to stderr.
 */
#include "WebStyleCommand.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <Mervel/StyleGallery.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <ole/comptr.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/ModuleEntries.h>
#include <Osmirex/WebStyleInterfaces.h>

#include "CommandMessages.h"
#include "HostSetup.h"

namespace {

namespace fs = std::filesystem;

// Rules texts above this size are refused before they are read.
constexpr std::uintmax_t kMaxRulesBytes = 64u << 20;

using hostcommand::ExistingPath;
using hostcommand::Failed;
using hostcommand::Refused;
using hostcommand::Text;

// Loads the rules file as bytes into text, or returns false with a message in error and text
// untouched. The error_code overloads keep a missing file or an unreadable size from throwing.
bool ReadRules(const fs::path& path, std::string& text, std::string& error) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = "cannot read the rules " + path.string() + ": no such file";
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  // The limit of 64u << 20 is 67108864 bytes; a file of just that size is accepted, one byte more
  // is refused.
  if (ec || size > kMaxRulesBytes) {
    error = "cannot read the rules " + path.string() + (ec ? ": no size" : ": too large");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  if (!in.good() && !in.eof()) {
    error = "cannot read the rules " + path.string();
    return false;
  }
  text = out.str();
  return true;
}

// An empty result means that there is no message to show, and callers then fall back to Failed
// with the HRESULT.
std::string LastError(IWebStyle* style) {
  BString message;
  if (FAILED(style->get_LastError(message.Out()))) return {};
  return Text(message.get());
}

int WriteStyle(IWebStyle* style, const WebStyleOptions& options, const fs::path& stylePath,
               const fs::path& outFolder, const std::string& rules) {
  ComPtr<IStyleGallery> gallery;
  HRESULT hr = QzCreateInstance(CLSID_StyleGallery, nullptr, CLSCTX_ALL, IID_IStyleGallery, gallery.OutVoid());
  if (FAILED(hr) || !gallery) return Failed("creating the style gallery", FAILED(hr) ? hr : E_NOINTERFACE);
  const BString styleFile(ole::FromUtf8(stylePath.string()));
  if (FAILED(hr = gallery->LoadStyle(styleFile.get(), VARIANT_TRUE)))
    return Failed("opening the style file " + stylePath.string(), hr);

  const BString out(ole::FromUtf8(outFolder.string()));
  // The folder option is inverted here: the sixth argument is VARIANT_TRUE when archives are
  // wanted. With the default options the fifth argument, for compression, is VARIANT_FALSE and the
  // sixth is VARIANT_TRUE.
  hr = style->InitEx(nullptr, out.get(), BString(L"").get(), VARIANT_TRUE,
                     options.compress ? VARIANT_TRUE : VARIANT_FALSE, options.folders ? VARIANT_FALSE : VARIANT_TRUE,
                     100, VARIANT_TRUE, VARIANT_FALSE);
  if (FAILED(hr)) return Failed("initialising the web style in " + outFolder.string(), hr);
  if (options.web2D && FAILED(hr = style->put_Web2DOnly(VARIANT_TRUE))) return Failed("taking 2D symbols", hr);
  // Called only if at least one glTF option is set; --glb-gz alone passes VARIANT_FALSE for the
  // first flag and VARIANT_TRUE for the second.
  if ((options.gltf || options.glbGz) &&
      FAILED(hr = style->SetGltfOptions(options.gltf ? VARIANT_TRUE : VARIANT_FALSE,
                                        options.glbGz ? VARIANT_TRUE : VARIANT_FALSE)))
    return Failed("setting the glTF options", hr);
  if (!options.rulesPath.empty()) {
    // The dictionary info is attached before the first item is written; a plain style skips this
    // step.
    ComPtr<IJSONObject> info;
    hr = QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, info.OutVoid());
    if (FAILED(hr) || !info) return Failed("creating the dictionary info", FAILED(hr) ? hr : E_NOINTERFACE);
    if (FAILED(hr = style->InitDictionaryInfo(info))) return Failed("starting the dictionary info", hr);
  }

  ComPtr<IEnumStyleGalleryItem> items;
  if (FAILED(hr = gallery->get_Items(BString(L"").get(), styleFile.get(), &items)) || !items)
    return Failed("listing the style items", FAILED(hr) ? hr : E_FAIL);
  // The counts decide after the loop whether to go on. With 0 written and 3 skipped a plain style
  // is refused; a style without items, or one with rules, continues to the archives.
  size_t written = 0, skipped = 0;
  for (;;) {
    ComPtr<IStyleGalleryItem> item;
    hr = items->Next(&item);
    if (FAILED(hr)) return Failed("reading the style items", hr);
    if (hr == S_FALSE || !item) break;
    BString name;
    item->get_Name(name.Out());
    hr = style->WriteStyleItems(item);
    if (FAILED(hr)) {
      // The style's own message is preferred; the item's name and the code are shown when it has
      // none.
      const std::string message = LastError(style);
      return message.empty() ? Failed("writing the item '" + Text(name.get()) + "'", hr) : Refused(message);
    }
    if (hr == S_FALSE) {
      std::fprintf(stderr, "skipped: %s\n", Text(name.get()).c_str());
      ++skipped;
    } else {
      ++written;
    }
  }
  // An archive without a single item is no web style: nothing is written.
  if (written == 0 && skipped > 0 && options.rulesPath.empty())
    return Refused("no item of " + stylePath.string() + " could be written: all " + std::to_string(skipped) +
                   (skipped == 1 ? " item was skipped" : " items were skipped"));

  if (!options.rulesPath.empty()) {
    const std::wstring wide = ole::FromUtf8(rules);
    if (FAILED(hr = style->WriteRules(BString(wide).get())))
      return Refused("the rules " + options.rulesPath + " are not a JSON object");
    if (FAILED(hr = style->SetCIMStyleUrl(styleFile.get()))) return Failed("copying the style file", hr);
  }

  SAFEARRAY* paths = nullptr;
  hr = style->WriteArchives(&paths);
  // The array may be set even though the call failed, so it is released here before the error
  // leaves the function.
  if (FAILED(hr) || !paths) {
    if (paths) SafeArrayDestroy(paths);
    const std::string message = LastError(style);
    return message.empty() ? Failed(options.folders ? "writing the resource folders" : "writing the archives",
                                    FAILED(hr) ? hr : E_FAIL)
                           : Refused(message);
  }
  LONG lower = 0, upper = -1;
  BSTR* data = nullptr;
  int exitCode = 0;
  if (FAILED(SafeArrayGetLBound(paths, 1, &lower)) || FAILED(SafeArrayGetUBound(paths, 1, &upper)) ||
      FAILED(SafeArrayAccessData(paths, reinterpret_cast<void**>(&data)))) {
    // Noted instead of returned, so the array is destroyed on this path as well.
    exitCode = Failed("reading the archive paths", E_FAIL);
  } else {
    // Elements are counted from the start of the data, not from the lower bound: bounds 0 to 1
    // print data[0] and data[1].
    for (LONG i = 0; i <= upper - lower; ++i) std::printf("%s\n", Text(data[i]).c_str());
    SafeArrayUnaccessData(paths);
  }
  SafeArrayDestroy(paths);
  return exitCode;
}

}  // namespace

// Refusals that depend on options and input files come before the style object exists, so a wrong
// path or an unreadable rules file ends the command before any item is written.
int RunWebStyle(void* module, const WebStyleOptions& options) {
  auto getClassObject = reinterpret_cast<ovra::GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry));
  if (!getClassObject) return Refused("the module lacks its exports");
  const fs::path stylePath = ExistingPath(options.stylePath, false);
  if (stylePath.empty())
    return Refused("cannot read the style file " + options.stylePath + ": no such file");
  const fs::path outFolder = ExistingPath(options.outFolder, true);
  if (outFolder.empty())
    return Refused("cannot write to " + options.outFolder + ": no such folder");
  std::string rules, error;
  // Without a rules path the rules text stays empty and WriteStyle skips both dictionary steps.
  if (!options.rulesPath.empty() && !ReadRules(options.rulesPath, rules, error)) return Refused(error);
  if (options.glbGz && !options.compress) return Refused("--glb-gz needs --compress");

  ComPtr<IClassFactory> factory;
  ComPtr<IWebStyle> style;
  HRESULT hr = getClassObject(ovra::CLSID_WebStyle, IID_IClassFactory, factory.OutVoid());
  if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IWebStyle, style.OutVoid());
  if (FAILED(hr) || !style) return Failed("creating the web style", FAILED(hr) ? hr : E_NOINTERFACE);
  return WriteStyle(style, options, stylePath, outFolder, rules);
}
