// resources: the program's own compiled resources.
//
// The directory installs itself at start-up (see platform/resource.h), so the
// program reads it through the platform's resource calls and never needs this
// header; a test that installed a directory of its own puts this one back.
#pragma once

#include "platform/resource.h"

const pl::ResDirectory& resources_program();
