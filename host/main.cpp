// A small host process: loads the module through its exports and drives its classes.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include <ole/comptr.h>
#include <ole/oleauto.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/ModuleEntries.h>
#include <Qzbase/GdalDrivers.h>

#include "CacheCommand.h"
#include "ExportCommand.h"
#include "ServeCommand.h"
#include "SdCommand.h"
#include "WebResourcesCommand.h"
#include "WebMapCommand.h"
#include "WebStyleCommand.h"

namespace {

using ovra::GetClassObjectFn;
using CanUnloadFn = ovra::ModuleEntryFn;

// Creates one object of every class in kModuleClasses through the module's exported entry and
// prints the result. A class that fails does not stop the list: it raises the failure count, which
// turns the exit code to 1 at the end.
int ListClasses(void* module) {
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry));
  auto canUnload = reinterpret_cast<CanUnloadFn>(dlsym(module, ovra::kCanUnloadNowEntry));
  if (!getClassObject || !canUnload) {
    std::fprintf(stderr, "error: the module lacks its exports\n");
    return 1;
  }
  int failures = 0;
  for (const ovra::ModuleClass& c : ovra::kModuleClasses) {
    // The factory and the object are declared inside the loop, so they are released before the
    // next class and before the unload check after the loop.
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(*c.clsid, IID_IClassFactory, factory.OutVoid());
    ComPtr<IUnknown> object;
    // The factory is used only when it was obtained; otherwise hr keeps the class object's error
    // and the line below prints that.
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid());
    std::printf("%-36s %s  %s (0x%08X)\n", c.name, ole::GuidToStringA(*c.clsid).c_str(),
                SUCCEEDED(hr) ? "created" : "FAILED", static_cast<unsigned>(hr));
    if (FAILED(hr)) ++failures;
  }
  // By the COM convention S_OK says that no object of the module is still in use. The answer is
  // printed for information and does not affect the exit code.
  std::printf("DllCanUnloadNow: %s\n", canUnload() == S_OK ? "S_OK" : "S_FALSE");
  return failures ? 1 : 0;
}

namespace po = boost::program_options;

// Writes to the stream the caller names: stdout when help was asked for, stderr when the command
// is missing. The option groups are appended by their own stream operator, so a new visible option
// shows up there by itself, whereas the usage lines and the descriptions have to be kept by hand.
void Usage(std::FILE* out, const char* self, const po::options_description& options) {
  std::ostringstream text;
  text << "usage: " << self << " [--module PATH] classes\n"
       << "       " << self << " [--module PATH] export SERVICE.json [options]\n"
       << "       " << self << " [--module PATH] serve SERVICE.json [--port PORT]\n"
       << "       " << self << " [--module PATH] cache define SERVICE.json --scheme FILE\n"
       << "       " << self << " [--module PATH] cache generate SERVICE.json [--levels LIST] [--area BOX] [--mode N]\n"
       << "                 [--staging] [--tile-limit N] [--status FILE]\n"
       << "       " << self << " [--module PATH] sd json --type TYPE [--layer N] DOCUMENT\n"
       << "       " << self << " [--module PATH] webstyle STYLEFILE --out DIR [--web2d] [--dictionary RULES]\n"
       << "                [--folders] [--compress] [--gltf] [--glb-gz]\n"
       << "       " << self << " [--module PATH] webresources DOCUMENT --out DIR [--style STYLEFILE]\n"
       << "       " << self << " [--module PATH] webmap convert WEBMAP.json --out DOC.msd [--kind webmap|webscene]\n"
       << "                [--setting NAME=VALUE]...\n"
       << "       " << self << " [--module PATH] webmap export DOC.msd --out WEBMAP.json\n"
       << "                [--kind webmap|webscene|mobilemap|mobilescene] [--setting NAME=VALUE]...\n"
       << "       " << self << " [--module PATH] webmap print REQUEST.json --template LAYOUT.json --out LAYOUT.json\n"
       << "                [--frame NAME] [--png FRAME.png] [--metadata FILE.xml] [--setting NAME=VALUE]...\n\n"
       << "classes lists the module's classes and creates each one; export stands up the map service\n"
       << "of a service configuration and exports one map image; serve stands up every service of the\n"
       << "configuration and answers their REST API over HTTP until it is stopped (Ctrl-C); cache define\n"
       << "writes the tiling scheme FILE of the first service's map into the service's \"CacheDir\"; sd json\n"
       << "writes the MapServer, FeatureServer or SceneServer JSON (or one layer's) of a map document;\n"
       << "webstyle writes the items of a style file as a web style (archives, or resource folders) into DIR;\n"
       << "webresources writes a document's scene-layer modifications and voxel sections (and a style's\n"
       << "2D symbols) as web item archives into DIR, with the scene layers' JSON in DIR/layers.json.\n"
       << "cache generate draws the tiles of that cache (Ctrl-C stops it; a later run resumes).\n"
       << "webmap convert writes the map document of a web map or web scene (a document naming a \"viewingMode\"\n"
       << "or a \"ground\" is a web scene unless --kind says otherwise), with the converter's messages on stderr;\n"
       << "a --setting of \"true\" or \"false\" is a flag, any other value a text.\n"
       << "webmap export writes the web map of a map document's map (or its web scene, mobile map or mobile scene).\n"
       << "webmap print applies a print request to a layout template and writes the filled layout (CIM JSON),\n"
       << "its metadata record (default: beside it, \".metadata.xml\") and the map frame's map drawn at 96 dpi.\n"
       << options;
  std::fputs(text.str().c_str(), out);
}

// A bad command line: the message and a pointer to --help, exit code 2.
int BadArguments(const char* self, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", self, message.c_str(), self);
  return 2;
}

}  // namespace

// Parses the command line, checks it per command, loads the module and dispatches. Command line
// errors return 2 before the module is loaded, a module that cannot be loaded returns 1, and
// otherwise the command's own code is returned. The blocks below take the options their command
// owns and erase the shared ones they have used, so that what is left at the later checks is
// misplaced and gets refused.
int main(int argc, char** argv) {
  // With argc of 0 there is no program name in argv[0], and the messages need a usable string.
  const char* self = argc > 0 ? argv[0] : "ovra-host";
  po::options_description general("options");
  // The default makes module present in every parsed command line, so it is read further down
  // without a count check.
  general.add_options()("help,h", "print this text")(
      "module", po::value<std::string>()->value_name("PATH")->default_value("libOsmirex.so"),
      "the module to load");
  // The values are taken as text and read later by ReadExportOptions, which supplies the error
  // message. The group as a whole is refused for other commands, with out as the shared exception:
  // webstyle, webresources and webmap erase it once they have read it.
  po::options_description exporting("export options");
  exporting.add_options()("service", po::value<std::string>()->value_name("NAME"),
                          "the configured service to stand up (default: the first)")(
      "bbox", po::value<std::string>()->value_name("XMIN,YMIN,XMAX,YMAX"),
      "the map area (default: the map's own extent)")(
      "sr", po::value<std::string>()->value_name("WKID"), "the spatial reference code of --bbox")(
      "size", po::value<std::string>()->value_name("WxH"), "the image size in pixels (default: 1024x512)")(
      "dpi", po::value<std::string>()->value_name("DPI"), "the image resolution (default: 96)")(
      "format", po::value<std::string>()->value_name("FORMAT"),
      ("the image format (default: png): " + ExportFormatList()).c_str())(
      "out", po::value<std::string>()->value_name("FILE"),
      "write the image to FILE (default: it stays in the service's output folder)");
  po::options_description serving("serve options");
  serving.add_options()("port", po::value<std::string>()->value_name("PORT"),
                        "the port to listen on (default: the configuration's, else 8080; 0: any free port)");
  po::options_description caching("cache options");
  caching.add_options()("scheme", po::value<std::string>()->value_name("FILE"), "the tiling scheme (root.json form)");
  caching.add_options()("levels", po::value<std::string>()->value_name("LIST"), "generate: the levels, such as 0-3 or 0,2 (default: all)")(
      "area", po::value<std::string>()->value_name("XMIN,YMIN,XMAX,YMAX"), "generate: the area (default: the full extent)")(
      "mode", po::value<std::string>()->value_name("N"),
      "generate: 0 recreate all tiles, 1 recreate missing tiles (default), 2 delete tiles")(
      "staging", "generate: make bundles in the local staging folder")(
      "tile-limit", po::value<std::string>()->value_name("N"), "generate: stop after N tiles")(
      "status", po::value<std::string>()->value_name("FILE"), "generate: record the run in this GeoPackage");
  po::options_description generating("sd options");
  generating.add_options()("type", po::value<std::string>()->value_name("TYPE"),
                           "MapServer, FeatureServer or SceneServer")(
      "layer", po::value<std::string>()->value_name("N"), "the layer id (default: the service root)");
  po::options_description styling("webstyle options");
  styling.add_options()("web2d", "take 2D symbols")(
      "dictionary", po::value<std::string>()->value_name("RULES"), "a dictionary style with these rules (JSON)")(
      "folders", "write resource folders instead of archives")("compress", "gzip the JSON resources")(
      "gltf", "also write glTF symbols with their .glb models")("glb-gz", "gzip the .glb models (needs --compress)");
  po::options_description resourcing("webresources options");
  resourcing.add_options()("style", po::value<std::string>()->value_name("STYLEFILE"),
                           "the style file whose 2D symbols join the resources");
  // No group check covers these options: template, frame, png and metadata are refused by a loop
  // of their own, kind and setting by the branches after it. A new option here needs its own
  // check.
  po::options_description converting("webmap options");
  converting.add_options()("setting", po::value<std::vector<std::string>>()->value_name("NAME=VALUE"),
                           "a converter setting (repeatable)");
  converting.add_options()("kind", po::value<std::string>()->value_name("webmap|webscene|mobilemap|mobilescene"),
                           "export: write a web map (default), a web scene, a mobile map or a mobile scene");
  converting.add_options()("template", po::value<std::string>()->value_name("LAYOUT.json"),
                           "print: the layout template (CIM JSON)")(
      "frame", po::value<std::string>()->value_name("NAME"),
      "print: the map frame (default: the only one, else \"WEBMAP_MAP_FRAME\")")(
      "png", po::value<std::string>()->value_name("FRAME.png"), "print: draw the frame's map into this PNG")(
      "metadata", po::value<std::string>()->value_name("FILE.xml"), "print: where the layout's metadata goes");
  // The positional words are options to the parser but stay out of the help text, since this group
  // is not added to the visible one.
  po::options_description hidden;
  hidden.add_options()("command", po::value<std::string>())("configuration", po::value<std::string>())(
      "extra", po::value<std::vector<std::string>>());
  po::options_description visible;
  visible.add(general).add(exporting).add(serving).add(caching).add(generating).add(styling).add(resourcing);
  visible.add(converting);
  po::options_description all;
  all.add(visible).add(hidden);
  // The second word is an action for cache, sd and webmap and a file for the other commands that
  // take one; words after it collect in extra, as -1 sets no limit. "cache define map.json" gives
  // command cache, configuration define and extra with map.json, while "serve map.json" leaves
  // extra unset.
  po::positional_options_description positional;
  positional.add("command", 1).add("configuration", 1).add("extra", -1);

  po::variables_map values;
  // Unknown options, missing values and a single-valued option given twice throw here, and become
  // exit code 2 with the library's own message.
  try {
    po::store(po::command_line_parser(argc, argv).options(all).positional(positional).run(), values);
    po::notify(values);
  } catch (const po::error& e) {
    return BadArguments(self, e.what());
  }
  // Checked before the command, so --help works without a command or with an unknown one.
  if (values.count("help")) {
    Usage(stdout, self, visible);
    return 0;
  }
  if (!values.count("command")) {
    Usage(stderr, self, visible);
    return 2;
  }
  const std::string command = values["command"].as<std::string>();
  // Unknown names end here, so the later chains can treat their last branch as export.
  if (command != "classes" && command != "export" && command != "serve" && command != "cache" &&
      command != "sd" && command != "webstyle" && command != "webresources" && command != "webmap")
    return BadArguments(self, "unknown command '" + command + "'");
  CacheDefineOptions cacheOptions;
  CacheGenerateOptions generateOptions;
  // For cache, configuration holds the action word, not a file. The result is kept because the
  // dispatch at the end needs it too.
  const bool cacheGenerate = command == "cache" && values.count("configuration") && values["configuration"].as<std::string>() == "generate";
  if (cacheGenerate) {
    // The entry exists only if a third word was given, so a missing one becomes an empty list and
    // fails the size check.
    const auto extra = values.count("extra") ? values["extra"].as<std::vector<std::string>>() : std::vector<std::string>();
    if (extra.size() != 1) return BadArguments(self, "cache generate needs one service configuration file");
    if (values.count("scheme")) return BadArguments(self, "--scheme applies only to cache define");
    generateOptions.configurationPath = extra.front();
    std::string error;
    if (values.count("levels") && !ReadLevelList(values["levels"].as<std::string>(), &generateOptions.levels, &error))
      return BadArguments(self, error);
    if (values.count("area") && !ReadArea(values["area"].as<std::string>(), &generateOptions.area, &error))
      return BadArguments(self, error);
    // Reads a whole number from low to high. An absent option returns true and leaves the target
    // at its default, so a false result means a bad value.
    auto whole = [&values](const char* name, long low, long high, long* out) {
      if (!values.count(name)) return true;
      const std::string text = values[name].as<std::string>();
      char* end = nullptr;
      const long value = std::strtol(text.c_str(), &end, 10);
      // The end pointer must have reached the terminator: 2x stops at the x and is refused, as are
      // an empty text and 3 for a mode limited to 0 to 2. A mode too large for a long is clamped
      // by strtol to LONG_MAX and fails the upper bound.
      if (text.empty() || *end || value < low || value > high) return false;
      *out = value;
      return true;
    };
    if (!whole("mode", 0, 2, &generateOptions.mode)) return BadArguments(self, "cannot read --mode: 0, 1 or 2 expected");
    if (!whole("tile-limit", 0, INT32_MAX, &generateOptions.tileLimit))
      return BadArguments(self, "cannot read --tile-limit: a count from 0 expected");
    // A switch carries no value, so its presence is all there is to read.
    generateOptions.staging = values.count("staging") > 0;
    if (values.count("status")) generateOptions.statusPath = values["status"].as<std::string>();
    // The file has been taken; without this the later check for leftover words would refuse it as
    // unexpected.
    values.erase("extra");
  } else if (command == "cache") {
    // Both cache actions share one option group, so each action refuses the other's options by
    // name.
    for (const char* name : {"levels", "area", "mode", "staging", "tile-limit", "status"})
      if (values.count(name)) return BadArguments(self, std::string("--") + name + " applies only to cache generate");
    const auto extra = values.count("extra") ? values["extra"].as<std::vector<std::string>>() : std::vector<std::string>();
    if (!values.count("configuration") || values["configuration"].as<std::string>() != "define")
      return BadArguments(self, "cache needs the action define or generate");
    if (extra.size() != 1) return BadArguments(self, "cache define needs one service configuration file");
    if (!values.count("scheme")) return BadArguments(self, "cache define needs --scheme FILE");
    cacheOptions.configurationPath = extra.front();
    cacheOptions.schemePath = values["scheme"].as<std::string>();
    values.erase("extra");
  } else if (values.count("scheme")) {
    return BadArguments(self, "--scheme applies only to cache");
  } else {
    for (const char* name : {"levels", "area", "mode", "staging", "tile-limit", "status"})
      if (values.count(name)) return BadArguments(self, std::string("--") + name + " applies only to cache generate");
  }
  SdJsonOptions sdOptions;
  if (command == "sd") {
    const auto extra = values.count("extra") ? values["extra"].as<std::vector<std::string>>() : std::vector<std::string>();
    if (!values.count("configuration") || values["configuration"].as<std::string>() != "json")
      return BadArguments(self, "sd needs the action json");
    if (extra.size() != 1) return BadArguments(self, "sd json needs one map document");
    if (!values.count("type")) return BadArguments(self, "sd json needs --type TYPE");
    sdOptions.type = values["type"].as<std::string>();
    sdOptions.documentPath = extra.front();
    if (values.count("layer")) {
      const std::string layer = values["layer"].as<std::string>();
      char* end = nullptr;
      const long value = std::strtol(layer.c_str(), &end, 10);
      // Negative ids are let through, as the range spans all 32-bit values: -1 is read as a layer
      // id, while 4x and an empty text are refused.
      if (layer.empty() || *end || value < INT32_MIN || value > INT32_MAX)
        return BadArguments(self, "cannot read --layer " + layer + ": a layer id expected");
      // Set only when --layer was given; without it the default of SdJsonOptions stays, which is
      // the service root by the option's help text.
      sdOptions.layer = value;
    }
    values.erase("extra");
  } else if (values.count("type") || values.count("layer")) {
    return BadArguments(self, "--type and --layer apply only to sd");
  }
  WebMapPrintOptions printOptions;
  // Printing takes other options than convert and export, so it is told apart first and fills its
  // own structure.
  const bool webMapPrint =
      command == "webmap" && values.count("configuration") && values["configuration"].as<std::string>() == "print";
  if (webMapPrint) {
    const auto extra = values.count("extra") ? values["extra"].as<std::vector<std::string>>() : std::vector<std::string>();
    if (extra.size() != 1) return BadArguments(self, "webmap print needs one print request file");
    if (!values.count("template")) return BadArguments(self, "webmap print needs --template LAYOUT.json");
    if (!values.count("out")) return BadArguments(self, "webmap print needs --out LAYOUT.json");
    printOptions.requestPath = extra.front();
    printOptions.templatePath = values["template"].as<std::string>();
    printOptions.outPath = values["out"].as<std::string>();
    if (values.count("frame")) printOptions.frameName = values["frame"].as<std::string>();
    if (values.count("png")) printOptions.pngPath = values["png"].as<std::string>();
    if (values.count("metadata")) printOptions.metadataPath = values["metadata"].as<std::string>();
    if (values.count("setting")) {
      // Settings keep the order of the command line, and a name given twice is passed on twice;
      // nothing here merges them.
      for (const std::string& text : values["setting"].as<std::vector<std::string>>()) {
        std::pair<std::string, std::string> setting;
        if (!ReadWebMapSetting(text, &setting)) return BadArguments(self, "cannot read --setting " + text + ": NAME=VALUE expected");
        printOptions.settings.push_back(setting);
      }
    }
    values.erase("extra");
    // The out option belongs to the export group; erasing it keeps the group check further down
    // from refusing it for webmap.
    values.erase("out");
  } else {
    // The convert and export actions of webmap come through here as well, so these options are
    // refused for them too.
    for (const char* name : {"template", "frame", "png", "metadata"})
      if (values.count(name)) return BadArguments(self, std::string("--") + name + " applies only to webmap print");
  }
  WebMapConvertOptions webMapOptions;
  if (command == "webmap" && !webMapPrint) {
    const auto extra = values.count("extra") ? values["extra"].as<std::vector<std::string>>() : std::vector<std::string>();
    // Read before the action is checked, because the check accepts either convert or this flag; a
    // missing action leaves it false and is refused.
    webMapOptions.exportWebMap = values.count("configuration") && values["configuration"].as<std::string>() == "export";
    if (!values.count("configuration") || (values["configuration"].as<std::string>() != "convert" && !webMapOptions.exportWebMap))
      return BadArguments(self, "webmap needs the action convert, export or print");
    if (extra.size() != 1) return BadArguments(self, "webmap convert needs one web map file");
    if (!values.count("out")) return BadArguments(self, "webmap convert needs --out DOC.msd");
    webMapOptions.webMapPath = extra.front();
    webMapOptions.outPath = values["out"].as<std::string>();
    if (values.count("setting")) {
      for (const std::string& text : values["setting"].as<std::vector<std::string>>()) {
        std::pair<std::string, std::string> setting;
        if (!ReadWebMapSetting(text, &setting)) return BadArguments(self, "cannot read --setting " + text + ": NAME=VALUE expected");
        webMapOptions.settings.push_back(setting);
      }
    }
    if (values.count("kind")) {
      const std::string kind = values["kind"].as<std::string>();
      // The valid kinds depend on the direction. Convert takes two and stores the text, so that an
      // absent --kind stays empty and leaves the choice to the document; export takes four.
      if (!webMapOptions.exportWebMap) {
        if (kind != "webmap" && kind != "webscene")
          return BadArguments(self, "--kind of webmap convert must be webmap or webscene");
        webMapOptions.convertKind = kind;
      } else {
        if (kind != "webmap" && kind != "webscene" && kind != "mobilemap" && kind != "mobilescene")
          return BadArguments(self, "--kind must be webmap, webscene, mobilemap or mobilescene");
        // At most one of the three flags becomes true. The kind webmap sets none of them, which is
        // the plain web map export.
        webMapOptions.exportWebScene = kind == "webscene";
        webMapOptions.exportMobileMap = kind == "mobilemap";
        webMapOptions.exportMobileScene = kind == "mobilescene";
      }
      values.erase("kind");
    }
    values.erase("extra");
    values.erase("out");
  } else if (values.count("kind")) {
    return BadArguments(self, "--kind applies only to webmap export");
  } else if (!webMapPrint && values.count("setting")) {
    return BadArguments(self, "--setting applies only to webmap");
  }
  // The commands that expect a third word have erased extra by now, so whatever remains was not
  // asked for, such as b.json in "serve a.json b.json".
  if (values.count("extra"))
    return BadArguments(self, "unexpected argument '" + values["extra"].as<std::vector<std::string>>().front() + "'");

  ExportOptions options;
  ServeOptions serveOptions;
  // Returns a message for the first option of the group that is present, or nullopt when there is
  // none. It captures the values by reference and thus sees the erasures made before each call.
  // For "classes --web2d" the styling group yields "--web2d applies only to webstyle".
  auto refuseOthers = [&](const po::options_description& group, const char* owner) -> std::optional<std::string> {
    for (const auto& option : group.options())
      if (values.count(option->long_name())) return "--" + option->long_name() + " applies only to " + owner;
    return std::nullopt;
  };
  WebStyleOptions styleOptions;
  // For webstyle the second word is the style file itself. Paths are passed on as given;
  // RunWebStyle checks that they exist and that --glb-gz comes with --compress.
  if (command == "webstyle") {
    if (!values.count("configuration")) return BadArguments(self, "webstyle needs a style file");
    if (!values.count("out")) return BadArguments(self, "webstyle needs --out DIR");
    styleOptions.stylePath = values["configuration"].as<std::string>();
    styleOptions.outFolder = values["out"].as<std::string>();
    if (values.count("dictionary")) styleOptions.rulesPath = values["dictionary"].as<std::string>();
    styleOptions.web2D = values.count("web2d") > 0;
    styleOptions.folders = values.count("folders") > 0;
    styleOptions.compress = values.count("compress") > 0;
    styleOptions.gltf = values.count("gltf") > 0;
    styleOptions.glbGz = values.count("glb-gz") > 0;
    // Must precede the export group check below, which would otherwise reject --out.
    values.erase("out");
  } else if (auto refused = refuseOthers(styling, "webstyle")) {
    return BadArguments(self, *refused);
  }
  WebResourcesOptions resourcesOptions;
  // Works like webstyle: the second word is the input and out is erased after use. The style file
  // is optional, and its path stays empty without --style.
  if (command == "webresources") {
    if (!values.count("configuration")) return BadArguments(self, "webresources needs a map document");
    if (!values.count("out")) return BadArguments(self, "webresources needs --out DIR");
    resourcesOptions.documentPath = values["configuration"].as<std::string>();
    resourcesOptions.outFolder = values["out"].as<std::string>();
    if (values.count("style")) resourcesOptions.stylePath = values["style"].as<std::string>();
    values.erase("out");
  } else if (auto refused = refuseOthers(resourcing, "webresources")) {
    return BadArguments(self, *refused);
  }
  // Has to run after the blocks above: they have erased out where it was theirs, so an --out still
  // present was given to a command that has no use for it, for instance "serve a.json --out x".
  if (command != "export")
    if (auto refused = refuseOthers(exporting, "export")) return BadArguments(self, *refused);
  if (command != "serve")
    if (auto refused = refuseOthers(serving, "serve")) return BadArguments(self, *refused);
  // The empty branches that follow name the commands whose options were read above. They keep
  // those commands from falling into the last branch, which reads the export arguments.
  if (command == "classes") {
    if (values.count("configuration"))
      return BadArguments(self, "unexpected argument '" + values["configuration"].as<std::string>() + "'");
  } else if (command == "cache") {
  } else if (command == "sd") {
  } else if (command == "webstyle") {
  } else if (command == "webresources") {
  } else if (command == "webmap") {
  } else if (command == "serve") {
    if (!values.count("configuration")) return BadArguments(self, "serve needs a service configuration file");
    serveOptions.configurationPath = values["configuration"].as<std::string>();
    std::error_code ec;
    // Tested here so that a wrong path is a command line error with code 2, before the module is
    // loaded. The error_code overload returns false instead of throwing.
    if (!std::filesystem::is_regular_file(serveOptions.configurationPath, ec))
      return BadArguments(self, "cannot read the service configuration " + serveOptions.configurationPath +
                                    ": no such file");
    if (values.count("port")) {
      const std::string port = values["port"].as<std::string>();
      char* end = nullptr;
      const long value = std::strtol(port.c_str(), &end, 10);
      // Port 0 is valid and asks for any free port; 65536, -1, 80a and an empty text are refused.
      if (port.empty() || *end || value < 0 || value > 65535)
        return BadArguments(self, "cannot read --port " + port + ": a port from 0 to 65535 expected");
      serveOptions.port = static_cast<int>(value);
    }
  } else {
    // Only export reaches this branch. A missing configuration file is not refused here but left
    // to ReadExportOptions.
    ExportArguments arguments;
    if (values.count("configuration")) arguments.configurationPath = values["configuration"].as<std::string>();
    // An option not given leaves the optional empty, so ReadExportOptions can tell it from an
    // empty text.
    auto take = [&values](const char* name, std::optional<std::string>& into) {
      if (values.count(name)) into = values[name].as<std::string>();
    };
    take("service", arguments.service);
    take("bbox", arguments.bbox);
    take("sr", arguments.sr);
    take("size", arguments.size);
    take("dpi", arguments.dpi);
    take("format", arguments.format);
    take("out", arguments.out);
    std::string error;
    if (!ReadExportOptions(arguments, &options, &error)) return BadArguments(self, error);
  }

  const std::string modulePath = values["module"].as<std::string>();
  // Functions bind on their first call, as the host's own libraries do: a command calls a
  // small part of the module, and the module links with every symbol defined.
  void* module = dlopen(modulePath.c_str(), RTLD_LAZY | RTLD_LOCAL);
  // The text of dlerror belongs to the latest failed dl call, so it is read right away.
  if (!module) {
    std::fprintf(stderr, "error: cannot load the module %s: %s\n", modulePath.c_str(), dlerror());
    return 1;
  }
  // Before any command starts a thread: GDAL's driver manager is not safe to register into
  // while requests use it.
  QzRegisterGdalDrivers();
  // The order matters: cacheGenerate is tested before the plain cache case, and print and export
  // before the plain webmap case, which would otherwise take them. The last arm is export, the one
  // command left after the check of names above.
  const int result = command == "classes" ? ListClasses(module)
                     : cacheGenerate       ? RunCacheGenerate(module, generateOptions)
                     : command == "cache"  ? RunCacheDefine(module, cacheOptions)
                     : command == "sd"     ? RunSdJson(module, sdOptions)
                     : command == "serve"  ? RunServe(module, serveOptions)
                     : command == "webstyle" ? RunWebStyle(module, styleOptions)
                     : command == "webresources" ? RunWebResources(module, resourcesOptions)
                     : webMapPrint ? RunWebMapPrint(module, printOptions)
                     : command == "webmap" && webMapOptions.exportWebMap ? RunWebMapExport(module, webMapOptions)
                     : command == "webmap" ? RunWebMapConvert(module, webMapOptions)
                                           : RunExport(module, options);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // An export only reads its data, and its image is written and closed: the process ends
  // without running every library's destructors and unloading the module, work that the
  // system's own teardown makes moot. Instrumented builds end normally (their leak check
  // and race reports run at exit), as do the commands that write data.
  if (command == "export") {
    // _Exit does not promise to flush stdio buffers, so text still held for a file or pipe could
    // be lost without this call.
    std::fflush(nullptr);
    std::_Exit(result);
  }
#endif
  // The command has returned by now; code of the module must not be called past this point.
  dlclose(module);
  return result;
}
