#include "Carto/ClassicRenderers.h"

#include "CartoRegistration.h"

namespace {

// A renderer also answers IFeatureRenderer.
template <class I>
class Renderer : public QzObject<I, IFeatureRenderer> {};

class SimpleRenderer : public Renderer<ISimpleRenderer> {
  CARTO_SIMPLE_RENDERER_PROPERTIES(CARTO_IMPLEMENT)
};

class UniqueValueInfo : public QzObject<IUniqueValueInfo> {
  CARTO_UNIQUE_VALUE_PROPERTIES(CARTO_IMPLEMENT)
};

class UniqueValueRenderer : public Renderer<IUniqueValueRenderer> {
 public:
  UniqueValueRenderer() { FieldDelimiter_.v = L","; }
  CARTO_UNIQUE_VALUE_RENDERER_PROPERTIES(CARTO_IMPLEMENT)
};

class ClassBreakInfo : public QzObject<IClassBreakInfo> {
  CARTO_CLASS_BREAK_PROPERTIES(CARTO_IMPLEMENT)
};

class ClassBreaksRenderer : public Renderer<IClassBreaksRenderer> {
 public:
  ClassBreaksRenderer() { SortClassesAscending_.v = VARIANT_TRUE; }
  CARTO_CLASS_BREAKS_RENDERER_PROPERTIES(CARTO_IMPLEMENT)
};

class PointPlacement : public QzObject<IPointPlacement> {
  CARTO_IMPLEMENT(LONG, PlacementCode, LONG)
};

class LinePlacement : public QzObject<ILinePlacement> {
  CARTO_IMPLEMENT(LONG, PositionCode, LONG)
};

class PolygonPlacement : public QzObject<IPolygonPlacement> {
  CARTO_IMPLEMENT(LONG, PlacementCode, LONG)
};

class LabelClass : public QzObject<ILabelClass> {
  CARTO_LABEL_CLASS_PROPERTIES(CARTO_IMPLEMENT)
};

class LabelingDescription : public QzObject<ILabelingDescription> {
  CARTO_IMPLEMENT(OBJ, LabelClasses, ILabelClasses)
};

class FeatureLayerDrawingDescription : public QzObject<ILayerDrawingDescription> {
 public:
  FeatureLayerDrawingDescription() { LayerID_.v = -1; }
  CARTO_LAYER_DRAWING_PROPERTIES(CARTO_IMPLEMENT)
};

class UniqueValueInfos : public carto::ListHolder<IUniqueValueInfos, IUniqueValueInfo> {};
class ClassBreakInfos : public carto::ListHolder<IClassBreakInfos, IClassBreakInfo> {};
class LabelClasses : public carto::ListHolder<ILabelClasses, ILabelClass> {};
class LayerDrawingDescriptions : public carto::ListHolder<ILayerDrawingDescriptions, ILayerDrawingDescription> {};

}  // namespace

CARTO_REGISTER(SimpleRenderer);
CARTO_REGISTER(UniqueValueInfo);
CARTO_REGISTER(UniqueValueInfos);
CARTO_REGISTER(UniqueValueRenderer);
CARTO_REGISTER(ClassBreakInfo);
CARTO_REGISTER(ClassBreakInfos);
CARTO_REGISTER(ClassBreaksRenderer);
CARTO_REGISTER(PointPlacement);
CARTO_REGISTER(LinePlacement);
CARTO_REGISTER(PolygonPlacement);
CARTO_REGISTER(LabelClass);
CARTO_REGISTER(LabelClasses);
CARTO_REGISTER(LabelingDescription);
CARTO_REGISTER(FeatureLayerDrawingDescription);
CARTO_REGISTER(LayerDrawingDescriptions);
