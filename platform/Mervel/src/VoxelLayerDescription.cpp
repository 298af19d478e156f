/*
 * Copies voxel layer settings from CIM objects into the plain i3s descriptors, and gives the text
 * names of the enums those use. Small readers at the bottom call one property getter each and turn
 * a failure into a fallback, so a partly readable layer still gives a complete descriptor.
 * Builders for slices, variable styles and volume styles stand on them, and the layer and section
 * functions combine the results. Apart from a null layer or connection, problems are not reported
 * to the caller.
 */
#include "Mervel/VoxelLayerDescription.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <Modelra/CIMColorJSON.h>
#include <Modelra/VoxelLayerUtil.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>

namespace Lumisk::i3s {

const char* to_string(Interpolation value) {
  switch (value) {
    case Interpolation::nearest: return "nearest";
    case Interpolation::linear: return "linear";
    // Values without a name of their own still give text, so the result is never null.
    default: return "undefined";
  }
}

// Any value but surfaces reads as volume.
const char* to_string(Vxl_render_mode value) { return value == Vxl_render_mode::surfaces ? "surfaces" : "volume"; }

const char* to_string(Vertical_exag_mode value) {
  // The first of these spellings is also what VolumeStyleOf looks for when reading the mode.
  return value == Vertical_exag_mode::scale_position ? "scale-position" : "scale-height";
}

const char* to_string(Continuity value) {
  switch (value) {
    case Continuity::discrete: return "discrete";
    case Continuity::continuous: return "continuous";
    default: return "undefined";
  }
}

const char* to_string(Type value) {
  switch (value) {
    case Type::int8: return "Int8";
    case Type::uint8: return "UInt8";
    case Type::int16: return "Int16";
    case Type::uint16: return "UInt16";
    case Type::int32: return "Int32";
    case Type::uint32: return "UInt32";
    case Type::int64: return "Int64";
    case Type::uint64: return "UInt64";
    case Type::float32: return "Float32";
    case Type::float64: return "Float64";
    default: return "undefined";
  }
}

}  // namespace Lumisk::i3s

namespace {

using namespace Lumisk::i3s;

std::string Utf8(HRESULT hr, const BString& text) { return SUCCEEDED(hr) ? text.ToUtf8() : std::string(); }

// The getter is passed as a member pointer, so one function serves every text property. A failed
// read and an empty text look the same to the caller.
template <class I>
std::string TextOf(I* object, HRESULT (I::*get)(BSTR*)) {
  BString text;
  const HRESULT hr = (object->*get)(text.Out());
  return Utf8(hr, text);
}

template <class I>
bool FlagOf(I* object, HRESULT (I::*get)(VARIANT_BOOL*), bool fallback) {
  VARIANT_BOOL value = fallback ? VARIANT_TRUE : VARIANT_FALSE;
  if (FAILED((object->*get)(&value))) return fallback;
  // Any non-zero value counts as true, not just VARIANT_TRUE, which is -1.
  return value != VARIANT_FALSE;
}

template <class I, class T>
T ValueOf(I* object, HRESULT (I::*get)(T*), T fallback) {
  T value = fallback;
  // Returns the fallback on failure even if the getter has already written to value.
  return SUCCEEDED((object->*get)(&value)) ? value : fallback;
}

// `N` numbers of a DOUBLES property; zeros unless it holds exactly that many.
template <size_t N, class I>
std::array<double, N> NumbersOf(I* object, HRESULT (I::*get)(SAFEARRAY**)) {
  std::array<double, N> values{};
  SAFEARRAY* array = nullptr;
  if (FAILED((object->*get)(&array)) || !array) return values;
  // Starting bounds of 0 and -1 describe an empty array.
  LONG lower = 0, upper = -1;
  // Both bounds are inclusive, so an array running from 1 to 3 has three elements. Working from
  // the lower bound lets arrays that do not start at zero be read correctly.
  if (SafeArrayGetDim(array) == 1 && SUCCEEDED(SafeArrayGetLBound(array, 1, &lower)) &&
      SUCCEEDED(SafeArrayGetUBound(array, 1, &upper)) && upper - lower + 1 == LONG(N)) {
    for (LONG i = 0; i < LONG(N); ++i) {
      LONG index = lower + i;
      double value = 0;
      // An element that cannot be read leaves its zero in place.
      if (SUCCEEDED(SafeArrayGetElement(array, &index, &value))) values[size_t(i)] = value;
    }
  }
  // The getter hands over ownership of the array, so it is freed here whether or not its shape
  // fitted.
  SafeArrayDestroy(array);
  return values;
}

// Each item of a CIM array property.
template <class Owner, class Array, class Item>
void ForEach(Owner* owner, HRESULT (Owner::*get)(Array**), const std::function<void(Item*)>& visit) {
  // Item pointers are valid only during the visit. A failed getter or a null array means no
  // visits, and an unreadable item is skipped.
  ComPtr<Array> array;
  if (FAILED((owner->*get)(array.GetAddressOf())) || !array) return;
  LONG count = 0;
  array->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<Item> item;
    if (SUCCEEDED(array->get_Item(i, item.GetAddressOf())) && item) visit(item.get());
  }
}

// Red, green, blue, alpha of a CIM colour in its web form; opaque black when it has none.
template <class I>
Color_rgba ColorOf(I* object) {
  Color_rgba rgba{0, 0, 0, 255};
  ComPtr<ICIMColor> color;
  if (FAILED(object->get_Color(color.GetAddressOf())) || !color) return rgba;
  // The serializer fills an existing JSON array, and this one is created as a member of a
  // throwaway object.
  ComPtr<IJSONObject> scratch;
  ComPtr<IJSONArray> array;
  if (FAILED(QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, ole::iid_of<IJSONObject>(), scratch.OutVoid())) ||
      FAILED(scratch->CreateMemberArray(BString(L"c"), array.GetAddressOf())) || !array)
    return rgba;
  if (CIM::JSONSerializeCIMColorToJSONArray(color.get(), array.get()) != S_OK) {
    // The failure is settled by using the default colour, so the thread's COM error information is
    // cleared to keep a later caller from reporting it.
    SetErrorInfo(0, nullptr);
    return rgba;
  }
  LONG count = 0;
  array->GetCount(&count);
  // Takes at most four channels. If the array has only three, alpha keeps its 255.
  for (LONG i = 0; i < count && i < 4; ++i) {
    double value = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    // The finite test comes before rounding, since lround has no defined result for NaN or
    // infinity. Clamping before the narrowing cast stops wrap-around: 127.6 becomes 128, 300
    // becomes 255 and -4 becomes 0.
    if (SUCCEEDED(array->GetDouble(i, &value, &found)) && found && std::isfinite(value))
      rgba[size_t(i)] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
  }
  return rgba;
}

Vxl_slice_desc SliceOf(ICIMVoxelSlice* slice) {
  Vxl_slice_desc desc;
  // A point or normal without exactly three numbers is read as all zeros, not in part.
  desc.point = NumbersOf<3>(slice, &ICIMVoxelSlice::get_Point);
  desc.normal = NumbersOf<3>(slice, &ICIMVoxelSlice::get_Normal);
  desc.enabled = FlagOf(slice, &ICIMVoxelSlice::get_Enabled, true);
  desc.label = TextOf(slice, &ICIMVoxelSlice::get_Label);
  return desc;
}

std::vector<Vxl_slice_desc> SlicesOf(ComPtr<IArrayOfCIMVoxelSlice> array) {
  std::vector<Vxl_slice_desc> slices;
  if (!array) return slices;
  LONG count = 0;
  array->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMVoxelSlice> slice;
    // Unreadable slices are passed over, so an index in the result can be lower than the index in
    // the CIM array.
    if (SUCCEEDED(array->get_Item(i, slice.GetAddressOf())) && slice) slices.push_back(SliceOf(slice.get()));
  }
  return slices;
}

Vxl_variable_style_desc VariableStyleOf(ICIMVoxelVariableStyle* style) {
  Vxl_variable_style_desc desc;
  // The template arguments are spelled out because the literal 0 is an int, which would clash with
  // LONG when the type is deduced.
  desc.variable_id = ValueOf<ICIMVoxelVariableStyle, LONG>(style, &ICIMVoxelVariableStyle::get_VariableID, 0);
  desc.label = TextOf(style, &ICIMVoxelVariableStyle::get_Label);
  Vxl_xfer_function_style_desc& xfer = desc.transfer_function;
  const std::string interpolation = TextOf(style, &ICIMVoxelVariableStyle::get_Interpolation);
  // Matched exactly, including case; any other text keeps the descriptor's own default.
  if (interpolation == "nearest") xfer.interpolation = Interpolation::nearest;
  xfer.stretch_range = NumbersOf<2>(style, &ICIMVoxelVariableStyle::get_StretchRange);
  ForEach<ICIMVoxelVariableStyle, IArrayOfCIMVoxelColorStop, ICIMVoxelColorStop>(
      style, &ICIMVoxelVariableStyle::get_ColorStops, [&](ICIMVoxelColorStop* stop) {
        // The braces fill the stop by position, so their order has to follow the field order of
        // Color_stop_desc. The same holds for the other lists below.
        xfer.color_stops.push_back({ColorOf(stop), ValueOf(stop, &ICIMVoxelColorStop::get_Position, 0.0)});
      });
  ForEach<ICIMVoxelVariableStyle, IArrayOfCIMVoxelAlphaStop, ICIMVoxelAlphaStop>(
      style, &ICIMVoxelVariableStyle::get_AlphaStops, [&](ICIMVoxelAlphaStop* stop) {
        xfer.alpha_stops.push_back({ValueOf(stop, &ICIMVoxelAlphaStop::get_Alpha, 0.0),
                                    ValueOf(stop, &ICIMVoxelAlphaStop::get_Position, 0.0)});
      });
  xfer.range_filter.range = NumbersOf<2>(style, &ICIMVoxelVariableStyle::get_RangeFilter);
  // A filter whose flag cannot be read stays off, whereas the values, surfaces and slices here
  // count as enabled.
  xfer.range_filter.enabled = FlagOf(style, &ICIMVoxelVariableStyle::get_RangeFilterEnabled, false);
  ForEach<ICIMVoxelVariableStyle, IArrayOfCIMVoxelUniqueValue, ICIMVoxelUniqueValue>(
      style, &ICIMVoxelVariableStyle::get_UniqueValues, [&](ICIMVoxelUniqueValue* value) {
        desc.unique_values.push_back({ColorOf(value),
                                      ValueOf<ICIMVoxelUniqueValue, LONG>(value, &ICIMVoxelUniqueValue::get_Value, 0),
                                      FlagOf(value, &ICIMVoxelUniqueValue::get_Enabled, true),
                                      TextOf(value, &ICIMVoxelUniqueValue::get_Label)});
      });
  ForEach<ICIMVoxelVariableStyle, IArrayOfCIMVoxelIsosurface, ICIMVoxelIsosurface>(
      style, &ICIMVoxelVariableStyle::get_Isosurfaces, [&](ICIMVoxelIsosurface* surface) {
        desc.isosurfaces.push_back({ColorOf(surface), ValueOf(surface, &ICIMVoxelIsosurface::get_Value, 0.0),
                                    FlagOf(surface, &ICIMVoxelIsosurface::get_Enabled, true),
                                    TextOf(surface, &ICIMVoxelIsosurface::get_Label)});
      });
  return desc;
}

Vxl_volume_style_desc VolumeStyleOf(ICIMVoxelVolumeStyle* style) {
  Vxl_volume_style_desc desc;
  desc.volume_id = ValueOf<ICIMVoxelVolumeStyle, LONG>(style, &ICIMVoxelVolumeStyle::get_VolumeID, 0);
  desc.vertical_exaggeration = ValueOf(style, &ICIMVoxelVolumeStyle::get_VerticalExaggeration, 1.0);
  // Only this spelling changes the mode; all else, including a failed read, keeps the default.
  if (TextOf(style, &ICIMVoxelVolumeStyle::get_ExaggerationMode) == "scale-position")
    desc.exaggeration_mode = Vertical_exag_mode::scale_position;
  desc.vertical_offset = ValueOf(style, &ICIMVoxelVolumeStyle::get_VerticalOffset, 0.0);
  ComPtr<IArrayOfCIMVoxelSlice> slices, sections;
  if (SUCCEEDED(style->get_Slices(slices.GetAddressOf()))) desc.slices = SlicesOf(slices);
  // Dynamic sections have the same array type as slices, so one reader serves both.
  if (SUCCEEDED(style->get_DynamicSections(sections.GetAddressOf()))) desc.dynamic_sections = SlicesOf(sections);
  return desc;
}

// The file name the static section resource writer gives a data name: its last step, ".bin.gz".
std::string SectionFileName(const std::string& dataName) {
  // Both kinds of slash separate steps: "a/b\s1.raw" gives "s1.raw", and in the end "s1.bin.gz".
  const size_t slash = dataName.find_last_of("/\\");
  const std::string part = slash == std::string::npos ? dataName : dataName.substr(slash + 1);
  // A data name that ends in a slash, or whose last step is a dot name, has no file; the caller
  // then leaves href alone.
  if (part.empty() || part == "." || part == "..") return {};
  std::filesystem::path name(part);
  // Only the last extension is replaced, and the dot is added by the call: "s.1.raw" becomes
  // "s.1.bin.gz".
  name.replace_extension("bin.gz");
  return name.string();
}

}  // namespace

namespace Lumisk::vxl::from_cim {

// Fills only the style part of the model and leaves the rest as it was. False means a null layer;
// properties that cannot be read fall back to defaults and still give true.
bool get_layer_description_from_partial_layer_description(bool, ICIMVoxelLayerDefinition* layer, ICIMMap*,
                                                          Lumisk::i3s::Vxl_layer_model_desc& model, const double*,
                                                          const double*) {
  if (!layer) return false;
  Vxl_style_desc& style = model.style;
  style.current_variable_id = ValueOf<ICIMVoxelLayerDefinition, LONG>(layer, &ICIMVoxelLayerDefinition::get_CurrentVariableID, 0);
  // Text other than "surfaces" leaves the mode already in the model, so the model should arrive
  // with its defaults.
  if (TextOf(layer, &ICIMVoxelLayerDefinition::get_RenderMode) == "surfaces") style.render_mode = Vxl_render_mode::surfaces;
  style.enable_sections = FlagOf(layer, &ICIMVoxelLayerDefinition::get_SectionsVisible, true);
  style.enable_dynamic_sections = FlagOf(layer, &ICIMVoxelLayerDefinition::get_DynamicSectionsVisible, true);
  style.enable_isosurfaces = FlagOf(layer, &ICIMVoxelLayerDefinition::get_IsosurfacesVisible, true);
  style.enable_slices = FlagOf(layer, &ICIMVoxelLayerDefinition::get_SlicesVisible, true);
  style.shading.diffuse_factor = ValueOf(layer, &ICIMVoxelLayerDefinition::get_DiffuseFactor, 0.5);
  style.shading.specular_factor = ValueOf(layer, &ICIMVoxelLayerDefinition::get_SpecularFactor, 0.5);
  // Emptied first, so filling the same model again does not double the entries.
  style.variable_styles.clear();
  ForEach<ICIMVoxelLayerDefinition, IArrayOfCIMVoxelVariableStyle, ICIMVoxelVariableStyle>(
      layer, &ICIMVoxelLayerDefinition::get_VariableStyles,
      [&](ICIMVoxelVariableStyle* item) { style.variable_styles.push_back(VariableStyleOf(item)); });
  style.volume_styles.clear();
  ForEach<ICIMVoxelLayerDefinition, IArrayOfCIMVoxelVolumeStyle, ICIMVoxelVolumeStyle>(
      layer, &ICIMVoxelLayerDefinition::get_VolumeStyles,
      [&](ICIMVoxelVolumeStyle* item) { style.volume_styles.push_back(VolumeStyleOf(item)); });
  return true;
}

// A null section gives a default descriptor, which the caller cannot tell from a section with
// nothing set.
Lumisk::i3s::Vxl_section_desc populate_section_desciption(ICIMVoxelLayerDefinition*, ICIMVoxelStaticSection* section,
                                                          const Lumisk::i3s::Vxl_layer_desc& layerDesc) {
  Vxl_section_desc desc;
  if (!section) return desc;
  desc.id = ValueOf<ICIMVoxelStaticSection, LONG>(section, &ICIMVoxelStaticSection::get_SectionID, 0);
  const std::string file = SectionFileName(TextOf(section, &ICIMVoxelStaticSection::get_DataName));
  // With the folder "sections", the data name "a/s1.raw" gives "sections/s1.bin.gz"; without a
  // folder it is just the file name.
  if (!file.empty()) desc.href = layerDesc.section_folder.empty() ? file : layerDesc.section_folder + "/" + file;
  desc.variable_id = ValueOf<ICIMVoxelStaticSection, LONG>(section, &ICIMVoxelStaticSection::get_VariableID, 0);
  desc.time_id = ValueOf<ICIMVoxelStaticSection, LONG>(section, &ICIMVoxelStaticSection::get_TimeID, 0);
  // Width comes first, then height.
  desc.size_in_pixel = {ValueOf<ICIMVoxelStaticSection, LONG>(section, &ICIMVoxelStaticSection::get_Width, 0),
                        ValueOf<ICIMVoxelStaticSection, LONG>(section, &ICIMVoxelStaticSection::get_Height, 0)};
  desc.point = NumbersOf<3>(section, &ICIMVoxelStaticSection::get_Point);
  desc.normal = NumbersOf<3>(section, &ICIMVoxelStaticSection::get_Normal);
  desc.enabled = FlagOf(section, &ICIMVoxelStaticSection::get_Enabled, true);
  ComPtr<IArrayOfCIMVoxelSlice> slices;
  if (SUCCEEDED(section->get_Slices(slices.GetAddressOf()))) desc.slices = SlicesOf(slices);
  desc.label = TextOf(section, &ICIMVoxelStaticSection::get_Label);
  return desc;
}

}  // namespace Lumisk::vxl::from_cim

namespace VoxelLayerUtil {

bool GetLayerModelDesc(ICIMDataConnection* connection, Lumisk::i3s::Vxl_layer_model_desc& model, std::string& error,
                       bool* fromService) {
  if (fromService) *fromService = false;
  // Resets the whole model, even when the call then fails, so it has to come before anything that
  // fills in the style.
  model = Lumisk::i3s::Vxl_layer_model_desc();
  if (!connection) {
    error = "The voxel layer has no data connection.";
    return false;
  }
  error.clear();
  return true;
}

// Goes through the sections in array order until visit returns false. The section is released
// after each call, so visit must not hold on to the bare pointer.
void ForEachStaticSection(ICIMVoxelLayerDefinition* layer, const std::function<bool(ICIMVoxelStaticSection*)>& visit) {
  ComPtr<IArrayOfCIMVoxelStaticSection> sections;
  if (GetStaticSections(layer, sections.GetAddressOf()) != S_OK || !sections) return;
  LONG count = 0;
  sections->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMVoxelStaticSection> section;
    // The tests run left to right: an unreadable section is skipped without a visit and does not
    // end the walk.
    if (SUCCEEDED(sections->get_Item(i, section.GetAddressOf())) && section && !visit(section.get())) return;
  }
}

}  // namespace VoxelLayerUtil
