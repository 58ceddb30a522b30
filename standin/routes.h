#pragma once
// Answers of the stand-in kept in files of their own (updates.cpp and the like). The
// service makes each one's Extension at construction; an extension sees every request
// that no scripted reply took, before the built-in answers. This header is all the
// service knows of them, so their own headers may include the service's.
#include <httplib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace standin {

struct RouteRequest {
  const std::string& lower_path;  // decoded, ASCII lower case, leading slashes removed
  const std::string& query;       // decoded query as a whole
  const std::vector<std::pair<std::string, std::string>>& params;
  const std::string& account;  // the session's account, empty when none
};

class Extension {
 public:
  virtual ~Extension() = default;
  // Answers the request (true) or leaves it to the rest (false). Called on the
  // server's threads with the service's own lock held: it must not call back into
  // the Service.
  virtual bool answer(const RouteRequest& req, httplib::Response& res) = 0;
};

// The extensions every service is made with, by name.
inline constexpr const char* kUpdateFilesExtension = "updates";
std::unique_ptr<Extension> make_update_files();  // standin/updates.cpp

}  // namespace standin
