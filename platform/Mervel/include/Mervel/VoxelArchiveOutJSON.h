// A JSON output archive for the voxel layer description records. Under options 0 a member whose value
// equals its default is left out; any other options value writes every member.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <Mervel/VoxelLayerDescription.h>

namespace Lumisk::utl {

class Archive_out_json {
 public:
  Archive_out_json(std::ostream& out, int options) : out_(out), options_(options) {}

  bool writes_defaults() const { return options_ != 0; }

  // Name-value operations: a member opens with its name (false: declined) and closes after its value.
  bool begin_member(const char* name);
  void end_member() {}
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void begin_element();

  void value(bool v);
  void value(std::int32_t v);
  void value(double v);  // NaN and infinities have no JSON number: null
  void value(const std::string& v);

  // Begins the root object by its record name and writes `record` into it.
  void write(const char* recordName, const Lumisk::i3s::Vxl_operational_layer_desc& record);

 private:
  void separator();
  std::ostream& out_;
  int options_;
  std::vector<bool> first_;
};

}  // namespace Lumisk::utl
