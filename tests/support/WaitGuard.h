#pragma once

// A test waits for its event on a machine as loaded as a lab's, so the time a wait names is
// only a guard against a hang: it is generous (a sanitizer build beside other work
// took 54 s for a wait of a few seconds), and a loaded machine only lengthens it.
inline constexpr int TestWaitGuardMs = 120000;
