// The export classes: one object per format holding the settings made on it.
#include <vector>

#include <Qzbase/QzObject.h>

#include "Krgapi/KRGError.h"
#include "Krgapi/KRGExport.h"

namespace KRG {
namespace {

// Ties a format to its class id, file extension and starting colour depth. The class id doubles as
// the format id that get_FormatID returns.
struct FormatInfo {
  ImageFormat format;
  const CLSID* clsid;
  const char* extension;
  int colorDepth;
};
// One row per format, so lookups by format and by class id agree. ImageFormat::Unknown has no row,
// which is how the lookups below come to reject it.
const FormatInfo kFormats[] = {
    {ImageFormat::PNG, &CLSID_ExportPNG, "png", 32},  {ImageFormat::JPEG, &CLSID_ExportJPEG, "jpg", 24},
    {ImageFormat::GIF, &CLSID_ExportGIF, "gif", 8},   {ImageFormat::TIFF, &CLSID_ExportTIFF, "tif", 24},
    {ImageFormat::BMP, &CLSID_ExportBMP, "bmp", 24},  {ImageFormat::SVG, &CLSID_ExportSVG, "svg", 32},
    {ImageFormat::PDF, &CLSID_ExportPDF, "pdf", 32},  {ImageFormat::PostScript, &CLSID_ExportPostScript, "eps", 24},
    {ImageFormat::EMF, &CLSID_ExportEMF, "emf", 24},  {ImageFormat::Mixed, &CLSID_ExportMixed, "png", 32},
};

const FormatInfo* FindFormat(ImageFormat format) {
  for (const auto& info : kFormats)
    if (info.format == format) return &info;
  return nullptr;
}

// Interface ids answered by every export object as its common interface.
const IID* const kAliases[] = {&IID_IKRGImageEncoderProperties, &IID_IKRGExportJPEG, &IID_IKRGExportGIF,
                               &IID_IKRGExportTIFF, &IID_IKRGExportEMF};

// One class serves all the formats: format_ is fixed at construction, and the setters check ranges
// but not whether a setting matters to that format. A refused value leaves the earlier one in
// place.
class ExportObject : public QzObject<IKRGExport, IKRGExportMixed> {
 public:
  // The table lookup is dereferenced unchecked, so the format must have a row in kFormats.
  // CreateExport tests this first, and the registered classes use only listed formats.
  explicit ExportObject(ImageFormat format) : format_(format), colorDepth_(FindFormat(format)->colorDepth) {}

  // Only the mixed format has the mixed settings.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // This has to come before the base class, which would otherwise answer for an interface that
    // every object inherits. ReadExportSettings and CreateExport rely on the refusal to tell
    // whether a mode applies.
    if (iid == IID_IKRGExportMixed && format_ != ImageFormat::Mixed) {
      if (!out) return E_POINTER;
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return QzObject::QueryInterface(iid, out);
  }

  HRESULT get_FormatID(GUID* id) override {
    if (!id) return E_POINTER;
    *id = *FindFormat(format_)->clsid;
    return S_OK;
  }
  HRESULT put_ColorDepth(long bits) override {
    if (bits != 8 && bits != 24 && bits != 32) return ReportError(E_INVALIDARG, L"Colour depth must be 8, 24 or 32 bits.");
    colorDepth_ = int(bits);
    return S_OK;
  }
  HRESULT get_ColorDepth(long* bits) override { return Get(bits, long(colorDepth_)); }
  HRESULT put_TransparencyEnabled(VARIANT_BOOL on) override {
    // Any nonzero value counts as on, and the getter reports it back as VARIANT_TRUE.
    transparency_ = on != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_TransparencyEnabled(VARIANT_BOOL* on) override { return Get(on, transparency_ ? VARIANT_TRUE : VARIANT_FALSE); }
  HRESULT put_TransparentColor(IKRGColor* color) override {
    // Holds the colour object, not its RGBA value; the conversion takes place when
    // ReadExportSettings runs.
    transparentColor_ = color;
    return S_OK;
  }
  HRESULT get_TransparentColor(IKRGColor** color) override {
    if (!color) return E_POINTER;
    return transparentColor_.CopyTo(color);
  }
  HRESULT put_Quality(long quality) override {
    if (quality < 1 || quality > 100) return ReportError(E_INVALIDARG, L"Quality must be between 1 and 100.");
    quality_ = int(quality);
    return S_OK;
  }
  HRESULT get_Quality(long* quality) override { return Get(quality, long(quality_)); }
  HRESULT put_Compressed(VARIANT_BOOL on) override {
    compressed_ = on != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_Compressed(VARIANT_BOOL* on) override { return Get(on, compressed_ ? VARIANT_TRUE : VARIANT_FALSE); }
  HRESULT AddSetting(long value) override {
    settings_.push_back(value);
    return S_OK;
  }
  HRESULT get_SettingCount(long* count) override { return Get(count, long(settings_.size())); }
  HRESULT get_Setting(long index, long* value) override {
    // Indexes start at 0 and follow the order of the AddSetting calls. The sign is tested before
    // the cast to an unsigned type.
    if (index < 0 || size_t(index) >= settings_.size()) return E_INVALIDARG;
    return Get(value, settings_[size_t(index)]);
  }
  HRESULT put_Mode(long mode) override {
    if (mode != 0 && mode != 1) return ReportError(E_INVALIDARG, L"The mixed format's mode must be 0 or 1.");
    mixedMode_ = int(mode);
    return S_OK;
  }
  HRESULT get_Mode(long* mode) override { return Get(mode, long(mixedMode_)); }

 protected:
  // Every alias id receives the IKRGExport pointer, so an id belongs in kAliases only if its
  // callers can work with that interface's method table. The cast selects the right one of the two
  // bases, and the caller owns the added reference.
  HRESULT QueryOther(REFIID iid, void** out) override {
    for (const IID* alias : kAliases) {
      if (iid == *alias) {
        *out = static_cast<IKRGExport*>(this);
        AddRef();
        return S_OK;
      }
    }
    return QzObject::QueryOther(iid, out);
  }

 private:
  // T is deduced from both arguments and must agree, which is why int fields are widened to long
  // at the calls.
  template <class T>
  static HRESULT Get(T* out, T value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }

  ImageFormat format_;
  int colorDepth_;
  bool transparency_ = false;
  ComPtr<IKRGColor> transparentColor_;
  int quality_ = 75;
  bool compressed_ = false;
  int mixedMode_ = 0;
  std::vector<long> settings_;
};

// The creation function's signature has no room for a format, so each format gets its own instance
// through the template argument.
template <ImageFormat F>
HRESULT CreateExportOf(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  ComPtr<IKRGExport> object = QzMakeObject<ExportObject, IKRGExport>(F);
  if (!object) return E_OUTOFMEMORY;
  // The caller's reference comes from this query. The local pointer drops its own on return, so an
  // unsupported iid also frees the object.
  return object->QueryInterface(iid, out);
}

// Format is pasted into the variable name, the class id and the enum value, so all three must
// share that spelling. The registrars are namespace-scope constants, so their constructors run
// without an explicit call.
#define KRG_REGISTER_EXPORT(Format, Name)                                                    \
  const QzClassRegistrar registrar##Format(CLSID_Export##Format, L"KRG.Export" Name, \
                                           &CreateExportOf<ImageFormat::Format>)
KRG_REGISTER_EXPORT(PNG, "PNG");
KRG_REGISTER_EXPORT(JPEG, "JPEG");
KRG_REGISTER_EXPORT(GIF, "GIF");
KRG_REGISTER_EXPORT(TIFF, "TIFF");
KRG_REGISTER_EXPORT(BMP, "BMP");
KRG_REGISTER_EXPORT(SVG, "SVG");
KRG_REGISTER_EXPORT(PDF, "PDF");
KRG_REGISTER_EXPORT(PostScript, "PostScript");
KRG_REGISTER_EXPORT(EMF, "EMF");
KRG_REGISTER_EXPORT(Mixed, "Mixed");
#undef KRG_REGISTER_EXPORT

}  // namespace

// PNG needs a depth of 32 to qualify, while Mixed qualifies at any depth. The vector formats give
// false even though their default depth is 32.
bool KeepsAlpha(const ExportSettings& settings) {
  return (settings.format == ImageFormat::PNG && settings.colorDepth == 32) || settings.format == ImageFormat::Mixed;
}

ImageFormat FormatFromClassId(REFGUID id) {
  for (const auto& info : kFormats)
    if (*info.clsid == id) return info.format;
  return ImageFormat::Unknown;
}

// The reverse of FormatFromClassId for listed formats; any other format gives GUID_NULL.
REFCLSID ClassIdOfFormat(ImageFormat format) {
  const FormatInfo* info = FindFormat(format);
  return info ? *info->clsid : GUID_NULL;
}

// The extension has no leading dot, and the result is never null.
const char* FormatExtension(ImageFormat format) {
  const FormatInfo* info = FindFormat(format);
  return info ? info->extension : "";
}

// Works through the interfaces alone, so the exporter need not be an ExportObject, but its format
// id must be a class id from kFormats. The result is assigned at the very end, so a failing call
// leaves *out untouched.
HRESULT ReadExportSettings(IUnknown* exporter, ExportSettings* out) {
  if (!exporter || !out) return E_POINTER;
  ComPtr<IKRGExport> common;
  GUID id{};
  if (FAILED(exporter->QueryInterface(IID_IKRGExport, common.OutVoid())) || !common ||
      FAILED(common->get_FormatID(&id)) || FormatFromClassId(id) == ImageFormat::Unknown)
    return ReportError(E_INVALIDARG, L"The object is not an image export object of a known format.");
  ExportSettings settings;
  settings.format = FormatFromClassId(id);
  // The getters' results are not checked, so the locals start from defined values.
  long depth = 0, quality = 0;
  VARIANT_BOOL transparency = VARIANT_FALSE, compressed = VARIANT_FALSE;
  ComPtr<IKRGColor> color;
  common->get_ColorDepth(&depth);
  common->get_Quality(&quality);
  common->get_TransparencyEnabled(&transparency);
  common->get_Compressed(&compressed);
  common->get_TransparentColor(&color);
  settings.colorDepth = int(depth);
  settings.quality = int(quality);
  settings.transparency = transparency != VARIANT_FALSE;
  settings.compressed = compressed != VARIANT_FALSE;
  settings.hasTransparentColor = ToRGBA(color, &settings.transparentColor);
  long mode = 0;
  // Without the mixed interface, mixedMode keeps the value ExportSettings starts with.
  if (ComPtr<IKRGExportMixed> mixed = common.As<IKRGExportMixed>(); mixed && SUCCEEDED(mixed->get_Mode(&mode)))
    settings.mixedMode = int(mode);
  *out = settings;
  return S_OK;
}

// An unlisted format gives an empty pointer; the test also protects the constructor's unchecked
// lookup.
ComPtr<IKRGExport> CreateExport(ImageFormat format) {
  ComPtr<IKRGExport> result;
  if (FindFormat(format)) result = QzMakeObject<ExportObject, IKRGExport>(format);
  return result;
}

// Goes the opposite way to ReadExportSettings. The setters' results are ignored, so an
// out-of-range value leaves the new object's default: quality 0 is refused and stays 75.
ComPtr<IKRGExport> CreateExport(const ExportSettings& settings) {
  ComPtr<IKRGExport> result = CreateExport(settings.format);
  if (!result) return result;
  result->put_ColorDepth(settings.colorDepth);
  result->put_TransparencyEnabled(settings.transparency ? VARIANT_TRUE : VARIANT_FALSE);
  result->put_Quality(settings.quality);
  result->put_Compressed(settings.compressed ? VARIANT_TRUE : VARIANT_FALSE);
  if (ComPtr<IKRGExportMixed> mixed = result.As<IKRGExportMixed>()) mixed->put_Mode(settings.mixedMode);
  if (settings.hasTransparentColor) {
    const RGBA& c = settings.transparentColor;
    // CreateRGBColor is given alpha as a percentage, so 255 becomes 100 and 51 becomes 20.
    result->put_TransparentColor(CreateRGBColor(c.r, c.g, c.b, c.a * 100.0 / 255.0));
  }
  return result;
}

}  // namespace KRG
