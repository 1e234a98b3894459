// Script modules that start-up leaves to run on first use (see
// lazy_modules.cpp).
#pragma once
#include <initializer_list>

namespace zorva {

// The embedded modules named by `parts` (run in that order, under the module
// runner as `title`, in the root context) are run the first time a name one
// of them defines at its top level is looked up in the root context, or when
// the root context's names are listed. When one of those names is already
// defined, they run at once: waiting would show the older value meanwhile.
void defer_modules(std::initializer_list<const char*> parts, const char* title);

// Sets root_miss_hook and root_listing_hook (core/context.h), through which
// the root context asks for the waiting modules; called by
// app/subsystems.cpp.
void install_lazy_modules();

}  // namespace zorva
