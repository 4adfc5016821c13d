#include "command/change_delivery.h"
