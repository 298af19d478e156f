// The image exporter classes: settings held per exporter, one export at a time drawn on a
// canvas of the graphics library and encoded into the export file.
#include "Visorin/ImageExporters.h"

#include <filesystem>
#include <memory>
#include <string>

#include <Krgapi/KRGColor.h>
#include <Krgapi/KRGError.h>
#include <Krgapi/KRGStreams.h>
#include <Qzbase/QzObject.h>

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace visorin {
namespace {

using KRG::ImageFormat;

// The graphics library's colour of a classic colour (none for a null colour).
bool ToRGBA(IColor* color, KRG::RGBA* out) {
  // A null colour returns before anything is written, so the caller's value stays as it was.
  if (!color) return false;
  LONG rgb = 0;
  BYTE transparency = 255;
  color->get_RGB(&rgb);
  color->get_Transparency(&transparency);
  VARIANT_BOOL isNull = VARIANT_FALSE;
  // Only a colour that offers IRgbColor can report itself as null; any other kind keeps the alpha
  // from its transparency.
  if (ComPtr<IRgbColor> asRgb = ComPtr<IColor>(color).As<IRgbColor>()) asRgb->get_NullColor(&isNull);
  // The byte is scaled to a percentage: 255 gives 100 (opaque), 51 gives 20, and a null colour
  // gives 0.
  const float alpha = isNull ? 0.0f : static_cast<float>(transparency / 255.0 * 100.0);
  // Red sits in the lowest byte: 0x00FF8000 splits into red 0x00, green 0x80 and blue 0xFF.
  ComPtr<IKRGRGBColor> converted = KRG::CreateRGBColor(uint8_t(rgb & 0xFF), uint8_t((rgb >> 8) & 0xFF),
                                                       uint8_t((rgb >> 16) & 0xFF), alpha);
  return converted && KRG::ToRGBA(converted.As<IKRGColor>(), out);
}

class Exporter;

// One numbered setting interface of an exporter, under its own interface id.
class SettingsTearOff : public IImageExporterSettings {
 public:
  SettingsTearOff(Exporter* owner, const IID& iid) : owner_(owner), iid_(iid) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Set1(LONG v) override { return Set(1, v); }
  HRESULT Set2(LONG v) override { return Set(2, v); }
  HRESULT Set3(LONG v) override { return Set(3, v); }
  HRESULT Set4(LONG v) override { return Set(4, v); }
  HRESULT Set5(LONG v) override { return Set(5, v); }
  HRESULT Set6(LONG v) override { return Set(6, v); }
  HRESULT Set7(LONG v) override { return Set(7, v); }
  HRESULT Set8(LONG v) override { return Set(8, v); }
  HRESULT Set9(LONG v) override { return Set(9, v); }
  const IID& Iid() const { return iid_; }

 private:
  HRESULT Set(int slot, LONG value);
  // A plain pointer without a reference: the exporter owns its tear-offs, so a counted pointer
  // back would keep both alive for ever.
  Exporter* owner_;
  IID iid_;
};

// Settings gather in settings_ and the fields beside it and outlast an export. StartExporting
// copies them into a canvas, so a setter called after that affects the next export, not the
// running one.
class Exporter : public QzObject<IImageExporter, IExportImageSize, IExportTransparentColor, IExportGIFSettings> {
 public:
  // `drawing`: the drawing exporter, written as encapsulated PostScript under its own
  // settings interface.
  explicit Exporter(ImageFormat format, bool drawing = false) : format_(format) {
    const auto add = [this](const IID& iid) { tearOffs_.push_back(std::make_unique<SettingsTearOff>(this, iid)); };
    // The drawing flag goes before the format: that exporter has the PostScript format but answers
    // the AI settings id instead of the two PostScript ids. It still gets the final step interface
    // below, because IsVector looks at the format alone.
    if (drawing) add(IID_AiExporterSettings);
    else switch (format) {
      case ImageFormat::JPEG: add(IID_JpegExporterSettings); break;
      case ImageFormat::TIFF: add(IID_TiffExporterSettings); break;
      case ImageFormat::PostScript: add(IID_PostScriptExporterSettings); add(IID_PostScriptExporterQuality); break;
      case ImageFormat::PDF: add(IID_PdfExporterSettings); add(IID_PdfExporterQuality); break;
      case ImageFormat::SVG: add(IID_SvgExporterSettings); break;
      default: break;
    }
    if (IsVector()) add(IID_ExporterFinalStep);
    settings_.format = format;
    settings_.colorDepth = format == ImageFormat::GIF ? 8 : format == ImageFormat::PNG ? 32 : 24;
  }

  HRESULT put_ExportFileName(BSTR path) override {
    path_ = path ? path : L"";
    return S_OK;
  }
  HRESULT get_ExportFileName(BSTR* path) override {
    if (!path) return E_POINTER;
    *path = SysAllocString(path_.c_str());
    return *path ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT put_Resolution(double dpi) override {
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(dpi > 0.0)) return KRG::ReportError(E_INVALIDARG, L"The resolution must be above 0 dpi.");
    dpi_ = dpi;
    return S_OK;
  }
  HRESULT get_Resolution(double* dpi) override {
    if (!dpi) return E_POINTER;
    *dpi = dpi_;
    return S_OK;
  }
  HRESULT putref_PixelBounds(IEnvelope* bounds) override {
    if (!bounds) return E_POINTER;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    HRESULT hr = bounds->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    if (FAILED(hr)) return hr;
    // The envelope is kept for the getter, but the size is read now; changing the envelope later
    // does not change the image until it is put again.
    bounds_ = bounds;
    // Fractions are cut off, so a width of 799.9 becomes 799 pixels. put_Width and put_Height
    // write the same fields, so the last call decides the size.
    width_ = long(xmax - xmin);
    height_ = long(ymax - ymin);
    return S_OK;
  }
  HRESULT get_PixelBounds(IEnvelope** bounds) override {
    if (!bounds) return E_POINTER;
    return bounds_.CopyTo(bounds);
  }
  HRESULT StartExporting(KRG::Canvas** deviceContext) override {
    if (!deviceContext) return E_POINTER;
    *deviceContext = nullptr;
    // The name is checked before any drawing is done, although the file itself is opened only in
    // FinishExporting.
    if (path_.empty()) return KRG::ReportError(E_INVALIDARG, L"The exporter has no export file.");
    // A copy, so that the transparency derived for this export does not alter the held settings.
    KRG::ExportSettings settings = settings_;
    // PNG keeps its alpha when a transparent colour is set; the depth is then what it was given.
    settings.transparency = settings.hasTransparentColor;
    HRESULT hr = KRG::Canvas::Create(int(width_), int(height_), dpi_, settings, &canvas_);
    if (FAILED(hr)) return hr;
    *deviceContext = canvas_.get();
    return S_OK;
  }
  HRESULT FinishExporting() override {
    if (!canvas_) return KRG::ReportError(E_UNEXPECTED, L"No export was started.");
    // Taking the canvas out first ends the export whatever happens below: it is destroyed on
    // return, the pointer given by StartExporting is then no longer valid, and a second call gets
    // E_UNEXPECTED.
    std::unique_ptr<KRG::Canvas> canvas = std::move(canvas_);
    ComPtr<IStream> file;
    HRESULT hr = KRG::CreateStreamOnFILE(path_.c_str(), L"wb", &file);
    // Each step runs only if the one before succeeded, so hr carries the first failure.
    if (SUCCEEDED(hr)) hr = canvas->Encode(file);
    if (SUCCEEDED(hr)) hr = file->Commit(0);
    // The stream is let go before the removal below, since Windows may refuse to delete a file
    // that is still open.
    file = nullptr;
    if (FAILED(hr)) {
      std::error_code ec;
      // The error_code overload does not throw, and its result is ignored so that the caller sees
      // the export's own error.
      std::filesystem::remove(path_, ec);
    }
    return hr;
  }
  HRESULT Cleanup() override {
    // Also succeeds when no export is running.
    canvas_.reset();
    return S_OK;
  }

  // IExportImageSize
  HRESULT put_ColorDepth(LONG bits) override {
    // GIF takes 8 only. QueryInterface offers this interface for PNG and GIF alone, so the wider
    // list is in effect PNG's.
    const bool valid = format_ == ImageFormat::GIF ? bits == 8 : (bits == 8 || bits == 24 || bits == 32);
    if (!valid) return KRG::ReportError(E_INVALIDARG, L"The colour depth is not one of the format's.");
    settings_.colorDepth = int(bits);
    return S_OK;
  }
  HRESULT get_ColorDepth(LONG* bits) override {
    if (!bits) return E_POINTER;
    *bits = settings_.colorDepth;
    return S_OK;
  }
  HRESULT put_Width(LONG pixels) override {
    if (pixels < 1) return E_INVALIDARG;
    width_ = pixels;
    return S_OK;
  }
  HRESULT put_Height(LONG pixels) override {
    if (pixels < 1) return E_INVALIDARG;
    height_ = pixels;
    return S_OK;
  }
  // IExportTransparentColor and IExportGIFSettings
  HRESULT putref_TransparentColor(IColor* color) override {
    // This one body serves both transparent colour interfaces. The object is kept for the getter
    // while its value is converted at once, so later changes to the object need another put. Null
    // clears both the colour and the flag.
    transparentColor_ = color;
    settings_.hasTransparentColor = ToRGBA(color, &settings_.transparentColor);
    return S_OK;
  }
  HRESULT get_TransparentColor(IColor** color) override {
    if (!color) return E_POINTER;
    return transparentColor_.CopyTo(color);
  }
  HRESULT put_Interlace(LONG mode) override {
    interlace_ = mode;
    return S_OK;
  }

  // A numbered setting of one of the tear-offs.
  HRESULT Set(const IID& iid, int slot, LONG value) {
    // The interface id is part of the choice because the same slot means different things to
    // different exporters. Refused values return before the store at the end, so a JPEG quality of
    // 0 or 101 leaves the earlier one in force.
    if (iid == IID_JpegExporterSettings && slot == 1) {
      if (value < 1 || value > 100) return KRG::ReportError(E_INVALIDARG, L"Quality must be between 1 and 100.");
      settings_.quality = int(value);
    } else if (iid == IID_TiffExporterSettings && slot == 1 && value != 4) {
      return KRG::ReportError(E_INVALIDARG, L"TIFF images are written with deflate compression (4) only.");
    } else if (iid == IID_SvgExporterSettings && slot == 2) {
      // VARIANT_TRUE is -1, so any value other than zero counts as true.
      settings_.compressed = value != 0;
    }
    // Slots run from 1 to 9, the array from 0 to 8.
    kept_[slot - 1] = value;
    return S_OK;
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The base class lists all the optional interfaces for every exporter, so those that do not
    // fit the format are turned away here first. A BMP exporter refuses all three; PNG refuses
    // only the GIF settings.
    const bool sized = format_ == ImageFormat::PNG || format_ == ImageFormat::GIF;
    if ((iid == IID_IExportImageSize && !sized) || (iid == IID_IExportTransparentColor && format_ != ImageFormat::PNG) ||
        (iid == IID_IExportGIFSettings && format_ != ImageFormat::GIF))
      return E_NOINTERFACE;
    return QzObject::QueryInterface(iid, out);
  }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    for (const auto& tearOff : tearOffs_)
      if (tearOff->Iid() == iid) {
        *out = static_cast<IImageExporterSettings*>(tearOff.get());
        // Counts on the exporter, which the tear-off's Release gives back.
        AddRef();
        return S_OK;
      }
    return QzObject::QueryOther(iid, out);
  }

 private:
  bool IsVector() const {
    return format_ == ImageFormat::EMF || format_ == ImageFormat::PostScript || format_ == ImageFormat::PDF ||
           format_ == ImageFormat::SVG;
  }

  ImageFormat format_;
  KRG::ExportSettings settings_;
  std::wstring path_;
  double dpi_ = 96.0;
  ComPtr<IEnvelope> bounds_;
  long width_ = 0, height_ = 0;
  ComPtr<IColor> transparentColor_;
  LONG interlace_ = 0;
  LONG kept_[9] = {};
  // Filled in the constructor only, so a tear-off handed out stays at its address for the
  // exporter's life.
  std::vector<std::unique_ptr<SettingsTearOff>> tearOffs_;
  // Held from a successful start until FinishExporting moves it out or Cleanup drops it.
  std::unique_ptr<KRG::Canvas> canvas_;
};

// The tear-offs live as long as their exporter and count on its references.
HRESULT SettingsTearOff::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == iid_) {
    *out = static_cast<IImageExporterSettings*>(this);
    AddRef();
    return S_OK;
  }
  // Everything else is the exporter's to answer, IUnknown included, so both pointers show the same
  // COM identity.
  return owner_->QueryInterface(iid, out);
}
ULONG SettingsTearOff::AddRef() { return owner_->AddRef(); }
// The last release may destroy the exporter and this tear-off with it, so nothing here may touch a
// member afterwards.
ULONG SettingsTearOff::Release() { return owner_->Release(); }
HRESULT SettingsTearOff::Set(int slot, LONG value) { return owner_->Set(iid_, slot, value); }

// Format and drawing flag are template arguments, so each class gets a plain function of the same
// signature to register.
template <ImageFormat F, bool Drawing = false>
HRESULT CreateExporter(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  ComPtr<IImageExporter> exporter = QzMakeObject<Exporter, IImageExporter>(F, Drawing);
  if (!exporter) return E_OUTOFMEMORY;
  // The local pointer holds its own reference during the query; if the interface is refused, the
  // new exporter goes away on return.
  return exporter->QueryInterface(iid, out);
}

// These objects register their classes as they are constructed, during static initialisation.
const QzClassRegistrar kBmp(CLSID_BmpExporter, L"Visorin.BmpExporter", &CreateExporter<ImageFormat::BMP>);
const QzClassRegistrar kJpeg(CLSID_JpegExporter, L"Visorin.JpegExporter", &CreateExporter<ImageFormat::JPEG>);
const QzClassRegistrar kTiff(CLSID_TiffExporter, L"Visorin.TiffExporter", &CreateExporter<ImageFormat::TIFF>);
const QzClassRegistrar kPng(CLSID_PngExporter, L"Visorin.PngExporter", &CreateExporter<ImageFormat::PNG>);
const QzClassRegistrar kEmf(CLSID_EmfExporter, L"Visorin.EmfExporter", &CreateExporter<ImageFormat::EMF>);
const QzClassRegistrar kPostScript(CLSID_PostScriptExporter, L"Visorin.PostScriptExporter",
                                   &CreateExporter<ImageFormat::PostScript>);
const QzClassRegistrar kPdf(CLSID_PdfExporter, L"Visorin.PdfExporter", &CreateExporter<ImageFormat::PDF>);
// The only registration with the drawing flag set; it shares the PostScript format with the class
// above.
const QzClassRegistrar kAi(CLSID_AiExporter, L"Visorin.AiExporter", &CreateExporter<ImageFormat::PostScript, true>);
const QzClassRegistrar kGif(CLSID_GifExporter, L"Visorin.GifExporter", &CreateExporter<ImageFormat::GIF>);
const QzClassRegistrar kSvg(CLSID_SvgExporter, L"Visorin.SvgExporter", &CreateExporter<ImageFormat::SVG>);

}  // namespace
}  // namespace visorin
