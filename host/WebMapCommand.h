// ovra-host webmap convert: a web map JSON file converted into a map document through the module's
// web map converter; ovra-host webmap print: a print request applied to a layout template.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct WebMapConvertOptions {
  std::string webMapPath;  // the web map JSON
  std::string outPath;     // the map document written (".msd")
  // Converter settings: "true" and "false" are flags, any other value a text.
  std::vector<std::pair<std::string, std::string>> settings;
  // webmap export: `webMapPath` names the map document read and `outPath` the web map JSON written.
  bool exportWebMap = false;
  // webmap export --kind webscene: the document's scene is written as a web scene.
  bool exportWebScene = false;
  // webmap export --kind mobilemap / mobilescene: the document's map or scene as mobile map or mobile scene JSON.
  bool exportMobileMap = false;
  bool exportMobileScene = false;
  // webmap convert --kind: "webmap" or "webscene"; empty: a document naming a "viewingMode" or a "ground" is
  // a web scene.
  std::string convertKind;
};

// Reads NAME=VALUE into `setting`; false for a text without a name.
bool ReadWebMapSetting(const std::string& text, std::pair<std::string, std::string>* setting);

// Exit code 0 when the map document was written (a web scene through the converter's scene entry). The converter's messages go to stderr, one a line,
// "warning: " or "error: " first; malformed or too deep JSON is refused with the parser's offset.
int RunWebMapConvert(void* module, const WebMapConvertOptions& options);
// The web map of a map document (".msd") through the converter's slot 13 (web scene: 14, mobile map: 31,
// mobile scene: 32), written as JSON. Exit code 1 for a document that cannot be opened, a refused
// conversion or a failed write.
int RunWebMapExport(void* module, const WebMapConvertOptions& options);

struct WebMapPrintOptions {
  std::string requestPath;   // the print request's web map JSON
  std::string templatePath;  // the layout template (CIM JSON of a layout document)
  std::string frameName;     // empty: the single map frame, else the one named "WEBMAP_MAP_FRAME"
  std::string outPath;       // the filled layout (CIM JSON)
  std::string pngPath;       // empty: the frame's map is not drawn
  // Where the layout's metadata record goes; empty: "<out>.metadata.xml" beside the layout.
  std::string metadataPath;
  std::vector<std::pair<std::string, std::string>> settings;
};

// Exit code 0 when the layout (and the metadata and picture asked for) were written. The frame's
// map is drawn by the map engine at the frame's camera (centre, scale, heading) and the frame's
// size on the page at 96 dpi. A template, request or frame that cannot be used gives exit code 1
// and writes nothing.
int RunWebMapPrint(void* module, const WebMapPrintOptions& options);
