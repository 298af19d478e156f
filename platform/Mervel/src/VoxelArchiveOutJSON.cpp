/*
 * Streams a voxel layer record as JSON text, with no document tree in between. Each record type
 * has a Write overload that opens an object and hands its members to Required or to one of the
 * Optional helpers, which leave out default values unless the archive asks for them. Those helpers
 * call the archive's begin and end methods, and these place names, commas and brackets. The
 * archive holds one flag in first_ for each open object or array, so each begin needs its matching
 * end, in nested order.
 */
#include "Mervel/VoxelArchiveOutJSON.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace Lumisk::utl {

using namespace Lumisk::i3s;

// Writes the comma before an item, not after it, so no trailing comma can arise. For [1,2] the
// flag starts true, 1 clears it without a comma, and 2 finds it false and gets one. Outside any
// object or array it does nothing.
void Archive_out_json::separator() {
  if (first_.empty()) return;
  if (!first_.back()) out_ << ',';
  first_.back() = false;
}

bool Archive_out_json::begin_member(const char* name) {
  separator();
  // The name goes through the string writer, so it is quoted and escaped like any other text. That
  // writer adds no comma, which is why separator comes first.
  value(std::string(name));
  out_ << ':';
  return true;
}

void Archive_out_json::begin_object() {
  out_ << '{';
  first_.push_back(true);
}

void Archive_out_json::end_object() {
  out_ << '}';
  // Uncovers the flag of the enclosing level. It was cleared when the nested value was announced,
  // so the next sibling gets its comma.
  first_.pop_back();
}

void Archive_out_json::begin_array() {
  out_ << '[';
  first_.push_back(true);
}

void Archive_out_json::end_array() {
  out_ << ']';
  first_.pop_back();
}

// Must precede each array item, because the value writers add no commas themselves.
void Archive_out_json::begin_element() { separator(); }

void Archive_out_json::value(bool v) { out_ << (v ? "true" : "false"); }

void Archive_out_json::value(std::int32_t v) {
  // The longest value, -2147483648, takes 11 characters. to_chars adds no terminator, so the text
  // is written by length.
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  out_.write(text, end - text);
}

void Archive_out_json::value(double v) {
  // JSON has no form for NaN or infinity.
  if (!std::isfinite(v)) {
    out_ << "null";
    return;
  }
  // The shortest round-trip form of a double needs at most 24 characters, as in
  // -1.7976931348623157e+308.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;  // shortest round-trip, no locale
  out_.write(text, end - text);
}

void Archive_out_json::value(const std::string& v) {
  out_ << '"';
  for (const char c : v) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters below; as unsigned they go out unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') out_ << '\\' << c;
    else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out_ << escaped;
    } else out_ << c;
  }
  out_ << '"';
}

namespace {

// Member writers: `Required` always, `Optional` unless the archive leaves defaults out and it is one.
template <class T>
void Required(Archive_out_json& ar, const char* name, const T& v);

template <class T>
void Optional(Archive_out_json& ar, const char* name, const T& v, const T& fallback) {
  // A value equal to its fallback is dropped, so a reader has to assume the same fallback for an
  // absent member.
  if (!ar.writes_defaults() && v == fallback) return;
  Required(ar, name, v);
}

void Write(Archive_out_json& ar, bool v) { ar.value(v); }
void Write(Archive_out_json& ar, std::int32_t v) { ar.value(v); }
void Write(Archive_out_json& ar, double v) { ar.value(v); }
void Write(Archive_out_json& ar, const std::string& v) { ar.value(v); }
// Widened to print as a number, so an opaque red colour becomes [255,0,0,255].
void Write(Archive_out_json& ar, std::uint8_t v) { ar.value(std::int32_t(v)); }
template <class E>
  requires std::is_enum_v<E>
void Write(Archive_out_json& ar, E v) {
  // Enums are stored by name, not by number, so their numeric values may change without affecting
  // the output.
  ar.value(std::string(to_string(v)));
}

template <class T, size_t N>
void Write(Archive_out_json& ar, const std::array<T, N>& v) {
  ar.begin_array();
  for (const T& item : v) {
    ar.begin_element();
    Write(ar, item);
  }
  ar.end_array();
}

// These declarations have to come before the templates that follow. Argument-dependent lookup does
// not reach into an unnamed namespace, so a template finds only the overloads declared above it. A
// new record type needs its line here too.
void Write(Archive_out_json& ar, const Vxl_slice_desc& v);
void Write(Archive_out_json& ar, const Vxl_format_desc& v);
void Write(Archive_out_json& ar, const Vxl_section_desc& v);
void Write(Archive_out_json& ar, const Range_filter_desc& v);
void Write(Archive_out_json& ar, const Color_stop_desc& v);
void Write(Archive_out_json& ar, const Alpha_stop_desc& v);
void Write(Archive_out_json& ar, const Unique_value_style_desc& v);
void Write(Archive_out_json& ar, const Vxl_isosurface_style_desc& v);
void Write(Archive_out_json& ar, const Vxl_xfer_function_style_desc& v);
void Write(Archive_out_json& ar, const Vxl_variable_style_desc& v);
void Write(Archive_out_json& ar, const Vxl_volume_style_desc& v);
void Write(Archive_out_json& ar, const Simple_shading_desc& v);
void Write(Archive_out_json& ar, const Vxl_style_desc& v);

template <class T>
void Write(Archive_out_json& ar, const std::vector<T>& v) {
  ar.begin_array();
  for (const T& item : v) {
    ar.begin_element();
    Write(ar, item);
  }
  ar.end_array();
}

template <class T>
void Required(Archive_out_json& ar, const char* name, const T& v) {
  // The member's name and comma are written before its value, so a default has to be ruled out
  // before this point.
  if (!ar.begin_member(name)) return;
  Write(ar, v);
  ar.end_member();
}

template <class T>
void OptionalList(Archive_out_json& ar, const char* name, const std::vector<T>& v) {
  // Dropping the member makes an empty list and an absent one the same to a reader.
  if (!ar.writes_defaults() && v.empty()) return;
  Required(ar, name, v);
}

// Floating point compares by IEEE equality: NaN never equals its default.
bool operator==(const Vxl_format_desc& a, const Vxl_format_desc& b) {
  // A NaN scale or offset therefore counts as changed and is written, as null, even when defaults
  // are left out.
  return a.scale == b.scale && a.offset == b.offset && a.type == b.type && a.continuity == b.continuity &&
         a.no_data == b.no_data && a.has_no_data == b.has_no_data;
}
bool operator==(const Range_filter_desc& a, const Range_filter_desc& b) {
  return a.range == b.range && a.enabled == b.enabled;
}
bool operator==(const Simple_shading_desc& a, const Simple_shading_desc& b) {
  return a.diffuse_factor == b.diffuse_factor && a.specular_factor == b.specular_factor;
}
// Has to test each field of the record. One that is missed would be lost whenever it is the only
// field changed, since the whole object is then left out.
bool IsDefault(const Vxl_xfer_function_style_desc& v) {
  return v.interpolation == Interpolation::linear && v.stretch_range == std::array<double, 2>{} &&
         v.color_stops.empty() && v.alpha_stops.empty() && v.range_filter == Range_filter_desc();
}
// The variable id takes part although it is a required member: an id of 3 alone is enough to have
// the style written, while an untouched style goes out without any id.
bool IsDefault(const Vxl_style_desc& v) {
  return v.volume_styles.empty() && v.current_variable_id == 0 && v.render_mode == Vxl_render_mode::volume &&
         v.variable_styles.empty() && v.enable_sections && v.enable_dynamic_sections && v.enable_isosurfaces &&
         v.enable_slices && v.shading == Simple_shading_desc();
}

// The caller decides what counts as default, so the record type needs no equality operator of its
// own.
template <class T>
void OptionalObject(Archive_out_json& ar, const char* name, const T& v, bool isDefault) {
  if (!ar.writes_defaults() && isDefault) return;
  Required(ar, name, v);
}

void Write(Archive_out_json& ar, const Vxl_slice_desc& v) {
  ar.begin_object();
  Required(ar, "point", v.point);
  Required(ar, "normal", v.normal);
  // A slice is enabled unless stated otherwise, so only a disabled one carries this member.
  Optional(ar, "enabled", v.enabled, true);
  Optional(ar, "label", v.label, std::string());
  ar.end_object();
}

void Write(Archive_out_json& ar, const Vxl_format_desc& v) {
  // Fallbacks come from a default-constructed record, so they follow the type if its defaults
  // change.
  const Vxl_format_desc d;
  ar.begin_object();
  Optional(ar, "scale", v.scale, d.scale);
  Optional(ar, "offset", v.offset, d.offset);
  Required(ar, "type", v.type);
  Optional(ar, "continuity", v.continuity, d.continuity);
  Optional(ar, "noData", v.no_data, d.no_data);
  Optional(ar, "hasNoData", v.has_no_data, d.has_no_data);
  ar.end_object();
}

// With defaults left out, a plain section still has its id, href, variable, size, point and
// normal, even where these are empty or zero.
void Write(Archive_out_json& ar, const Vxl_section_desc& v) {
  ar.begin_object();
  Required(ar, "id", v.id);
  Required(ar, "href", v.href);
  Required(ar, "variableId", v.variable_id);
  Optional(ar, "timeId", v.time_id, 0);
  Required(ar, "sizeInPixel", v.size_in_pixel);
  Required(ar, "point", v.point);
  Required(ar, "normal", v.normal);
  Optional(ar, "enabled", v.enabled, true);
  OptionalList(ar, "slices", v.slices);
  OptionalObject(ar, "renderingFormat", v.rendering_format, v.rendering_format == Vxl_format_desc());
  Optional(ar, "label", v.label, std::string());
  ar.end_object();
}

void Write(Archive_out_json& ar, const Range_filter_desc& v) {
  ar.begin_object();
  Required(ar, "range", v.range);
  // Off is the default here, unlike the other enabled flags, so a range without this member does
  // not filter.
  Optional(ar, "enabled", v.enabled, false);
  ar.end_object();
}

void Write(Archive_out_json& ar, const Color_stop_desc& v) {
  ar.begin_object();
  Required(ar, "color", v.color);
  Required(ar, "position", v.position);
  ar.end_object();
}

void Write(Archive_out_json& ar, const Alpha_stop_desc& v) {
  ar.begin_object();
  Required(ar, "alpha", v.alpha);
  Required(ar, "position", v.position);
  ar.end_object();
}

// Unique values and isosurfaces share one form: a colour for a value, with a label.
template <class ColorValueStyle>
void WriteColorValueStyle(Archive_out_json& ar, const ColorValueStyle& v) {
  ar.begin_object();
  Required(ar, "color", v.color);
  Required(ar, "value", v.value);
  Optional(ar, "enabled", v.enabled, true);
  Optional(ar, "label", v.label, std::string());
  ar.end_object();
}

void Write(Archive_out_json& ar, const Unique_value_style_desc& v) { WriteColorValueStyle(ar, v); }
void Write(Archive_out_json& ar, const Vxl_isosurface_style_desc& v) { WriteColorValueStyle(ar, v); }

void Write(Archive_out_json& ar, const Vxl_xfer_function_style_desc& v) {
  ar.begin_object();
  Optional(ar, "interpolation", v.interpolation, Interpolation::linear);
  // Written whenever the object is: a function whose only change is a colour stop still shows
  // "stretchRange":[0,0].
  Required(ar, "stretchRange", v.stretch_range);
  OptionalList(ar, "colorStops", v.color_stops);
  OptionalList(ar, "alphaStops", v.alpha_stops);
  OptionalObject(ar, "rangeFilter", v.range_filter, v.range_filter == Range_filter_desc());
  ar.end_object();
}

void Write(Archive_out_json& ar, const Vxl_variable_style_desc& v) {
  ar.begin_object();
  Required(ar, "variableId", v.variable_id);
  // Left out as a whole if untouched, so a variable style with nothing set shrinks to its
  // variableId.
  OptionalObject(ar, "transferFunction", v.transfer_function, IsDefault(v.transfer_function));
  OptionalList(ar, "uniqueValues", v.unique_values);
  OptionalList(ar, "isosurfaces", v.isosurfaces);
  Optional(ar, "label", v.label, std::string());
  ar.end_object();
}

void Write(Archive_out_json& ar, const Vxl_volume_style_desc& v) {
  ar.begin_object();
  Required(ar, "volumeId", v.volume_id);
  Optional(ar, "verticalExaggeration", v.vertical_exaggeration, 1.0);
  Optional(ar, "exaggerationMode", v.exaggeration_mode, Vertical_exag_mode::scale_height);
  Optional(ar, "verticalOffset", v.vertical_offset, 0.0);
  OptionalList(ar, "slices", v.slices);
  OptionalList(ar, "dynamicSections", v.dynamic_sections);
  ar.end_object();
}

void Write(Archive_out_json& ar, const Simple_shading_desc& v) {
  ar.begin_object();
  // These fallbacks go with the Simple_shading_desc() comparison made by the caller. If the two
  // came to differ, the object could be written empty or hold members equal to its defaults.
  Optional(ar, "diffuseFactor", v.diffuse_factor, 0.5);
  Optional(ar, "specularFactor", v.specular_factor, 0.5);
  ar.end_object();
}

void Write(Archive_out_json& ar, const Vxl_style_desc& v) {
  ar.begin_object();
  OptionalList(ar, "volumeStyles", v.volume_styles);
  Required(ar, "currentVariableId", v.current_variable_id);
  Optional(ar, "renderMode", v.render_mode, Vxl_render_mode::volume);
  OptionalList(ar, "variableStyles", v.variable_styles);
  Optional(ar, "enableSections", v.enable_sections, true);
  Optional(ar, "enableDynamicSections", v.enable_dynamic_sections, true);
  Optional(ar, "enableIsosurfaces", v.enable_isosurfaces, true);
  Optional(ar, "enableSlices", v.enable_slices, true);
  OptionalObject(ar, "shading", v.shading, v.shading == Simple_shading_desc());
  ar.end_object();
}

}  // namespace

// The record is written as a bare object and the name is ignored. With defaults left out, a record
// with no sections and an untouched style comes out as {}.
void Archive_out_json::write(const char*, const Vxl_operational_layer_desc& record) {
  begin_object();
  OptionalList(*this, "sections", record.sections);
  OptionalObject(*this, "style", record.style, IsDefault(record.style));
  end_object();
}

}  // namespace Lumisk::utl
