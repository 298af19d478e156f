// Fonts installed for this process only: each font's bytes go to a file in a private
// folder that fontconfig serves as application fonts; removing a font deletes its file
// and rebuilds the application font set from the fonts still installed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovra {

class PrivateFontFolder {
 public:
  // The process's folder.
  static PrivateFontFolder& Instance();

  // Installs the font file held in `data`; null (and *fontCount 0) when the bytes hold
  // no font fontconfig can read. The handle is the key for Remove.
  void* Add(const uint8_t* data, size_t size, int* fontCount);
  // False for an unknown handle.
  bool Remove(void* handle);
  // Number of fonts installed now.
  size_t Count() const;

 private:
  PrivateFontFolder() = default;
};

}  // namespace ovra
