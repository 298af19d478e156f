// The object ids of a query: an id set that is also a list of the ids in row order.
#pragma once

#include <vector>

#include <Qzbase/QzObject.h>
#include <Qzbase/ValueArrays.h>
#include <Tabulon/FIDSet.h>

namespace servimo {

class QueryIdList final : public QzObject<IFIDSet, ILongArray> {
 public:
  // IFIDSet: the distinct ids, Next in ascending order.
  HRESULT Add(LONGLONG id) override;
  HRESULT Remove(LONGLONG id) override;
  HRESULT Find(LONGLONG id, VARIANT_BOOL* present) override;
  HRESULT Count(LONG* count) override;
  HRESULT Reset() override;
  HRESULT Next(LONGLONG* id) override;
  HRESULT SetEmpty() override;
  // ILongArray: the ids in the order they were added.
  HRESULT get_Count(LONG* count) override;
  HRESULT get_Element(LONG index, LONG* value) override;
  HRESULT Add(LONG value) override;
  HRESULT put_Element(LONG index, LONG value) override;
  HRESULT Insert(LONG index, LONG value) override;
  HRESULT Remove(LONG index) override;
  HRESULT RemoveAll() override;

 private:
  const std::vector<LONG>& Sorted();
  HRESULT OutOfRange(LONG index) const;

  std::vector<LONG> ids_;
  std::vector<LONG> sorted_;  // distinct, ascending; rebuilt after a change
  bool sortedValid_ = false;
  size_t next_ = 0;
};

}  // namespace servimo
