// What a cut reports besides the graphics layer's errors.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/graphics/Graphics.h"

// A cut that cannot start because it does not fit its picture or asks
// for something unsafe: a prefix that would leave the directory, a
// background the picture cannot have, a conversion that would lose
// pixels. Raised before any file is written.
class ECutError : public Exception {
public:
    using Exception::Exception;
};

// Called with the cells done so far (written or skipped) and the total.
using TCutProgress = std::function<void(std::int64_t done, std::int64_t total)>;
