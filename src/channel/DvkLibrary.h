#pragma once
// The real ClientLibrary: the functions of DVK.h in libdvk. Its own target (dvk::channel_dvk),
// so the channel builds and tests without the library.
#include <memory>

#include "channel/ClientLibrary.h"

namespace dvk::channel {

std::unique_ptr<ClientLibrary> makeDvkLibrary();

}  // namespace dvk::channel
