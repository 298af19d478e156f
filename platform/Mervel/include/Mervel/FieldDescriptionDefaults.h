// The field descriptions of a feature table or standalone table.
#pragma once

#include <ole/comptr.h>
#include <Modelra/CIM.h>

namespace Kesh {

// The table's field descriptions; when it has none, a default list made from the fields of the data
// its connection names (relative workspace paths taken from `folder`, may be null): one visible
// description per field, named and typed after it. Null when the table has none and its data cannot
// be opened.
ComPtr<IArrayOfCIMFieldDescription> GetOrCreateDefaultFieldDescriptions(ICIMDisplayTableDefinition* table,
                                                                        const wchar_t* folder = nullptr);
// One visible description per field of `fields` (an IFields), named and typed after it, the alias
// falling back to the name; null without fields.
ComPtr<IArrayOfCIMFieldDescription> CreateFieldDescriptionsFromFields(IUnknown* fields);

}  // namespace Kesh
