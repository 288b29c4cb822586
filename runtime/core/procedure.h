// A procedure's return point: a routine nested anywhere below it can end the procedure at once,
// and everything the procedure holds is released on the way out as usual.
#pragma once

namespace rt {

struct ReturnToCaller {};

[[noreturn]] inline void return_to_caller() {
    throw ReturnToCaller{};
}

template <class Body>
void with_return_point(Body&& body) {
    try {
        body();
    } catch (const ReturnToCaller&) {
    }
}

}  // namespace rt
