/*
 * Converts CIM colour ramps into classic ramp objects. ConvertTo9xColorRamp checks the arguments
 * and hands over to Convert, which turns linear and polar ramps into algorithmic ramps and calls
 * itself for the parts of a multipart ramp. The conversion is all or nothing: one colour or part
 * that cannot be converted fails the whole ramp.
 */
#include "Mervel/ClassicColorRamps.h"

#include <Qzbase/ClassRegistry.h>

#include "Mervel/CIMValues.h"

namespace Kesh {

namespace {

// Null stands for a missing colour, one without an RGBA value, or a failed creation or setter.
ComPtr<IColor> ClassicColor(ICIMColor* color) {
  KRG::RGBA rgba;
  if (!color || !ColorOf(color, &rgba)) return nullptr;
  ComPtr<IColor> made;
  if (FAILED(QzCreateInstance(carto::CLSID_RgbColor, nullptr, 0, IID_IColor, made.OutVoid())) || !made) return nullptr;
  // Packs red into the low byte, the layout ClassicCIMWriter::Color reads: 255, 128, 0 becomes
  // 33023.
  if (FAILED(made->put_RGB(LONG(rgba.r) | (LONG(rgba.g) << 8) | (LONG(rgba.b) << 16))) ||
      FAILED(made->put_Transparency(rgba.a)))
    return nullptr;
  return made;
}

// The linear and polar ramps differ only in the algorithm code, 0 or 1.
HRESULT Algorithmic(ICIMColor* from, ICIMColor* to, LONG algorithm, IColorRamp** classic) {
  ComPtr<IColor> start = ClassicColor(from), end = ClassicColor(to);
  if (!start || !end) return E_FAIL;
  ComPtr<IAlgorithmicColorRamp> ramp;
  if (FAILED(QzCreateInstance(carto::CLSID_AlgorithmicColorRamp, nullptr, 0, IID_IAlgorithmicColorRamp,
                              ramp.OutVoid())) ||
      !ramp)
    return E_FAIL;
  ramp->put_FromColor(start.get());
  ramp->put_ToColor(end.get());
  ramp->put_Algorithm(algorithm);
  // QueryInterface gives the caller its own reference, so the ramp outlives the local pointer.
  return ramp->QueryInterface(IID_IColorRamp, reinterpret_cast<void**>(classic));
}

HRESULT Convert(ICIMColorRamp* ramp, IColorRamp** classic, int depth) {
  // The outermost ramp has depth 0, so parts down to depth 16 are converted.
  if (depth > 16) return E_FAIL;  // parts nested beyond any real ramp
  if (auto linear = As<ICIMLinearContinuousColorRamp>(ramp)) {
    ComPtr<ICIMColor> from, to;
    // The results of the getters need no test here: a colour that stays null makes Algorithmic
    // fail.
    linear->get_FromColor(&from);
    linear->get_ToColor(&to);
    return Algorithmic(from.get(), to.get(), 0, classic);
  }
  if (auto polar = As<ICIMPolarContinuousColorRamp>(ramp)) {
    ComPtr<ICIMColor> from, to;
    polar->get_FromColor(&from);
    polar->get_ToColor(&to);
    return Algorithmic(from.get(), to.get(), 1, classic);
  }
  if (auto multipart = As<ICIMMultipartColorRamp>(ramp)) {
    ComPtr<IArrayOfCIMColorRamp> parts;
    multipart->get_ColorRamps(&parts);
    LONG count = 0;
    // A multipart ramp without parts is an error and does not give an empty ramp.
    if (!parts || FAILED(parts->get_Count(&count)) || count <= 0) return E_FAIL;
    ComPtr<IMultiPartColorRamp> made;
    if (FAILED(QzCreateInstance(carto::CLSID_MultiPartColorRamp, nullptr, 0, IID_IMultiPartColorRamp,
                                made.OutVoid())) ||
        !made)
      return E_FAIL;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMColorRamp> part;
      ComPtr<IColorRamp> converted;
      parts->get_Item(i, &part);
      if (!part) return E_FAIL;
      // The parts are added in their original order, and the first failure drops the parts made so
      // far along with the new ramp.
      if (HRESULT hr = Convert(part.get(), converted.GetAddressOf(), depth + 1); FAILED(hr)) return hr;
      if (FAILED(made->AddRamp(converted.get()))) return E_FAIL;
    }
    return made->QueryInterface(IID_IColorRamp, reinterpret_cast<void**>(classic));
  }
  return E_FAIL;
}

}  // namespace

HRESULT ConvertTo9xColorRamp(ICIMColorRamp* ramp, IColorRamp** classic) {
  if (!classic) return E_POINTER;
  *classic = nullptr;
  if (!ramp) return E_INVALIDARG;
  // The result is built in a local pointer, so the caller's pointer stays null unless the whole
  // conversion succeeds.
  ComPtr<IColorRamp> made;
  HRESULT hr = Convert(ramp, made.GetAddressOf(), 0);
  if (FAILED(hr)) return hr;
  *classic = made.Detach();
  return S_OK;
}

}  // namespace Kesh
