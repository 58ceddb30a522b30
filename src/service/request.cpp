/*
 * Grows one string in call order, putting the separator in front of each part.
 */
#include "service/request.h"

#include "platform/text.h"

namespace service {

void Request::separator() {
  text_ += has_parts_ ? '&' : '?';
  has_parts_ = true;
}

Request& Request::fixed(std::string_view part) {
  separator();
  text_ += part;
  return *this;
}

// Only the value is encoded; the key must already suit an address.
Request& Request::add(std::string_view key, std::string_view value) {
  separator();
  text_ += key;
  text_ += '=';
  text_ += platform::percent_encode(value);
  return *this;
}

}  // namespace service
