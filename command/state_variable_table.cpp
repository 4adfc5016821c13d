#include "command/state_variable_table.h"
