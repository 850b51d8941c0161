// Scripted keys that run a step at the start of each poll: the scan polls
// once before each record, so a step can land between two chosen records.
#pragma once

#include <functional>

#include "support/test_platform.h"

namespace testsupport {

class HookedKeys : public ScriptedKeys {
  public:
    bool keyWaiting() override {
        ++polls;
        if (onPoll)
            onPoll(polls);
        return ScriptedKeys::keyWaiting();
    }
    std::function<void(int)> onPoll;
    int polls = 0;
};

}  // namespace testsupport
