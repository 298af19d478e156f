/*
 * Presents a plain ITable through the standalone table interface. CreateLayerTable makes the
 * wrapper, which holds a reference to the table and asks it for its dataset interfaces at each
 * call to answer for the name, extent and spatial reference. Where the table lacks the interface,
 * the result is S_FALSE with a null output, so callers must look at the output and not just test
 * for failure.
 */
#include <Servimo/LayerTable.h>

#include <Modelra/CIM.h>
#include <Qzbase/QzObject.h>

namespace servimo {
namespace {

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

class LayerTable final : public QzObject<IMEStandaloneTable, IGeoDataset> {
 public:
  explicit LayerTable(ITable* table) : table_(table) {}

  // IMEStandaloneTable
  HRESULT get_DataSource(ITable** table) override {
    if (!table) return E_POINTER;
    return table_.CopyTo(table);
  }
  // A layer's table carries no standalone table definition.
  HRESULT get_Definition(ICIMStandaloneTableDefinition** definition) override {
    if (!definition) return E_POINTER;
    *definition = nullptr;
    return S_FALSE;
  }
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    ComPtr<IDataset> dataset = table_.As<IDataset>();
    return dataset ? dataset->get_Name(name) : S_FALSE;
  }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override {
    if (!time) return E_POINTER;
    *time = nullptr;
    return S_FALSE;
  }
  // Nothing to reopen: the wrapper was given an open table and knows no connection.
  HRESULT Reconnect() override { return S_OK; }

  // IGeoDataset: the table's own, when it is one.
  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    ComPtr<IGeoDataset> geo = table_.As<IGeoDataset>();
    return geo ? geo->get_Extent(extent) : S_FALSE;
  }
  HRESULT get_SpatialReference(ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = nullptr;
    ComPtr<IGeoDataset> geo = table_.As<IGeoDataset>();
    return geo ? geo->get_SpatialReference(sr) : S_FALSE;
  }

 private:
  ComPtr<ITable> table_;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace

HRESULT CreateLayerTable(ITable* table, IMEStandaloneTable** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Refused here because the methods above use the held table without testing it.
  if (!table) return E_INVALIDARG;
  ComPtr<IMEStandaloneTable> made = QzMakeObject<LayerTable, IMEStandaloneTable>(table);
  if (!made) return E_OUTOFMEMORY;
  *out = made.Detach();
  return S_OK;
}

}  // namespace servimo
