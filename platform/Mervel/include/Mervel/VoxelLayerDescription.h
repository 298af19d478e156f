// Voxel layer description records in the web scene's voxel layer form, their enumeration texts, and
// how a CIM voxel layer fills them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <Modelra/CIM.h>

namespace Lumisk::i3s {

enum class Interpolation : std::int32_t { undefined = 0, nearest = 1, linear = 2 };
enum class Vxl_render_mode : std::int32_t { volume = 0, surfaces = 1 };
enum class Vertical_exag_mode : std::int32_t { scale_position = 0, scale_height = 1 };
enum class Continuity : std::int32_t { undefined = 0, discrete = 1, continuous = 2 };
enum class Type : std::int32_t {
  not_set = 0, int8 = 1, uint8 = 2, int16 = 3, uint16 = 4, int32 = 5, uint32 = 6, int64 = 7, uint64 = 8,
  float32 = 16, float64 = 17
};

const char* to_string(Interpolation value);
const char* to_string(Vxl_render_mode value);
const char* to_string(Vertical_exag_mode value);
const char* to_string(Continuity value);
const char* to_string(Type value);

using Color_rgba = std::array<std::uint8_t, 4>;
using Vec3d = std::array<double, 3>;

struct Vxl_slice_desc {
  Vec3d point{};
  Vec3d normal{};
  bool enabled = true;
  std::string label;
};
using Vxl_dynamic_section_desc = Vxl_slice_desc;

struct Vxl_format_desc {
  double scale = 1.0;
  double offset = 0.0;
  Type type = Type::float32;
  Continuity continuity = Continuity::continuous;
  double no_data = 0.0;
  bool has_no_data = false;
};

struct Vxl_section_desc {
  std::int32_t id = 0;
  std::string href;
  std::int32_t variable_id = 0;
  std::int32_t time_id = 0;
  std::array<std::int32_t, 2> size_in_pixel{};
  Vec3d point{};
  Vec3d normal{};
  bool enabled = true;
  std::vector<Vxl_slice_desc> slices;
  Vxl_format_desc rendering_format;
  std::string label;
};

struct Range_filter_desc {
  std::array<double, 2> range{};
  bool enabled = false;
};

struct Color_stop_desc {
  Color_rgba color{};
  double position = 0.0;
};

struct Alpha_stop_desc {
  double alpha = 0.0;
  double position = 0.0;
};

struct Unique_value_style_desc {
  Color_rgba color{};
  std::int32_t value = 0;
  bool enabled = true;
  std::string label;
};

struct Vxl_isosurface_style_desc {
  Color_rgba color{};
  double value = 0.0;
  bool enabled = true;
  std::string label;
};

struct Vxl_xfer_function_style_desc {
  Interpolation interpolation = Interpolation::linear;
  std::array<double, 2> stretch_range{};
  std::vector<Color_stop_desc> color_stops;
  std::vector<Alpha_stop_desc> alpha_stops;
  Range_filter_desc range_filter;
};

struct Vxl_variable_style_desc {
  std::int32_t variable_id = 0;
  Vxl_xfer_function_style_desc transfer_function;
  std::vector<Unique_value_style_desc> unique_values;
  std::vector<Vxl_isosurface_style_desc> isosurfaces;
  std::string label;
};

struct Vxl_volume_style_desc {
  std::int32_t volume_id = 0;
  double vertical_exaggeration = 1.0;
  Vertical_exag_mode exaggeration_mode = Vertical_exag_mode::scale_height;
  double vertical_offset = 0.0;
  std::vector<Vxl_slice_desc> slices;
  std::vector<Vxl_dynamic_section_desc> dynamic_sections;
};

struct Simple_shading_desc {
  double diffuse_factor = 0.5;
  double specular_factor = 0.5;
};

struct Vxl_style_desc {
  std::vector<Vxl_volume_style_desc> volume_styles;
  std::int32_t current_variable_id = 0;
  Vxl_render_mode render_mode = Vxl_render_mode::volume;
  std::vector<Vxl_variable_style_desc> variable_styles;
  bool enable_sections = true;
  bool enable_dynamic_sections = true;
  bool enable_isosurfaces = true;
  bool enable_slices = true;
  Simple_shading_desc shading;
};

// The layer's own description: the folder (relative to the scene) its static section files go to.
struct Vxl_layer_desc {
  std::string section_folder = "sections";
};

struct Vxl_layer_model_desc {
  Vxl_layer_desc layer;
  Vxl_style_desc style;
  std::vector<Vxl_section_desc> static_sections;
};

struct Vxl_operational_layer_desc {
  std::vector<Vxl_section_desc> sections;
  Vxl_style_desc style;
};

}  // namespace Lumisk::i3s

namespace Lumisk::vxl::from_cim {

// Fills `model.style` from the layer's style (texts it does not know keep the record's defaults).
// `map`, `time` and `range` are not read. False without a layer.
bool get_layer_description_from_partial_layer_description(bool partial, ICIMVoxelLayerDefinition* layer,
                                                          ICIMMap* map, Lumisk::i3s::Vxl_layer_model_desc& model,
                                                          const double* time, const double* range);

// The record of one static section; its "href" names the section's file below the layer's folder,
// the file the static section resource writer gives the section's data name.
Lumisk::i3s::Vxl_section_desc populate_section_desciption(ICIMVoxelLayerDefinition* layer,
                                                          ICIMVoxelStaticSection* section,
                                                          const Lumisk::i3s::Vxl_layer_desc& layerDesc);

}  // namespace Lumisk::vxl::from_cim

namespace VoxelLayerUtil {

// Resets `model` to its defaults for a layer of `connection`. False (with `error`) without a connection.
bool GetLayerModelDesc(ICIMDataConnection* connection, Lumisk::i3s::Vxl_layer_model_desc& model, std::string& error,
                       bool* fromService);

// Calls `visit` with each static section of the layer, in order, until it returns false.
void ForEachStaticSection(ICIMVoxelLayerDefinition* layer, const std::function<bool(ICIMVoxelStaticSection*)>& visit);

}  // namespace VoxelLayerUtil
