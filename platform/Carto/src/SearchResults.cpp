/*
 * Holds what find, identify and related-record requests give back, as single results and as the
 * typed lists that carry them. The objects only store properties; whoever runs the search fills
 * them in. IDs start at -1, so a result that was never given one differs from a result with ID 0.
 */
#include "Carto/SearchResults.h"

#include "CartoRegistration.h"

namespace {

class FindResult : public QzObject<IFindResult> {
 public:
  FindResult() {
    LayerID_.v = -1;
    FeatureId_.v = -1;
  }
  CARTO_FIND_RESULT_PROPERTIES(CARTO_IMPLEMENT)
};

class IdentifyResult : public QzObject<IIdentifyResult> {
 public:
  IdentifyResult() {
    LayerID_.v = -1;
    FeatureId_.v = -1;
  }
  CARTO_IDENTIFY_RESULT_PROPERTIES(CARTO_IMPLEMENT)
};

// Has no properties or methods of its own here, so it serves only as an object that answers
// IIdentifyRelate.
class IdentifyRelate : public QzObject<IIdentifyRelate> {};

class RelatedRow : public QzObject<IRelatedRow> {
 public:
  RelatedRow() { FeatureId_.v = -1; }
  CARTO_RELATED_ROW_PROPERTIES(CARTO_IMPLEMENT)
};

// Related records come in two levels: rows are RelatedRow objects, and groups like this one are
// listed in RelatedRecordGroups.
class RelatedRecordGroup : public QzObject<IRelatedRecordGroup> {
  CARTO_RELATED_RECORD_GROUP_PROPERTIES(CARTO_IMPLEMENT)
};

class FindResults : public carto::ListHolder<IFindResults, IFindResult> {};
class IdentifyResults : public carto::ListHolder<IIdentifyResults, IIdentifyResult> {};
class RelatedRows : public carto::ListHolder<IRelatedRows, IRelatedRow> {};
class RelatedRecordGroups : public carto::ListHolder<IRelatedRecordGroups, IRelatedRecordGroup> {};

}  // namespace

CARTO_REGISTER(FindResult);
CARTO_REGISTER(FindResults);
CARTO_REGISTER(IdentifyResult);
CARTO_REGISTER(IdentifyResults);
CARTO_REGISTER(IdentifyRelate);
CARTO_REGISTER(RelatedRow);
CARTO_REGISTER(RelatedRows);
CARTO_REGISTER(RelatedRecordGroup);
CARTO_REGISTER(RelatedRecordGroups);
