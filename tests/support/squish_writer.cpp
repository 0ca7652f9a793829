#include "support/squish_writer.h"
