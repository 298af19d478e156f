/*
 * Lets a long run be stopped either through Cancel or by SIGINT, and prints its messages. One
 * object plays both the tracker and its progress object, so the getters hand out further
 * references to itself. The interrupt flag is shared by the whole process, while the canceled
 * state belongs to one tracker.
 */
#include "GenerationTracker.h"

#include <signal.h>

#include <Qzbase/String.h>

namespace {

// The handler does nothing but set this flag, the kind of object a signal handler may write.
volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

HRESULT GenerationTracker::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown is answered through ICancelTracker each time, so that both interfaces lead to the
  // same identity pointer, as COM requires.
  if (iid == IID_IUnknown || iid == IID_ICancelTracker) {
    *out = static_cast<ICancelTracker*>(this);
  } else if (iid == IID_IProgressMessages) {
    *out = static_cast<IProgressMessages*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT GenerationTracker::Cancel() {
  canceled_ = true;
  return S_OK;
}

HRESULT GenerationTracker::get_DrawTracker(IUnknown** tracker) {
  if (!tracker) return E_POINTER;
  *tracker = static_cast<ICancelTracker*>(this);
  AddRef();
  return S_OK;
}

bool GenerationTracker::Canceled() const { return canceled_ || g_interrupted; }

HRESULT GenerationTracker::Continue(VARIANT_BOOL* goOn) {
  if (!goOn) return E_POINTER;
  *goOn = Canceled() ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

HRESULT GenerationTracker::get_Progress(IUnknown** progress) {
  if (!progress) return E_POINTER;
  *progress = static_cast<IProgressMessages*>(this);
  AddRef();
  return S_OK;
}

HRESULT GenerationTracker::put_Message(BSTR message) {
  if (!message) return E_POINTER;
  std::fprintf(out_, "%s\n", String(std::wstring(message, SysStringLen(message)).c_str()).ToUtf8().c_str());
  // Flushed per line, so progress also shows at once when the output goes to a pipe or file.
  std::fflush(out_);
  return S_OK;
}

void GenerationTracker::InstallInterruptHandler() {
  // Cleared before the handler is in place, so an interrupt from an earlier run does not cancel
  // the next one.
  g_interrupted = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // a second Ctrl-C is not held back
  sigaction(SIGINT, &action, nullptr);
}

void GenerationTracker::RemoveInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}
