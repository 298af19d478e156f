// The rows of a query cursor, counted, with their shapes taken into the output spatial
// reference through a datum transformation when there is one (the cursor itself projects
// without one), then densified and generalized as the result options ask.
#pragma once

#include <Formix/GeoTransformation.h>
#include <Qzbase/QzObject.h>
#include <Tabulon/Row.h>

#include "Servimo/ResultShapeOptions.h"

namespace servimo {

class QueryRowCursor final : public QzObject<ICursor> {
 public:
  QueryRowCursor(ICursor* rows, ISpatialReference* target, IGeoTransformation* transformation, int direction,
                 const ResultShapeOptions& shapes = {})
      : rows_(rows), target_(target), transformation_(transformation), direction_(direction), shapes_(shapes) {}

  HRESULT NextRow(IRow** row) override;
  HRESULT get_Fields(IFields** fields) override { return rows_->get_Fields(fields); }
  HRESULT FindField(BSTR name, LONG* index) override { return rows_->FindField(name, index); }
  LONG Handed() const { return handed_; }

 private:
  ComPtr<ICursor> rows_;
  ComPtr<ISpatialReference> target_;
  ComPtr<IGeoTransformation> transformation_;
  int direction_;
  ResultShapeOptions shapes_;
  LONG handed_ = 0;
};

}  // namespace servimo
