/*
 * Loads the resource library for the user's language from beside a module, or returns null when no
 * usable language or file is found.
 */
#include "Qzbase/Locale.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

HMODULE OVRALocale::LoadLocalizedRes(HMODULE module) {
  std::string path = ole::ModulePath(module);
  if (path.empty()) return nullptr;
  const char* language = std::getenv("OVRA_LOCALE");
  if (!language || !*language) language = std::getenv("LANG");
  if (!language || !*language) return nullptr;
  std::string lang(language);
  // "de_DE.UTF-8" becomes "de", so the file sought is the module path plus ".de.res".
  lang = lang.substr(0, lang.find_first_of("_.@"));
  if (lang.empty() || lang == "C" || lang == "POSIX") return nullptr;
  for (char c : lang)
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) return nullptr;
  std::string candidate = path + "." + lang + ".res";
  struct stat st;
  if (stat(candidate.c_str(), &st) != 0) return nullptr;
  return LoadLibraryA(candidate.c_str());
}
