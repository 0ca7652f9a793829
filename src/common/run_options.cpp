/*
 * Defines the one set of run options that config reading and area selection share.
 */
#include "common/run_options.h"

RunOptions gRunOptions;
