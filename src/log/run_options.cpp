/*
 * Defines the single settings object, starting with the defaults RunOptions declares.
 */
#include "log/run_options.h"

RunOptions gRunOptions;
