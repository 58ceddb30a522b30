#pragma once
// The operating-system services the program uses, by concern.
#include "platform/browser.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/processes.h"
