#pragma once

// The roll's timing tunables, read from the environment each time a step uses them.

// VANTREL_MIN_SPIN_MS (default 1500), clamped to [0, 10000].
int readMinSpinMs();

// VANTREL_PREFETCH (default "1"), trimmed, is anything but "0".
bool isPrefetchEnabled();

// VANTREL_PREFETCH_DELAY_MS (default 3000), clamped to [250, 120000].
int readPrefetchDelayMs();
