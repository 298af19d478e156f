// Draws a converted document through the map engine and reads the exported picture back.
#pragma once

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <filesystem>
#include <initializer_list>
#include <vector>

#include <Formix/OgrBridge.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/IClone.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>

#include "WebMapTestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace webmaptest {

struct Rgb {
  int r = -1, g = -1, b = -1;
};

struct EnginePicture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

// The colour at pixel (x, y) of RGB rows `width` pixels wide; -1s outside the picture.
inline Rgb ColourAt(const std::vector<unsigned char>& rgb, int width, int x, int y) {
  const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
  return x >= 0 && y >= 0 && at + 2 < rgb.size() ? Rgb{rgb[at], rgb[at + 1], rgb[at + 2]} : Rgb{};
}

struct ExpectedColour {
  const char* what;
  int x, y;
  Rgb colour;
};

// Each pixel within 3 of its expected colour.
inline void ExpectColours(const std::vector<unsigned char>& rgb, int width, std::initializer_list<ExpectedColour> expected) {
  for (const auto& e : expected) {
    const Rgb got = ColourAt(rgb, width, e.x, e.y);
    EXPECT_NEAR(got.r, e.colour.r, 3) << e.what;
    EXPECT_NEAR(got.g, e.colour.g, 3) << e.what;
    EXPECT_NEAR(got.b, e.colour.b, 3) << e.what;
  }
}

struct EngineDrawing {
  WKSEnvelope extent{0, 0, 20, 10};  // in 4326
  int width = 200;                   // the picture is width x width / 2
  bool reopen = false;               // saved and opened again before drawing
};

// Puts `converted` into a new project document at `msd`, opens its map in the engine (every
// layer valid; their count into `layerCount`), exports a PNG beside `msd` and reads it as RGB.
// Answers the export's result.
inline HRESULT DrawInEngine(const ComPtr<ICIMMapDocument>& converted, const std::filesystem::path& msd, const EngineDrawing& how,
                            EnginePicture* picture, size_t* layerCount = nullptr) {
  ComPtr<IProjectDocument> project = ovra::CreateProjectDocument();
  EXPECT_EQ(project->New(msd.wstring().c_str()), S_OK);
  ComPtr<ICIMMapDocument> held;
  EXPECT_EQ(project->get_Document(held.GetAddressOf()), S_OK);
  EXPECT_EQ(held.As<IClone>()->Assign(converted.As<IClone>().get()), S_OK);
  if (how.reopen) {
    // Saved and opened again in this process: an in-memory workspace keeps its name.
    EXPECT_EQ(project->Save(), S_OK);
    project->Close();
    project = ovra::CreateProjectDocument();
    EXPECT_EQ(project->Open(msd.wstring().c_str(), 0), S_OK);
  }
  ComPtr<IEnumCIMItems> items;
  ComPtr<IUnknown> item;
  EXPECT_EQ(project->GetItems(ovraProjectItemMap, &items), S_OK);
  EXPECT_EQ(items->Next(&item), S_OK);
  ComPtr<IMEMap> map;
  EXPECT_EQ(CreateMEMap(item.As<ICIMMapDefinition>().get(), project.As<ICIMRepository>().get(), &map), S_OK);
  if (!map) return E_FAIL;
  DynamicMapService engine(map.get(), ConfigurationParameters{}, project.As<ICIMRepository>().get(), false);
  engine.SetPhysicalOutputDirectory(msd.parent_path().wstring().c_str());
  if (layerCount) *layerCount = engine.LayerIds().size();
  for (long id : engine.LayerIds()) {
    VARIANT_BOOL valid = VARIANT_FALSE;
    engine.Layer(id)->get_Valid(&valid);
    BString error;
    engine.Layer(id)->get_ConnectionError(error.Out());
    EXPECT_EQ(valid, VARIANT_TRUE) << error.ToUtf8();
  }
  MapDescription description;
  description.extent = how.extent;
  OGRSpatialReference sr;
  sr.importFromEPSG(4326);
  sr.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  ComPtr<ISpatialReference> reference;
  formix::CreateSpatialReference(&sr, &reference);
  description.spatialReference = reference.As<IUnknown>();
  engine.ApplyMapDescription(description);
  _ImageDescriptionDef image;
  image.formatCode = 13;
  image.width = how.width;
  image.height = how.width / 2;
  _MapImageDef result;
  const HRESULT hr = engine.ExportMapImage(nullptr, nullptr, image, &result);
  if (FAILED(hr)) return hr;
  QzRegisterGdalDrivers();
  GDALDatasetH ds = GDALOpen(ole::ToUtf8(result.path.c_str()).c_str(), GA_ReadOnly);
  EXPECT_TRUE(ds);
  if (!ds) return E_FAIL;
  picture->width = GDALGetRasterXSize(ds);
  picture->height = GDALGetRasterYSize(ds);
  picture->rgb.resize(size_t(picture->width) * size_t(picture->height) * 3);
  int bands[3] = {1, 2, 3};
  EXPECT_EQ(GDALDatasetRasterIO(ds, GF_Read, 0, 0, picture->width, picture->height, picture->rgb.data(),
                                picture->width, picture->height, GDT_Byte, 3, bands, 3, picture->width * 3, 1),
            CE_None);
  GDALClose(ds);
  return hr;
}

}  // namespace webmaptest
