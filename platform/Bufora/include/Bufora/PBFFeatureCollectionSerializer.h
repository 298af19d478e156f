// Query answers as a protocol buffer feature collection (proto/Bufora/FeatureCollection.proto,
// generated classes in <Bufora/FeatureCollection.pb.h>): the cursor's fields without the
// shape, then one feature per row with its values in field order and its shape.
#pragma once

#include <cstdint>
#include <vector>

#include <Bufora/PBFSerializer.h>
#include <Formix/SpatialReference.h>
#include <ole/comptr.h>

struct IRow;

namespace bufora {

class PBFFeatureCollectionSerializer : public PBFSerializer {
 public:
  // At most `limit` features are written (negative: all); a further row sets the
  // collection's exceeded-transfer-limit flag.
  void SetTransferLimit(int64_t limit) { limit_ = limit; }
  // Geometries without their shapes (the fields and attributes only).
  void SetWriteGeometry(bool write) { writeGeometry_ = write; }
  // The reference the shapes are in (the shape field's when not set).
  void SetSpatialReference(ISpatialReference* sr) { sr_ = sr; }
  // Shapes on the grid of `cell` from the origin (x0, y0), rows counted down from an
  // upper-left origin: written as quantized cells with the collection's transform.
  void SetQuantization(double x0, double y0, double cell, bool upperLeft) {
    quantize_ = true;
    x0_ = x0;
    y0_ = y0;
    cell_ = cell;
    upperLeft_ = upperLeft;
  }

  HRESULT Encode(ICursor* cursor, std::string* bytes) override;
  // A count query's answer.
  HRESULT EncodeObjectCount(uint32_t count, std::string* bytes);
  // An object id query's answer: the id field's name and the ids in their order.
  HRESULT EncodeObjectIds(const wchar_t* objectIdFieldName, const std::vector<int64_t>& ids, std::string* bytes);

 protected:
  // Called with each row before it is written; a failure ends the encoding with it.
  virtual HRESULT PreprocessRow(IRow* row);
  // Whether the cursor holds a row beyond the limit (reads one row).
  virtual bool IsExceededTransferLimit(ICursor* cursor) const;

 private:
  int64_t limit_ = -1;
  bool writeGeometry_ = true;
  ComPtr<ISpatialReference> sr_;
  bool quantize_ = false, upperLeft_ = true;
  double x0_ = 0, y0_ = 0, cell_ = 1;
};

}  // namespace bufora
