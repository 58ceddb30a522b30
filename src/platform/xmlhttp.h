#pragma once
// Stand-in for the XMLHTTP request object, used synchronously: open, send, responseBody.
#include <memory>
#include <set>
#include <string>
#include "platform/http.h"
#include "platform/text.h"

namespace platform {

class XmlHttpRequest {
 public:
  virtual ~XmlHttpRequest() = default;
  virtual void open(const std::string& method, const std::string& url, bool async) = 0;
  virtual void send() = 0;
  virtual Bytes response_body() const = 0;
  // How long send may wait (as ServerXMLHTTP's setTimeouts); kept across opens.
  virtual void set_wait(const HttpWait& wait) = 0;
};

// Creates the object for a ProgID ("MSXML2.XMLHTTP" or "Microsoft.XMLHTTP");
// null when that ProgID cannot be created.
std::unique_ptr<XmlHttpRequest> create_request_object(const std::string& prog_id);

// Tests: make creation of these ProgIDs fail (empty set = all work).
void set_failing_prog_ids(std::set<std::string> prog_ids);

}  // namespace platform
