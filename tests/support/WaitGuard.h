#pragma once

// A test waits for its event on a machine as loaded as a lab's, so the time a wait names is
// only a guard against a hang: it is generous, and a loaded machine only lengthens it.
inline constexpr int TestWaitGuardMs = 30000;
