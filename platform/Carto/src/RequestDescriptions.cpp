/*
 * Holds the objects a client fills in to ask a map service for something: the map, its layers and
 * tables, the extent, the image wanted and the form of query results. Nearly all are property
 * holders whose constructors set the defaults that aren't zero. Some also answer an extra
 * interface ID through QueryOther, so that one object can be passed under several roles.
 */
#include "Carto/RequestDescriptions.h"
#include "Carto/MapDescriptionExport.h"

#include "Carto/DataSourceDescriptions.h"
#include "Carto/GraphicElements.h"

#include "CartoRegistration.h"
#include "LayerDescriptionObject.h"

namespace {

// Needs no interface beyond the shared ones; the base supplies the properties, the defaults and
// the answer as a map table description.
class LayerDescription : public carto::LayerDescriptionObject<> {};

class StandaloneTableDescription
    : public QzObject<IStandaloneTableDescription, IDynamicTableDescription, IMapTableSourceID> {
 public:
  // The ID is -1 until set, as in a layer description, so an unset one can be told from ID 0.
  StandaloneTableDescription() { ID_.v = -1; }
  CARTO_TABLE_DESCRIPTION_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT(OBJ, Source, IUnknown)
  CARTO_IMPLEMENT(BSTR, SourceID, BSTR)

 protected:
  // Like a layer description, it is also asked for as the map table description.
  HRESULT QueryOther(REFIID iid, void** out) override {
    // Other IDs must still go to the base, or whatever it answers would be lost. The pointer
    // handed out is the IStandaloneTableDescription one, so a caller using this ID must treat it
    // as that interface.
    if (iid != carto::IID_MapTableDescription) return QzObject::QueryOther(iid, out);
    *out = static_cast<IStandaloneTableDescription*>(this);
    AddRef();
    return S_OK;
  }
};

// Serves both as an extent and as an area calculation. Since the extent is already stored,
// Calculate ignores its arguments, which may be null, and changes nothing.
class MapExtent : public QzObject<IMapExtent, IMapAreaCalculation> {
  CARTO_IMPLEMENT(OBJ, Extent, IUnknown)

 public:
  // An extent is its own answer.
  HRESULT Calculate(IUnknown*, IMapDescription*, IImageDisplay*) override { return S_OK; }
};

// One object answers the base description and its later additions, so dynamic layers, custom
// graphics and the export object travel with the map they belong to.
class MapDescription : public QzObject<IMapDescription, IDynamicMapDescription, IMapDescription2, IMapDescriptionExport> {
  CARTO_MAP_DESCRIPTION_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT(BOOL, DynamicLayers, long)
  CARTO_IMPLEMENT(OBJ, CustomGraphics, IGraphicElements)
  CARTO_IMPLEMENT(OBJ, ExportObject, IUnknown)
};

class ImageType : public QzObject<IImageType> {
  CARTO_IMAGE_TYPE_PROPERTIES(CARTO_IMPLEMENT)
};

class ImageDisplay : public QzObject<IImageDisplay> {
 public:
  // An image is asked for at 96 dots per inch unless the caller sets another value.
  ImageDisplay() { DPI_.v = 96.0; }
  CARTO_IMAGE_DISPLAY_PROPERTIES(CARTO_IMPLEMENT)
};

class ImageDescription : public QzObject<IImageDescription> {
  CARTO_IMAGE_DESCRIPTION_PROPERTIES(CARTO_IMPLEMENT)
};

class QueryResultOptions : public QzObject<IQueryResultOptions, IQueryResultOptions2> {
 public:
  // Marks the precision as not set, which 0 could not do without being mistaken for a precision of
  // zero.
  QueryResultOptions() { CoordinatePrecision_.v = -1; }
  CARTO_QUERY_RESULT_OPTION_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT(LONG, CoordinatePrecision, LONG)

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    // The alias ID leads to the same IQueryResultOptions pointer as the interface's own ID.
    if (iid != carto::IID_QueryResultOptionsAlias) return QzObject::QueryOther(iid, out);
    *out = static_cast<IQueryResultOptions*>(this);
    AddRef();
    return S_OK;
  }
};

class GeometryResultOptions : public QzObject<IGeometryResultOptions> {
  CARTO_GEOMETRY_RESULT_OPTION_PROPERTIES(CARTO_IMPLEMENT)
};

class LayerDescriptions : public carto::ListHolder<ILayerDescriptions, ILayerDescription> {};
class StandaloneTableDescriptions
    : public carto::ListHolder<IStandaloneTableDescriptions, IStandaloneTableDescription> {};

}  // namespace

CARTO_REGISTER(LayerDescription);
CARTO_REGISTER(LayerDescriptions);
CARTO_REGISTER(StandaloneTableDescription);
CARTO_REGISTER(StandaloneTableDescriptions);
CARTO_REGISTER(MapExtent);
CARTO_REGISTER(MapDescription);
CARTO_REGISTER(ImageType);
CARTO_REGISTER(ImageDisplay);
CARTO_REGISTER(ImageDescription);
CARTO_REGISTER(QueryResultOptions);
CARTO_REGISTER(GeometryResultOptions);
// Registers the class a second time under the alias, so creating either one gives the same kind of
// object.
CARTO_REGISTER_AS(QueryResultOptions, QueryResultOptionsAlias);
