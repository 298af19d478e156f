/*
 * Runs three host commands: turning a web map or web scene into a map document, exporting a map
 * document as web or mobile JSON, and filling a print layout from a web map request. Each command
 * looks up the module's class-object entry with dlsym, makes paths absolute, builds a converter
 * through CreateConverter, calls it, prints its messages and then writes the result. A zero return
 * means success; other returns come from Failed, which takes an HRESULT, or Refused, which takes
 * just a reason. The print path also finds the map frame in the layout and, when a picture is
 * asked for, draws that frame's map through the map service engine before the layout is written.
 */
#include "WebMapCommand.h"

#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <Formix/ClassIds.h>
#include <Formix/GeometryTypes.h>
#include <Formix/JSONConverterGeometry.h>
#include <Mervel/LayoutUtility.h>
#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>
#include <ole/comptr.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/ModuleEntries.h>
#include <Osmirex/WebMapConverterInterfaces.h>
#include <Osmirex/WebMapResolverInterfaces.h>

#include "CommandMessages.h"
#include "HostSetup.h"

namespace {

namespace fs = std::filesystem;

using hostcommand::Failed;
using hostcommand::Refused;
using hostcommand::Text;

// Web maps above this size are refused before they are read.
constexpr std::uintmax_t kMaxWebMapBytes = 64u << 20;

// Takes the text of the pending COM error. GetErrorInfo returns S_FALSE when nothing is pending,
// hence the test against S_OK, and it clears the error as it hands it over, so a second call for
// the same failure finds nothing. Call it right after the failing call, before another call can
// replace the error.
std::string ErrorDescription() {
  ComPtr<IErrorInfo> info;
  BString description;
  if (GetErrorInfo(0, info.GetAddressOf()) == S_OK && info) info->GetDescription(description.Out());
  return Text(description.get());
}

// The whole of a file of at most kMaxWebMapBytes; `what` names it in the message.
bool ReadFileText(const fs::path& path, const std::string& what, std::string* text, std::string* error) {
  // The error_code overloads keep the filesystem calls from throwing; a path that cannot be
  // examined counts as not being a regular file and gets the same message as a missing one.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    *error = "cannot read the " + what + " " + path.string() + ": no such file";
    return false;
  }
  // The size is checked before any content is loaded. The limit is 64 << 20 = 67108864 bytes; a
  // file of exactly that size still passes, and layout templates are held to it as well.
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxWebMapBytes) {
    *error = "cannot read the " + what + " " + path.string() + (ec ? ": no size" : ": too large");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  // This catches a file that could not be opened. Copying from an empty file sets the fail state
  // on `read`, not on `in`, so an empty file passes as empty text and is left to the JSON reader
  // to judge.
  if (!in.good() && !in.eof()) {
    *error = "cannot read the " + what + " " + path.string();
    return false;
  }
  *text = read.str();
  return true;
}

// Leaves `json` holding the parsed object on success and fills `error` on failure. Print requests
// are loaded through it too, so its messages call them web maps as well.
bool ReadWebMap(const fs::path& path, ComPtr<IJSONObject>& json, std::string* error) {
  std::string text;
  if (!ReadFileText(path, "web map", &text, error)) return false;
  HRESULT hr = QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, json.OutVoid());
  if (FAILED(hr) || !json) {
    *error = "cannot create a JSON object";
    return false;
  }
  if (FAILED(json->FromJSONString(BString(ole::FromUtf8(text))))) {
    *error = "cannot read the web map " + path.string() + ": " + ErrorDescription();
    return false;
  }
  return true;
}

// A web scene names how it is viewed or what it stands on; a web map has neither.
bool IsWebScene(IJSONObject* json) {
  // Only the presence of a top-level key counts, not its value, and one of the two is enough. A
  // failed lookup is treated as an absent key, so the document is then converted as a web map.
  for (const wchar_t* key : {L"viewingMode", L"ground"}) {
    VARIANT_BOOL has = VARIANT_FALSE;
    if (SUCCEEDED(json->HasMember(BString(key), &has)) && has) return true;
  }
  return false;
}

using Settings = std::vector<std::pair<std::string, std::string>>;

// Whether `name` is among the settings; names are compared ignoring case, as the property set does.
bool HasSetting(const Settings& settings, const std::string& name) {
  // With a given setting "gdbpath", a query for "GDBPath" is true, which keeps the commands from
  // adding a default beside the user's own value.
  return std::any_of(settings.begin(), settings.end(),
                     [&](const auto& s) { return strcasecmp(s.first.c_str(), name.c_str()) == 0; });
}

// Null when there are none; *hr is the failure of a set that could not be made or filled.
ComPtr<IPropertySet> MakeSettings(const Settings& given, HRESULT* hr) {
  // A null result has two meanings that only *hr separates: S_OK means there was nothing to set, a
  // failure code means the set is unusable. Callers must look at *hr before the pointer.
  ComPtr<IPropertySet> settings;
  *hr = S_OK;
  if (given.empty()) return settings;
  if (FAILED(*hr = QzCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_ALL, IID_IPropertySet, settings.OutVoid())) ||
      !settings) {
    // A creation that succeeds without giving an object is turned into a failure, because null
    // with a success code would read as "no settings" and the given ones would be dropped
    // silently.
    if (SUCCEEDED(*hr)) *hr = E_NOINTERFACE;
    return nullptr;
  }
  for (const auto& [name, value] : given) {
    Variant v;
    // Only the exact lowercase words become booleans. "true" is stored as VT_BOOL, while "True",
    // "1" and an empty value are stored as strings.
    if (value == "true" || value == "false") {
      v.vt = VT_BOOL;
      v.boolVal = value == "true" ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
      v = Variant(ole::FromUtf8(value));
    }
    // One rejected property drops the whole set, so the converter never runs with part of the
    // settings.
    if (FAILED(*hr = settings->SetProperty(BString(ole::FromUtf8(name)), v))) return nullptr;
  }
  return settings;
}

// Each message with its type; a message about one layer or table entry names it beside the converter's text.
void PrintMessages(IJSONWebConverter* converter) {
  // Prints to stderr and changes no result. The commands call it before they test the conversion's
  // HRESULT, so the messages that explain a failed conversion are shown as well.
  LONG count = 0;
  if (FAILED(converter->get_MessageCount(&count))) return;
  ComPtr<IJSONWebConverterMessages> details;
  converter->QueryInterface(IID_IJSONWebConverterMessages, details.OutVoid());
  // Without the details the error texts tell the types apart: they are the messages get_ErrorMessages joins.
  BString errors;
  converter->get_ErrorMessages(BString(L"\n"), nullptr, errors.Out());
  // The newlines added at both ends let a message be matched as a whole entry. With errors "A" and
  // "B" this is "\nA\nB\n", so a search for "\nA\n" cannot hit a longer message that merely
  // contains A.
  std::string remaining = "\n" + Text(errors.get()) + "\n";
  for (LONG i = 0; i < count; ++i) {
    BString message, subject;
    if (FAILED(converter->get_Message(i, message.Out()))) continue;
    const std::string text = Text(message.get());
    LONG type = 0;
    bool error = false;
    // The typed detail is used when it can be had; the text search below is the fallback for each
    // message whose detail is not available.
    if (details && SUCCEEDED(details->GetMessageDetail(i, &type, subject.Out()))) {
      error = type == 1;
    } else {
      const std::string key = "\n" + text + "\n";
      const size_t at = remaining.find(key);
      error = at != std::string::npos;
      // Each match is used up, so a text listed once among the errors marks only one message as an
      // error. One newline is left behind as the separator: removing "\nA" from "\nA\nB\n" leaves
      // "\nB\n", in which "\nB\n" can still be found.
      if (error) remaining.erase(at, key.size() - 1);
    }
    // The subject is added in brackets only when the text does not already contain it: "Layer
    // Roads was skipped" about "Roads" is printed as it is, while "Layer was skipped" gets "
    // (Roads)".
    const std::string about = Text(subject.get());
    if (about.empty() || text.find(about) != std::string::npos)
      std::fprintf(stderr, "%s: %s\n", error ? "error" : "warning", text.c_str());
    else
      std::fprintf(stderr, "%s: %s (%s)\n", error ? "error" : "warning", text.c_str(), about.c_str());
  }
}

// The module's web map converter with the settings; the exit code of the failure, else 0.
int CreateConverter(ovra::GetClassObjectFn getClassObject, const Settings& settings,
                    ComPtr<IJSONWebConverter>& converter) {
  // The class object function is handed to RegisterServiceClass first, before the module is asked
  // for the converter's factory.
  RegisterServiceClass(getClassObject);
  ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(ovra::CLSID_JSONWebConverter, IID_IClassFactory, factory.OutVoid());
  if (SUCCEEDED(hr))
    hr = factory->CreateInstance(nullptr, IID_IJSONWebConverter, converter.OutVoid());
  if (FAILED(hr) || !converter) return Failed("creating the web map converter", FAILED(hr) ? hr : E_NOINTERFACE);
  // MakeSettings overwrites hr, with S_OK when there are no settings, so an empty list skips
  // put_Settings and still counts as success.
  ComPtr<IPropertySet> given = MakeSettings(settings, &hr);
  if (SUCCEEDED(hr) && given) hr = converter->put_Settings(given.get());
  if (FAILED(hr)) return Failed("applying the converter settings", hr);
  return 0;
}

// Writes the converted map to `out` through a new project. Save is called on the project, so the
// converted content has to be copied into the document the project already holds.
int SaveDocument(ICIMMapDocument* converted, const fs::path& out) {
  ComPtr<IProjectDocument> project;
  HRESULT hr = QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, project.OutVoid());
  if (FAILED(hr) || !project) return Failed("creating the map document", FAILED(hr) ? hr : E_NOINTERFACE);
  const BString path(out.wstring());
  if (FAILED(hr = project->New(path.get()))) return Failed("starting the map document " + out.string(), hr);
  ComPtr<ICIMMapDocument> held;
  if (FAILED(hr = project->get_Document(held.GetAddressOf())) || !held)
    return Failed("reaching the new map document", FAILED(hr) ? hr : E_FAIL);
  // Both sides must offer IClone. Assign fills `held` in place, which keeps it the project's own
  // document; pointing the local variable at `converted` would leave the project with its empty
  // one.
  ComPtr<IClone> target, source;
  held->QueryInterface(IID_IClone, target.OutVoid());
  converted->QueryInterface(IID_IClone, source.OutVoid());
  if (!target || !source) return Failed("copying the converted map", E_NOINTERFACE);
  if (FAILED(hr = target->Assign(source.get()))) return Failed("copying the converted map", hr);
  if (FAILED(hr = project->Save())) return Failed("writing " + out.string() + " (" + ErrorDescription() + ")", hr);
  project->Close();
  return 0;
}

// The default frame name of a print.
constexpr const wchar_t* kDefaultMapFrame = L"WEBMAP_MAP_FRAME";
// Screen resolution the frame's map is drawn at.
constexpr double kPrintDpi = 96.0;
constexpr double kMetersPerInch = 0.0254;

// Creates an object and asks for the interface named by the template argument, so the IID cannot
// differ from the pointer type. The HRESULT is dropped: callers see null and give their own
// message or code.
template <class I>
ComPtr<I> Create(const CLSID& clsid) {
  ComPtr<I> object;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid()))) return nullptr;
  return object;
}

bool ReadLayoutTemplate(const fs::path& path, ComPtr<ICIMLayoutDocument>& layout, std::string* error) {
  std::string text;
  if (!ReadFileText(path, "layout template", &text, error)) return false;
  auto serializer = Create<ICIMSerializer>(CLSID_CIMSerializer);
  if (!serializer) {
    *error = "cannot create the CIM serializer";
    return false;
  }
  // Clears any error left by earlier calls, so that the description added to the message below can
  // only come from this read.
  SetErrorInfo(0, nullptr);
  ComPtr<IUnknown> object;
  if (FAILED(serializer->FromJSON(ole::FromUtf8(text).c_str(), object.GetAddressOf())) || !object) {
    *error = "cannot read the layout template " + path.string() + ": " + ErrorDescription();
    return false;
  }
  // The serializer returns whatever object the JSON describes. Valid JSON for some other kind of
  // object passes the read and is refused here, with its own message.
  layout = object.As<ICIMLayoutDocument>();
  if (!layout) {
    *error = "the layout template " + path.string() + " is not a layout document";
    return false;
  }
  return true;
}

// The frame the converter fitted: the named one, else the only map frame, else the first named
// "WEBMAP_MAP_FRAME". Null, with the reason, when there is none.
ComPtr<ICIMMapFrame> PrintedFrame(ICIMLayoutDocument* document, const std::string& name, std::string* error) {
  ComPtr<ICIMLayout> layout;
  if (document->get_Layout(layout.GetAddressOf()) != S_OK || !layout) {
    *error = "the layout template has no layout";
    return nullptr;
  }
  auto utility = Create<ILayoutUtility>(mervel::CLSID_LayoutUtility);
  auto frames = Create<IArrayOfCIMElement>(CLSID_ArrayOfCIMElement);
  // The list is filled even when a name was given, because its count also decides which error
  // message is used at the end.
  if (!utility || !frames || FAILED(utility->ListElements(layout.get(), IID_ICIMMapFrame, frames.get()))) {
    *error = "cannot list the map frames of the layout";
    return nullptr;
  }
  LONG count = 0;
  frames->get_Count(&count);
  ComPtr<ICIMMapFrame> chosen;
  // A given name is binding: there is no fallback to an only frame or to the default name. If the
  // element found by that name is not a map frame, `chosen` stays null and the call ends in the
  // error below.
  if (!name.empty()) {
    ComPtr<ICIMElement> element;
    if (utility->FindElementByName(layout.get(), ole::FromUtf8(name).c_str(), element.GetAddressOf()) == S_OK)
      chosen = element.As<ICIMMapFrame>();
  } else if (count == 1) {
    ComPtr<ICIMElement> element;
    if (SUCCEEDED(frames->get_Item(0, element.GetAddressOf()))) chosen = element.As<ICIMMapFrame>();
  } else {
    // With several frames and no name given, only the default name decides. The loop stops at the
    // first match, so later frames of the same name are ignored.
    for (LONG i = 0; i < count && !chosen; ++i) {
      ComPtr<ICIMElement> element;
      BString frameName;
      if (SUCCEEDED(frames->get_Item(i, element.GetAddressOf())) && element &&
          SUCCEEDED(element->get_Name(frameName.Out())) && frameName == kDefaultMapFrame)
        chosen = element.As<ICIMMapFrame>();
    }
  }
  if (!chosen) {
    if (count == 0)
      *error = "the layout template has no map frame";
    else
      *error = "the layout template has no map frame named '" + (name.empty() ? Text(BString(kDefaultMapFrame)) : name) + "'";
  }
  return chosen;
}

// Finds a definition by exact, case-sensitive URI. Null comes back for a missing list, a failed
// count or no match; items that cannot be read are passed over, and the first of several equal
// URIs wins.
ComPtr<ICIMDefinition> FindDefinition(IArrayOfCIMDefinition* definitions, const std::wstring& uri) {
  LONG count = 0;
  if (!definitions || FAILED(definitions->get_Count(&count))) return nullptr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    BString itemUri;
    if (SUCCEEDED(definitions->get_Item(i, definition.GetAddressOf())) && definition &&
        SUCCEEDED(definition->get_URI(itemUri.Out())) && itemUri.str() == uri)
      return definition;
  }
  return nullptr;
}

bool WriteBytes(const fs::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing before the state is tested matters: data still in the buffer is written here, so a
  // full disk may only show up now. A file that could not be opened also ends as false.
  out.close();
  return out.good();
}

int WriteLayout(ICIMLayoutDocument* document, const fs::path& out) {
  auto serializer = Create<ICIMSerializer>(CLSID_CIMSerializer);
  if (!serializer) return Failed("creating the CIM serializer", E_FAIL);
  BString json;
  HRESULT hr = serializer->ToJSON(document, json.Out());
  if (FAILED(hr)) return Failed("writing the layout as CIM JSON (" + ErrorDescription() + ")", hr);
  const std::string text = json.ToUtf8() + "\n";
  if (!WriteBytes(out, text.data(), text.size())) return Refused("cannot write " + out.string());
  return 0;
}

// The layout's metadata record, when it has one, as the XML it is stored as.
int WriteMetadata(ICIMLayoutDocument* document, const fs::path& out) {
  ComPtr<ICIMLayout> layout;
  BString uri;
  // A layout without a metadata URI is a success, and no metadata file is written or changed. Once
  // a URI is named, however, its record must exist and hold data, or the command fails.
  if (document->get_Layout(layout.GetAddressOf()) != S_OK || !layout ||
      FAILED(layout->get_MetadataURI(uri.Out())) || uri.IsEmpty())
    return 0;
  ComPtr<IArrayOfCIMBinaryReference> references;
  document->get_BinaryReferences(references.GetAddressOf());
  LONG count = 0;
  if (references) references->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMBinaryReference> reference;
    BString referenceUri;
    if (FAILED(references->get_Item(i, reference.GetAddressOf())) || !reference ||
        FAILED(reference->get_URI(referenceUri.Out())) || referenceUri.str() != uri.str())
      continue;
    SAFEARRAY* bytes = nullptr;
    if (FAILED(reference->get_Data(&bytes)) || !bytes) return Refused("the layout's metadata record holds no data");
    // The starting bounds describe an empty array. The upper bound is inclusive, so bounds 0 and 9
    // give 10 bytes, and 0 and -1 give 0 bytes, which writes an empty file.
    LONG lower = 0, upper = -1;
    void* data = nullptr;
    bool written = SUCCEEDED(SafeArrayGetLBound(bytes, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(bytes, 1, &upper)) &&
                   SUCCEEDED(SafeArrayAccessData(bytes, &data));
    if (written) {
      written = WriteBytes(out, data, upper >= lower ? static_cast<size_t>(upper - lower + 1) : 0);
      // Data access is ended only where it was gained, and before the array is destroyed, since
      // SafeArrayDestroy refuses an array that is still locked.
      SafeArrayUnaccessData(bytes);
    }
    // get_Data passes ownership of the array to this function, so it is freed on both the written
    // and the failed path.
    SafeArrayDestroy(bytes);
    return written ? 0 : Refused("cannot write " + out.string());
  }
  return Refused("the layout's metadata record " + uri.ToUtf8() + " is missing");
}

// The frame's envelope on the page in pixels at kPrintDpi.
bool FrameSize(ICIMLayoutDocument* document, ICIMMapFrame* frame, long* width, long* height, std::string* error) {
  ComPtr<ICIMFrameElement> element = ComPtr<ICIMMapFrame>(frame).As<ICIMFrameElement>();
  auto geometries = Create<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  BString shapeJson;
  ComPtr<IGeometry> shape;
  ComPtr<IEnvelope> envelope;
  WKSEnvelope box{};
  VARIANT_BOOL empty = VARIANT_TRUE;
  // The tests run left to right and stop at the first failure, so each call can rely on what the
  // one before it filled in. An empty envelope is refused here because its coordinates give no
  // size.
  if (!element || !geometries || FAILED(element->get_FrameShape(shapeJson.Out())) || shapeJson.IsEmpty() ||
      FAILED(geometries->ReadGeometryText(shapeJson, shape.GetAddressOf())) || !shape ||
      FAILED(shape->get_Envelope(envelope.GetAddressOf())) || !envelope || FAILED(envelope->get_IsEmpty(&empty)) ||
      empty != VARIANT_FALSE || FAILED(envelope->QueryCoords(&box.XMin, &box.YMin, &box.XMax, &box.YMax))) {
    *error = "the map frame has no frame shape on the page";
    return false;
  }
  ComPtr<ICIMLayout> layout;
  ComPtr<ICIMPage> page;
  LONG units = formix::kUnitUnknown;
  if (document->get_Layout(layout.GetAddressOf()) == S_OK && layout && layout->get_Page(page.GetAddressOf()) == S_OK &&
      page)
    page->get_Units(&units);
  const double meters = formix::MetersPerUnit(units);
  // Written as a negation so that NaN is refused along with zero and negative factors.
  if (!(meters > 0)) {
    *error = "the layout's page has no units of length";
    return false;
  }
  // Page units go to metres, then inches, then pixels. A frame 254 by 190.5 on a page in
  // millimetres is 0.254 m by 0.1905 m, or 10 by 7.5 inches, which gives 960 by 720 pixels.
  // Rounding keeps a tiny floating-point shortfall from costing a pixel in the casts below.
  const double w = std::round((box.XMax - box.XMin) * meters / kMetersPerInch * kPrintDpi);
  const double h = std::round((box.YMax - box.YMin) * meters / kMetersPerInch * kPrintDpi);
  // The engine refuses sizes it cannot draw; this only keeps the numbers in range.
  if (!(w >= 1 && h >= 1 && w <= 1e6 && h <= 1e6)) {
    *error = "the map frame's size on the page cannot be drawn";
    return false;
  }
  *width = static_cast<long>(w);
  *height = static_cast<long>(h);
  return true;
}

// A warning for each layer of the map whose data cannot be opened: it is left out of the drawing.
void ReportInvalidLayers(IMEMap* map) {
  ComPtr<IMELayerContainer> container = ComPtr<IMEMap>(map).As<IMELayerContainer>();
  ComPtr<IEnumMELayer> layers;
  if (!container || FAILED(container->GetLayers(nullptr, VARIANT_TRUE, layers.GetAddressOf())) || !layers) return;
  ComPtr<IMELayer> layer;
  while (layers->Next(layer.GetAddressOf()) == S_OK && layer) {
    // Starts as valid, and a warning needs a successful call that says otherwise, so a layer whose
    // state cannot be read gives no warning.
    VARIANT_BOOL valid = VARIANT_TRUE;
    BString name, reason;
    if (SUCCEEDED(layer->get_Valid(&valid)) && valid == VARIANT_FALSE) {
      layer->get_Name(name.Out());
      layer->get_ConnectionError(reason.Out());
      std::fprintf(stderr, "warning: the layer %s cannot be drawn: %s\n", name.ToUtf8().c_str(), reason.ToUtf8().c_str());
    }
    // Emptied so that each Next call writes into a pointer that holds no earlier layer.
    layer = nullptr;
  }
}

// Draws the frame's map through the engine at the frame's camera into a PNG. The layer data is
// found from `dataFolder` (where the template's relative data paths start).
int DrawFrameMap(ICIMLayoutDocument* document, ICIMMapFrame* frame, const fs::path& dataFolder, const fs::path& png) {
  BString mapUri;
  ComPtr<IArrayOfCIMDefinition> maps, layers, tables;
  frame->get_MapURI(mapUri.Out());
  document->get_MapDefinitions(maps.GetAddressOf());
  document->get_LayerDefinitions(layers.GetAddressOf());
  document->get_TableDefinitions(tables.GetAddressOf());
  // The frame refers to its map by URI alone; the definition itself is among the layout document's
  // map definitions.
  ComPtr<ICIMMapDefinition> map = FindDefinition(maps.get(), mapUri.str()).As<ICIMMapDefinition>();
  if (!map) return Refused("the map frame's map " + mapUri.ToUtf8() + " is not in the layout");

  ComPtr<ICIMMapViewDefinition> view;
  ComPtr<ICIMCamera> camera;
  if (frame->get_View(view.GetAddressOf()) == S_OK && view) view->get_Camera(camera.GetAddressOf());
  double x = 0, y = 0, scale = 0, heading = 0;
  if (!camera || FAILED(camera->get_X(&x)) || FAILED(camera->get_Y(&y)) || FAILED(camera->get_Scale(&scale)) ||
      FAILED(camera->get_Heading(&heading)))
    return Refused("the map frame has no camera");
  // Checked before anything is created: the centre and scale set the drawn extent, and the
  // comparison with zero alone would let an infinite scale through.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(heading) || !std::isfinite(scale) || !(scale > 0))
    return Refused("the map frame's camera has no finite centre, scale and heading");
  long width = 0, height = 0;
  std::string error;
  if (!FrameSize(document, frame, &width, &height, &error)) return Refused(error);

  // The engine opens maps of a document: one in the data's folder holding the frame's map and
  // the layout's layers and tables. It is never saved.
  auto project = Create<IProjectDocument>(CLSID_ProjectDocument);
  // The project has to serve as a repository too, since the definitions are added through that
  // interface. Without it hr becomes E_NOINTERFACE and New is not called.
  ComPtr<ICIMRepository> repository = project ? project.As<ICIMRepository>() : nullptr;
  HRESULT hr = repository ? project->New((dataFolder / "print.msd").wstring().c_str()) : E_NOINTERFACE;
  if (FAILED(hr)) return Failed("making the document of the frame's map", hr);
  for (IArrayOfCIMDefinition* definitions : {layers.get(), tables.get()}) {
    LONG count = 0;
    if (definitions) definitions->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMDefinition> definition;
      BString uri;
      // Definitions that cannot be read or have no URI are skipped; one that the repository
      // rejects ends the drawing, with its URI in the message.
      if (SUCCEEDED(definitions->get_Item(i, definition.GetAddressOf())) && definition &&
          SUCCEEDED(definition->get_URI(uri.Out())) && !uri.IsEmpty() &&
          FAILED(hr = repository->AddDefinition(uri, definition.get(), nullptr)))
        return Failed("copying " + uri.ToUtf8() + " (" + ErrorDescription() + ")", hr);
    }
  }
  ComPtr<ICIMDefinition> stored;
  // The map is opened from `stored`, the definition the repository hands back, not from the
  // layout's own `map`. The layers and tables are already in the repository by then, before
  // CreateMEMap is given it.
  if (FAILED(hr = repository->AddDefinition(mapUri, map.As<ICIMDefinition>().get(), stored.GetAddressOf())) || !stored)
    return Failed("copying the frame's map", FAILED(hr) ? hr : E_FAIL);
  ComPtr<IMEMap> engineMap;
  if (FAILED(hr = CreateMEMap(stored.As<ICIMMapDefinition>().get(), repository.get(), &engineMap)) || !engineMap)
    return Failed("opening the frame's map (" + ErrorDescription() + ")", FAILED(hr) ? hr : E_FAIL);

  ReportInvalidLayers(engineMap.get());

  // Declared after the map and the repository it is given, so it is destroyed before them when the
  // function returns.
  DynamicMapService engine(engineMap.get(), ConfigurationParameters{}, repository.get(), false);
  MapDescription description;
  // With a scale the engine draws the extent about this centre that shows the scale.
  description.extent = WKSEnvelope{x - 1, y - 1, x + 1, y + 1};
  // The two-unit box set as the extent only carries the centre: for a camera at (100, 50) it runs
  // from (99, 49) to (101, 51), and the scale decides how much is shown.
  description.scale = scale;
  // The camera's centre is in the map's spatial reference; the layers are projected into it.
  ComPtr<ISpatialReference> mapReference;
  if (SUCCEEDED(engineMap->get_SpatialReference(mapReference.GetAddressOf())) && mapReference)
    description.spatialReference = mapReference.As<IUnknown>();
  // The engine's rotation runs opposite to the camera's heading: a heading of 30 becomes -30. Zero
  // is handled apart because negating it would give a negative zero.
  description.rotation = heading == 0 ? 0.0 : -heading;
  if (FAILED(hr = engine.ApplyMapDescription(description))) return Failed("describing the frame's map", hr);
  _ImageDescriptionDef image;
  image.formatCode = 5;  // png24: the map's colours as drawn
  image.width = static_cast<int32_t>(width);
  image.height = static_cast<int32_t>(height);
  // The same resolution that turned the frame's page size into pixels; if the two differed, the
  // picture would no longer match the frame's size on the page at the camera's scale.
  image.dpi = image.outputDpi = kPrintDpi;
  image.outputPath = String(png.wstring());
  _MapImageDef result;
  SetErrorInfo(0, nullptr);
  hr = engine.ExportMapImage(nullptr, nullptr, image, &result);
  if (FAILED(hr)) return Failed("drawing the frame's map (" + ErrorDescription() + ")", hr);
  // S_FALSE is a success code, so it passes the FAILED test: the picture counts as drawn and the
  // command goes on with a warning.
  if (hr == S_FALSE) std::fprintf(stderr, "warning: some layers of the frame's map could not be drawn\n");
  return 0;
}

}  // namespace

// Splits at the first equals sign only, so "GDBPath=/data/a=b" gives the name GDBPath and the
// value "/data/a=b". "name=" is accepted with an empty value; "=value" and text without the sign
// are refused, and `setting` is then left untouched.
bool ReadWebMapSetting(const std::string& text, std::pair<std::string, std::string>* setting) {
  const size_t equals = text.find('=');
  if (equals == 0 || equals == std::string::npos) return false;
  *setting = {text.substr(0, equals), text.substr(equals + 1)};
  return true;
}

int RunWebMapConvert(void* module, const WebMapConvertOptions& options) {
  auto getClassObject = reinterpret_cast<ovra::GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry));
  if (!getClassObject) return Refused("the module lacks its exports");
  std::error_code ec;
  const fs::path out = fs::absolute(options.outPath, ec);
  if (ec) return Refused("cannot use the output path " + options.outPath);
  ComPtr<IJSONObject> webMap;
  std::string error;
  if (!ReadWebMap(fs::absolute(options.webMapPath, ec), webMap, &error)) return Refused(error);

  // The features a web map carries go into a GeoPackage beside the document, unless told otherwise: a
  // workspace in memory would end with this process and leave the document's layers without data.
  Settings settings = options.settings;
  // For an output of /maps/town.msd the default is /maps/town_features.gpkg. It must be added
  // before CreateConverter, which passes the settings on.
  if (!HasSetting(settings, "GDBPath"))
    settings.emplace_back("GDBPath", (out.parent_path() / (out.stem().string() + "_features.gpkg")).string());
  ComPtr<IJSONWebConverter> converter;
  if (const int failed = CreateConverter(getClassObject, settings, converter)) return failed;

  ComPtr<ICIMMapDocument> document;
  // An explicit "webscene" wins, an empty kind is settled by the content, and any other value
  // means a web map even if the JSON has scene keys.
  const bool scene = options.convertKind == "webscene" || (options.convertKind.empty() && IsWebScene(webMap.get()));
  HRESULT hr = E_FAIL;
  if (scene) {
    ComPtr<IStringArray> binaryReferencePaths;
    hr = converter->ConvertWebSceneToCIM(webMap.get(), nullptr, document.GetAddressOf(),
                                         binaryReferencePaths.GetAddressOf());
  } else {
    hr = converter->ConvertWebMapToCIM(webMap.get(), nullptr, document.GetAddressOf());
  }
  PrintMessages(converter.get());
  if (FAILED(hr) || !document) return Failed(scene ? "converting the web scene" : "converting the web map", FAILED(hr) ? hr : E_FAIL);
  return SaveDocument(document.get(), out);
}

int RunWebMapExport(void* module, const WebMapConvertOptions& options) {
  auto getClassObject = reinterpret_cast<ovra::GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry));
  if (!getClassObject) return Refused("the module lacks its exports");
  std::error_code ec;
  const fs::path out = fs::absolute(options.outPath, ec);
  if (ec) return Refused("cannot use the output path " + options.outPath);
  const fs::path in = fs::absolute(options.webMapPath, ec);
  if (ec || !fs::is_regular_file(in, ec)) return Refused("cannot read the map document " + options.webMapPath);

  // Every kind names the document's local data relative to the document's folder, unless told otherwise.
  Settings settings = options.settings;
  // Added to a copy of the options' settings, and only when no such name was given in any letter
  // case.
  if (!HasSetting(settings, "RelativePath")) settings.emplace_back("RelativePath", in.parent_path().string());
  ComPtr<IJSONWebConverter> converter;
  if (const int failed = CreateConverter(getClassObject, settings, converter)) return failed;
  ComPtr<IProjectDocument> project;
  HRESULT hr = QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, project.OutVoid());
  if (FAILED(hr) || !project) return Failed("creating the map document", FAILED(hr) ? hr : E_NOINTERFACE);
  if (FAILED(hr = project->Open(in.wstring().c_str(), 0)))
    return Failed("opening the map document " + in.string() + " (" + ErrorDescription() + ")", hr);
  ComPtr<ICIMMapDocument> document;
  if (FAILED(hr = project->get_Document(document.GetAddressOf())) || !document)
    return Failed("reaching the map document", FAILED(hr) ? hr : E_FAIL);
  // The host has no live map: the module's resolver over the document answers the layers' time, ranges and
  // fields and the document's repository.
  ComPtr<IClassFactory> factory;
  ComPtr<IDocumentMapResolverFactory> resolvers;
  ComPtr<IUnknown> resolver;
  // The resolver is made in three steps: class factory, resolver factory, resolver. A failure in
  // one skips the rest, and the single check afterwards reports it; a step that succeeds without
  // an object ends there as E_NOINTERFACE.
  if (SUCCEEDED(hr = getClassObject(ovra::CLSID_DocumentMapResolverFactory, IID_IClassFactory, factory.OutVoid())))
    hr = factory->CreateInstance(nullptr, IID_IDocumentMapResolverFactory, resolvers.OutVoid());
  if (SUCCEEDED(hr) && resolvers)
    hr = resolvers->CreateResolver(document.get(), project.As<ICIMRepository>().get(),
                                   BString(in.parent_path().wstring()), resolver.GetAddressOf());
  if (FAILED(hr) || !resolver) return Failed("creating the map resolver", FAILED(hr) ? hr : E_NOINTERFACE);
  ComPtr<IJSONObject> webMap;
  // The flags are tested in this order, so the first one set wins: mobile map, mobile scene, web
  // scene. With none set the document is exported as a web map.
  if (options.exportMobileMap)
    hr = converter->ConvertCIMMapToMobileMap(document.get(), resolver.get(), nullptr, webMap.GetAddressOf());
  else if (options.exportMobileScene)
    hr = converter->ConvertCIMSceneToMobileScene(document.get(), resolver.get(), nullptr, webMap.GetAddressOf());
  else if (options.exportWebScene)
    hr = converter->ConvertCIMSceneToWebScene(document.get(), resolver.get(), webMap.GetAddressOf());
  else
    hr = converter->ConvertCIMMapToWebMap(document.get(), resolver.get(), webMap.GetAddressOf());
  // What the export left out, on stderr.
  PrintMessages(converter.get());
  if (FAILED(hr) || !webMap) return Failed("exporting the web map", FAILED(hr) ? hr : E_FAIL);
  BString text;
  if (FAILED(hr = webMap->ToJSONString(text.Out()))) return Failed("writing the web map JSON", hr);
  // The output is opened, and an existing file emptied, only after the conversion and the JSON
  // text have succeeded, so a failed export leaves an earlier file as it was.
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file << ole::ToUtf8(text.get() ? text.get() : L"") << "\n";
  file.close();
  if (!file) return Failed("writing " + out.string(), E_FAIL);
  project->Close();
  return 0;
}

int RunWebMapPrint(void* module, const WebMapPrintOptions& options) {
  auto getClassObject = reinterpret_cast<ovra::GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry));
  if (!getClassObject) return Refused("the module lacks its exports");
  std::error_code ec;
  const fs::path out = fs::absolute(options.outPath, ec);
  if (ec) return Refused("cannot use the output path " + options.outPath);
  // replace_extension changes the path it is called on, so it works on a copy of `out`:
  // /prints/a.json gives /prints/a.metadata.xml and `out` stays as it is.
  fs::path metadata = options.metadataPath.empty() ? fs::path(out).replace_extension(".metadata.xml")
                                                   : fs::absolute(options.metadataPath, ec);
  if (ec) return Refused("cannot use the metadata path " + options.metadataPath);
  // An empty path stands for "no picture" and must stay empty here, because the drawing step
  // further down is chosen by that test.
  const fs::path png = options.pngPath.empty() ? fs::path() : fs::absolute(options.pngPath, ec);
  if (ec) return Refused("cannot use the picture path " + options.pngPath);
  const fs::path templatePath = fs::absolute(options.templatePath, ec);
  if (ec) return Refused("cannot use the layout template path " + options.templatePath);

  ComPtr<IJSONObject> request;
  ComPtr<ICIMLayoutDocument> layoutTemplate;
  std::string error;
  if (!ReadWebMap(fs::absolute(options.requestPath, ec), request, &error)) return Refused(error);
  if (!ReadLayoutTemplate(templatePath, layoutTemplate, &error)) return Refused(error);
  // A frame the print cannot fit is refused before the converter runs.
  if (!PrintedFrame(layoutTemplate.get(), options.frameName, &error)) return Refused(error);

  ComPtr<IJSONWebConverter> converter;
  if (const int failed = CreateConverter(getClassObject, options.settings, converter)) return failed;
  ComPtr<IUnknown> filled;
  const BString frameName(ole::FromUtf8(options.frameName));
  // An empty frame name is passed as null rather than as an empty string. It matches the case in
  // which PrintedFrame picks the frame by itself.
  HRESULT hr = converter->ApplyPrintWebMapToLayout(request.get(), layoutTemplate.get(),
                                                   options.frameName.empty() ? nullptr : frameName.get(),
                                                   filled.GetAddressOf());
  PrintMessages(converter.get());
  ComPtr<ICIMLayoutDocument> layout = filled.As<ICIMLayoutDocument>();
  if (FAILED(hr) || !layout) return Failed("applying the print request to the layout", FAILED(hr) ? hr : E_FAIL);
  // Looked up again with the same name, this time in the layout the converter returned: its frame,
  // not the template's, supplies the camera and size for the drawing.
  ComPtr<ICIMMapFrame> frame = PrintedFrame(layout.get(), options.frameName, &error);
  if (!frame) return Refused(error);

  // The picture comes first, so a failed drawing ends the command before the layout or metadata
  // file is touched. Relative data paths are resolved from the template's folder, not from that of
  // the output.
  if (!png.empty())
    if (const int failed = DrawFrameMap(layout.get(), frame.get(), templatePath.parent_path(), png)) return failed;
  if (const int failed = WriteLayout(layout.get(), out)) return failed;
  return WriteMetadata(layout.get(), metadata);
}
