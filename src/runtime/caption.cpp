/*
 * Asks the current run-time object for the default caption on each call.
 */
#include <string>

#include "runtime/runtime.h"
#include "runtime/services.h"

namespace rt {

std::string default_caption() { return Services::current().default_caption(); }

}  // namespace rt
