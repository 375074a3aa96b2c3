// What the POSIX window services record, for tests.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace tv {

struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

namespace observe {
// The message boxes shown since the last call, oldest first.
std::vector<MessageBoxRecord> TakeMessageBoxes();
}  // namespace observe

}  // namespace tv
