// The built-in suite's cases register themselves with googletest at load from the
// subsystems' own files; this file anchors the suite's library.
namespace ovra {
void BuiltinSuiteAnchor() {}
}  // namespace ovra
