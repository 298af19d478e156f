/*
 * Holds the level, row, column, state and message of one tile error as a plain COM object,
 * registered under its class ID. The setters do not check their values.
 */
#include "Plandra/TileErrorRecord.h"

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

namespace {

class TileErrorRecord final : public QzObject<ITileErrorRecord> {
 public:
  HRESULT get_Level(LONG* v) override { return Read(level_, v); }
  HRESULT put_Level(LONG v) override { return level_ = v, S_OK; }
  HRESULT get_Row(LONG* v) override { return Read(row_, v); }
  HRESULT put_Row(LONG v) override { return row_ = v, S_OK; }
  HRESULT get_Column(LONG* v) override { return Read(column_, v); }
  HRESULT put_Column(LONG v) override { return column_ = v, S_OK; }
  HRESULT get_Message(BSTR* v) override { return v ? message_.CopyTo(v) : E_POINTER; }
  // A null message is stored as empty text, the same as in a new record.
  HRESULT put_Message(BSTR v) override { return message_ = BString(v ? v : L""), S_OK; }
  HRESULT get_State(LONG* v) override { return Read(state_, v); }
  HRESULT put_State(LONG v) override { return state_ = v, S_OK; }

 private:
  // Shared by the numeric getters: a null output pointer gives E_POINTER and nothing is written.
  static HRESULT Read(LONG value, LONG* out) { return out ? (*out = value, S_OK) : E_POINTER; }
  LONG level_ = 0, row_ = 0, column_ = 0, state_ = 0;
  BString message_{L""};
};

const QzClassRegistrar kRecord(plandra::CLSID_TileErrorRecord, L"TileErrorRecord", QzCreateObjectOf<TileErrorRecord>);

}  // namespace
