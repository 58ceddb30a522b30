#include "live_tv/live_tv.h"

namespace live_tv {

void register_chat_routines() {}

}  // namespace live_tv
