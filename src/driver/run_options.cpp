/*
 * Defines gRunOptions, the one object that sources including the header share.
 */
#include "driver/run_options.h"

RunOptions gRunOptions;
