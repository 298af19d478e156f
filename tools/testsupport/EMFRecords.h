// Reading an EMF document back record by record with libuemf's own parser, for the tests.
#pragma once

#include <uemf.h>
#include <uemf_safe.h>
#include <uemf_utf.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ovra::test {

struct EMFRecord {
  uint32_t type;
  const char* data;  // the whole record, inside the document's bytes
  template <typename T>
  const T& As() const {
    return *reinterpret_cast<const T*>(data);
  }
};

// The records of `bytes` up to and with EOF, each checked by libuemf; false with the
// reason at the first one that does not hold or when bytes follow EOF.
inline bool ReadEMF(const std::string& bytes, std::vector<EMFRecord>* records, std::string* why) {
  records->clear();
  size_t at = 0;
  while (at + sizeof(U_EMR) <= bytes.size()) {
    U_EMR emr;
    memcpy(&emr, bytes.data() + at, sizeof emr);
    if (emr.nSize < sizeof(U_EMR) || emr.nSize % 4 || emr.nSize > bytes.size() - at) {
      *why = "record " + std::to_string(records->size()) + " has a bad size";
      return false;
    }
    if (!U_emf_record_safe(bytes.data() + at)) {
      *why = "record " + std::to_string(records->size()) + " (type " + std::to_string(emr.iType) + ") is unsafe";
      return false;
    }
    records->push_back({emr.iType, bytes.data() + at});
    at += emr.nSize;
    if (emr.iType == U_EMR_EOF) break;
  }
  if (records->empty() || records->front().type != U_EMR_HEADER || records->back().type != U_EMR_EOF || at != bytes.size()) {
    *why = "no header, no EOF, or bytes after EOF";
    return false;
  }
  return true;
}

// The UTF-8 text of an EMR_EXTTEXTOUTW record.
inline std::string TextOf(const EMFRecord& record) {
  const U_EMREXTTEXTOUTW& r = record.As<U_EMREXTTEXTOUTW>();
  char* utf8 = U_Utf16leToUtf8(reinterpret_cast<const uint16_t*>(record.data + r.emrtext.offString), r.emrtext.nChars, nullptr);
  std::string text = utf8 ? utf8 : "";
  free(utf8);
  return text;
}

// The face name of an EMR_EXTCREATEFONTINDIRECTW record.
inline std::string FaceOf(const EMFRecord& record) {
  const U_LOGFONT& font = record.As<U_EMREXTCREATEFONTINDIRECTW>().elfw.elfLogFont;
  char* utf8 = U_Utf16leToUtf8(font.lfFaceName, U_LF_FACESIZE, nullptr);
  std::string face = utf8 ? utf8 : "";
  free(utf8);
  return face;
}

}  // namespace ovra::test

namespace ovra::test {

// The character advances of an EMR_EXTTEXTOUTW record (logical units).
inline std::vector<uint32_t> DxOf(const EMFRecord& record) {
  const U_EMREXTTEXTOUTW& r = record.As<U_EMREXTTEXTOUTW>();
  const char* after = reinterpret_cast<const char*>(&r.emrtext) + sizeof(U_EMRTEXT);
  if (!(r.emrtext.fOptions & U_ETO_NO_RECT)) after += sizeof(U_RECTL);
  uint32_t offDx;
  memcpy(&offDx, after, sizeof offDx);
  std::vector<uint32_t> dx(r.emrtext.nChars);
  memcpy(dx.data(), record.data + offDx, dx.size() * sizeof(uint32_t));
  return dx;
}

}  // namespace ovra::test
