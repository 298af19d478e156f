// The page-layout family: display transformations, the page map, the page with its
// graphics container, the map and map-surround frames and their backgrounds.
#include "Servimo/PageLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <ogr_spatialref.h>

#include <Formix/ClassIds.h>
#include <Formix/OgrBridge.h>
#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGError.h>
#include <Qzbase/QzObject.h>

namespace {

constexpr double kMetersPerInch = 0.0254;

// Null when the class cannot be created; the callers below report that as E_OUTOFMEMORY.
ComPtr<IEnvelope> NewEnvelope(double xmin, double ymin, double xmax, double ymax) {
  ComPtr<IEnvelope> envelope;
  if (FAILED(QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, envelope.OutVoid())))
    return nullptr;
  if (envelope) envelope->PutCoords(xmin, ymin, xmax, ymax);
  return envelope;
}

// Plain state without any arithmetic of its own: device frame in pixels, resolution, visible
// bounds in map units, rotation and spatial reference. PageMap reads the frame, bounds and
// resolution together to work out its scale, so a change to one of them changes the scale that is
// read next.
class PageDisplayTransformation : public QzObject<IPageDisplayTransformation> {
 public:
  HRESULT put_DeviceFrame(LONG left, LONG top, LONG right, LONG bottom) override {
    frame_[0] = left, frame_[1] = top, frame_[2] = right, frame_[3] = bottom;
    return S_OK;
  }
  HRESULT QueryDeviceFrame(LONG* left, LONG* top, LONG* right, LONG* bottom) override {
    if (!left || !top || !right || !bottom) return E_POINTER;
    *left = frame_[0], *top = frame_[1], *right = frame_[2], *bottom = frame_[3];
    return S_OK;
  }
  HRESULT put_Resolution(double dpi) override {
    // Written as a negated comparison so that NaN is refused too; the scale computations divide by
    // this value.
    if (!(dpi > 0.0)) return E_INVALIDARG;
    dpi_ = dpi;
    return S_OK;
  }
  HRESULT get_Resolution(double* dpi) override { return dpi ? (*dpi = dpi_, S_OK) : E_POINTER; }
  HRESULT PutVisibleBounds(double xmin, double ymin, double xmax, double ymax) override {
    // Corners may come in either order: x from 10 to 2 is kept as 2 to 10, so a reader finds the
    // minimum first.
    bounds_[0] = std::min(xmin, xmax), bounds_[1] = std::min(ymin, ymax);
    bounds_[2] = std::max(xmin, xmax), bounds_[3] = std::max(ymin, ymax);
    return S_OK;
  }
  HRESULT QueryVisibleBounds(double* xmin, double* ymin, double* xmax, double* ymax) override {
    if (!xmin || !ymin || !xmax || !ymax) return E_POINTER;
    *xmin = bounds_[0], *ymin = bounds_[1], *xmax = bounds_[2], *ymax = bounds_[3];
    return S_OK;
  }
  HRESULT put_Rotation(double degrees) override { return rotation_ = degrees, S_OK; }
  HRESULT get_Rotation(double* degrees) override { return degrees ? (*degrees = rotation_, S_OK) : E_POINTER; }
  HRESULT putref_SpatialReference(ISpatialReference* sr) override { return sr_ = sr, S_OK; }
  HRESULT get_SpatialReference(ISpatialReference** sr) override { return sr_.CopyTo(sr); }

 private:
  LONG frame_[4] = {0, 0, 0, 0};
  double dpi_ = 96.0;
  double bounds_[4] = {0, 0, 0, 0};
  double rotation_ = 0.0;
  ComPtr<ISpatialReference> sr_;
};

// A map seen through its own display transformation. The visible extent and the scale are not
// stored here: both are computed from the transformation's bounds on each call, so setting one
// moves the other. The spatial reference is held twice, here and in the transformation, and
// UpdateView brings the two together.
class PageMap : public QzObject<IPageMap> {
 public:
  // The pointer is tested before each use that reads or changes the view, and a missing
  // transformation is answered with E_OUTOFMEMORY.
  PageMap() : transformation_(QzMakeObject<PageDisplayTransformation, IPageDisplayTransformation>()) {}

  HRESULT putref_SpatialReference(ISpatialReference* sr) override {
    // The map's own copy is set first and then passed on, so both sides agree after a successful
    // call.
    sr_ = sr;
    return transformation_ ? transformation_->putref_SpatialReference(sr) : E_OUTOFMEMORY;
  }
  HRESULT get_SpatialReference(ISpatialReference** sr) override { return sr_.CopyTo(sr); }
  HRESULT put_VisibleExtent(IEnvelope* extent) override {
    if (!extent) return E_POINTER;
    if (!transformation_) return E_OUTOFMEMORY;
    double xmin, ymin, xmax, ymax;
    HRESULT hr = extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    // Only the four coordinates are taken; the spatial reference of `extent` is not looked at and
    // nothing is projected.
    return SUCCEEDED(hr) ? transformation_->PutVisibleBounds(xmin, ymin, xmax, ymax) : hr;
  }
  HRESULT get_VisibleExtent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    if (!transformation_) return E_OUTOFMEMORY;
    double b[4];
    transformation_->QueryVisibleBounds(&b[0], &b[1], &b[2], &b[3]);
    ComPtr<IEnvelope> envelope = NewEnvelope(b[0], b[1], b[2], b[3]);
    if (!envelope) return E_OUTOFMEMORY;
    // The bounds are bare numbers, so the new envelope is given the map's reference to say what
    // units they are in.
    if (sr_) envelope->putref_SpatialReference(sr_);
    *extent = envelope.Detach();
    return S_OK;
  }
  HRESULT get_DisplayTransformation(IPageDisplayTransformation** transformation) override {
    return transformation_.CopyTo(transformation);
  }
  HRESULT UpdateView() override {
    if (!transformation_) return E_OUTOFMEMORY;
    // A reference set directly on the transformation reaches the map only here. The
    // transformation's value wins, and a null one clears the map's, after which units count as
    // metres.
    ComPtr<ISpatialReference> sr;
    transformation_->get_SpatialReference(&sr);
    sr_ = sr;
    return S_OK;
  }
  HRESULT get_MapScale(double* scale) override {
    if (!scale) return E_POINTER;
    *scale = 0.0;
    View view;
    // ReadView fails for two reasons: no transformation is an error, while a missing frame just
    // means there is no scale yet, answered with S_FALSE and a scale of 0.
    if (!ReadView(&view)) return transformation_ ? S_FALSE : E_OUTOFMEMORY;
    // Bounds start out as all zeros, so a map whose extent was never set ends here.
    if (!(view.xmax > view.xmin)) return S_FALSE;
    *scale = (view.xmax - view.xmin) * view.meters / (view.width / view.dpi * kMetersPerInch);
    return S_OK;
  }
  HRESULT put_MapScale(double scale) override {
    if (!(scale > 0.0) || !std::isfinite(scale)) return E_INVALIDARG;
    View view;
    if (!ReadView(&view)) return transformation_ ? S_FALSE : E_OUTOFMEMORY;
    // ReadView does not check the height, because reading the scale needs the width alone; here
    // the height sets the new bounds.
    if (view.height < 1 || !(view.meters > 0.0)) return S_FALSE;
    // The inverse of get_MapScale. At 1:10000, 96 dpi and one metre per unit a pixel covers about
    // 2.646 units, so a 960 pixel frame reaches 1270 units to each side of the centre.
    const double unitsPerPixel = scale * kMetersPerInch / view.dpi / view.meters;
    const double cx = (view.xmin + view.xmax) / 2, cy = (view.ymin + view.ymax) / 2;
    // Both half sizes use the same units per pixel, so the bounds take on the frame's aspect ratio
    // whatever shape they had before; only their centre is kept.
    const double halfWidth = unitsPerPixel * view.width / 2, halfHeight = unitsPerPixel * view.height / 2;
    return transformation_->PutVisibleBounds(cx - halfWidth, cy - halfHeight, cx + halfWidth, cy + halfHeight);
  }
  HRESULT get_MetersPerUnit(double* meters) override {
    if (!meters) return E_POINTER;
    *meters = 1.0;  // unknown units are taken as meters
    const OGRSpatialReference* sr = sr_ ? formix::GetOgrSpatialReference(sr_) : nullptr;
    // A degree is measured along the equator: a semi-major axis of 6378137 m gives about 111319 m
    // per degree, at any latitude. Projected systems report their linear unit in metres.
    if (sr) *meters = sr->IsGeographic() ? sr->GetSemiMajor() * M_PI / 180.0 : sr->GetLinearUnits();
    return S_OK;
  }
  HRESULT CreateMapSurround(REFCLSID clsid, IUnknown** surround) override {
    if (!surround) return E_POINTER;
    *surround = nullptr;
    // Asking for IScaleBar at creation limits this to classes that have that interface; others
    // fail here with the error of the creation.
    ComPtr<IScaleBar> bar;
    HRESULT hr = QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IScaleBar, bar.OutVoid());
    if (FAILED(hr)) return hr;
    if (!bar) return E_FAIL;
    // The surround is tied to this map but not put on its list; the caller does that with
    // AddMapSurround.
    hr = bar->putref_Map(this);
    if (FAILED(hr)) return hr;
    *surround = bar.Detach();
    return S_OK;
  }
  HRESULT AddMapSurround(IUnknown* surround) override {
    if (!surround) return E_POINTER;
    // Adding a surround that is already listed succeeds without a second entry, so one delete is
    // enough to remove it.
    if (Find(surround) == surrounds_.end()) surrounds_.push_back(ComPtr<IUnknown>(surround));
    return S_OK;
  }
  HRESULT DeleteMapSurround(IUnknown* surround) override {
    // A null surround matches no entry, as the listed objects all have an identity, and gives
    // S_FALSE like an unknown one.
    auto found = Find(surround);
    if (found == surrounds_.end()) return S_FALSE;
    surrounds_.erase(found);
    return S_OK;
  }
  HRESULT get_MapSurroundCount(LONG* count) override {
    return count ? (*count = static_cast<LONG>(surrounds_.size()), S_OK) : E_POINTER;
  }

 private:
  // The visible bounds over the device frame at the resolution.
  struct View {
    LONG width = 0, height = 0;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0, dpi = 0, meters = 0;
  };
  // False without a transformation, a frame or a resolution.
  bool ReadView(View* view) {
    if (!transformation_) return false;
    LONG l = 0, t = 0, r = 0, b = 0;
    transformation_->QueryDeviceFrame(&l, &t, &r, &b);
    transformation_->QueryVisibleBounds(&view->xmin, &view->ymin, &view->xmax, &view->ymax);
    transformation_->get_Resolution(&view->dpi);
    // Taken from the map's own reference, not the transformation's, so the units follow the last
    // putref_SpatialReference or UpdateView of the map.
    get_MetersPerUnit(&view->meters);
    view->width = r - l, view->height = b - t;
    // A frame whose right edge is not past its left has no width to divide by. The height is left
    // to the caller to test.
    return view->width >= 1 && view->dpi > 0.0;
  }

  // Two interface pointers to one object may differ, but COM promises the same pointer for every
  // query of IID_IUnknown. Both sides are therefore queried for it before they are compared.
  std::vector<ComPtr<IUnknown>>::iterator Find(IUnknown* surround) {
    ComPtr<IUnknown> identity;
    if (surround) surround->QueryInterface(IID_IUnknown, identity.OutVoid());
    return std::find_if(surrounds_.begin(), surrounds_.end(), [&](const ComPtr<IUnknown>& s) {
      ComPtr<IUnknown> other;
      s->QueryInterface(IID_IUnknown, other.OutVoid());
      return other.get() == identity.get();
    });
  }

  ComPtr<IPageDisplayTransformation> transformation_;
  ComPtr<ISpatialReference> sr_;
  // A surround holds its map: it is deleted from here before it is detached.
  std::vector<ComPtr<IUnknown>> surrounds_;
};

// Fills a rectangle with one opaque colour. Page and MapSurroundFrame both hold one and draw it
// before what lies on top.
class PageBackground : public QzObject<IPageBackground> {
 public:
  HRESULT putref_Color(IColor* color) override { return color_ = color, S_OK; }
  HRESULT get_Color(IColor** color) override { return color_.CopyTo(color); }
  HRESULT Draw(KRG::Canvas* canvas, double left, double top, double right, double bottom) override {
    if (!canvas) return E_POINTER;
    if (!color_) return S_OK;  // no fill
    LONG rgb = 0;
    HRESULT hr = color_->get_RGB(&rgb);
    if (FAILED(hr)) return hr;
    cairo_t* cr = canvas->Context();
    // The save and restore pair keeps the source colour set here from leaking into whatever is
    // drawn next on the shared canvas.
    cairo_save(cr);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    // Red is in the low byte: 0x336699 gives red 0x99, green 0x66 and blue 0x33. The alpha is
    // fixed at 255.
    KRG::Canvas::SetSource(cr, KRG::RGBA{static_cast<uint8_t>(rgb & 0xFF), static_cast<uint8_t>((rgb >> 8) & 0xFF),
                                         static_cast<uint8_t>((rgb >> 16) & 0xFF), 255});
    KRG::Fill(cr);
    cairo_restore(cr);
    return S_OK;
  }

 private:
  ComPtr<IColor> color_;
};

// What every frame element keeps: its geometry.
template <class Interface>
class FrameElement : public QzObject<Interface> {
 public:
  HRESULT put_Geometry(IEnvelope* geometry) override {
    if (!geometry) return E_POINTER;
    double b[4];
    HRESULT hr = geometry->QueryCoords(&b[0], &b[1], &b[2], &b[3]);
    if (FAILED(hr)) return hr;
    // The corners are copied into an envelope of the element's own, so a later change to the
    // caller's does not move the element. The spatial reference is not carried over.
    geometry_ = NewEnvelope(b[0], b[1], b[2], b[3]);
    return geometry_ ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_Geometry(IEnvelope** geometry) override { return geometry_.CopyTo(geometry); }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    // Adds IPageElement to what the base class answers. PageGraphicsContainer::DeleteElement
    // relies on this query to find an element.
    if (iid != IID_IPageElement) return QzObject<Interface>::QueryOther(iid, out);
    *out = static_cast<IPageElement*>(this);
    // The caller owns the pointer it gets and releases it, so it is counted here.
    this->AddRef();
    return S_OK;
  }

  ComPtr<IEnvelope> geometry_;
};

class MapFrame : public FrameElement<IMapFrame> {
 public:
  HRESULT putref_Map(IPageMap* map) override { return map_ = map, S_OK; }
  HRESULT get_Map(IPageMap** map) override { return map_.CopyTo(map); }
  // The map's layers are the engine's to draw; the frame itself shows nothing.
  HRESULT Draw(KRG::Canvas* canvas, double, double, double, double) override { return canvas ? S_OK : E_POINTER; }

 private:
  ComPtr<IPageMap> map_;
};

// A scale bar over an optional background. The linked map frame is only kept and handed back;
// drawing uses the background and the surround.
class MapSurroundFrame : public FrameElement<IMapSurroundFrame> {
 public:
  HRESULT putref_MapFrame(IMapFrame* frame) override { return frame_ = frame, S_OK; }
  HRESULT get_MapFrame(IMapFrame** frame) override { return frame_.CopyTo(frame); }
  HRESULT putref_MapSurround(IScaleBar* surround) override { return surround_ = surround, S_OK; }
  HRESULT get_MapSurround(IScaleBar** surround) override { return surround_.CopyTo(surround); }
  HRESULT putref_Background(IPageBackground* background) override { return background_ = background, S_OK; }
  HRESULT get_Background(IPageBackground** background) override { return background_.CopyTo(background); }
  HRESULT Draw(KRG::Canvas* canvas, double left, double top, double right, double bottom) override {
    if (!canvas) return E_POINTER;
    // The background goes first or it would cover the surround. If it fails, the surround is not
    // drawn and the error is returned; either one may be absent.
    HRESULT hr = background_ ? background_->Draw(canvas, left, top, right, bottom) : S_OK;
    if (SUCCEEDED(hr) && surround_) hr = surround_->Draw(canvas, left, top, right, bottom);
    return hr;
  }

 private:
  ComPtr<IMapFrame> frame_;
  ComPtr<IScaleBar> surround_;
  ComPtr<IPageBackground> background_;
};

class Page : public QzObject<IPage> {
 public:
  HRESULT get_Units(LONG* units) override { return units ? (*units = units_, S_OK) : E_POINTER; }
  HRESULT put_Units(LONG units) override { return units_ = units, S_OK; }
  HRESULT PutSize(double width, double height) override {
    // Zero, negative and NaN sizes are refused because PageLayout::Output divides by both.
    if (!(width > 0.0) || !(height > 0.0)) return E_INVALIDARG;
    width_ = width, height_ = height;
    return S_OK;
  }
  HRESULT QuerySize(double* width, double* height) override {
    if (!width || !height) return E_POINTER;
    *width = width_, *height = height_;
    return S_OK;
  }
  HRESULT putref_Background(IPageBackground* background) override { return background_ = background, S_OK; }
  HRESULT get_Background(IPageBackground** background) override { return background_.CopyTo(background); }

 private:
  LONG units_ = 0;
  double width_ = 8.5, height_ = 11.0;
  ComPtr<IPageBackground> background_;
};

// Keeps the page's elements in the order they were added, which is also the order they are drawn
// in: later ones lie on top. An element added twice is held and drawn twice.
class PageGraphicsContainer : public QzObject<IPageGraphicsContainer> {
 public:
  HRESULT AddElement(IPageElement* element) override {
    if (!element) return E_POINTER;
    elements_.push_back(ComPtr<IPageElement>(element));
    return S_OK;
  }
  HRESULT DeleteElement(IPageElement* element) override {
    ComPtr<IPageElement> wanted;
    // The list is compared by IPageElement pointer, so the argument is first asked for that
    // interface. A null argument leaves `wanted` empty and ends in S_FALSE.
    if (element) element->QueryInterface(IID_IPageElement, wanted.OutVoid());
    auto found = std::find_if(elements_.begin(), elements_.end(),
                              [&](const ComPtr<IPageElement>& e) { return e.get() == wanted.get(); });
    if (!wanted || found == elements_.end()) return S_FALSE;
    // Removes the first match only; a second entry of the same element stays.
    elements_.erase(found);
    return S_OK;
  }
  HRESULT get_ElementCount(LONG* count) override {
    return count ? (*count = static_cast<LONG>(elements_.size()), S_OK) : E_POINTER;
  }
  // The live list, not a copy: it must not be added to or deleted from while Output walks it.
  const std::vector<ComPtr<IPageElement>>& Elements() const { return elements_; }

 private:
  std::vector<ComPtr<IPageElement>> elements_;
};

// Owns the page, the element container and a display transformation, and draws the first two onto
// a canvas. The container is held by its class rather than its interface because Output needs
// Elements(), which the class itself provides.
class PageLayout : public QzObject<IPageLayout> {
 public:
  PageLayout()
      : page_(QzMakeObject<Page, IPage>()),
        container_(new PageGraphicsContainer()),
        display_(QzMakeObject<PageDisplayTransformation, IPageDisplayTransformation>()) {}
  // Gives up the reference held since the constructor; a container that a client still holds lives
  // on.
  ~PageLayout() override { container_->Release(); }

  HRESULT get_Page(IPage** page) override { return page_.CopyTo(page); }
  HRESULT get_GraphicsContainer(IPageGraphicsContainer** container) override {
    if (!container) return E_POINTER;
    return container_->QueryInterface(IID_IPageGraphicsContainer, reinterpret_cast<void**>(container));
  }
  HRESULT get_ScreenDisplay(IPageDisplayTransformation** display) override { return display_.CopyTo(display); }
  // The rectangle and the page size alone set the scale, separately for x and y, so a rectangle of
  // another shape than the page stretches it.
  HRESULT Output(KRG::Canvas* canvas, LONG dpi, LONG left, LONG top, LONG right, LONG bottom) override {
    if (!canvas) return E_POINTER;
    if (!page_ || !display_) return E_OUTOFMEMORY;
    if (dpi < 1 || right - left < 1 || bottom - top < 1)
      return KRG::ReportError(E_INVALIDARG, L"A page is drawn into at least one pixel at a positive resolution.");
    double width = 0.0, height = 0.0;
    page_->QuerySize(&width, &height);
    // Page inches (origin bottom left) to the device rectangle (origin top left).
    const double sx = (right - left) / width, sy = (bottom - top) / height;
    ComPtr<IPageBackground> background;
    page_->get_Background(&background);
    HRESULT hr = background ? background->Draw(canvas, left, top, right, bottom) : S_OK;
    for (const ComPtr<IPageElement>& element : container_->Elements()) {
      // The first failure, the background's included, stops the drawing and is returned; what was
      // drawn before it stays on the canvas.
      if (FAILED(hr)) break;
      ComPtr<IEnvelope> geometry;
      element->get_Geometry(&geometry);
      // An element that was never given a geometry has no place on the page and is skipped without
      // an error.
      if (!geometry) continue;
      double xmin, ymin, xmax, ymax;
      geometry->QueryCoords(&xmin, &ymin, &xmax, &ymax);
      // The y axis flips, so ymax gives the top. On a page of 8.5 by 11 drawn into 816 by 1056
      // pixels at the origin both factors are 96; an element from (1, 9) to (3, 10) lands at left
      // 96, top 96, right 288, bottom 192.
      hr = element->Draw(canvas, left + xmin * sx, top + (height - ymax) * sy, left + xmax * sx,
                         top + (height - ymin) * sy);
    }
    return hr;
  }

 private:
  ComPtr<IPage> page_;
  PageGraphicsContainer* container_;
  ComPtr<IPageDisplayTransformation> display_;
};

// These constants register the classes that can be created by class id. Page, its container and
// the transformation have no entry and are reached through the objects that own them.
const QzClassRegistrar kPageMap(servimo::CLSID_PageMap, L"PageMap", &QzCreateObjectOf<PageMap>);
const QzClassRegistrar kPageLayout(servimo::CLSID_PageLayout, L"PageLayout", &QzCreateObjectOf<PageLayout>);
const QzClassRegistrar kMapFrame(servimo::CLSID_MapFrame, L"MapFrame", &QzCreateObjectOf<MapFrame>);
const QzClassRegistrar kMapSurroundFrame(servimo::CLSID_MapSurroundFrame, L"MapSurroundFrame",
                                         &QzCreateObjectOf<MapSurroundFrame>);
const QzClassRegistrar kPageBackground(servimo::CLSID_PageBackground, L"PageBackground",
                                       &QzCreateObjectOf<PageBackground>);

}  // namespace
