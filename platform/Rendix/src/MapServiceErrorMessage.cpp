#include "Rendix/MapServiceHelpers.h"

namespace MapServiceHelpers {
namespace {

thread_local long recordedMessageId = 0;

}  // namespace

void SetErrorMessage(long id, long, long) { recordedMessageId = id; }

long GetErrorMessageId() { return recordedMessageId; }

}  // namespace MapServiceHelpers
