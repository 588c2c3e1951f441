/*
 * Turns key positions into milliseconds and seconds into key spans: position 3 is 200 ms.
 */
#include "rules/clock.h"

double KeyMilliseconds(double index) { return index * 1000.0 / static_cast<double>(kKeysPerSecond); }

double KeySpans(double seconds) { return seconds * static_cast<double>(kKeysPerSecond); }
