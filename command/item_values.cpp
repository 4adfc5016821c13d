#include "command/item_values.h"
