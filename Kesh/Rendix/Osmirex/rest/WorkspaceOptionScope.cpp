/*
 * Turns a workspace's fresh reads on for a scope and off again, only where the scope itself turned
 * them on.
 */
#include "rest/WorkspaceOptionScope.h"

namespace ovra {

void AcquireWorkspaceOptionScope(WorkspaceOptionScope* scope, ComPtr<IWorkspace>* workspace) {
  if (!scope || !workspace) return;
  // A kept option is forgotten here without being switched off, so release a scope before
  // acquiring it again.
  scope->option = nullptr;
  ComPtr<IWorkspaceFreshReads> option = workspace->As<IWorkspaceFreshReads>();
  *workspace = nullptr;
  VARIANT_BOOL on = VARIANT_TRUE;
  if (!option || FAILED(option->get_FreshReads(&on)) || on) return;
  if (SUCCEEDED(option->put_FreshReads(VARIANT_TRUE))) scope->option = option;
}

void ReleaseWorkspaceOptionScope(WorkspaceOptionScope* scope) {
  if (!scope || !scope->option) return;
  scope->option->put_FreshReads(VARIANT_FALSE);
  scope->option = nullptr;
}

}  // namespace ovra
