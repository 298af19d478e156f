// The voxel members of a web scene layer's "layerDefinition" read onto a CIM voxel layer.
#pragma once

#include <string>

#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/IJSONObject.h>

namespace Lumisk::vxl::from_i3s {

// Reads "style" (current variable, render mode, the four enable flags, shading factors, variable
// styles with transfer functions, unique values and isosurfaces, volume styles with slices and
// dynamic sections) and "sections" (static sections) of `layerDefinition` onto `layer`, replacing
// what those members held. Each static section's "href" names a file below `baseUri` (a relative
// path, no ".." step, inside the base folder after links are resolved); its bytes (gzip data is
// unpacked, at most 256 MB either way) go into `repository` as a binary reference named by their
// content, and the section's data name becomes that reference's URI. A section whose file is
// refused, missing or unreadable, or that comes without a repository, is left out. Arrays past
// 4096 entries are read up to that count; values of the wrong kind keep their defaults.
// S_OK; S_FALSE when a section was left out; E_POINTER without layer or layer definition.
HRESULT populate_cim_layer_def_from_web_scene(ICIMRepository* repository, ICIMVoxelLayerDefinition* layer,
                                               IJSONObject* layerDefinition, const std::wstring& baseUri);

}  // namespace Lumisk::vxl::from_i3s
