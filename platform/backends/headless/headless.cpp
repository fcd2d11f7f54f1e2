/*
 * Settles a wait by asking the waiter first, so the clock and the queue are left alone while one
 * is installed.
 */
#include "platform/backends/headless/headless.h"

#include "platform/msg.h"
#include "platform/win_system.h"

namespace pl {

void HeadlessBackend::wait(uint32_t timeout_ms) {
  if (waiter_) {
    waiter_(timeout_ms);
  } else if (timeout_ms != kWaitForever) {
    clock_ += timeout_ms;
  } else {
    PostQuitMessage(0);
  }
}

HeadlessBackend* headless_backend() { return dynamic_cast<HeadlessBackend*>(&backend()); }

}  // namespace pl
