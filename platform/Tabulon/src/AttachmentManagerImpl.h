// Makes the attachment manager of a table over its attachment table.
#pragma once

#include "Tabulon/AttachmentManager.h"
#include "Tabulon/Table.h"

namespace tabulon {

// `attachments` is the table "<table>__ATTACH" of `parent` (fields in samples/README.md).
HRESULT CreateAttachmentManager(ITable* parent, ITable* attachments, IAttachmentManager** manager);

}  // namespace tabulon
