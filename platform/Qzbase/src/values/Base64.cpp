#include <Qzbase/Base64.h>

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>

namespace {

namespace it = boost::archive::iterators;
using Encoder = it::base64_from_binary<it::transform_width<std::string_view::const_iterator, 6, 8>>;
using Decoder = it::transform_width<it::binary_from_base64<std::string_view::const_iterator>, 8, 6>;

int Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string QzBase64Encode(std::string_view bytes) {
  std::string out(Encoder(bytes.begin()), Encoder(bytes.end()));
  out.append((3 - bytes.size() % 3) % 3, '=');
  return out;
}

bool QzBase64Decode(std::string_view text, std::string* out) {
  out->clear();
  if (text.size() % 4 != 0) return false;
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  std::string_view digits = text.substr(0, text.size() - pad);
  for (char c : digits)
    if (Digit(c) < 0) return false;
  // The bits after the last byte must be zero, so that one text has one meaning.
  if (pad && (Digit(digits.back()) & (pad == 1 ? 0x3 : 0xF))) return false;
  // The decoder takes whole digits only: it leaves out the partial byte of the padding.
  out->assign(Decoder(digits.begin()), Decoder(digits.end()));
  out->resize(digits.size() * 6 / 8);
  return true;
}
