// The frei0r interface header, with C linkage (it declares none itself) and
// with the entry points it declares visible outside the module.
#pragma once

#pragma GCC visibility push(default)
extern "C" {
#include <frei0r.h>
}
#pragma GCC visibility pop
